// The batcher's commits: a window's commit goes while earlier ones are
// still under way, and taps of two services on one database committing at
// once are still told totals of their own that end at the tally; a failed
// commit answers its taps as not counted and no other; a database that does
// not answer holds at most Batcher::kInFlight commits.

#include "serve/batcher.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <set>
#include <thread>

#include "core/cloud/backend.h"
#include "fixture.h"
#include "support/test_databases.h"

namespace quorvel::serve::testing {
namespace {

using std::chrono::milliseconds;
using Clock = std::chrono::steady_clock;

// What the test does to the commits of its database: holds them until
// opened, fails chosen ones (counted from 1).
struct Commits {
  std::mutex mutex;
  std::condition_variable opened;
  bool open = true;
  std::set<int> failing;
  int started = 0;
  int finished = 0;

  int begin() {
    std::unique_lock lock(mutex);
    const int n = ++started;
    opened.wait(lock, [&] { return open; });
    return n;
  }
  void end() {
    std::lock_guard lock(mutex);
    ++finished;
  }
  void set_open(bool now) {
    {
      std::lock_guard lock(mutex);
      open = now;
    }
    opened.notify_all();
  }
  int count_started() {
    std::lock_guard lock(mutex);
    return started;
  }
};

// Holds or fails the commits of `commits`; every other call goes to the
// real connection.
class HeldConnection final : public PassedConnection {
 public:
  HeldConnection(std::unique_ptr<cloud::Connection> real, std::shared_ptr<Commits> commits)
      : PassedConnection(std::move(real)), commits_(std::move(commits)) {}
  std::vector<cloud::Counted> increment_all(const std::vector<cloud::IncrementOf>& increments) override {
    const int n = commits_->begin();
    bool failing = false;
    {
      std::lock_guard lock(commits_->mutex);
      failing = commits_->failing.count(n) > 0;
    }
    if (failing) {
      commits_->end();
      throw cloud::DatabaseError("test: commit " + std::to_string(n) + " fails");
    }
    auto counted = PassedConnection::increment_all(increments);
    commits_->end();
    return counted;
  }

 private:
  std::shared_ptr<Commits> commits_;
};

std::unique_ptr<cloud::Backend> held_backend(const cloud::DatabaseConfig& config, std::shared_ptr<Commits> commits) {
  return std::make_unique<WrappedBackend>(real_backend(config), [commits](auto real) {
    return std::make_unique<HeldConnection>(std::move(real), commits);
  });
}

// One service's batcher on the shared database.
struct Service {
  Service(const cloud::DatabaseConfig& config, milliseconds window)
      : db(std::make_shared<cloud::Database>(held_backend(config, commits), 4)),
        copies(std::make_shared<Copies>(db)),
        batcher(std::make_unique<Batcher>(db, copies, window)) {}
  ~Service() {
    commits->set_open(true);
    batcher.reset();
    db->close();
  }
  std::shared_ptr<Commits> commits = std::make_shared<Commits>();
  std::shared_ptr<cloud::Database> db;
  std::shared_ptr<Copies> copies;
  std::unique_ptr<Batcher> batcher;
};

// The outcomes of taps as they answer, from any thread.
struct Told {
  std::mutex mutex;
  std::condition_variable answered;
  std::vector<TapOutcome> outcomes;
  TapWaiter waiter() {
    // Told under the lock: once the waiting test sees the last outcome it
    // may end, and this with it.
    return [this](const TapOutcome& o) {
      std::lock_guard lock(mutex);
      outcomes.push_back(o);
      answered.notify_all();
    };
  }
  bool wait_for(std::size_t n) {
    std::unique_lock lock(mutex);
    return answered.wait_for(lock, std::chrono::seconds(20), [&] { return outcomes.size() >= n; });
  }
  std::vector<long> totals() {
    std::lock_guard lock(mutex);
    std::vector<long> all;
    for (const auto& o : outcomes)
      if (o) all.push_back(std::stol(*o->total));
    return all;
  }
};

const cloud::TimedTap kTap{100, ""};

class BatcherTest : public ::testing::TestWithParam<std::string> {
 protected:
  BatcherTest() : config_(quorvel::testing::fresh_database(GetParam())) {
    auto db = cloud::open_database(config_);
    cloud::await(db->ensure_schema());
    cloud::await(db->collection("reaction").document("heart").set({{"heart", "0"}}));
    db->close();
  }
  std::string tally() {
    auto db = cloud::open_database(config_);
    const auto d = cloud::await(db->collection("reaction").document("heart").get());
    db->close();
    return cloud::value_text(d.fields().at("heart"));
  }
  cloud::DatabaseConfig config_;
};

// Two services tapping at once, windows of 2 ms: commits of one service
// overlap, and so do the two services'. Every total once, the last the tally.
TEST_P(BatcherTest, CommitsUnderWayAtOnceAreToldTotalsOfTheirOwn) {
  constexpr int kThreads = 6, kTaps = 400;
  Service a(config_, milliseconds(2)), b(config_, milliseconds(2));
  Told told;
  std::vector<std::thread> tappers;
  for (int t = 0; t < kThreads; ++t)
    tappers.emplace_back([&, t] {
      Service& s = t % 2 == 0 ? a : b;
      for (int i = 0; i < kTaps; ++i) {
        s.batcher->add("heart", kTap, told.waiter());
        if (i % 20 == 0) std::this_thread::sleep_for(milliseconds(1));
      }
    });
  for (auto& t : tappers) t.join();
  ASSERT_TRUE(told.wait_for(kThreads * kTaps));
  const auto totals = told.totals();
  ASSERT_EQ(totals.size(), std::size_t{kThreads * kTaps}) << "every tap counted";
  EXPECT_EQ(std::set<long>(totals.begin(), totals.end()).size(), totals.size()) << "no total told twice";
  EXPECT_EQ(*std::max_element(totals.begin(), totals.end()), kThreads * kTaps);
  EXPECT_EQ(tally(), std::to_string(kThreads * kTaps));
  EXPECT_GT(a.batcher->commits() + b.batcher->commits(), 4) << "the taps went in several windows";
}

// The next window's commit goes while the one before is held, up to
// kInFlight; the second of them fails: its taps alone are told "not
// counted", and the totals of the others leave no gap for them.
TEST_P(BatcherTest, AFailedCommitAnswersItsTapsAsNotCountedAndNoOthers) {
  Service s(config_, milliseconds(20));
  s.commits->set_open(false);
  {
    std::lock_guard lock(s.commits->mutex);
    s.commits->failing = {2};
  }
  Told told;
  for (int window = 0; window < Batcher::kInFlight + 2; ++window) {
    const auto before = s.batcher->commits();
    for (int i = 0; i <= window; ++i) s.batcher->add("heart", kTap, told.waiter());
    // Past kInFlight nothing may go: a short look suffices.
    const auto until = Clock::now() + (window < Batcher::kInFlight ? std::chrono::seconds(5) : milliseconds(150));
    while (s.batcher->commits() == before && Clock::now() < until) std::this_thread::sleep_for(milliseconds(1));
    if (window < Batcher::kInFlight) {
      ASSERT_EQ(s.batcher->commits(), before + 1) << "window " << window << " went with the ones before held";
    } else {
      EXPECT_EQ(s.batcher->commits(), Batcher::kInFlight) << "no more than kInFlight under way";
    }
  }
  EXPECT_EQ(s.commits->count_started(), Batcher::kInFlight);
  {
    std::lock_guard lock(told.mutex);
    EXPECT_TRUE(told.outcomes.empty()) << "nothing answered before its commit";
  }
  s.commits->set_open(true);
  constexpr int kAll = 1 + 2 + 3 + 4 + 5;  // the last two windows' taps in one commit
  ASSERT_TRUE(told.wait_for(kAll));
  const auto totals = told.totals();
  EXPECT_EQ(totals.size(), std::size_t{kAll - 2}) << "the failed commit's two taps are not counted";
  EXPECT_EQ(std::set<long>(totals.begin(), totals.end()).size(), totals.size());
  EXPECT_EQ(*std::max_element(totals.begin(), totals.end()), kAll - 2);
  EXPECT_EQ(tally(), std::to_string(kAll - 2));
}

INSTANTIATE_TEST_SUITE_P(Backends, BatcherTest, ::testing::ValuesIn(quorvel::testing::database_backends()),
                         quorvel::testing::backend_name);

}  // namespace
}  // namespace quorvel::serve::testing
