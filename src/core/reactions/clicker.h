#pragma once
// The reaction buttons: one design, five classes that differ only in their
// reaction name (and whether the scene may wire a `nom4` slot). A tap writes
// the name for the emoji and arms the button; ten armed frame steps later it
// rests again and adds one to the reaction's shared tally. With a room feed,
// an idle button's `count` follows the room's total between its own runs
// (never back to a total older than one it showed or committed),
// and a tap while the organiser has reactions off does nothing.

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/board/text_slot.h"
#include "core/cloud/timeline.h"
#include "core/engine/behaviour.h"
#include "core/engine/lifetime.h"
#include "core/engine/math.h"
#include "core/reactions/tally.h"

namespace quorvel::reactions {

struct ClickerKind {
  std::string_view class_name;
  std::string_view reaction;
  bool has_nom4;  // a slot the scene may wire and that nothing touches
};

inline constexpr std::array<ClickerKind, 5> kClickerKinds{{
    {"angryclicker", "angry", true},
    {"hahaclicker", "haha", false},
    {"heartclicker", "heart", false},
    {"likeclicker", "like", false},
    {"sadclicker", "sad", true},
}};

inline constexpr engine::Vec3 kPressedScale{1.905631f, 1.905631f, 1.905631f};
inline constexpr engine::Vec3 kRestingScale{2.5491f, 2.5491f, 2.5491f};
inline constexpr double kCooldownStep = 0.55;
inline constexpr std::string_view kCooldownEnd = "10";

class Clicker final : public engine::Behaviour {
 public:
  explicit Clicker(const ClickerKind& kind) : kind_(&kind) {}

  board::TextSlot count;    // the reaction's tally, as the last run saw it
  board::TextSlot getkey;   // the reaction name, for the emoji
  board::TextSlot nom4;     // wired in some scenes, never touched
  board::TextSlot zeroget;  // the cooldown counter

  void on_click() override;  // the tap
  void on_frame() override;

  void scal2();     // pressed scale
  void scal1();     // resting scale, then counting
  void counting();  // one tally run; returns before the database answers

  const ClickerKind& kind() const { return *kind_; }
  bool armed() const { return checker_ == kind_->reaction; }
  const engine::Vec3& temp() const { return temp_; }

 private:
  const ClickerKind* kind_;
  engine::Vec3 temp_;
  std::string checker_;  // the armed mark: the reaction name, or empty
  // When the tap that armed the button came and what video played then:
  // the cooldown's increment is counted at that moment, not ten frames on.
  std::optional<cloud::TimedTap> tap_;
  // Runs still under way when the scene goes reach `count` only through a
  // watch of this, so they never write into an element that no longer exists.
  engine::Liveness liveness_;
  // Held by every run under way: while one is, the run owns `count`.
  std::shared_ptr<Shown> shown_ = std::make_shared<Shown>();

  void follow_room();
};

}  // namespace quorvel::reactions
