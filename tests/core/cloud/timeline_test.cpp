// The timeline beside the documents on both backends: taps counted in the
// increment's own commit (and only when it counts), plays per bucket,
// shards summed on read, spans, and a database that predates the tables.

#include "core/cloud/timeline.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/cloud/database.h"
#include "support/test_databases.h"

namespace quorvel::cloud {
namespace {

Value text(const char* s) { return Value(std::string(s)); }

// Runs each test once per backend name, on a fresh database whose schema is in place before the
// body starts. Inside the tests the plain name Timeline means this fixture, so the type returned
// by read_timeline() is written cloud::Timeline.
class Timeline : public ::testing::TestWithParam<std::string> {
 protected:
  void SetUp() override {
    config_ = testing::fresh_database(GetParam());
    db_ = open_database(config_, queue_);
    await(db_->ensure_schema());
  }
  DocumentRef heart() { return db_->collection("reaction").document("heart"); }

  // Declared before db_, so it is destroyed after the database that was opened with it.
  engine::MainThreadQueue queue_;
  DatabaseConfig config_;
  std::shared_ptr<Database> db_;
};

// One round has three taps without a speaker in bucket 1000, one each for L9 and L1 there, and one
// for L9 in 1010. Ten rounds therefore give 30, 10, 10 and 10, which add up to the tally of 60. A
// lost update under concurrency would show in either figure.
TEST_P(Timeline, IncrementsAtOnceLandInTheirBucketsUnderTheirSpeakers) {
  await(heart().set({{"heart", text("0")}}));
  const std::vector<TimedTap> taps{{1000, ""}, {1000, "L9"}, {1000, ""}, {1010, "L9"}, {1000, "L1"}, {1000, ""}};
  std::vector<Task<DocumentSnapshot>> runs;
  for (int round = 0; round < 10; ++round)  // on every worker of the client at once
    for (const TimedTap& tap : taps) runs.push_back(heart().increment("heart", tap));
  // Nothing is read until each increment has completed; the sums would otherwise depend on timing.
  for (auto& run : runs) await(run);
  EXPECT_EQ(await(heart().get()).fields().at("heart"), text("60"));
  // The comparison is of whole vectors, so the order is part of the contract: by bucket, then by
  // speaker, with the empty speaker first.
  EXPECT_EQ(
      await(db_->read_timeline()).taps,
      (std::vector<TapCount>{
          {1000, "", "heart", 30}, {1000, "L1", "heart", 10}, {1000, "L9", "heart", 10}, {1010, "L9", "heart", 10}}));
}

TEST_P(Timeline, ATapIsCountedOnlyWhenItsIncrementCounts) {
  await(heart().increment("heart", TimedTap{20, ""}));  // no document
  await(heart().set({{"label", text("no tally here")}}));
  await(heart().increment("heart", TimedTap{20, ""}));  // no such field
  await(heart().set({{"heart", text("0")}}));
  // Raises the tally to 1 without leaving a tap, which is why the field ends at 2 below while the
  // timeline holds a single tap.
  await(heart().increment("heart"));  // no tap: counted in the tally only
  EXPECT_TRUE(await(db_->read_timeline()).taps.empty());
  await(heart().increment("heart", TimedTap{20, "L9"}));
  EXPECT_EQ(await(db_->read_timeline()).taps, (std::vector<TapCount>{{20, "L9", "heart", 1}}));
  EXPECT_EQ(await(heart().get()).fields().at("heart"), text("2"));
}

// The trigger makes the insert into tap_buckets fail, so the tally has to stay at 5: field and
// bucket are written in one transaction or not at all.
TEST_P(Timeline, AnIncrementWhoseTimelineWriteFailsIsNotCommitted) {
  await(heart().set({{"heart", text("5")}}));
  if (GetParam() == "sqlite") {
    testing::run_sql(config_,
                     "CREATE TRIGGER refuse BEFORE INSERT ON tap_buckets BEGIN SELECT RAISE(ABORT, 'no'); END");
  } else {
    // PostgreSQL triggers call a function, so it must exist before the trigger that names it;
    // SQLite takes the body inline.
    testing::run_sql(
        config_, "CREATE FUNCTION refuse() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN RAISE EXCEPTION 'no'; END $$");
    testing::run_sql(config_,
                     "CREATE TRIGGER refuse BEFORE INSERT ON tap_buckets FOR EACH ROW EXECUTE FUNCTION refuse()");
  }
  auto run = heart().increment("heart", TimedTap{30, ""});
  // Waits without asking for the result, so the failure can be checked through is_faulted().
  run.wait();
  EXPECT_TRUE(run.is_faulted());
  EXPECT_EQ(await(heart().get()).fields().at("heart"), text("5"));
}

TEST_P(Timeline, PlaysAreSummedOverShardsAndReadWithinTheSpan) {
  std::vector<Task<void>> notes;
  // Forty notes for the same bucket and speaker are in flight together; however they are spread
  // over shards, the read must give one row of 40.
  for (int device = 0; device < 40; ++device) notes.push_back(db_->note_playing(100, "L9"));
  for (auto& note : notes) await(note);
  await(db_->note_playing(110, "L9"));
  await(db_->note_playing(110, "L1"));
  await(db_->note_playing(120, "L1"));
  await(heart().set({{"heart", text("0")}}));
  for (std::int64_t bucket : {90, 100, 120}) await(heart().increment("heart", TimedTap{bucket, "L9"}));

  const cloud::Timeline all = await(db_->read_timeline());
  EXPECT_TRUE(all.recorded);
  EXPECT_EQ(all.plays, (std::vector<PlayCount>{{100, "L9", 40}, {110, "L1", 1}, {110, "L9", 1}, {120, "L1", 1}}));
  // The span includes its start and excludes its end: buckets 100 and 110 are returned, while the
  // play and the tap at 120 are left out, as is the tap at 90.
  const cloud::Timeline some = await(db_->read_timeline({100, 120}));
  EXPECT_EQ(some.plays, (std::vector<PlayCount>{{100, "L9", 40}, {110, "L1", 1}, {110, "L9", 1}}));
  EXPECT_EQ(some.taps, (std::vector<TapCount>{{100, "L9", "heart", 1}}));
}

TEST_P(Timeline, ADatabaseFromBeforeTheTimelineGetsItAtItsFirstConnection) {
  await(heart().set({{"heart", text("7")}}));
  testing::run_sql(config_, "DROP TABLE tap_buckets");
  testing::run_sql(config_, "DROP TABLE play_buckets");
  // The old handle is let go before reopening, and ensure_schema() is not called again, so the
  // missing tables have to come from opening or first using the new connection. The document must
  // survive this: its 7 becomes 8 below.
  db_.reset();
  db_ = open_database(config_, queue_);
  const cloud::Timeline timeline = await(db_->read_timeline());
  EXPECT_TRUE(timeline.recorded);
  EXPECT_TRUE(timeline.taps.empty());
  await(heart().increment("heart", TimedTap{40, ""}));
  EXPECT_EQ(await(heart().get()).fields().at("heart"), text("8"));
  EXPECT_EQ(await(db_->read_timeline()).taps, (std::vector<TapCount>{{40, "", "heart", 1}}));
}

INSTANTIATE_TEST_SUITE_P(Backends, Timeline, ::testing::ValuesIn(testing::database_backends()), testing::backend_name);

TEST(BucketOf, RoundsDownToTenSecondsOfUtc) {
  using std::chrono::seconds;
  using std::chrono::system_clock;
  // Rounding goes towards minus infinity, not towards zero: -1 ms belongs to bucket -10, where
  // integer division would give 0. A time exactly on a boundary stays there, as 10'000 ms gives 10
  // and -10'000 ms gives -10. Inputs are milliseconds, buckets are seconds.
  const struct {
    std::int64_t at_ms, bucket;
  } cases[] = {{0, 0}, {9'999, 0}, {10'000, 10}, {1'798'606'615'500, 1'798'606'610}, {-1, -10}, {-10'000, -10}};
  for (const auto& c : cases)
    EXPECT_EQ(bucket_of(system_clock::time_point(std::chrono::milliseconds(c.at_ms))), c.bucket) << c.at_ms;
}

}  // namespace
}  // namespace quorvel::cloud
