/*
 * Moves an emoji one step per frame while the trigger text names its reaction; its kind decides
 * which other texts park it. Progress lives in the two counter slots, not in the object, so
 * parking resets both for the next flight to start afresh. The scale, turn and countdown methods
 * stand apart from the flight, except that the countdown can empty the trigger and so end it.
 */
#include "core/reactions/emoji.h"

#include <cmath>
#include <cstdio>

#include "core/board/counter.h"
#include "core/engine/engine.h"
#include "core/engine/scene_object.h"

namespace quorvel::reactions {
using board::kCounterReset;

void Emoji::on_frame() {
  // The member-1 classes compare a copy taken now; the others read the slot
  // for each comparison. Both see the same text within this frame step.
  const std::string* trigger = &datatransfer.read();
  if (kind_->keeps_copy) {
    aa_ = *trigger;
    trigger = &aa_;
  }
  if (*trigger == kind_->reaction) {
    upp();
  } else if (kind_->parks == ParkRule::on_any_other_text || trigger->empty()) {
    reset_and_park();
    place(kind_->frame_park);
  }
}

void Emoji::upp() {
  const board::CounterStep counted = board::step_counter(zeroget, zeroget1, member_->step, kFlightEnd);
  const float v = counted.value;
  // There is no return here: the step below still moves the emoji on from threshold_park, and the
  // next frame that finds the trigger empty puts it at frame_park.
  if (counted.threshold_met) {
    datatransfer.write("");
    reset_and_park();
    place(kind_->threshold_park);
  }
  engine::Vec3& p = object().position;
  // For member 2 the net step is 19 - v, to the right while v is below 19 and to the left after.
  const float drifted = member_->grows_right ? p.x + v : p.x - v;
  p.x = drifted + member_->offset;
  p.y = p.y + v;
}

void Emoji::reset_and_park() {
  zeroget.write(kCounterReset);
  zeroget1.write(kCounterReset);
}

void Emoji::place(Point at) {
  engine::Vec3& p = object().position;
  p.x = at.x;
  p.y = at.y;
}

void Emoji::rot() {
  engine::Quat& r = object().rotation;
  r = engine::turned_locally(r, {0.0f, 1.0f, 0.0f});
  r = engine::turned_locally(r, {-1.0f, 0.0f, 0.0f});
}

void Emoji::add_to_scale(float delta) {
  const engine::Vec3& s = object().scale;
  temp_ = {s.x + delta, s.y + delta, s.z + delta};
  object().scale = temp_;
}

void Emoji::scal1() { add_to_scale(kGrowStep); }
void Emoji::scal2() { add_to_scale(kShrinkStep); }

void Emoji::timingd() {
  timeLeft = timeLeft - engine().frame_time();
  startText.write(whole_number_text(timeLeft));
  if (timeLeft < kCountdownQuiet) {
    datatransfer.write("");
    zeroget.write(kCounterReset);
  }
  if (timeLeft < 0.0f) timeLeft = kCountdownRestart;
}

std::string whole_number_text(float value) {
  // Rounding first makes 2.5 into 3, where printf alone would usually give 2.
  double whole = std::round(static_cast<double>(value));
  if (whole == 0.0) whole = 0.0;  // no "-0"
  char text[64];
  std::snprintf(text, sizeof text, "%.0f", whole);
  return text;
}

}  // namespace quorvel::reactions
