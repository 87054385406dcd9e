// Flights, parking, the held state, the countdown and the free actions of
// the floating emoji, run by a real engine on scenes built in code.

#include "core/reactions/emoji.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <ostream>
#include <string>
#include <vector>

#include "core/numbers/number_text.h"
#include "core/reactions/stage.h"

namespace quorvel::reactions {
namespace {

using testing::Stage;

// The reference points into kEmojiKinds and is no copy. An unknown name throws, so a misspelt one
// fails the test at once.
const EmojiKind& kind_of(std::string_view class_name) {
  for (const EmojiKind& k : kEmojiKinds)
    if (k.class_name == class_name) return k;
  throw std::invalid_argument("no emoji class " + std::string(class_name));
}

// One emoji with counter slots of its own on a trigger element.
struct Flyer {
  Emoji* emoji = nullptr;
  board::TextSlot zeroget;
  board::TextSlot zeroget1;
  engine::SceneObject* object = nullptr;
  engine::Vec3 position() const { return object->position; }
};

// counter_text is the start value of zeroget, the running counter; zeroget1, its rounded form,
// starts at "0". The object and both slots take their names from the class, so they stay apart as
// long as a stage gets each class once.
Flyer add_flyer(Stage& stage, const board::TextSlot& trigger, std::string_view class_name, engine::Vec3 at,
                std::string counter_text = "0") {
  const EmojiKind& kind = kind_of(class_name);
  const std::string name(class_name);
  Flyer f;
  f.zeroget = stage.text(name + ".zeroget", counter_text);
  f.zeroget1 = stage.text(name + ".zeroget1", "0");
  f.object = &stage.object(name, at);
  f.emoji = &stage.attach(*f.object, std::make_unique<Emoji>(kind), name);
  f.emoji->datatransfer = trigger;
  // The emoji and the Flyer hold copies of one slot that refer to the same text: what the emoji
  // writes in a frame, the test reads through the Flyer, and the other way round.
  f.emoji->zeroget = f.zeroget;
  f.emoji->zeroget1 = f.zeroget1;
  return f;
}

engine::Vec3 at(Point p, float z = 0.0f) { return {p.x, p.y, z}; }

// Compares x and y exactly and leaves z out, which a flight does not change; tests that care about
// z check it themselves.
#define EXPECT_AT(flyer, ex, ey)           \
  do {                                     \
    EXPECT_EQ((flyer).position().x, (ex)); \
    EXPECT_EQ((flyer).position().y, (ey)); \
  } while (false)

// Positions are compared bit for bit. They come from a separate
// single-precision computation of the documented flight and agree with the
// documented figures to 7 significant digits.
struct FlightCase {
  std::string_view class_name;
  int frames;        // calls up to and including the one that ends the flight
  Point before_end;  // after frames - 1 calls
  Point end;         // at the end of the call that ends the flight
};

// GoogleTest finds this by its name and prints the class name for a failing case instead of the
// struct's bytes.
void PrintTo(const FlightCase& c, std::ostream* os) { *os << c.class_name; }

const FlightCase kMember1{"", 107, {1606.15f, 3536.15f}, {1139.55f, -80.45f}};
const FlightCase kMember2{"", 107, {-1272.1499f, 3606.15f}, {349.45f, -10.449997f}};
const FlightCase kMember3{"", 134, {3071.72f, 4333.72f}, {355.68f, -230.32f}};
const FlightCase kMember4{"", 145, {-1775.2f, 4811.2f}, {449.4f, -130.4f}};
const FlightCase kMember5{"", 116, {-1202.0f, 3822.0f}, {450.4f, -110.4f}};

// Makes one case for each kind from the figures of its member number, which counts from 1. Only
// before_end moves for like2 and like3: the end does not depend on where the flight started.
std::vector<FlightCase> all_flights() {
  std::vector<FlightCase> cases;
  for (const EmojiKind& k : kEmojiKinds) {
    const FlightCase* m[] = {&kMember1, &kMember2, &kMember3, &kMember4, &kMember5};
    FlightCase c = *m[k.member - 1];
    c.class_name = k.class_name;
    // like2 and like3 start 100 and 200 units further right.
    if (k.class_name == "like2") c.before_end = {-1172.15f, 3606.15f};
    if (k.class_name == "like3") c.before_end = {3271.72f, 4333.72f};
    cases.push_back(c);
  }
  return cases;
}

class EveryEmojiFlight : public ::testing::TestWithParam<FlightCase> {};

// Starts at the parking place, so the flight's first frame moves from there. The z of 7 is not
// part of any kind's home and must come through the flight, its end and the parking unchanged.
TEST_P(EveryEmojiFlight, FliesItsFramesAndComesHome) {
  const FlightCase& c = GetParam();
  const EmojiKind& kind = kind_of(c.class_name);
  Stage stage;
  board::TextSlot trigger = stage.text("trigger", std::string(kind.reaction));
  Flyer f = add_flyer(stage, trigger, c.class_name, at(kind.frame_park, 7.0f));
  stage.start();

  // One frame short of the end the rounded counter is 69 for each member, and the trigger still
  // holds the reaction.
  stage.frames(c.frames - 1);
  EXPECT_EQ(f.zeroget1.read(), "69");
  EXPECT_EQ(trigger.read(), kind.reaction);
  EXPECT_AT(f, c.before_end.x, c.before_end.y);

  // The ending frame clears the trigger and both counters but does not leave the emoji parked: it
  // stands one step away from its home.
  stage.frames(1);
  EXPECT_EQ(trigger.read(), "");
  EXPECT_EQ(f.zeroget.read(), "0");
  EXPECT_EQ(f.zeroget1.read(), "0");
  EXPECT_AT(f, c.end.x, c.end.y);
  EXPECT_EQ(f.position().z, 7.0f);

  // With the trigger cleared, the next frame is an idle one and parks the emoji.
  stage.frames(1);
  EXPECT_AT(f, kind.frame_park.x, kind.frame_park.y);
  EXPECT_EQ(f.position().z, 7.0f);
}

INSTANTIATE_TEST_SUITE_P(Table, EveryEmojiFlight, ::testing::ValuesIn(all_flights()),
                         [](const auto& param_info) { return std::string(param_info.param.class_name); });

std::string text_of(float v) { return numbers::float_text(v); }

// Each frame adds 0.65 to the counter, then moves x by the counter less 30 and y by the counter.
// The first frame gives x = 1100 - 30 + 0.65 = 1070.65 and y = -150 + 0.65 = -149.35.
TEST(Emoji, MemberOneFlightAsDocumented) {
  Stage stage;
  board::TextSlot trigger = stage.text("trigger", "angry");
  Flyer f = add_flyer(stage, trigger, "angry1", {1100.0f, -150.0f, 0.0f});
  stage.start();

  stage.frames(1);
  EXPECT_EQ(f.zeroget1.read(), "1");
  EXPECT_EQ(text_of(f.position().x), "1070.65");
  EXPECT_EQ(text_of(f.position().y), "-149.35");
  EXPECT_EQ(f.emoji->aa(), "angry");

  // Ten frames have added 0.65 * (1 + 2 + ... + 10) = 35.75, so y = -150 + 35.75 = -114.25 and x =
  // 1100 - 300 + 35.75 = 835.75.
  stage.frames(9);
  EXPECT_EQ(f.zeroget.read(), "6.5");
  EXPECT_EQ(f.zeroget1.read(), "6");  // half to even
  EXPECT_EQ(text_of(f.position().x), "835.75");
  EXPECT_EQ(text_of(f.position().y), "-114.25");

  stage.frames(96);
  EXPECT_EQ(f.zeroget.read(), "68.9");
  EXPECT_EQ(f.zeroget1.read(), "69");
  EXPECT_EQ(text_of(f.position().x), "1606.15");
  EXPECT_EQ(text_of(f.position().y), "3536.15");

  // The end is home plus one step with the counter at 69.55: x = 1100 - 30 + 69.55 = 1139.55 and y
  // = -150 + 69.55 = -80.45. The long way flown before it is dropped.
  stage.frames(1);
  EXPECT_EQ(trigger.read(), "");
  EXPECT_EQ(text_of(f.position().x), "1139.55");
  EXPECT_EQ(text_of(f.position().y), "-80.45");

  stage.frames(1);
  EXPECT_AT(f, 1100.0f, -150.0f);
  EXPECT_EQ(f.emoji->aa(), "");
}

// The two places differ for this kind: its flight ends one step from x = 400, as for the other
// second members, while an idle frame parks it at 500. The end is 400 + 19 - 69.55 = 349.45, so
// the emoji jumps right in the frame after it.
TEST(Emoji, LikeTwoRestsRightOfWhereItsFlightEnds) {
  Stage stage;
  board::TextSlot trigger = stage.text("trigger", "");
  Flyer f = add_flyer(stage, trigger, "like2", {0.0f, 0.0f, 0.0f});
  stage.start();
  stage.frames(1);
  EXPECT_AT(f, 500.0f, -80.0f);

  trigger.write("like");
  stage.frames(107);
  EXPECT_EQ(trigger.read(), "");
  EXPECT_EQ(text_of(f.position().x), "349.45");
  EXPECT_EQ(text_of(f.position().y), "-10.45");
  stage.frames(1);
  EXPECT_AT(f, 500.0f, -80.0f);
}

// Covers a trigger that names some other reaction, which is neither a flight nor idle. What
// happens then depends on the kind: heart1 and heart2 freeze, while heart3 to heart5 park with
// their counters at 0.
TEST(Emoji, AnotherReactionHoldsMostAndSendsHeartThreeToFiveHome) {
  Stage stage;
  board::TextSlot trigger = stage.text("trigger", "heart");
  std::vector<Flyer> hearts;
  for (const char* name : {"heart1", "heart2", "heart3", "heart4", "heart5"})
    hearts.push_back(add_flyer(stage, trigger, name, at(kind_of(name).frame_park)));
  stage.start();
  stage.frames(5);
  std::vector<engine::Vec3> mid_flight;
  for (const Flyer& f : hearts) mid_flight.push_back(f.position());

  trigger.write("like");
  stage.frames(3);
  // Five frames of 0.65 make 3.25, and three frames under "like" must add nothing to it.
  for (std::size_t i : {0u, 1u}) {
    EXPECT_EQ(hearts[i].position(), mid_flight[i]) << i;
    EXPECT_EQ(hearts[i].zeroget.read(), "3.25");
    EXPECT_EQ(hearts[i].zeroget1.read(), "3");
  }
  EXPECT_EQ(hearts[0].emoji->aa(), "like");
  const char* homes[] = {"heart3", "heart4", "heart5"};
  for (std::size_t i : {2u, 3u, 4u}) {
    const Point home = kind_of(homes[i - 2]).frame_park;
    EXPECT_AT(hearts[i], home.x, home.y);
    EXPECT_EQ(hearts[i].zeroget.read(), "0");
    EXPECT_EQ(hearts[i].zeroget1.read(), "0");
  }

  // The held ones resume at 3.25 + 0.65 = 3.9, while heart3 has lost its progress and shows its
  // first step of 0.52.
  trigger.write("heart");
  stage.frames(1);
  EXPECT_EQ(hearts[0].zeroget.read(), "3.9");   // goes on from where it stopped
  EXPECT_EQ(hearts[2].zeroget.read(), "0.52");  // starts again
}

// The start values are those of a flight cut short; one idle frame must clear both counters and
// move x and y, but not z.
TEST(Emoji, IdleFrameResetsCountersAndParksKeepingZ) {
  Stage stage;
  board::TextSlot trigger = stage.text("trigger", "");
  Flyer f = add_flyer(stage, trigger, "sad4", {12.0f, 34.0f, -3.0f}, "41.5");
  f.zeroget1.write("42");
  stage.start();
  stage.frames(1);
  EXPECT_EQ(f.zeroget.read(), "0");
  EXPECT_EQ(f.zeroget1.read(), "0");
  EXPECT_EQ(f.position(), (engine::Vec3{500.0f, -200.0f, -3.0f}));
}

// The trigger is one text for all five, so whichever flight ends first clears it for the others.
// Emoji run in the order they were added here, which makes angry1 the one that ends its flight,
// although angry2 has the same step and would be due in the same frame.
TEST(Emoji, SharedTriggerEndsEveryFlightOfTheReactionAt107Frames) {
  Stage stage;
  board::TextSlot trigger = stage.text("trigger", "angry");
  std::vector<Flyer> angry;
  for (const char* name : {"angry1", "angry2", "angry3", "angry4", "angry5"})
    angry.push_back(add_flyer(stage, trigger, name, at(kind_of(name).frame_park)));
  stage.start();

  // After 106 frames the five rounded counters are 69, 69, 55, 51 and 64, so all are still flying.
  stage.frames(106);
  for (const Flyer& f : angry) EXPECT_NE(f.zeroget1.read(), "0");
  stage.frames(1);
  EXPECT_EQ(trigger.read(), "");
  // angry1 runs first and ends the flight; the others find the trigger
  // empty in the same frame and park without reaching their thresholds.
  EXPECT_AT(angry[0], 1139.55f, -80.45f);
  for (std::size_t i = 1; i < angry.size(); ++i) {
    const Point home = angry[i].emoji->kind().frame_park;
    EXPECT_AT(angry[i], home.x, home.y);
    EXPECT_EQ(angry[i].zeroget.read(), "0");
  }
  stage.frames(1);
  EXPECT_AT(angry[0], 1100.0f, -150.0f);
}

// No idle frame comes between the two flights, so the emoji is not parked first. The new flight
// sets out from (1139.55, -80.45) with a counter of 0.65: x = 1139.55 - 30 + 0.65 = 1110.2 and y =
// -80.45 + 0.65 = -79.8.
TEST(Emoji, NameWrittenAgainRightAfterTheEndStartsFromWhereItEnded) {
  Stage stage;
  board::TextSlot trigger = stage.text("trigger", "angry");
  Flyer f = add_flyer(stage, trigger, "angry1", {1100.0f, -150.0f, 0.0f});
  stage.start();
  stage.frames(107);
  ASSERT_EQ(trigger.read(), "");
  trigger.write("angry");
  stage.frames(1);
  EXPECT_EQ(f.zeroget.read(), "0.65");
  EXPECT_AT(f, 1110.2001f, -79.799995f);
}

// "New Text" counts as 0, so the first frame gives the step of 0.6, which rounds to 1.
TEST(Emoji, CounterTextThatIsNoNumberCountsFromZero) {
  Stage stage;
  board::TextSlot trigger = stage.text("trigger", "haha");
  Flyer f = add_flyer(stage, trigger, "haha5", {500.0f, -180.0f, 0.0f}, "New Text");
  stage.start();
  stage.frames(1);
  EXPECT_EQ(f.zeroget.read(), "0.6");
  EXPECT_EQ(f.zeroget1.read(), "1");
}

// One call of timingd(): the time before it, the frame time it takes off, the whole seconds shown,
// whether the flight is cut short, and the time kept for the next call.
struct CountdownCase {
  float time_left;
  float frame_time;
  std::string shown;
  bool empties_trigger;
  float left_after;
};

class Countdown : public ::testing::TestWithParam<CountdownCase> {};

// Calls timingd() by hand and runs no frame after the start, so the checks see what the countdown
// alone changes: it clears the trigger and zeroget, but moves nothing.
TEST_P(Countdown, OneCall) {
  const CountdownCase& c = GetParam();
  Stage stage;
  board::TextSlot trigger = stage.text("trigger", "sad");
  board::TextSlot shown = stage.text("countdown", "");
  Flyer f = add_flyer(stage, trigger, "sad2", {1.0f, 2.0f, 3.0f}, "5.2");
  f.zeroget1.write("5");
  f.emoji->startText = shown;
  f.emoji->timeLeft = c.time_left;
  stage.start();
  stage.engine().set_frame_time(c.frame_time);

  f.emoji->timingd();
  EXPECT_EQ(shown.read(), c.shown);
  EXPECT_EQ(trigger.read(), c.empties_trigger ? "" : "sad");
  EXPECT_EQ(f.zeroget.read(), c.empties_trigger ? "0" : "5.2");
  EXPECT_EQ(f.zeroget1.read(), "5");  // left for the next frame step
  EXPECT_EQ(f.position(), (engine::Vec3{1.0f, 2.0f, 3.0f}));
  EXPECT_EQ(f.emoji->timeLeft, c.left_after);
}

// The time left is shown after the subtraction, and below 5 the trigger is cleared: 5.25 - 0.5 =
// 4.75 still shows 5 but ends the flight. In the last case 1 - 3.5 = -2.5 shows -3, then the time
// goes back to 10.
INSTANTIATE_TEST_SUITE_P(Table, Countdown,
                         ::testing::Values(
                             // From 0 it goes below zero: shown before the wrap, then back to 10.
                             CountdownCase{0.0f, 1.0f / 60.0f, "0", true, 10.0f},
                             CountdownCase{10.0f, 1.0f / 60.0f, "10", false, 10.0f - 1.0f / 60.0f},
                             CountdownCase{7.0f, 0.5f, "7", false, 6.5f},  // halves away from zero
                             CountdownCase{5.25f, 0.5f, "5", true, 4.75f},
                             CountdownCase{5.5f, 0.5f, "5", false, 5.0f},  // exactly 5 still flies
                             CountdownCase{1.0f, 3.5f, "-3", true, 10.0f}));

// timeLeft is not set here. The first call takes it below zero and puts it back to 10; the second
// counts down from there to about 9.98, which shows as 10.
TEST(Emoji, CountdownRunsDownAndStartsAgain) {
  Stage stage;
  board::TextSlot trigger = stage.text("trigger", "");
  board::TextSlot shown = stage.text("countdown", "");
  Flyer f = add_flyer(stage, trigger, "like4", {});
  f.emoji->startText = shown;
  stage.start();
  stage.engine().set_frame_time(1.0f / 60.0f);
  f.emoji->timingd();
  f.emoji->timingd();
  EXPECT_EQ(shown.read(), "10");
  EXPECT_EQ(f.emoji->timeLeft, 10.0f - 1.0f / 60.0f);
}

TEST(Emoji, RotTurnsAboutOwnYThenOwnX) {
  Stage stage;
  board::TextSlot trigger = stage.text("trigger", "");
  Flyer f = add_flyer(stage, trigger, "haha3", {5.0f, 6.0f, 7.0f});
  f.object->scale = {2.0f, 2.0f, 2.0f};
  stage.start();
  f.emoji->rot();
  // (turn about y by 1 degree) * (turn about x by -1 degree)
  const double c = std::cos(0.5 * std::numbers::pi / 180.0), s = std::sin(0.5 * std::numbers::pi / 180.0);
  // The sign of z tells the order of the turns: y before x gives +s * s, the other order -s * s.
  // That is about 0.000076, well above the tolerance of 0.000001.
  const engine::Quat& q = f.object->rotation;
  EXPECT_NEAR(q.w, c * c, 1e-6);
  EXPECT_NEAR(q.x, -c * s, 1e-6);
  EXPECT_NEAR(q.y, c * s, 1e-6);
  EXPECT_NEAR(q.z, s * s, 1e-6);
  EXPECT_EQ(f.position(), (engine::Vec3{5.0f, 6.0f, 7.0f}));
  EXPECT_EQ(f.object->scale, (engine::Vec3{2.0f, 2.0f, 2.0f}));
}

// Scaling changes the three axes by the same amount, so it adds and does not multiply: unequal
// scales keep their differences. temp() holds the scale last written.
TEST(Emoji, ScalingGrowsAndShrinksWithoutBound) {
  Stage stage;
  board::TextSlot trigger = stage.text("trigger", "");
  Flyer f = add_flyer(stage, trigger, "sad1", {});
  f.object->scale = {1.0f, 2.0f, 3.0f};
  stage.start();
  f.emoji->scal1();
  // Summed in float as the scale itself is, so the comparison can be exact.
  const engine::Vec3 grown{1.0f + 0.01f, 2.0f + 0.01f, 3.0f + 0.01f};
  EXPECT_EQ(f.object->scale, grown);
  EXPECT_EQ(f.emoji->temp(), grown);
  // Two shrinks take off more than 0.03 in all, and nothing stops the scale at zero.
  f.object->scale = {0.03f, 0.03f, 0.03f};
  f.emoji->scal2();
  f.emoji->scal2();
  EXPECT_LT(f.object->scale.x, 0.0f);
  EXPECT_EQ(f.emoji->temp(), f.object->scale);
}

}  // namespace
}  // namespace quorvel::reactions
