#pragma once
// The floating emoji: one design, 25 classes. While the trigger holds the
// emoji's reaction name it flies (up by a growing step, sideways with a drift
// that reverses once) until its counter rounds to "70"; then it empties the
// trigger and goes back to its parking place. The member number (1 to 5)
// picks the counter step, the sideways motion and the parking place; a few
// classes differ in their park rule or one parking place (table below).
//
// All motion is single precision, in a fixed order of operations, so that
// positions come out the same bit for bit on every machine.

#include <array>
#include <string>
#include <string_view>

#include "core/board/text_slot.h"
#include "core/engine/behaviour.h"
#include "core/engine/math.h"

namespace quorvel::reactions {

struct Point {
  float x;
  float y;
};

// By member number: the counter step, and the sideways step of a call,
// (x + v) + offset when drifting right first, else (x - v) + offset.
struct EmojiMember {
  double step;
  float offset;
  bool grows_right;
  Point park;
};

inline constexpr std::array<EmojiMember, 5> kEmojiMembers{{
    {0.65, -30.0f, true, {1100.0f, -150.0f}},
    {0.65, 19.0f, false, {400.0f, -80.0f}},
    {0.52, -14.0f, true, {300.0f, -300.0f}},
    {0.48, 19.0f, false, {500.0f, -200.0f}},
    {0.6, 20.0f, false, {500.0f, -180.0f}},
}};

inline constexpr std::string_view kFlightEnd = "70";

enum class ParkRule {
  on_empty,           // another reaction's name holds the emoji where it is
  on_any_other_text,  // anything but its own name sends it home
};

struct EmojiKind {
  std::string_view class_name;
  std::string_view reaction;
  int member;  // 1 to 5
  ParkRule parks;
  Point frame_park;      // where an idle frame step puts it
  Point threshold_park;  // where the call that ends a flight puts it (then moves on)
  bool keeps_copy;       // keeps the trigger text it compares in `aa`
};

namespace detail {
constexpr EmojiKind emoji(std::string_view name, std::string_view reaction, int member,
                          ParkRule parks = ParkRule::on_empty) {
  const Point park = kEmojiMembers[static_cast<std::size_t>(member - 1)].park;
  return {name, reaction, member, parks, park, park, member == 1};
}
constexpr EmojiKind parked_at(EmojiKind kind, Point frame_park) {
  kind.frame_park = frame_park;
  return kind;
}
}  // namespace detail

inline constexpr std::array<EmojiKind, 25> kEmojiKinds{{
    detail::emoji("angry1", "angry", 1),
    detail::emoji("angry2", "angry", 2),
    detail::emoji("angry3", "angry", 3),
    detail::emoji("angry4", "angry", 4),
    detail::emoji("angry5", "angry", 5),
    detail::emoji("haha1", "haha", 1),
    detail::emoji("haha2", "haha", 2),
    detail::emoji("haha3", "haha", 3),
    detail::emoji("haha4", "haha", 4),
    detail::emoji("haha5", "haha", 5),
    detail::emoji("heart1", "heart", 1),
    detail::emoji("heart2", "heart", 2),
    detail::emoji("heart3", "heart", 3, ParkRule::on_any_other_text),
    detail::emoji("heart4", "heart", 4, ParkRule::on_any_other_text),
    detail::emoji("heart5", "heart", 5, ParkRule::on_any_other_text),
    detail::emoji("like1", "like", 1),
    detail::parked_at(detail::emoji("like2", "like", 2), {500.0f, -80.0f}),
    detail::parked_at(detail::emoji("like3", "like", 3), {500.0f, -300.0f}),
    detail::emoji("like4", "like", 4),
    detail::emoji("like5", "like", 5),
    detail::emoji("sad1", "sad", 1),
    detail::emoji("sad2", "sad", 2),
    detail::emoji("sad3", "sad", 3),
    detail::emoji("sad4", "sad", 4),
    detail::emoji("sad5", "sad", 5),
}};

// Countdown of `timingd`: below this the trigger is emptied; below zero it
// starts again from the restart value.
inline constexpr float kCountdownQuiet = 5.0f;
inline constexpr float kCountdownRestart = 10.0f;
inline constexpr float kGrowStep = 0.01f;
inline constexpr float kShrinkStep = -0.02f;

class Emoji final : public engine::Behaviour {
 public:
  explicit Emoji(const EmojiKind& kind) : kind_(&kind), member_(&kEmojiMembers[member_index(kind)]) {}

  board::TextSlot datatransfer;  // the trigger
  board::TextSlot zeroget;       // the counter, unrounded
  board::TextSlot zeroget1;      // the counter, rounded
  board::TextSlot startText;     // the countdown of timingd
  float timeLeft = 0.0f;         // seconds; the scene sets where it starts

  void on_frame() override;

  void upp();      // one flight step
  void rot();      // turn by 1 degree about the own y axis, then -1 about x
  void scal1();    // grow
  void scal2();    // shrink
  void timingd();  // one step of the countdown

  const EmojiKind& kind() const { return *kind_; }
  const engine::Vec3& temp() const { return temp_; }
  const std::string& aa() const { return aa_; }

 private:
  static std::size_t member_index(const EmojiKind& kind) { return static_cast<std::size_t>(kind.member - 1); }
  void reset_and_park();
  void place(Point at);
  void add_to_scale(float delta);

  const EmojiKind* kind_;
  const EmojiMember* member_;
  engine::Vec3 temp_;
  std::string aa_;
};

// The text of a countdown: the value rounded half away from zero to a whole
// number ("-0" is shown as "0").
std::string whole_number_text(float value);

}  // namespace quorvel::reactions
