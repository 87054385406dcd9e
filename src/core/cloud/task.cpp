/*
 * Runs plain continuations on two threads that share one queue and are started by the first
 * run_on_worker call. Work is taken up in the order it was posted. Two pieces can run at once,
 * though, so a later one may finish first.
 */
#include "core/cloud/task.h"

#include <condition_variable>
#include <deque>
#include <thread>

namespace quorvel::cloud {

namespace {

// The task system's own workers, for plain continuations. Joined at exit
// after the work already handed to them has run.
class ContinuationWorkers {
 public:
  ContinuationWorkers() {
    for (int i = 0; i < 2; ++i) threads_.emplace_back([this] { loop(); });
  }
  ~ContinuationWorkers() {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    wake_.notify_all();
    for (auto& t : threads_) t.join();
  }
  ContinuationWorkers(const ContinuationWorkers&) = delete;
  ContinuationWorkers& operator=(const ContinuationWorkers&) = delete;

  void post(std::function<void()> work) {
    {
      std::lock_guard lock(mutex_);
      queue_.push_back(std::move(work));
    }
    wake_.notify_one();
  }

 private:
  void loop() {
    for (;;) {
      std::function<void()> work;
      {
        std::unique_lock lock(mutex_);
        wake_.wait(lock, [&] { return stopping_ || !queue_.empty(); });
        // Tests the queue and not stopping_: once the destructor has set the flag, work still
        // queued is run before the threads leave.
        if (queue_.empty()) return;
        work = std::move(queue_.front());
        queue_.pop_front();
      }
      // Runs with the mutex released, so that work may itself post more. Nothing here catches an
      // exception, and one that left work would end the process.
      work();
    }
  }

  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> queue_;
  bool stopping_ = false;
  std::vector<std::thread> threads_;
};

}  // namespace

void run_on_worker(std::function<void()> work) {
  static ContinuationWorkers workers;
  workers.post(std::move(work));
}

}  // namespace quorvel::cloud
