#pragma once
// Tasks: the outcome of a cloud request that finishes later, on another
// thread, with a result, a failure or a cancellation.
//
//   db.collection("Corvanthe").get().continue_on_main(
//       [](const cloud::Task<cloud::QuerySnapshot>& done) {
//         const auto& snapshot = done.result();  // throws the read's error
//         ...
//       });
//
// A task made with a main-thread queue counts as work under way on that
// queue (begin_work) from its making until it has finished and every
// continuation attached by then has run or been posted (end_work), so that
// a session can wait until all it started is done. The task holds a handle
// of the queue: once the engine has closed it, what the task would post is
// dropped, so a request that finishes after the engine has gone is quiet.

#include <condition_variable>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "core/engine/main_queue.h"

namespace quorvel::cloud {

enum class TaskStatus { running, succeeded, failed, cancelled };

// What result() raises for a cancelled task.
class TaskCancelled : public std::runtime_error {
 public:
  TaskCancelled() : std::runtime_error("the cloud request was cancelled") {}
};

// What result() raises for a task that is still running: callers take a
// result only inside a continuation, or after wait() off the main thread.
class TaskNotFinished : public std::logic_error {
 public:
  TaskNotFinished() : std::logic_error("the cloud request has not finished") {}
};

// Runs work on a worker thread of the task system (not the caller's).
void run_on_worker(std::function<void()> work);

namespace detail {

template <class T>
struct TaskState {
  using Stored = std::conditional_t<std::is_void_v<T>, std::monostate, T>;
  explicit TaskState(engine::MainQueueHandle q) : main(std::move(q)) {}

  std::mutex mutex;
  std::condition_variable finished;
  TaskStatus status = TaskStatus::running;
  bool settled = false;  // finished, and its continuations handed on
  std::optional<Stored> value;
  std::exception_ptr error;
  std::vector<std::function<void()>> continuations;  // run by the finishing thread
  const engine::MainQueueHandle main;
};

// An exception that leaves a worker-thread continuation is raised again on
// the main thread, where the engine reports it; without a queue it is lost.
inline void run_guarded(const engine::MainQueueHandle& main, const std::function<void()>& fn) {
  try {
    fn();
  } catch (...) {
    main.post([e = std::current_exception()] { std::rethrow_exception(e); });
  }
}

}  // namespace detail

template <class T>
class TaskSource;

template <class T>
class Task {
  using State = detail::TaskState<T>;

 public:
  using Result = std::conditional_t<std::is_void_v<T>, void, const typename State::Stored&>;

  TaskStatus status() const {
    std::lock_guard lock(state_->mutex);
    return state_->status;
  }
  // Finished in any way.
  bool is_completed() const { return status() != TaskStatus::running; }
  bool is_faulted() const { return status() == TaskStatus::failed; }
  bool is_cancelled() const { return status() == TaskStatus::cancelled; }

  // The error of a failed task (null otherwise).
  std::exception_ptr error() const {
    std::lock_guard lock(state_->mutex);
    return state_->error;
  }

  // The result; raises the task's error when it failed, TaskCancelled when
  // it was cancelled, TaskNotFinished while it runs.
  Result result() const {
    std::lock_guard lock(state_->mutex);
    switch (state_->status) {
      case TaskStatus::running:
        throw TaskNotFinished();
      case TaskStatus::failed:
        std::rethrow_exception(state_->error);
      case TaskStatus::cancelled:
        throw TaskCancelled();
      case TaskStatus::succeeded:
        break;
    }
    if constexpr (!std::is_void_v<T>) return *state_->value;
  }

  // Blocks until the task has finished and its continuations have been
  // handed on. Never on the engine's main thread: it is for tools (admin
  // commands) and tests. Plain continuations may still be running.
  void wait() const {
    std::unique_lock lock(state_->mutex);
    state_->finished.wait(lock, [&] { return state_->settled; });
  }

  // Runs fn(task) once on a worker thread of the task system after the
  // task has finished, whatever its outcome; never on the thread that
  // finished it or attached fn.
  void continue_with(std::function<void(const Task&)> fn) const {
    Task self = *this;
    auto dispatch = [self, fn = std::move(fn)] {
      self.state_->main.begin_work();
      run_on_worker([self, fn] {
        detail::run_guarded(self.state_->main, [&] { fn(self); });
        self.state_->main.end_work();
      });
    };
    if (!defer(dispatch)) dispatch();
  }

  // Posts fn(task) to the main-thread queue once the task has finished,
  // whatever its outcome; it then runs once, on the main thread, unless the
  // queue has been closed by then. An error that leaves fn is the engine's
  // to report, under the name of the moment that attached fn.
  void continue_on_main(std::function<void(const Task&)> fn) const {
    if (!state_->main) throw std::logic_error("cloud task has no main-thread queue");
    Task self = *this;
    // Named after the moment that attaches it, so that its failure is too.
    auto post = [self, fn = std::move(fn), label = engine::MomentScope::continuation()] {
      self.state_->main.post(
          [self, fn]() mutable {
            fn(self);
            // A large result (a whole collection) is freed off the main thread.
            run_on_worker([done = std::move(self)] {});
          },
          label);
    };
    if (!defer(post)) post();
  }

 private:
  friend class TaskSource<T>;
  explicit Task(std::shared_ptr<State> state) : state_(std::move(state)) {}

  // Keeps `work` for the finishing thread while the task runs.
  bool defer(const std::function<void()>& work) const {
    std::lock_guard lock(state_->mutex);
    if (state_->status != TaskStatus::running) return false;
    state_->continuations.push_back(work);
    return true;
  }

  std::shared_ptr<State> state_;
};

// The side that finishes a task. Copies share one task; the first finish
// wins and later ones are ignored.
template <class T>
class TaskSource {
  using State = detail::TaskState<T>;

 public:
  // With a queue, the task counts as work under way on it until finished.
  explicit TaskSource(engine::MainQueueHandle main = {}) : state_(std::make_shared<State>(std::move(main))) {
    state_->main.begin_work();
  }

  Task<T> task() const { return Task<T>(state_); }

  template <class... A>
  bool succeed(A&&... value) {
    return finish(TaskStatus::succeeded, nullptr, std::forward<A>(value)...);
  }
  bool fail(std::exception_ptr error) { return finish(TaskStatus::failed, std::move(error)); }
  bool cancel() { return finish(TaskStatus::cancelled, nullptr); }

 private:
  template <class... A>
  bool finish(TaskStatus status, std::exception_ptr error, A&&... value) {
    std::vector<std::function<void()>> continuations;
    {
      std::lock_guard lock(state_->mutex);
      if (state_->status != TaskStatus::running) return false;
      if constexpr (sizeof...(A) > 0)
        state_->value.emplace(std::forward<A>(value)...);
      else if (status == TaskStatus::succeeded)
        state_->value.emplace();
      state_->error = std::move(error);
      state_->status = status;
      continuations.swap(state_->continuations);
    }
    for (auto& c : continuations) c();
    state_->main.end_work();
    // Waiters go on only once every continuation has been handed on.
    {
      std::lock_guard lock(state_->mutex);
      state_->settled = true;
    }
    state_->finished.notify_all();
    return true;
  }

  std::shared_ptr<State> state_;
};

// Waits for `task` (as wait() does: tools and tests only), then gives a copy
// of its result, since the task, and with it what result() refers to, may
// be gone at the end of the caller's statement; raises as result() does.
template <class T>
T await(const Task<T>& task) {
  task.wait();
  if constexpr (std::is_void_v<T>)
    task.result();
  else
    return task.result();
}

// A task that has already finished with `value`, for callers that have the
// answer at once.
template <class T, class... A>
Task<T> finished_task(engine::MainQueueHandle main, A&&... value) {
  TaskSource<T> source(std::move(main));
  source.succeed(std::forward<A>(value)...);
  return source.task();
}

}  // namespace quorvel::cloud
