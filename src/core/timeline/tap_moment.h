#pragma once
// The moment of a tap, as the room's timeline keeps it: the wall clock and
// the speaker link whose video this device was playing. The clock is an
// engine service so that tests can say what time it is; without one the
// system clock serves.

#include <chrono>
#include <functional>
#include <string>

#include "core/cloud/timeline.h"

namespace quorvel::engine {
class Engine;
}

namespace quorvel::timeline {

struct WallClock {
  std::function<std::chrono::system_clock::time_point()> now = [] { return std::chrono::system_clock::now(); };
};

std::chrono::system_clock::time_point wall_time(const engine::Engine& engine);

// Now, and the speaker playing now (empty without a NowPlaying service).
cloud::TimedTap tap_moment(const engine::Engine& engine);

}  // namespace quorvel::timeline
