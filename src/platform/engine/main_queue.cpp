#include "platform/engine/main_queue.h"

namespace quorvel::engine {

void MainThreadQueue::post(std::function<void()> work) {
  {
    std::lock_guard lock(mutex_);
    queued_.push_back(std::move(work));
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
  std::vector<std::function<void()>> batch;
  {
    std::lock_guard lock(mutex_);
    batch.swap(queued_);
  }
  for (auto& work : batch) {
    try {
      work();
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
