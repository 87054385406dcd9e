#pragma once
// Watching devices for the load driver: each its own database client with a
// listener on the reaction collection, as the room feed has, its snapshots
// run by a main thread that drains a queue 60 times a second (a few devices
// share each queue and its thread, as the app's main-queue stage would run
// them one after another).

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/cloud/database.h"
#include "core/engine/main_queue.h"

namespace quorvel::load {

using Nanos = std::int64_t;
Nanos now_ns();

// When a tapping device sent the increment that left each total, and when
// it got the answer: the commit happened between the two (both 0: no
// answer reported that total).
class Commits {
 public:
  explicit Commits(std::size_t most) : sent_(most), answered_(most) {}
  void mark(std::int64_t total, Nanos sent);
  Nanos sent(std::int64_t total) const { return load(sent_, total); }
  Nanos answered(std::int64_t total) const { return load(answered_, total); }

 private:
  static Nanos load(const std::vector<std::atomic<Nanos>>& at, std::int64_t total);
  std::vector<std::atomic<Nanos>> sent_, answered_;
};

struct WatchReport {
  // Every (tap, watcher): from the answer to the commit (from the increment's
  // sending) to the watcher's listener running the first snapshot that holds it.
  std::vector<float> delay_ms, from_sent_ms;
  std::vector<float> watcher_p99;  // each watcher's p99 of delay_ms
  int saw_final = 0;               // watchers whose last snapshot holds the final total
  std::int64_t snapshots = 0;
};

class Watchers {
 public:
  Watchers(const cloud::DatabaseConfig& config, int count, std::string reaction);
  ~Watchers();
  Watchers(const Watchers&) = delete;
  Watchers& operator=(const Watchers&) = delete;

  // Watchers that have had their first snapshot.
  int ready() const { return ready_.load(); }
  int count() const { return static_cast<int>(devices_.size()); }
  // Waits (at most `seconds`) until every watcher holds `total`.
  bool wait_for(std::int64_t total, double seconds) const;
  // Stops the main threads, then measures what the watchers saw.
  WatchReport report(const Commits& commits, std::int64_t final_total);

 private:
  struct Device;
  void frames(std::size_t queue);
  void stop();

  std::string reaction_;
  std::vector<std::unique_ptr<engine::MainThreadQueue>> queues_;
  std::vector<std::unique_ptr<Device>> devices_;
  std::vector<std::thread> threads_;
  std::atomic<int> ready_{0};
  std::atomic<bool> stop_{false};
};

}  // namespace quorvel::load
