// The device's side of the timeline: which speaker is playing, the moment
// of a tap, and the record of plays once per bucket and speaker.

#include <gtest/gtest.h>

#include <memory>

#include "core/cloud/database.h"
#include "core/engine/engine.h"
#include "core/timeline/now_playing.h"
#include "core/timeline/play_record.h"
#include "core/timeline/tap_moment.h"
#include "support/test_databases.h"

namespace quorvel::timeline {
namespace {

using std::chrono::seconds;
using std::chrono::system_clock;

// Earlier speakers are remembered: when B stops, A, which is still held, is reported again. Once B
// has restarted, dropping A changes nothing, because A is no longer the latest.
TEST(NowPlaying, TheLatestToStartIsPlayingUntilItsSubscriptionGoes) {
  NowPlaying now;
  EXPECT_EQ(now.link(), "");
  engine::Subscription a = now.playing("A");
  engine::Subscription b = now.playing("B");
  EXPECT_EQ(now.link(), "B");
  b.reset();
  EXPECT_EQ(now.link(), "A");
  b = now.playing("B");
  a.reset();
  EXPECT_EQ(now.link(), "B");
  b.reset();
  EXPECT_EQ(now.link(), "");
}

TEST(NowPlaying, ASubscriptionThatOutlivesTheServiceGoesQuietly) {
  auto now = std::make_unique<NowPlaying>();
  engine::Subscription a = now->playing("A");
  // The service goes first, so the reset that follows has nothing left to unregister from. There
  // is no expectation; the test passes by getting through.
  now.reset();
  a.reset();
}

// An engine on an empty scene whose wall clock the test sets.
class Device : public ::testing::Test {
 protected:
  // The services are provided before the scene starts. The clock callback reads clock_ at each
  // call, so at() takes effect without providing a new clock.
  Device() {
    engine_.provide(now_playing_);
    engine_.provide(std::make_shared<WallClock>(WallClock{[this] { return clock_; }}));
    db_ = cloud::open_database(testing::fresh_database("sqlite"), engine_.main_queue());
    db_->ensure_schema().wait();
    engine_.start("empty");
  }
  ~Device() override { db_->close(); }

  void at(std::int64_t unix_seconds) { clock_ = system_clock::time_point(seconds(unix_seconds)); }
  void frames(int n) {
    for (int i = 0; i < n; ++i) engine_.run_frame();
  }
  // Reads the stored counts back and blocks for them, so call it only after pending writes have
  // finished.
  std::vector<cloud::PlayCount> plays() {
    auto task = db_->read_timeline();
    task.wait();
    return task.result().plays;
  }

  // Declared first and so destroyed last, which keeps the main queue alive while db_ is released.
  engine::Engine engine_{[](const std::string& name) { return std::make_unique<engine::Scene>(name); }};
  std::shared_ptr<NowPlaying> now_playing_ = std::make_shared<NowPlaying>();
  system_clock::time_point clock_;
  std::shared_ptr<cloud::Database> db_;
};

// Buckets are ten seconds long and named by their start: 1'000'007 falls to 1'000'000, and
// 1'000'010 is its own bucket. With nobody playing, the speaker is empty.
TEST_F(Device, ATapTakesTheClocksBucketAndTheSpeakerPlaying) {
  at(1'000'007);
  EXPECT_EQ(tap_moment(engine_).bucket, 1'000'000);
  EXPECT_EQ(tap_moment(engine_).speaker, "");
  engine::Subscription on_air = now_playing_->playing("L9");
  at(1'000'010);
  EXPECT_EQ(tap_moment(engine_).bucket, 1'000'010);
  EXPECT_EQ(tap_moment(engine_).speaker, "L9");
}

// L9 at 100 is noted once, and its restart at 105 is still bucket 100. At 112 bucket 110 gets L9
// and then L1, which started later. At 125 the app is paused, so bucket 120 stays empty, and at
// 131 L1 is noted under 130.
TEST_F(Device, EachBucketAVideoPlaysInIsNotedOnceAndNotInTheBackground) {
  const engine::Subscription recording = record_plays(engine_, db_);
  at(100);
  frames(3);  // nothing plays
  engine::Subscription l9 = now_playing_->playing("L9");
  frames(3);
  at(105);
  l9.reset();
  frames(1);
  l9 = now_playing_->playing("L9");  // stopped and started again in the same bucket
  frames(2);
  at(112);
  frames(2);
  engine::Subscription l1 = now_playing_->playing("L1");
  frames(1);
  engine_.queue_input(engine::input::Pause{true});
  at(125);
  frames(3);
  engine_.queue_input(engine::input::Pause{false});
  at(131);
  frames(1);
  // Recording does not block the frames, so this waits for the writes to finish, for at most 100
  // rounds of 50 ms.
  for (int i = 0; i < 100 && !engine_.main_queue().idle(); ++i)
    engine_.main_queue().wait_for_work(std::chrono::milliseconds(50));
  EXPECT_EQ(plays(), (std::vector<cloud::PlayCount>{{100, "L9", 1}, {110, "L1", 1}, {110, "L9", 1}, {130, "L1", 1}}));
}

}  // namespace
}  // namespace quorvel::timeline
