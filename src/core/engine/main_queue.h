#pragma once
// The main-thread queue: work that other threads hand to the main thread.
//
// Workers post closures; the engine runs them in the main-queue stage of the
// frame. The queue also counts work under way (requests that will post
// later), so that a session can wait until everything it started is done.
//
// The engine owns the queue (MainThreadQueue); whatever hands it work from
// elsewhere (a task, its continuations, the database) holds a
// MainQueueHandle. When the owner goes it closes the queue: from then on a
// post through a handle drops its work and the work counts do nothing, so a
// worker that finishes after the engine has gone touches nothing freed.

#include <chrono>
#include <cstddef>
#include <exception>
#include <functional>
#include <memory>
#include <string>

namespace quorvel::engine {

// What runs on this thread now ("<class> <id> <moment>"), so that work it
// leaves for later (a continuation) is reported under its name when it
// fails. The engine opens one for every moment and bound action it runs.
class MomentScope {
 public:
  explicit MomentScope(std::string label);
  // "<class_name> <id> <moment>", put together only when it is asked for:
  // the engine opens one for every behaviour's every moment, and nearly
  // none is ever named. The strings outlive the scope.
  MomentScope(const std::string& class_name, const std::string& id, const char* moment);
  ~MomentScope();
  MomentScope(const MomentScope&) = delete;
  MomentScope& operator=(const MomentScope&) = delete;

  // Empty outside any moment.
  static std::string current();
  // The name of a continuation attached now: "<current> continuation".
  static std::string continuation();

 private:
  std::string text() const;

  std::string label_;
  const std::string* class_name_ = nullptr;
  const std::string* id_ = nullptr;
  const char* moment_ = nullptr;
  const MomentScope* previous_;  // the scope this one is inside of, on this thread
};

namespace detail {
struct MainQueueState;
}

class MainThreadQueue;

// Shares the queue's state; copies are cheap. An empty handle has no queue:
// posts through it go nowhere.
class MainQueueHandle {
 public:
  MainQueueHandle() = default;
  // Implicit, so that whoever has the queue can pass it where a handle goes.
  MainQueueHandle(const MainThreadQueue& queue);  // NOLINT(google-explicit-constructor)

  // `label`: what the work is (MomentScope::continuation() when it was
  // attached); it is the current moment while the work runs.
  void post(std::function<void()> work, std::string label = {}) const;
  // Work under way elsewhere that will post (or finish) later.
  void begin_work() const;
  void end_work() const;

  explicit operator bool() const { return state_ != nullptr; }
  // True once the owner has closed the queue (and for an empty handle).
  bool closed() const;

 private:
  friend class MainThreadQueue;
  explicit MainQueueHandle(std::shared_ptr<detail::MainQueueState> state) : state_(std::move(state)) {}
  std::shared_ptr<detail::MainQueueState> state_;
};

class MainThreadQueue {
 public:
  MainThreadQueue();
  // Closes the queue.
  ~MainThreadQueue();
  MainThreadQueue(const MainThreadQueue&) = delete;
  MainThreadQueue& operator=(const MainThreadQueue&) = delete;

  MainQueueHandle handle() const { return MainQueueHandle(state_); }

  void post(std::function<void()> work, std::string label = {});
  void begin_work();
  void end_work();

  // Runs what was posted before this call, in posting order; work posted
  // while it runs waits for the next drain. Returns the number run.
  // Exceptions are handed to on_error, within the work's MomentScope, and
  // do not stop the drain.
  std::size_t drain(const std::function<void(const std::exception_ptr&)>& on_error);

  // Nothing queued and nothing under way (always, once closed).
  bool idle() const;

  // Blocks until something is queued, nothing is under way any more, or
  // `timeout` has passed; true unless it timed out. Headless sessions use
  // it so that their frames leave the workers real time to answer.
  bool wait_for_work(std::chrono::milliseconds timeout);
  // Blocks until something is queued (or the queue is closed) or `timeout`
  // has passed, whatever is under way; true unless it timed out. For a
  // thread that serves the queue and keeps timers of its own.
  bool wait_for_posted(std::chrono::milliseconds timeout);

  // Drops what is queued; later posts are dropped and the work counts
  // ignored. What is dropped is destroyed here, unrun.
  void close();
  bool closed() const;

 private:
  std::shared_ptr<detail::MainQueueState> state_;
};

}  // namespace quorvel::engine
