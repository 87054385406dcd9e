// The feed on its own, fed snapshots by hand: which rises of a total become
// room emoji, how they are batched and capped, where they fly, and which
// snapshots are passed over as older than what the feed has.

#include "core/room/feed.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace quorvel::room {
namespace {

// Time is counted in frames below: 30 of them are half a second, 60 a full one.
constexpr double kFrame = 1.0 / 60.0;

// `revision`: of the documents' last write (a reset moves it).
cloud::QuerySnapshot totals(const std::map<std::string, std::string>& tallies, std::int64_t revision = 0) {
  // Each document is named for its reaction and holds the total as text in a field of that same
  // name; one revision goes to them all.
  std::vector<cloud::DocumentSnapshot> documents;
  for (const auto& [id, text] : tallies) documents.emplace_back(id, cloud::Fields{{id, cloud::Value(text)}}, revision);
  return cloud::QuerySnapshot(std::move(documents));
}

cloud::DocumentSnapshot switched(bool on) {
  return cloud::DocumentSnapshot("switch", cloud::Fields{{"reactions", on}});
}

// What the latest advance() launched of one kind. A kind without news has an empty slot, which
// counts as 0, so callers may ask after a frame in which nothing happened.
int launched(const Feed& feed, std::size_t kind) { return feed.news()[kind] ? feed.news()[kind]->launched : 0; }

// The index of heart in news(). The tests below also use 0 for angry, 1 for haha and 4 for sad.
constexpr std::size_t kHeart = 2;

struct RiseCase {
  const char* name;
  std::string before, after;
  int own_taps;  // sent before the rise
  bool others, on;
  int launched;
  std::int64_t revision_after = 0;  // of the second snapshot (the first: 0)
};

void PrintTo(const RiseCase& c, std::ostream* os) { *os << c.name; }

class Rises : public ::testing::TestWithParam<RiseCase> {};

// The first snapshot sets the base, the second makes the rise. Own taps are reported in between,
// since each one takes one off the next rise: from 4 to 6 with one own tap leaves 1 to launch.
TEST_P(Rises, BecomeRoomEmojiOnlyForOthers) {
  const RiseCase& c = GetParam();
  Feed feed(nullptr, FeedOptions{c.others});
  feed.take(totals({{"heart", c.before}}));
  feed.advance(kFrame);
  ASSERT_TRUE(feed.news()[kHeart]);
  EXPECT_EQ(feed.news()[kHeart]->launched, 0) << "the first snapshot is where the room stands, not news of taps";
  feed.take_switch(switched(c.on));
  for (int i = 0; i < c.own_taps; ++i) feed.own_sent("heart");
  feed.take(totals({{"heart", c.after}}, c.revision_after));
  feed.advance(kFrame);
  // News comes with the changed total even if nothing launches, so the slot is filled in the cases
  // that expect 0 as well.
  ASSERT_TRUE(feed.news()[kHeart]);
  EXPECT_EQ(std::to_string(feed.news()[kHeart]->total), c.after);
  EXPECT_EQ(feed.news()[kHeart]->launched, c.launched);
  EXPECT_EQ(feed.flying(), static_cast<std::size_t>(c.launched));
}

// The reset carries revision 1 against the first snapshot's 0; without the later write, a fall
// from 40 to 0 would be passed over as stale. The burst rises by 5000 but launches no more than
// per_burst.
INSTANTIATE_TEST_SUITE_P(
    Feed, Rises,
    ::testing::Values(RiseCase{"others", "4", "7", 0, true, true, 3}, RiseCase{"own_only", "4", "5", 1, true, true, 0},
                      RiseCase{"own_and_others", "4", "6", 1, true, true, 1},
                      RiseCase{"others_off", "4", "7", 0, false, true, 0},
                      RiseCase{"reactions_off", "4", "7", 0, true, false, 0},
                      RiseCase{"reset", "40", "0", 0, true, true, 0, 1},
                      RiseCase{"burst_of_thousands", "0", "5000", 0, true, true, kRoomEmojiLimits.per_burst}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

// What the feed has, then a later snapshot: taken or passed over.
struct OrderCase {
  const char* name;
  std::int64_t revision_before;
  std::string before;
  std::int64_t revision_after;
  std::string after;
  std::int32_t total;  // the feed's total then
  bool news;
};

void PrintTo(const OrderCase& c, std::ostream* os) { *os << c.name; }

class Order : public ::testing::TestWithParam<OrderCase> {};

TEST_P(Order, AnOlderSnapshotIsPassedOverAndALaterWriteIsNot) {
  const OrderCase& c = GetParam();
  Feed feed(nullptr, {});
  feed.take(totals({{"heart", c.before}}, c.revision_before));
  feed.advance(kFrame);
  // The version is kept to see whether the second snapshot changed the total: it must move for a
  // real reset and stay for a snapshot passed over or one that repeats the total.
  const std::uint64_t version = feed.version("heart");
  feed.take(totals({{"heart", c.after}}, c.revision_after));
  for (int i = 0; i < 30; ++i) feed.advance(kFrame);  // past any window
  EXPECT_EQ(feed.total("heart"), c.total);
  EXPECT_EQ(feed.version("heart") != version, c.news);
  EXPECT_EQ(feed.flying(), 0u) << "neither a stale total nor a reset is others' reactions";
  // From there on, a rise is counted from the total the feed kept.
  feed.take(totals({{"heart", std::to_string(c.total + 2)}}, std::max(c.revision_before, c.revision_after)));
  // The snapshot just taken has the higher of the two revisions, so it cannot be passed over
  // itself. In stale_lower the feed kept 42, so 44 launches two; counting from the stale 41 would
  // launch three.
  feed.advance(kFrame);
  EXPECT_EQ(feed.flying(), 2u);
}

// With equal revisions a lower total is the older one, and a lower revision loses even with a
// higher total. 2147483648 is one more than an int32_t holds, so it reads as 0, which at the same
// revision is below 1 and is passed over.
INSTANTIATE_TEST_SUITE_P(Feed, Order,
                         ::testing::Values(OrderCase{"stale_lower", 4, "42", 4, "41", 42, false},
                                           OrderCase{"older_write", 5, "0", 4, "42", 0, false},
                                           OrderCase{"reset_lower", 4, "42", 5, "0", 0, true},
                                           OrderCase{"reset_to_the_same_total", 4, "42", 5, "42", 42, false},
                                           OrderCase{"beyond_32_bits_read_as_0", 4, "1", 4, "2147483648", 1, false}),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

// An own tap is used up by the rise it explains: 1 to 2 shows nothing, and 2 to 3 shows one.
TEST(Feed, AnOwnTapSentBeforeItsRiseIsNotShown) {
  Feed feed(nullptr, {});
  feed.take(totals({{"like", "1"}}));
  feed.advance(kFrame);
  feed.own_sent("like");
  feed.take(totals({{"like", "2"}}));  // the own commit
  feed.advance(kFrame);
  feed.take(totals({{"like", "3"}}));  // someone else's, later
  for (int i = 0; i < 60; ++i) feed.advance(kFrame);
  EXPECT_EQ(feed.flying(), 1u);
}

TEST(Feed, AnOwnTapThatFailedIsForgotten) {
  Feed feed(nullptr, {});
  feed.take(totals({{"like", "1"}}));
  feed.advance(kFrame);
  feed.own_sent("like");
  feed.own_failed("like");
  // One tap was sent but two failures are reported. If the count of own taps went to -1, the rise
  // of 1 would launch two.
  feed.own_failed("like");  // never below none
  feed.take(totals({{"like", "2"}}));
  feed.advance(kFrame);
  EXPECT_EQ(feed.flying(), 1u) << "the rise is someone else's";
}

TEST(Feed, ArrivalsWithinAWindowLaunchTogetherAtItsEnd) {
  Feed feed(nullptr, {});
  feed.take(totals({{"haha", "0"}}));
  feed.advance(kFrame);
  feed.take(totals({{"haha", "1"}}));
  feed.advance(kFrame);
  EXPECT_EQ(launched(feed, 1), 1) << "the first of a quiet room flies at once";
  std::vector<int> per_frame;
  for (int i = 0; i < 20; ++i) {
    // Totals 2 to 6 come in on five frames in a row, all while the window opened by the first
    // launch is still running.
    if (i < 5) feed.take(totals({{"haha", std::to_string(2 + i)}}));
    feed.advance(kFrame);
    per_frame.push_back(launched(feed, 1));
  }
  int total = 0, bursts = 0;
  for (int n : per_frame) {
    total += n;
    bursts += n > 0 ? 1 : 0;
  }
  EXPECT_EQ(total, 5);
  EXPECT_EQ(bursts, 1) << "five arrivals inside one window are one burst";
  const auto first = std::find_if(per_frame.begin(), per_frame.end(), [](int n) { return n > 0; });
  // Entry 0 is one frame after the first launch, hence the + 1. The 1e-9 allows for rounding in
  // the sum of frame times.
  EXPECT_GE(static_cast<double>(first - per_frame.begin() + 1) * kFrame, kRoomEmojiLimits.window_seconds - 1e-9)
      << "they wait for the window of the first to end";
}

TEST(Feed, BurstsNeverPutMoreThanTheCapOnScreen) {
  Feed feed(nullptr, {});
  feed.take(totals({{"angry", "0"}, {"sad", "0"}}));
  feed.advance(kFrame);
  std::size_t most = 0;
  for (int i = 1; i <= 200; ++i) {
    feed.take(totals({{"angry", std::to_string(i * 1000)}, {"sad", std::to_string(i * 1000)}}));
    feed.advance(kFrame);
    most = std::max(most, feed.flying());
  }
  // Equality shows both that the cap is reached and that no frame goes over it, though both totals
  // rise by 1000 on each of 200 frames.
  EXPECT_EQ(most, static_cast<std::size_t>(kRoomEmojiLimits.on_screen));
  // A burst is shared among the reactions that wait.
  Feed shared(nullptr, {});
  shared.take(totals({{"angry", "0"}, {"sad", "0"}}));
  shared.advance(kFrame);
  shared.take(totals({{"angry", "100"}, {"sad", "100"}}));
  shared.advance(kFrame);
  EXPECT_EQ(launched(shared, 0), kRoomEmojiLimits.per_burst / 2);
  EXPECT_EQ(launched(shared, 4), kRoomEmojiLimits.per_burst / 2);
}

TEST(Feed, RoomEmojiRiseAcrossTheScreenAndGo) {
  Feed feed(nullptr, {});
  feed.take(totals({{"heart", "0"}}));
  feed.advance(kFrame);
  feed.take(totals({{"heart", "3"}}));
  feed.advance(kFrame);
  const auto start = feed.emoji_at(1920.0f, 1080.0f);
  ASSERT_EQ(start.size(), 3u);
  // One second on, all three are still in flight and must be higher up: y grows upwards here.
  for (int i = 0; i < 60; ++i) feed.advance(kFrame);
  const auto later = feed.emoji_at(1920.0f, 1080.0f);
  ASSERT_EQ(later.size(), 3u);
  for (std::size_t i = 0; i < later.size(); ++i) {
    EXPECT_EQ(later[i].glyph, "❤️");
    EXPECT_GT(later[i].y, start[i].y);
    EXPECT_GT(later[i].x, 0.0f);
    EXPECT_LT(later[i].x, 1920.0f);
  }
  EXPECT_NE(later[0].x, later[1].x) << "each flight has a lane of its own";
  // Two more seconds, three in all, are past the end of a flight.
  for (int i = 0; i < 120; ++i) feed.advance(kFrame);
  EXPECT_EQ(feed.flying(), 0u);
}

TEST(Feed, OnASceneThatDoesNotShowTheRoomNothingLaunchesOrFlies) {
  Feed feed(nullptr, {});
  feed.take(totals({{"sad", "0"}}));
  feed.advance(kFrame);
  feed.take(totals({{"sad", "2"}}));
  feed.advance(kFrame);
  ASSERT_EQ(feed.flying(), 2u);
  feed.take(totals({{"sad", "5"}}));
  // False says that the scene does not show the room: flights under way are dropped, and the rise
  // from 2 to 5 moves the total without being kept for later.
  feed.advance(kFrame, false);
  EXPECT_EQ(feed.flying(), 0u);
  EXPECT_EQ(launched(feed, 4), 0);
  EXPECT_EQ(feed.total("sad"), 5) << "the totals still follow the room";
  for (int i = 0; i < 30; ++i) feed.advance(kFrame);
  EXPECT_EQ(feed.flying(), 0u) << "what came meanwhile is not shown later";
}

TEST(Feed, TheSwitchIsOnUnlessItSaysFalse) {
  Feed feed(nullptr, {});
  EXPECT_TRUE(feed.reactions_on());
  feed.take_switch(switched(false));
  EXPECT_FALSE(feed.reactions_on());
  // A document without fields, and below one whose field is not a boolean, both count as on. Each
  // snapshot replaces the last answer, so the earlier false does not linger.
  feed.take_switch(cloud::DocumentSnapshot("switch", std::nullopt));
  EXPECT_TRUE(feed.reactions_on());
  feed.take_switch(cloud::DocumentSnapshot("switch", cloud::Fields{{"reactions", cloud::Value(std::string("no"))}}));
  EXPECT_TRUE(feed.reactions_on());
}

}  // namespace
}  // namespace quorvel::room
