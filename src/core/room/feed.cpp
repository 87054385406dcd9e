/*
 * Turns snapshots of the reaction documents into totals, versions, news and flying emoji. The
 * listeners just store what arrives; advance then does the work in a fixed order: apply the stored
 * snapshot, clear everything if the room is not shown, age the flights, and launch a burst if no
 * window is open. own_sent and own_failed keep the count of this device's pending reactions, which
 * apply takes off a rise before the rest waits for launch.
 */
#include "core/room/feed.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>
#include <utility>

#include "core/numbers/number_text.h"
#include "core/room/switch.h"

namespace quorvel::room {

namespace {
// The collection of the reaction documents; each holds its tally in a field
// named like the document (reactions/reaction_names.h says the same).
constexpr std::string_view kReactionCollection = "reaction";

// None both for an absent document and for one without its field; apply then leaves that reaction
// as it was.
std::optional<Stamp> stored_total(const cloud::QuerySnapshot& s, std::string_view reaction) {
  for (const auto& d : s.documents()) {
    if (d.id() != reaction) continue;
    const auto field = d.fields().find(std::string(reaction));
    if (field == d.fields().end()) return std::nullopt;
    return Stamp{d.revision(), numbers::parse_int32(cloud::value_text(field->second))};
  }
  return std::nullopt;
}
}  // namespace

std::optional<std::size_t> kind_of(std::string_view reaction) {
  for (std::size_t k = 0; k < kRoomEmoji.size(); ++k)
    if (kRoomEmoji[k].reaction == reaction) return k;
  return std::nullopt;
}

Feed::Feed(cloud::Database* database, FeedOptions options) : options_(options) {
  if (database == nullptr) return;
  // Both callbacks hold `this`, so the feed must stay at its address while it listens.
  reactions_listener_ =
      database->collection(std::string(kReactionCollection)).listen([this](const cloud::QuerySnapshot& s) { take(s); });
  switch_listener_ = database->collection(std::string(kRoomCollection))
                         .document(std::string(kSwitchDocument))
                         .listen([this](const cloud::DocumentSnapshot& d) { take_switch(d); });
}

void Feed::stop_listening() {
  reactions_listener_.reset();
  switch_listener_.reset();
}

// A second snapshot before the next advance replaces the first; no rise is lost, since apply
// measures from the last total it took.
void Feed::take(const cloud::QuerySnapshot& reactions) { latest_ = reactions; }

void Feed::take_switch(const cloud::DocumentSnapshot& document) { reactions_on_ = room::reactions_on(document); }

std::optional<std::int32_t> Feed::total(std::string_view reaction) const {
  const auto s = stamp(reaction);
  return s ? std::optional(s->total) : std::nullopt;
}

std::optional<Stamp> Feed::stamp(std::string_view reaction) const {
  const auto k = kind_of(reaction);
  return k ? kinds_[*k].stamp : std::nullopt;
}

std::uint64_t Feed::version(std::string_view reaction) const {
  const auto k = kind_of(reaction);
  return k ? kinds_[*k].version : 0;
}

void Feed::own_sent(std::string_view reaction) {
  if (const auto k = kind_of(reaction)) ++kinds_[*k].own;
}

void Feed::own_failed(std::string_view reaction) {
  // The guard keeps own from going below 0 when a reset in apply has already cleared the commit
  // that now fails.
  if (const auto k = kind_of(reaction); k && kinds_[*k].own > 0) --kinds_[*k].own;
}

void Feed::advance(double seconds, bool shown) {
  news_ = {};
  clock_ += seconds;
  // The exchange empties latest_, so one snapshot is applied once.
  if (latest_) apply(*std::exchange(latest_, std::nullopt));
  // This comes after apply: totals and versions keep up on other scenes, while reactions that
  // arrive there are not saved for a later burst.
  if (!shown) {
    flights_.clear();
    for (auto& kind : kinds_) kind.waiting = 0;
  }
  for (auto& f : flights_) f.age += seconds;
  std::erase_if(flights_, [](const Flight& f) { return f.age >= kRoomEmojiLimits.flight_seconds; });
  const bool waiting = std::any_of(kinds_.begin(), kinds_.end(), [](const Kind& k) { return k.waiting > 0; });
  // The first reaction after a quiet spell launches at once and opens a window. With a launch at
  // 1.0 s, one arriving at 1.1 s waits for the first frame at 1.2 s or later.
  const bool window_open = window_start_ && clock_ - *window_start_ < kRoomEmojiLimits.window_seconds;
  if (waiting && !window_open) {
    launch();
    window_start_ = clock_;
  } else if (!window_open) {
    window_start_.reset();
  }
}

void Feed::apply(const cloud::QuerySnapshot& reactions) {
  for (std::size_t k = 0; k < kKinds; ++k) {
    Kind& kind = kinds_[k];
    const auto now = stored_total(reactions, kRoomEmoji[k].reaction);
    // Stamps compare by revision first, then total: revision 8 with total 0 beats revision 7 with
    // total 50. Equal stamps are passed over too.
    if (!now || (kind.stamp && *now <= *kind.stamp)) continue;
    const bool moved = !kind.stamp || now->total != kind.stamp->total;
    // The first stamp has nothing to rise from, so the total found at the start launches no emoji.
    if (kind.stamp) {
      const std::int64_t rise = std::int64_t{now->total} - kind.stamp->total;
      // Own reactions are taken off first: a rise of 5 with own at 2 leaves 3 for others; a rise
      // of 1 with own at 2 leaves none and keeps 1 pending.
      const std::int64_t mine = std::clamp<std::int64_t>(kind.own, 0, std::max<std::int64_t>(rise, 0));
      kind.own = rise < 0 ? 0 : kind.own - mine;  // a reset forgets what was pending
      if (options_.others && reactions_on_ && rise > mine) kind.waiting += rise - mine;
    }
    kind.stamp = now;
    if (!moved) continue;  // written again with the same total (a fold)
    ++kind.version;
    news_[k] = News{now->total, 0};
  }
}

// One burst: the reactions that wait, taken in turn across the kinds up to
// the limits; what is left over is dropped, not saved for later.
void Feed::launch() {
  // With 36 flying, room is 4 and so is the budget. If 5 "like" and 1 "sad" wait, the rounds
  // launch like, sad, like, like, and the other 2 are dropped.
  const auto room = static_cast<std::int64_t>(kRoomEmojiLimits.on_screen) - static_cast<std::int64_t>(flights_.size());
  std::int64_t budget = std::min<std::int64_t>(kRoomEmojiLimits.per_burst, room);
  for (bool any = true; any && budget > 0;) {
    any = false;
    for (std::size_t k = 0; k < kKinds && budget > 0; ++k) {
      if (kinds_[k].waiting == 0) continue;
      --kinds_[k].waiting;
      --budget;
      any = true;
      // A hash of the launch's number spreads lanes and sways without a
      // random source, so that the same run draws the same pictures.
      const std::uint32_t h = ++launches_ * 2654435761u;
      // Bits 8 to 23 of the hash pick the lane, from 0.08 to 0.92 of the width to keep off the
      // edges; the top 8 bits pick the phase.
      const float lane = 0.08f + 0.84f * static_cast<float>((h >> 8) & 0xFFFFu) / 65535.0f;
      const float phase = static_cast<float>(h >> 24) / 255.0f * 2.0f * std::numbers::pi_v<float>;
      flights_.push_back({k, 0.0, lane, phase});
      // What launches now may have arrived in an earlier frame of the window, when this frame
      // brought no new total.
      if (!news_[k]) news_[k] = News{kinds_[k].stamp ? kinds_[k].stamp->total : 0, 0};
      ++news_[k]->launched;
    }
  }
  for (auto& kind : kinds_) kind.waiting = 0;
}

std::vector<RoomEmojiAt> Feed::emoji_at(float width, float height) const {
  std::vector<RoomEmojiAt> out;
  out.reserve(flights_.size());
  const float size = kRoomEmojiLimits.size_units;
  for (const Flight& f : flights_) {
    // p runs from 0 at launch towards 1; advance removes a flight before it gets there.
    const auto p = static_cast<float>(f.age / kRoomEmojiLimits.flight_seconds);
    const float sway = kRoomEmojiLimits.sway_units * std::sin(f.phase + p * 3.0f * std::numbers::pi_v<float>);
    // y goes from -48 towards height + 48, so a flight starts and ends beyond the edges. Alpha
    // stays 1 up to p = 0.75 and then falls in a line: p = 0.9 gives 0.4.
    out.push_back({kRoomEmoji[f.kind].glyph, f.lane * width + sway, -size / 2.0f + p * (height + size), size,
                   p < 0.75f ? 1.0f : (1.0f - p) / 0.25f});
  }
  return out;
}

}  // namespace quorvel::room
