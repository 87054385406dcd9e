/*
 * Hands closures from posting threads to the thread that drains them, and keeps for each thread
 * the label of what it is running. One mutex guards the queue, and both a post and an end of work
 * wake waiters through the same condition variable. A drain runs each closure inside a scope that
 * carries its label, so whatever the closure posts can derive its own label from it.
 */
#include "platform/engine/main_queue.h"

#include <string_view>
#include <utility>

namespace quorvel::engine {
namespace {

thread_local std::string current_moment;
constexpr std::string_view kContinuation = " continuation";

}  // namespace

// The outer label is kept here and put back by the destructor, so scopes must end in reverse order
// on the thread that opened them.
MomentScope::MomentScope(std::string label) : previous_(std::exchange(current_moment, std::move(label))) {}
MomentScope::~MomentScope() { current_moment = std::move(previous_); }

const std::string& MomentScope::current() { return current_moment; }

std::string MomentScope::continuation() {
  // The suffix is added once: "A 1 start" becomes "A 1 start continuation" and stays that however
  // long the chain grows.
  if (current_moment.empty() || current_moment.ends_with(kContinuation)) return current_moment;
  return current_moment + std::string(kContinuation);
}

void MainThreadQueue::post(std::function<void()> work, std::string label) {
  {
    std::lock_guard lock(mutex_);
    queued_.push_back({std::move(work), std::move(label)});
  }
  changed_.notify_all();
}

void MainThreadQueue::end_work() {
  // Under the lock, so that a waiter cannot miss the last end; the notice
  // too, since a waiter that sees the queue idle may destroy it at once.
  std::lock_guard lock(mutex_);
  in_flight_.fetch_sub(1);
  changed_.notify_all();
}

bool MainThreadQueue::wait_for_work(std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, timeout, [this] { return !queued_.empty() || in_flight_.load() == 0; });
}

std::size_t MainThreadQueue::drain(
    const std::function<void(const std::exception_ptr&)>& on_error) {
  std::vector<Posted> batch;
  {
    std::lock_guard lock(mutex_);
    // Swapped out under the lock and run without it, so a closure may itself call post() without
    // deadlocking.
    batch.swap(queued_);
  }
  for (auto& posted : batch) {
    const MomentScope moment(std::move(posted.label));
    try {
      posted.work();
    } catch (...) {
      on_error(std::current_exception());
    }
  }
  return batch.size();
}

bool MainThreadQueue::idle() const {
  std::lock_guard lock(mutex_);
  return queued_.empty() && in_flight_.load() == 0;
}

}  // namespace quorvel::engine
