/*
 * Checks how a TaskSource passes its outcome to the tasks it gives out, and on which thread their
 * continuations run. The parameterised tests push a result, a failure or a cancellation through
 * finish() and then look at the task from the other side, by status, result() and both kinds of
 * continuation. Main-thread continuations wait in a MainThreadQueue until the test drains it,
 * while plain ones run on another thread, so a test has to drain or poll before it looks at their
 * effects.
 */
#include "core/cloud/task.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <string>
#include <thread>

namespace quorvel::cloud {
namespace {

using namespace std::chrono_literals;

// Drains until `done` or a deadline; the main thread of these tests.
template <class Done>
bool drain_until(engine::MainThreadQueue& queue, Done done) {
  // steady_clock does not jump when the system time is changed, so the limit stays five seconds of
  // real waiting.
  auto deadline = std::chrono::steady_clock::now() + 5s;
  while (!done() && std::chrono::steady_clock::now() < deadline) {
    // Errors that reach the queue are dropped here; a test that cares about them has to drain with
    // a handler of its own.
    queue.drain([](const std::exception_ptr&) {});
    std::this_thread::sleep_for(1ms);
  }
  // Asked once more after the loop, so a condition that came true during the last sleep still
  // counts as success.
  return done();
}

enum class Outcome { result, failure, cancellation };

void finish(TaskSource<int>& source, Outcome outcome) {
  switch (outcome) {
    case Outcome::result:
      source.succeed(42);
      break;
    case Outcome::failure:
      source.fail(std::make_exception_ptr(std::runtime_error("the read failed")));
      break;
    case Outcome::cancellation:
      source.cancel();
      break;
  }
}

struct OutcomeCase {
  Outcome outcome;
  TaskStatus status;
  const char* raised;  // what result() raises; null: gives 42
};

class TaskOutcome : public ::testing::TestWithParam<OutcomeCase> {};

TEST_P(TaskOutcome, ResultRaisesTheErrorOfAnUnsuccessfulTask) {
  const auto& c = GetParam();
  TaskSource<int> source;
  Task<int> task = source.task();
  // An unfinished task raises at once instead of blocking, which is why this line can run before
  // finish() on the same thread.
  EXPECT_THROW(task.result(), TaskNotFinished);
  finish(source, c.outcome);
  EXPECT_EQ(task.status(), c.status);
  EXPECT_TRUE(task.is_completed());
  if (c.raised == nullptr) {
    EXPECT_EQ(task.result(), 42);
    return;
  }
  try {
    task.result();
    FAIL() << "result() did not raise";
  } catch (const std::exception& e) {
    EXPECT_EQ(std::string(e.what()), c.raised);
  }
}

TEST_P(TaskOutcome, MainThreadContinuationRunsOnceAfterTheTaskWhateverItsOutcome) {
  const auto& c = GetParam();
  // Both orders matter: a continuation attached before the finish has to be kept for later, one
  // attached afterwards finds the task already completed.
  for (bool attach_first : {true, false}) {
    engine::MainThreadQueue queue;
    TaskSource<int> source(queue);
    Task<int> task = source.task();
    // A plain int is enough, because the continuation runs inside drain() on this thread and not
    // on the worker.
    int runs = 0;
    TaskStatus seen = TaskStatus::running;
    auto continuation = [&](const Task<int>& done) {
      ++runs;
      seen = done.status();
    };
    if (attach_first) task.continue_on_main(continuation);
    EXPECT_FALSE(queue.idle());  // the request is under way
    std::thread worker([&] { finish(source, c.outcome); });
    worker.join();
    if (!attach_first) task.continue_on_main(continuation);
    EXPECT_EQ(runs, 0) << "a main-thread continuation runs only when the queue drains";
    // The worker is joined, so what keeps the queue busy now is the continuation still waiting in
    // it.
    EXPECT_FALSE(queue.idle());
    queue.drain([](const std::exception_ptr&) {});
    // The second drain would raise runs to 2 if the first had left the continuation queued.
    queue.drain([](const std::exception_ptr&) {});
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(seen, c.status);
    EXPECT_TRUE(queue.idle());
  }
}

TEST_P(TaskOutcome, PlainContinuationRunsOnceOnAWorkerThread) {
  const auto& c = GetParam();
  for (bool attach_first : {true, false}) {
    engine::MainThreadQueue queue;
    TaskSource<int> source(queue);
    // Atomic because the continuation writes these on another thread while this one polls.
    std::atomic<int> runs{0};
    std::atomic<bool> on_main{false};
    const auto main_id = std::this_thread::get_id();
    auto continuation = [&](const Task<int>& done) {
      EXPECT_TRUE(done.is_completed());
      on_main = std::this_thread::get_id() == main_id;
      ++runs;
    };
    if (attach_first) source.task().continue_with(continuation);
    // Finished here, on the main thread: the continuation still goes elsewhere.
    finish(source, c.outcome);
    if (!attach_first) source.task().continue_with(continuation);
    // The queue must not turn idle before the plain continuation has run, since runs is read
    // straight after this wait.
    ASSERT_TRUE(drain_until(queue, [&] { return queue.idle(); }));
    EXPECT_EQ(runs.load(), 1);
    EXPECT_FALSE(on_main.load());
  }
}

// The failure text comes from finish(), whereas the cancellation text is supplied by the task code
// itself.
INSTANTIATE_TEST_SUITE_P(Outcomes, TaskOutcome,
                         ::testing::Values(OutcomeCase{Outcome::result, TaskStatus::succeeded, nullptr},
                                           OutcomeCase{Outcome::failure, TaskStatus::failed, "the read failed"},
                                           OutcomeCase{Outcome::cancellation, TaskStatus::cancelled,
                                                       "the cloud request was cancelled"}));

// Later finishes return false and leave the first outcome in place: after succeed(1), neither the
// failure nor the cancellation changes the result from 1.
TEST(Task, TheFirstFinishWins) {
  TaskSource<int> source;
  EXPECT_TRUE(source.succeed(1));
  EXPECT_FALSE(source.fail(std::make_exception_ptr(std::runtime_error("late"))));
  EXPECT_FALSE(source.cancel());
  EXPECT_EQ(source.task().result(), 1);
}

TEST(Task, AnErrorLeavingAPlainContinuationIsRaisedOnTheMainThread) {
  engine::MainThreadQueue queue;
  TaskSource<void> source(queue);
  source.task().continue_with([](const Task<void>&) { throw std::runtime_error("from a worker"); });
  source.succeed();
  std::string reported;
  auto deadline = std::chrono::steady_clock::now() + 5s;
  // The throw happens on another thread at an unknown moment, so the queue is drained repeatedly
  // until the handler has stored a message or the time is up.
  while (reported.empty() && std::chrono::steady_clock::now() < deadline) {
    queue.drain([&](const std::exception_ptr& e) {
      try {
        std::rethrow_exception(e);
      } catch (const std::exception& x) {
        reported = x.what();
      }
    });
  }
  EXPECT_EQ(reported, "from a worker");
}

// The original exception type must come through result(), not merely some error, so callers can
// catch invalid_argument itself.
TEST(Task, VoidTaskResultRaisesOnlyWhenFailed) {
  TaskSource<void> ok;
  ok.succeed();
  EXPECT_NO_THROW(ok.task().result());
  TaskSource<void> bad;
  bad.fail(std::make_exception_ptr(std::invalid_argument("refused")));
  EXPECT_THROW(bad.task().result(), std::invalid_argument);
}

}  // namespace
}  // namespace quorvel::cloud
