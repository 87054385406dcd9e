/*
 * Turns a tap into one delayed tally run. The tap only sets the armed mark, writes the name and
 * shrinks the button; the frame steps then advance the counter text, and the step that meets the
 * threshold goes through scal1 to counting. An idle button spends its frames following the room
 * instead.
 */
#include "core/reactions/clicker.h"

#include <utility>

#include "core/board/counter.h"
#include "core/engine/engine.h"
#include "core/engine/scene_object.h"
#include "core/numbers/number_text.h"
#include "core/reactions/tally.h"
#include "core/room/feed.h"
#include "core/timeline/tap_moment.h"

namespace quorvel::reactions {
using board::kCounterReset;

void Clicker::on_click() {
  if (const auto* feed = engine().find_service<room::Feed>(); feed != nullptr && !feed->reactions_on()) return;
  // A repeated tap while armed keeps the first tap's moment and leaves the counter alone, so one
  // cooldown adds one.
  if (!armed()) tap_ = timeline::tap_moment(engine());
  getkey.write(kind_->reaction);
  checker_ = kind_->reaction;
  scal2();
}

void Clicker::on_frame() {
  if (!armed()) {
    follow_room();
    return;
  }
  if (!board::step_counter(zeroget, kCooldownStep, kCooldownEnd).threshold_met) return;
  scal1();
  checker_.clear();
  zeroget.write(kCounterReset);
}

void Clicker::scal2() {
  temp_ = kPressedScale;
  object().scale = temp_;
}

void Clicker::scal1() {
  temp_ = kRestingScale;
  object().scale = temp_;
  counting();
}

void Clicker::counting() {
  // Without a recorded tap, the moment of this call is used.
  cloud::TimedTap tap = tap_ ? std::move(*tap_) : timeline::tap_moment(engine());
  tap_.reset();
  start_tally_run(engine(), kind_->reaction, liveness_.watch(std::as_const(count)), std::move(tap), shown_);
}

void Clicker::follow_room() {
  const auto* feed = engine().find_service<room::Feed>();
  if (feed == nullptr || shown_.use_count() > 1) return;
  if (const auto now = shown_->follow(feed->stamp(kind_->reaction))) count.write(numbers::int_text(now->total));
}

}  // namespace quorvel::reactions
