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

#include "platform/cloud/database.h"
#include "platform/engine/main_queue.h"

namespace quorvel::load {

using Nanos = std::int64_t;
Nanos now_ns();

// When a tapping device got the answer to the commit that left each total.
class Commits {
 public:
  explicit Commits(std::size_t most) : at_(most) {}
  void mark(std::int64_t total);
  // 0: no answer reported that total.
  Nanos at(std::int64_t total) const;

 private:
  std::vector<std::atomic<Nanos>> at_;
};

struct WatchReport {
  std::vector<float> delay_ms;     // every (tap, watcher): the commit's answer to the first snapshot holding it
  std::vector<float> watcher_p99;  // each watcher's p99 of those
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
