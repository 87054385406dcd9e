#pragma once
// The main-thread queue: work that other threads hand to the main thread.
//
// Workers post closures; the engine runs them in the main-queue stage of the
// frame. The queue also counts work under way (requests that will post
// later), so that a session can wait until everything it started is done.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace quorvel::engine {

// What runs on this thread now ("<class> <id> <moment>"), so that work it
// leaves for later (a continuation) is reported under its name when it
// fails. The engine opens one for every moment and bound action it runs.
class MomentScope {
 public:
  explicit MomentScope(std::string label);
  ~MomentScope();
  MomentScope(const MomentScope&) = delete;
  MomentScope& operator=(const MomentScope&) = delete;

  // Empty outside any moment.
  static const std::string& current();
  // The name of a continuation attached now: "<current> continuation".
  static std::string continuation();

 private:
  std::string previous_;
};

class MainThreadQueue {
 public:
  // `label`: what the work is (MomentScope::continuation() when it was
  // attached); it is the current moment while the work runs.
  void post(std::function<void()> work, std::string label = {});

  // Runs what was posted before this call, in posting order; work posted
  // while it runs waits for the next drain. Returns the number run.
  // Exceptions are handed to on_error, within the work's MomentScope, and
  // do not stop the drain.
  std::size_t drain(const std::function<void(const std::exception_ptr&)>& on_error);

  // Work under way elsewhere that will post (or finish) later.
  void begin_work() { in_flight_.fetch_add(1); }
  void end_work();

  // Nothing queued and nothing under way.
  bool idle() const;

  // Blocks until something is queued, nothing is under way any more, or
  // `timeout` has passed; true unless it timed out. Headless sessions use
  // it so that their frames leave the workers real time to answer.
  bool wait_for_work(std::chrono::milliseconds timeout);

 private:
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  struct Posted {
    std::function<void()> work;
    std::string label;
  };
  std::vector<Posted> queued_;
  std::atomic<long> in_flight_{0};
};

}  // namespace quorvel::engine
