#pragma once
// Inside the client (database.cpp): its queue of requests and the workers
// that serve it, each with a connection of its own.

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

#include "core/cloud/backend.h"
#include "core/cloud/database.h"

namespace quorvel::cloud {

// One queue of requests, served by workers that each own a connection.
// The workers share the queue's state rather than the client itself, since
// the last reference to a client may be dropped on one of its own workers
// (by a continuation it has just finished): that worker is then left to
// wind down on its own instead of being joined.
class Database::Impl {
 public:
  // A transaction on one document. Transactions on the same document that
  // wait next to each other in the queue run as one database transaction:
  // on a busy document (many taps on one tally) the commit, not the
  // decision, is what costs, and one commit then serves them all.
  struct Transaction {
    std::string collection, id;
    StoredTransaction decide;
    std::function<void(const Decided&)> finish;
  };

  // An increment of a tally. Increments of the same field and the same
  // moment of the timeline waiting next to each other run as one increment
  // by their number: one commit serves them, and each is told the total as
  // it left it (`later`: how many the batch counts after it).
  struct Increment {
    std::string collection, id, field;
    std::optional<TimedTap> tap;
    std::int64_t count = 1;
    std::function<void(const Counted&, std::int64_t later)> finish;
  };

  struct Job {
    std::function<void(Connection&)> run;          // unless a transaction or an increment
    std::function<void(std::exception_ptr)> fail;  // could not connect, or the batch failed
    std::function<void()> cancel;
    std::optional<Transaction> transaction;
    std::optional<Increment> increment;
  };

  static constexpr std::size_t kLargestBatch = 64;

  Impl(std::unique_ptr<Backend> backend, int workers) : shared_(std::make_shared<Shared>(std::move(backend))) {
    const int count = workers > 0 ? workers : 1;
    shared_->serving = count;
    for (int i = 0; i < count; ++i)
      threads_.emplace_back([shared = shared_] {
        serve(*shared);
        std::lock_guard lock(shared->mutex);
        --shared->serving;
        shared->served.notify_all();
      });
  }

  ~Impl() { close(); }

  // The requests under way get kCloseBound to finish; then their waits for
  // the server are interrupted (they fail), so the join below is short
  // whatever the server does.
  void close() {
    std::deque<Job> left;
    const bool on_worker = std::any_of(threads_.begin(), threads_.end(),
                                       [](const std::thread& t) { return t.get_id() == std::this_thread::get_id(); });
    {
      std::unique_lock lock(shared_->mutex);
      shared_->stopping = true;
      left.swap(shared_->queue);
      shared_->wake.notify_all();
      const int self = on_worker ? 1 : 0;
      if (!shared_->served.wait_for(lock, kCloseBound, [&] { return shared_->serving == self; }))
        shared_->interrupt.raise();
    }
    for (auto& t : threads_) {
      if (t.get_id() == std::this_thread::get_id())
        t.detach();
      else if (t.joinable())
        t.join();
    }
    threads_.clear();
    for (auto& job : left) job.cancel();
  }

  Impl(const Impl&) = delete;
  Impl& operator=(const Impl&) = delete;

  void submit(Job job) {
    bool queued = false;
    {
      std::lock_guard lock(shared_->mutex);
      if (!shared_->stopping) {
        shared_->queue.push_back(std::move(job));
        queued = true;
      }
    }
    if (!queued) job.cancel();  // the client is closing
    shared_->wake.notify_one();
  }

  const std::string& describe() const { return shared_->backend->describe(); }
  const std::shared_ptr<Backend>& backend() const { return shared_->backend; }

 private:
  struct Shared {
    explicit Shared(std::unique_ptr<Backend> b) : backend(std::move(b)) {}
    std::shared_ptr<Backend> backend;
    Interrupt interrupt;
    std::mutex mutex;
    std::condition_variable wake;
    std::condition_variable served;  // a worker has returned
    std::deque<Job> queue;
    bool stopping = false;
    int serving = 0;  // workers not yet returned
  };

  static void serve(Shared& shared) {
    std::unique_ptr<Connection> connection;
    for (;;) {
      std::vector<Job> jobs;
      {
        std::unique_lock lock(shared.mutex);
        shared.wake.wait(lock, [&] { return shared.stopping || !shared.queue.empty(); });
        if (shared.stopping) return;
        take(shared.queue, jobs, shared.backend->joins_increments());
      }
      try {
        if (!connection) connection = shared.backend->connect(shared.interrupt);
      } catch (...) {
        for (auto& job : jobs) job.fail(std::current_exception());
        continue;
      }
      if (jobs.front().transaction)
        run_batch(*connection, jobs);
      else if (jobs.front().increment)
        run_increments(*connection, jobs);
      else
        jobs.front().run(*connection);
      if (connection->broken()) connection.reset();
    }
  }

  static bool joins(const Job& first, const Job& next, bool increments) {
    if (first.transaction && next.transaction)
      return next.transaction->collection == first.transaction->collection &&
             next.transaction->id == first.transaction->id;
    if (increments && first.increment && next.increment)
      return next.increment->collection == first.increment->collection && next.increment->id == first.increment->id &&
             next.increment->field == first.increment->field && next.increment->tap == first.increment->tap;
    return false;
  }

  // The front job, with the ones that join it right behind it.
  static void take(std::deque<Job>& queue, std::vector<Job>& jobs, bool increments) {
    jobs.reserve(kLargestBatch);
    jobs.push_back(std::move(queue.front()));
    queue.pop_front();
    while (jobs.size() < kLargestBatch && !queue.empty() && joins(jobs.front(), queue.front(), increments)) {
      jobs.push_back(std::move(queue.front()));
      queue.pop_front();
    }
  }

  static void run_increments(Connection& connection, std::vector<Job>& jobs) {
    const Increment& first = *jobs.front().increment;
    std::int64_t count = 0;
    for (const auto& job : jobs) count += job.increment->count;
    Counted counted;
    try {
      counted = connection.increment(first.collection, first.id, first.field, count, first.tap);
    } catch (...) {
      for (auto& job : jobs) job.fail(std::current_exception());
      return;
    }
    std::int64_t later = count;
    for (auto& job : jobs) {
      later -= job.increment->count;
      job.increment->finish(counted, later);
    }
  }

  static void run_batch(Connection& connection, std::vector<Job>& jobs) {
    const Transaction& first = *jobs.front().transaction;
    std::vector<const StoredTransaction*> decisions;
    for (const auto& job : jobs) decisions.push_back(&job.transaction->decide);
    std::vector<Decided> outcomes;
    try {
      outcomes = connection.transact_batch(first.collection, first.id, decisions);
    } catch (...) {
      for (auto& job : jobs) job.fail(std::current_exception());
      return;
    }
    for (std::size_t i = 0; i < jobs.size(); ++i) jobs[i].transaction->finish(outcomes[i]);
  }

  std::shared_ptr<Shared> shared_;
  std::vector<std::thread> threads_;
};

}  // namespace quorvel::cloud
