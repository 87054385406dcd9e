/*
 * Carries closures from other threads to the thread that drains them. The queue and its handles
 * share one state block through a shared_ptr, so a handle can outlive the queue; one mutex guards
 * the list, the count of work under way and the closed flag. Posting appends and wakes waiters,
 * draining takes the whole list and runs it unlocked, and closing turns later posts and counts
 * into no-ops. Moment scopes form a per-thread stack that names the running work.
 */
#include "core/engine/main_queue.h"

#include <condition_variable>
#include <mutex>
#include <string_view>
#include <utility>
#include <vector>

namespace quorvel::engine {
namespace {

// The innermost scope open on this thread; a plain pointer, so that
// opening a scope costs no thread-local guard.
thread_local const MomentScope* current_scope = nullptr;
constexpr std::string_view kContinuation = " continuation";

}  // namespace

// The exchange makes this scope the innermost and keeps the former one for the destructor to put
// back, so scopes on a thread must end in reverse order of opening.
MomentScope::MomentScope(std::string label) : label_(std::move(label)), previous_(std::exchange(current_scope, this)) {}
MomentScope::MomentScope(const std::string& class_name, const std::string& id, const char* moment)
    : class_name_(&class_name), id_(&id), moment_(moment), previous_(std::exchange(current_scope, this)) {}
MomentScope::~MomentScope() { current_scope = previous_; }

std::string MomentScope::text() const {
  if (class_name_ == nullptr) return label_;
  return *class_name_ + " " + *id_ + " " + moment_;
}

std::string MomentScope::current() { return current_scope == nullptr ? std::string() : current_scope->text(); }

std::string MomentScope::continuation() {
  std::string now = current();
  // The suffix is added once: a continuation attached while "a b start continuation" runs keeps
  // that same name.
  if (now.empty() || now.ends_with(kContinuation)) return now;
  return now + std::string(kContinuation);
}

namespace detail {

struct Posted {
  std::function<void()> work;
  std::string label;
};

struct MainQueueState {
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<Posted> queued;
  long in_flight = 0;
  bool closed = false;

  void post(std::function<void()> work, std::string label) {
    // Dropped work is destroyed outside the lock: what it holds may post.
    std::function<void()> dropped;
    {
      std::lock_guard lock(mutex);
      if (closed)
        dropped = std::move(work);
      else
        queued.push_back({std::move(work), std::move(label)});
    }
    if (!dropped) changed.notify_all();
  }

  void count(long change) {
    {
      std::lock_guard lock(mutex);
      // close() has set the count to zero, so a late end_work() must not take it to -1.
      if (closed) return;
      in_flight += change;
    }
    changed.notify_all();
  }

  bool idle() {
    std::lock_guard lock(mutex);
    return closed || (queued.empty() && in_flight == 0);
  }
};

}  // namespace detail

MainQueueHandle::MainQueueHandle(const MainThreadQueue& queue) : state_(queue.handle().state_) {}

void MainQueueHandle::post(std::function<void()> work, std::string label) const {
  if (state_) state_->post(std::move(work), std::move(label));
}

void MainQueueHandle::begin_work() const {
  if (state_) state_->count(+1);
}

void MainQueueHandle::end_work() const {
  if (state_) state_->count(-1);
}

bool MainQueueHandle::closed() const {
  if (!state_) return true;
  std::lock_guard lock(state_->mutex);
  return state_->closed;
}

MainThreadQueue::MainThreadQueue() : state_(std::make_shared<detail::MainQueueState>()) {}

MainThreadQueue::~MainThreadQueue() { close(); }

void MainThreadQueue::post(std::function<void()> work, std::string label) {
  state_->post(std::move(work), std::move(label));
}
void MainThreadQueue::begin_work() { state_->count(+1); }
void MainThreadQueue::end_work() { state_->count(-1); }

bool MainThreadQueue::wait_for_work(std::chrono::milliseconds timeout) {
  detail::MainQueueState& s = *state_;
  std::unique_lock lock(s.mutex);
  // An empty queue with a zero count returns true at once, so true does not promise that there is
  // work to drain.
  return s.changed.wait_for(lock, timeout, [&] { return s.closed || !s.queued.empty() || s.in_flight == 0; });
}

bool MainThreadQueue::wait_for_posted(std::chrono::milliseconds timeout) {
  detail::MainQueueState& s = *state_;
  std::unique_lock lock(s.mutex);
  return s.changed.wait_for(lock, timeout, [&] { return s.closed || !s.queued.empty(); });
}

std::size_t MainThreadQueue::drain(const std::function<void(const std::exception_ptr&)>& on_error) {
  std::vector<detail::Posted> batch;
  {
    std::lock_guard lock(state_->mutex);
    // The swap empties the queue under the lock and the work runs after its release, so work may
    // post here without deadlocking on the non-recursive mutex.
    batch.swap(state_->queued);
  }
  for (auto& posted : batch) {
    const MomentScope moment(std::move(posted.label));
    try {
      posted.work();
    } catch (...) {
      // Whatever on_error itself throws leaves drain, and the rest of the batch is destroyed
      // unrun.
      on_error(std::current_exception());
    }
  }
  return batch.size();
}

bool MainThreadQueue::idle() const { return state_->idle(); }

void MainThreadQueue::close() {
  // Declared outside the locked block, so the closures die after the mutex is released and their
  // destructors may post.
  std::vector<detail::Posted> dropped;
  {
    std::lock_guard lock(state_->mutex);
    state_->closed = true;
    state_->in_flight = 0;
    dropped.swap(state_->queued);
  }
  state_->changed.notify_all();
}

bool MainThreadQueue::closed() const { return MainQueueHandle(*this).closed(); }

}  // namespace quorvel::engine
