// Reads served from the process's copy of the reaction documents: without
// a database read per request, never below a total already answered to a
// tap, and a reset seen.

#include "serve/copies.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <future>
#include <thread>

#include "fixture.h"
#include "hall_client.h"
#include "support/test_databases.h"

namespace quorvel::serve::testing {
namespace {

namespace hall = cloud::hall;
using std::chrono::milliseconds;

// The copy's tally of "heart" as a read answers it; -1 when unavailable.
std::int64_t read_heart(Copies& copies) {
  auto answered = std::make_shared<std::promise<std::optional<cloud::DocumentSnapshot>>>();
  auto got = answered->get_future();
  copies.read("heart", [answered](const std::optional<cloud::DocumentSnapshot>& d) { answered->set_value(d); });
  if (got.wait_for(std::chrono::seconds(10)) != std::future_status::ready) throw std::runtime_error("no answer");
  const auto d = got.get();
  return d ? tally_of(*d, "heart").value_or(-2) : -1;
}

cloud::QuerySnapshot hearts(const std::string& total) {
  return cloud::QuerySnapshot({cloud::DocumentSnapshot("heart", cloud::Fields{{"heart", total}})});
}

class CopiesOfADatabase : public ::testing::Test {
 protected:
  CopiesOfADatabase() {
    cloud::await(db_->ensure_schema());
    set_heart("10");
  }
  ~CopiesOfADatabase() override { db_->close(); }
  void set_heart(const std::string& total) {
    cloud::await(db_->collection("reaction").document("heart").set({{"heart", total}}));
  }
  // One batch of one tap as the batcher sends it.
  cloud::DocumentSnapshot commit_one(std::uint64_t ticket) {
    auto done = cloud::await(db_->collection("reaction").document("heart").increment("heart"));
    copies_->committed("heart", ticket, &done);
    return done;
  }
  // Reads until the copy holds `total`, which it must within a few seconds.
  void reads_reach(std::int64_t total) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (read_heart(*copies_) != total && std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(milliseconds(5));
    EXPECT_EQ(read_heart(*copies_), total);
  }

  std::shared_ptr<cloud::Database> db_ = cloud::open_database(quorvel::testing::fresh_database("sqlite"));
  std::shared_ptr<Copies> copies_ = std::make_shared<Copies>(db_);
};

TEST_F(CopiesOfADatabase, ReadsBeforeTheWatchShareOneDatabaseRead) {
  std::vector<std::future<std::int64_t>> reads;
  for (int i = 0; i < 20; ++i) reads.push_back(std::async(std::launch::async, [&] { return read_heart(*copies_); }));
  for (auto& r : reads) EXPECT_EQ(r.get(), 10);
  EXPECT_EQ(copies_->database_reads(), 1);
}

// The watch read before this process's commit, and delivered after its
// answer: it is passed over, and the fresh read it asks for holds the
// commit.
TEST_F(CopiesOfADatabase, AWatchSnapshotOlderThanACommittedTotalIsNotShown) {
  copies_->watched(hearts("10"));
  ASSERT_EQ(read_heart(*copies_), 10);
  commit_one(copies_->sending("heart"));
  EXPECT_EQ(read_heart(*copies_), 11);
  copies_->watched(hearts("10"));
  for (int i = 0; i < 50; ++i) ASSERT_EQ(read_heart(*copies_), 11);
  copies_->watched(hearts("11"));
  EXPECT_EQ(read_heart(*copies_), 11);
}

// A reset that the watch brings as a lower total is seen, also when the
// batch under way at that moment commits after the reset: the fresh read
// waits for it, so neither the total before the reset nor the reset
// without that commit stays.
TEST_F(CopiesOfADatabase, AResetIsSeenOnceTheBatchesSentBeforeItHaveAnswered) {
  copies_->watched(hearts("10"));
  ASSERT_EQ(read_heart(*copies_), 10);
  const auto reads = copies_->database_reads();
  const auto under_way = copies_->sending("heart");
  set_heart("0");
  copies_->watched(hearts("0"));
  EXPECT_EQ(copies_->database_reads(), reads) << "no fresh read while a batch sent before is under way";
  EXPECT_EQ(read_heart(*copies_), 10) << "the copy as it was meanwhile";
  EXPECT_EQ(tally_of(commit_one(under_way), "heart"), 1);
  EXPECT_EQ(copies_->database_reads(), reads + 1);
  reads_reach(1);
  // And a watch that rises past the copy is taken as it is.
  copies_->watched(hearts("7"));
  EXPECT_EQ(read_heart(*copies_), 7);
}

// A reset whose watch snapshot is higher than the watch's last, but lower
// than what this process committed before it, is seen too.
TEST_F(CopiesOfADatabase, AResetHiddenBehindOtherDevicesTapsIsSeen) {
  copies_->watched(hearts("10"));
  ASSERT_EQ(read_heart(*copies_), 10);
  for (int i = 0; i < 5; ++i) commit_one(copies_->sending("heart"));
  ASSERT_EQ(read_heart(*copies_), 15);
  set_heart("12");  // a reset, then other devices' taps
  copies_->watched(hearts("12"));
  reads_reach(12);
}

// Through the service: readers while others tap, on both backends.
class ServedReads : public ::testing::TestWithParam<std::string> {};

TEST_P(ServedReads, ReadsCostNoDatabaseReadEachAndNeverGoBelowAnAnsweredTotal) {
  ServedHall served(GetParam(), test_config());
  constexpr int kTappers = 4, kTaps = 12, kReaders = 8;
  std::atomic<std::int64_t> answered{0};
  std::atomic<bool> tapping{true};
  std::atomic<int> reads{0}, below{0};
  std::vector<std::thread> readers;
  for (int r = 0; r < kReaders; ++r)
    readers.emplace_back([&, r] {
      HallClient c(served.port());
      c.join(device_id(100 + r));
      for (int id = 2; tapping; ++id) {
        const auto floor = answered.load();
        const auto a = c.ask(hall::Read{id, "heart"});
        const auto& fields = std::get<hall::Document>(a).fields;
        const auto total = std::stoll(cloud::value_text(fields->at("heart")));
        if (total < floor) ++below;
        ++reads;
        std::this_thread::sleep_for(milliseconds(2));
      }
    });
  std::vector<std::thread> tappers;
  for (int d = 0; d < kTappers; ++d)
    tappers.emplace_back([&, d] {
      HallClient c(served.port());
      c.join(device_id(d));
      for (int t = 0; t < kTaps; ++t) {
        const auto a =
            c.ask(hall::Tap{2 + t, "heart", "read" + std::to_string(d) + "t" + std::to_string(1000 + t), 7, ""});
        const auto total = std::stoll(*std::get<hall::Counted>(a).total);
        for (auto seen = answered.load(); seen < total && !answered.compare_exchange_weak(seen, total);) {
        }
        std::this_thread::sleep_for(milliseconds(160));
      }
    });
  for (auto& t : tappers) t.join();
  tapping = false;
  for (auto& t : readers) t.join();
  EXPECT_EQ(below.load(), 0) << "reads below a total already answered";
  EXPECT_EQ(served.tally("heart"), std::to_string(kTappers * kTaps));
  // A database read per watch delivery at most, never one per request.
  EXPECT_GT(reads.load(), 500);
  EXPECT_LT(served.database_reads() * 10, reads.load())
      << served.database_reads() << " database reads for " << reads.load() << " device reads";
  EXPECT_EQ(served.database_reads(), served.server().reads());

  // A reset past the service reaches the readers, and the next tap counts on it.
  cloud::await(served.db().collection("reaction").document("heart").set({{"heart", std::string("0")}}));
  HallClient c(served.port());
  c.join(device_id(99));
  auto heart = [&](std::int64_t id) {
    const auto a = c.ask(hall::Read{id, "heart"});
    return cloud::value_text(std::get<hall::Document>(a).fields->at("heart"));
  };
  std::int64_t id = 2;
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (heart(++id) != "0" && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(milliseconds(10));
  EXPECT_EQ(heart(++id), "0");
  ++id;
  EXPECT_EQ(without_revision(c.ask(hall::Tap{id, "heart", "after-reset", 7, ""})),
            hall::Answer(hall::Counted{id, true, "1", std::nullopt}));
  EXPECT_EQ(heart(++id), "1");
}

INSTANTIATE_TEST_SUITE_P(Backends, ServedReads, ::testing::ValuesIn(quorvel::testing::database_backends()),
                         quorvel::testing::backend_name);

}  // namespace
}  // namespace quorvel::serve::testing
