#pragma once
// Frame pacing on a clock: a frame lasts the vertical-sync count of display
// refreshes (at least one). A frame that comes late moves the next deadline
// on from now rather than running a burst of frames to catch up.

#include <algorithm>

namespace quorvel::present::window {

inline constexpr int kFallbackRefreshHz = 60;

// Seconds per frame.
inline double frame_interval(int vsync_count, int refresh_hz) {
  const int hz = refresh_hz > 0 ? refresh_hz : kFallbackRefreshHz;
  return static_cast<double>(std::max(vsync_count, 1)) / static_cast<double>(hz);
}

class Pacer {
 public:
  // How long to wait, from `now` (seconds), until the next frame may start.
  double wait(double now, double interval) {
    if (!started_ || now > deadline_ + interval) {
      started_ = true;
      deadline_ = now;
    }
    const double wait = std::max(0.0, deadline_ - now);
    deadline_ += interval;
    return wait;
  }

 private:
  bool started_ = false;
  double deadline_ = 0.0;
};

}  // namespace quorvel::present::window
