#pragma once
// The room for every listening device from one watch of the database: the
// cloud layer's listeners on collection "reaction" and document room/switch
// read once every kPeriod and deliver to a thread of this service's own,
// which pushes the room to the listeners as soon as a read shows a change
// (about every kPeriod, never closer than kLeast).

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "core/cloud/database.h"
#include "core/engine/main_queue.h"

namespace quorvel::serve {

class Room {
 public:
  static constexpr std::chrono::milliseconds kPeriod{200};
  // Below the period, so that a read that comes a little late is pushed
  // at once and the pushes never fall behind the reads.
  static constexpr std::chrono::milliseconds kLeast{150};
  static constexpr std::chrono::seconds kTick{1};
  using Push = std::function<void(const std::shared_ptr<const std::string>& room)>;
  using Watched = std::function<void(const cloud::QuerySnapshot& reactions)>;

  // `queue` is the one the database was opened with: its listeners deliver
  // there, and this thread drains it. `watched` gets each snapshot of the
  // reactions as it comes, `tick` runs about once a second; both on it.
  Room(std::shared_ptr<cloud::Database> db, engine::MainThreadQueue& queue, Watched watched,
       std::function<void()> tick);
  ~Room();
  Room(const Room&) = delete;
  Room& operator=(const Room&) = delete;

  // `push` gets the room at once when it is known, then at each change.
  std::uint64_t listen(Push push);
  void leave(std::uint64_t listener);
  void stop();

 private:
  void serve();
  bool changed();
  void publish();

  const std::shared_ptr<cloud::Database> db_;
  engine::MainThreadQueue& queue_;
  const Watched watched_;
  const std::function<void()> tick_;
  std::mutex mutex_;
  std::map<std::uint64_t, Push> listeners_;
  std::uint64_t next_ = 1;
  std::shared_ptr<const std::string> current_;  // the last room pushed; none before the first read
  std::optional<cloud::QuerySnapshot> reactions_;
  std::optional<cloud::DocumentSnapshot> switch_;
  bool changed_ = false;
  std::atomic<bool> stopping_{false};
  std::thread thread_;
};

}  // namespace quorvel::serve
