// The reaction buttons: tap, cooldown of ten armed frame steps, scales, and
// one tally per cooldown, on a real engine and a real (SQLite) database.

#include "core/reactions/clicker.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>

#include "core/reactions/stage.h"
#include "core/reactions/tally_database.h"

namespace quorvel::reactions {
namespace {

using testing::Stage;
using testing::TallyDatabase;

// Board gives this scale to each button, which keeps it until its first tap; after a cooldown the
// button rests at kRestingScale instead.
const engine::Vec3 kSceneScale{3.0f, 3.0f, 3.0f};

// The five buttons on one scene, sharing one output element (as the
// emoji's trigger), each with a counter and a tally display of its own.
using Counters = std::map<std::string, std::string>;  // reaction -> counter text

struct Board {
  // counters presets the cooldown counter of the reactions it names; the rest start at "0". Each
  // stored tally starts at "0" under a key and a field that are both the reaction, which is where
  // tally() reads it.
  explicit Board(const Counters& counters = {}) {
    for (const ClickerKind& kind : kClickerKinds) {
      db.set(std::string(kind.reaction), {{std::string(kind.reaction), std::string("0")}});
      const std::string name(kind.reaction);
      engine::SceneObject& o = stage.object(name);
      o.scale = kSceneScale;
      Clicker& c = stage.attach(o, std::make_unique<Clicker>(kind), std::string(kind.class_name));
      c.getkey = output;
      c.count = stage.text(name + ".count", "0");
      auto preset = counters.find(name);
      c.zeroget = stage.text(name + ".zeroget", preset == counters.end() ? "0" : preset->second);
      buttons[name] = &c;
    }
    // The buttons have their slots before the stage starts, and the database is in place before a
    // test's first tap.
    stage.start();
    stage.engine().provide<cloud::Database>(db.open(stage.engine().main_queue()));
  }
  Clicker& button(const std::string& reaction) { return *buttons.at(reaction); }
  // The stored tally, once everything started has finished.
  std::string tally(const std::string& reaction) {
    // Without settle() first, the read could come before a tally that is still on its way.
    if (!testing::settle(stage.engine())) throw std::runtime_error("the database did not answer");
    return std::get<std::string>(db.get(reaction)->at(reaction));
  }

  // Members are built in this order and destroyed in reverse: output needs the stage, and the
  // stage with its engine goes before the database it was given.
  TallyDatabase db{"sqlite"};
  Stage stage;
  board::TextSlot output = stage.text("output");
  std::map<std::string, Clicker*> buttons;
};

class EveryButton : public ::testing::TestWithParam<ClickerKind> {};

TEST_P(EveryButton, TapCoolsDownForTenFramesThenCountsOnce) {
  const std::string reaction(GetParam().reaction);
  Board board;
  Clicker& b = board.button(reaction);
  EXPECT_EQ(b.object().scale, kSceneScale);

  board.stage.click(reaction);
  board.stage.frames(1);
  EXPECT_EQ(board.output.read(), reaction);
  EXPECT_TRUE(b.armed());
  EXPECT_EQ(b.object().scale, kPressedScale);
  EXPECT_EQ(b.temp(), kPressedScale);
  EXPECT_EQ(b.zeroget.read(), "1");  // the tap's own frame counts

  // 1 + 8 = 9, the last count at which the button is still armed.
  board.stage.frames(8);
  EXPECT_EQ(b.zeroget.read(), "9");
  EXPECT_TRUE(b.armed());

  // The tenth frame disarms the button, sets its counter back to 0 and leaves it at the resting
  // scale, not at the scene's.
  board.stage.frames(1);
  EXPECT_FALSE(b.armed());
  EXPECT_EQ(b.zeroget.read(), "0");
  EXPECT_EQ(b.object().scale, kRestingScale);
  EXPECT_EQ(b.temp(), kRestingScale);
  EXPECT_EQ(board.output.read(), reaction);  // the button never empties it

  EXPECT_EQ(board.tally(reaction), "1");
  // tally() has settled the engine by now, so the display has had its update; read before that, it
  // could still show "0".
  EXPECT_EQ(b.count.read(), "1");
  for (const ClickerKind& other : kClickerKinds) {
    if (other.reaction != GetParam().reaction) {
      EXPECT_EQ(board.tally(std::string(other.reaction)), "0") << other.reaction;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Table, EveryButton, ::testing::ValuesIn(kClickerKinds),
                         [](const auto& param_info) { return std::string(param_info.param.class_name); });

// A tap on an armed button does not restart the cooldown: 3 + 3 + 3 frames leave the counter at 9
// and the tenth ends it. The 20 frames after that show that the extra taps were not kept for a
// second cooldown.
TEST(Clicker, TapsWithinOneCooldownSendOneTally) {
  Board board;
  board.stage.click("like");
  board.stage.frames(3);
  board.stage.click("like");
  board.stage.frames(3);
  board.stage.click("like");
  board.stage.frames(3);
  EXPECT_EQ(board.button("like").zeroget.read(), "9");  // not restarted
  EXPECT_EQ(board.button("like").object().scale, kPressedScale);
  board.stage.frames(1);
  EXPECT_FALSE(board.button("like").armed());
  board.stage.frames(20);
  EXPECT_EQ(board.tally("like"), "1");
}

// Each button counts its own frames. After 4 + 1 frames "angry" is at 5 and "sad" at 1; 5 more end
// "angry" and bring "sad" to 6, and the last 4 end "sad".
TEST(Clicker, TwoButtonsCoolDownSideBySide) {
  Board board;
  board.stage.click("angry");
  board.stage.frames(4);
  board.stage.click("sad");
  board.stage.frames(1);
  EXPECT_EQ(board.output.read(), "sad");  // the later tap
  board.stage.frames(5);
  EXPECT_FALSE(board.button("angry").armed());
  EXPECT_TRUE(board.button("sad").armed());
  board.stage.frames(4);
  EXPECT_FALSE(board.button("sad").armed());
  EXPECT_EQ(board.tally("angry"), "1");
  EXPECT_EQ(board.tally("sad"), "1");
}

// Text that does not parse counts as 0, so the first frame writes 1 and the cooldown still ends on
// the tenth.
TEST(Clicker, CounterThatIsNoNumberCountsFromZero) {
  Board board(Counters{{"haha", "New Text"}});
  board.stage.click("haha");
  board.stage.frames(1);
  EXPECT_EQ(board.button("haha").zeroget.read(), "1");
  board.stage.frames(9);
  EXPECT_FALSE(board.button("haha").armed());
}

// Counting on from 12 never meets ten: 12 + 30 = 42, with the button still armed and nothing sent.
TEST(Clicker, CounterAboveTheEndNeverEndsTheCooldown) {
  Board board(Counters{{"heart", "12"}});
  board.stage.click("heart");
  board.stage.frames(30);
  Clicker& b = board.button("heart");
  EXPECT_EQ(b.zeroget.read(), "42");
  EXPECT_TRUE(b.armed());
  EXPECT_EQ(b.object().scale, kPressedScale);
  EXPECT_EQ(board.tally("heart"), "0");
}

// A button that is not armed leaves its counter alone, so the preset 5 is still there after 20
// frames.
TEST(Clicker, NothingHappensUntilTapped) {
  Board board(Counters{{"angry", "5"}});
  board.stage.frames(20);
  EXPECT_EQ(board.button("angry").zeroget.read(), "5");
  EXPECT_EQ(board.button("angry").object().scale, kSceneScale);
  EXPECT_EQ(board.output.read(), "");
}

// Ten frames are just enough for one cooldown, so each tap meets a disarmed button. The loop does
// not wait for the database between taps, and still all 7 tallies must arrive.
TEST(Clicker, EveryCooldownEndedIsCounted) {
  Board board;
  for (int i = 0; i < 7; ++i) {
    board.stage.click("sad");
    board.stage.frames(10);
  }
  EXPECT_EQ(board.tally("sad"), "7");
  EXPECT_EQ(board.button("sad").count.read(), "7");
}

}  // namespace
}  // namespace quorvel::reactions
