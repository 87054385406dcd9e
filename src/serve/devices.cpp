/*
 * Decides for each device whether a tap is to be counted and keeps the outcome for repeats.
 * start_tap joins a tap id it knows, refuses one that comes too fast, or opens a memo that stays
 * in flight until finish_tap delivers the outcome, so every Start::count needs a finish_tap.
 * note_play keeps a short list of plays, from which forget_play can take one back. Waiters are
 * called after the part's lock is released.
 */
#include "serve/devices.h"

#include <algorithm>

namespace quorvel::serve {

namespace {
// Taps of one reaction that may come back to back: a tap sent again after
// a reconnection lands just before the device's next one (and frames and
// the network jitter); the long-run pace stays one an interval.
constexpr double kBurst = 2.0;
// A play pushed out by this many newer ones would be taken as new again.
constexpr std::size_t kPlaysRemembered = 32;
}  // namespace

// A bucket of kBurst taps, refilled at one an interval.
bool Devices::within_pace(Device& d, const std::string& reaction, Clock::time_point now) const {
  // An interval of 0 turns the pace off, and the division below needs it to be nonzero.
  if (interval_.count() == 0) return true;
  // A reaction's first tap finds a full bucket. At an interval of 150 ms two taps at once leave 0
  // tokens; 75 ms later there is 0.5 and a tap is refused, and after another 75 ms there is 1.0
  // and it passes.
  auto [it, fresh] = d.pace.try_emplace(reaction, kBurst, now);
  auto& [tokens, when] = it->second;
  const double elapsed = std::chrono::duration<double, std::milli>(now - when).count();
  tokens = std::min(kBurst, tokens + elapsed / static_cast<double>(interval_.count()));
  when = now;
  if (tokens < 1.0) return false;
  tokens -= 1.0;
  return true;
}

void Devices::forget_old_taps(Device& d, Clock::time_point now) {
  while (d.order.size() > kRemembered) {
    auto it = d.taps.find(d.order.front());
    // The oldest id that is unfinished or too recent stops the clearing, so the list can grow past
    // kRemembered.
    if (it != d.taps.end() && (!it->second.finished || now - it->second.at < kMemory)) break;
    if (it != d.taps.end()) d.taps.erase(it);
    d.order.pop_front();
  }
}

Devices::Part& Devices::part_of(const std::string& device) { return parts_[std::hash<std::string>{}(device) % kParts]; }

Devices::Start Devices::start_tap(const std::string& device, const std::string& reaction, const std::string& tap,
                                  TapWaiter waiter, Clock::time_point now) {
  TapOutcome known;
  {
    Part& part = part_of(device);
    std::lock_guard lock(part.mutex);
    Device& d = part.devices[device];
    d.seen = now;
    // Looked up before the pace is checked, so a tap sent again costs no token.
    auto it = d.taps.find(tap);
    if (it != d.taps.end()) {
      if (!it->second.finished) {
        it->second.waiters.push_back(std::move(waiter));
        return Start::known;
      }
      known = it->second.outcome;
    } else {
      if (!within_pace(d, reaction, now)) return Start::too_fast;
      Memo& memo = d.taps[tap];
      memo.at = now;
      memo.waiters.push_back(std::move(waiter));
      d.order.push_back(tap);
      // Keeps forget_idle from dropping the device before finish_tap comes for it.
      ++d.in_flight;
      forget_old_taps(d, now);
      return Start::count;
    }
  }
  waiter(known);
  return Start::known;
}

void Devices::finish_tap(const std::string& device, const std::string& tap, const TapOutcome& outcome) {
  std::vector<TapWaiter> waiters;
  {
    Part& part = part_of(device);
    std::lock_guard lock(part.mutex);
    auto d = part.devices.find(device);
    if (d == part.devices.end()) return;
    auto it = d->second.taps.find(tap);
    if (it == d->second.taps.end() || it->second.finished) return;
    --d->second.in_flight;
    waiters.swap(it->second.waiters);
    if (outcome) {
      it->second.outcome = outcome;
      it->second.finished = true;
    } else {
      d->second.taps.erase(it);
      auto& order = d->second.order;
      // The id must leave the order as well, or a later retry would be listed twice and its older
      // entry could drop the new memo early.
      order.erase(std::find(order.begin(), order.end(), tap));
    }
  }
  for (auto& w : waiters) w(outcome);
}

bool Devices::note_play(const std::string& device, std::int64_t bucket, const std::string& speaker,
                        Clock::time_point now) {
  Part& part = part_of(device);
  std::lock_guard lock(part.mutex);
  Device& d = part.devices[device];
  d.seen = now;
  const std::pair<std::int64_t, std::string> play{bucket, speaker};
  if (std::find(d.plays.begin(), d.plays.end(), play) != d.plays.end()) return false;
  d.plays.push_back(play);
  if (d.plays.size() > kPlaysRemembered) d.plays.pop_front();
  return true;
}

void Devices::forget_play(const std::string& device, std::int64_t bucket, const std::string& speaker) {
  Part& part = part_of(device);
  std::lock_guard lock(part.mutex);
  auto d = part.devices.find(device);
  if (d == part.devices.end()) return;
  auto& plays = d->second.plays;
  plays.erase(std::remove(plays.begin(), plays.end(), std::pair{bucket, speaker}), plays.end());
}

void Devices::forget_idle(Clock::time_point now) {
  for (Part& part : parts_) {
    std::lock_guard lock(part.mutex);
    std::erase_if(part.devices,
                  [&](const auto& d) { return d.second.in_flight == 0 && now - d.second.seen > kMemory; });
  }
}

}  // namespace quorvel::serve
