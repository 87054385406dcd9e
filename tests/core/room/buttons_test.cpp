// The feed as the main scene's behaviours see it: an idle button's count
// follows the room, an armed one's does not, and the organiser's switch
// keeps taps from arming and says so.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "core/reactions/clicker.h"
#include "core/reactions/stage.h"
#include "core/room/behaviours.h"
#include "core/room/feed.h"
#include "core/room/switch.h"

namespace quorvel::room {
namespace {

cloud::QuerySnapshot heart_total(const std::string& text) {
  return cloud::QuerySnapshot({cloud::DocumentSnapshot("heart", cloud::Fields{{"heart", cloud::Value(text)}})});
}

// One button wired as a heart clicker and one status line, sharing a feed built on nullptr, so
// totals and switches arrive just when a test calls take() or take_switch(). `feeding` is declared
// last and so is destroyed first: its callback reaches `feed` and `stage` through `this`.
struct Room {
  Room() {
    count = stage.text("count", "7");
    getkey = stage.text("getkey");
    zeroget = stage.text("zeroget", "0");
    status = stage.text("status");
    auto& button = stage.object("button");
    // A scale that differs from the pressed one, so that a test can tell an untouched button
    // (still 2) from an armed one (kPressedScale).
    button.scale = {2.0f, 2.0f, 2.0f};
    clicker = &stage.attach(button, std::make_unique<reactions::Clicker>(reactions::kClickerKinds[2]), "heartclicker");
    clicker->count = count;
    clicker->getkey = getkey;
    clicker->zeroget = zeroget;
    stage.attach(stage.object("statusLine"), std::make_unique<RoomStatus>(), "roomstatus").message = status;
    stage.start();
    stage.engine().provide(feed);
    // The feed moves on by the engine's frame time on the devices stage, so what a test hands over
    // before frames(1) shows in the texts after that single frame.
    feeding = stage.engine().on_stage(engine::Stage::devices,
                                      [this] { feed->advance(static_cast<double>(stage.engine().frame_time())); });
  }
  reactions::testing::Stage stage;
  std::shared_ptr<Feed> feed = std::make_shared<Feed>(nullptr, FeedOptions{});
  board::TextSlot count, getkey, zeroget, status;
  reactions::Clicker* clicker = nullptr;
  engine::Subscription feeding;
};

TEST(RoomButtons, AnIdleCountFollowsTheRoomAndAnArmedOneWaits) {
  Room room;
  room.stage.frames(1);
  EXPECT_EQ(room.count.read(), "7") << "no total yet: the scene's text stays";
  room.feed->take(heart_total("12"));
  room.stage.frames(1);
  EXPECT_EQ(room.count.read(), "12");
  room.stage.click("button");
  room.stage.frames(1);
  ASSERT_TRUE(room.clicker->armed());
  // The feed goes on to 15 while the count keeps the 12 it had when the tap armed the button.
  room.feed->take(heart_total("15"));
  room.stage.frames(1);
  EXPECT_EQ(room.count.read(), "12") << "an armed button's count is its own run's";
  // A count that someone wrote stays until the room's total moves again.
  room.count.write("x");
  room.stage.frames(1);
  EXPECT_EQ(room.count.read(), "x");
}

TEST(RoomButtons, WithReactionsOffATapDoesNotArmAndTheSceneSaysSo) {
  Room room;
  room.feed->take_switch(cloud::DocumentSnapshot("switch", cloud::Fields{{"reactions", false}}));
  room.stage.frames(1);
  EXPECT_EQ(room.status.read(), kReactionsOffText);
  room.stage.click("button");
  room.stage.frames(1);
  EXPECT_FALSE(room.clicker->armed());
  EXPECT_EQ(room.getkey.read(), "");
  // Arming writes the key and changes the scale, so both must still hold what the scene started
  // with.
  EXPECT_EQ(room.stage.engine().scene().find("button")->scale.x, 2.0f);

  // Switching back on empties the status line, and the refused tap leaves nothing behind: the next
  // one arms as usual.
  room.feed->take_switch(cloud::DocumentSnapshot("switch", cloud::Fields{{"reactions", true}}));
  room.stage.frames(1);
  EXPECT_EQ(room.status.read(), "");
  room.stage.click("button");
  room.stage.frames(1);
  EXPECT_TRUE(room.clicker->armed());
  EXPECT_EQ(room.getkey.read(), "heart");
  EXPECT_EQ(room.stage.engine().scene().find("button")->scale, reactions::kPressedScale);
}

}  // namespace
}  // namespace quorvel::room
