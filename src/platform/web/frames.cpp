/*
 * Turns the browser's refresh and visibility callbacks into engine frames through one run step,
 * which sets the frame time, measures the frame and, once one throws, stops for good.
 */
#include "platform/web/frames.h"

#include <emscripten/emscripten.h>

#include <algorithm>
#include <exception>
#include <utility>

#include "platform/web/quorvel_web.h"

namespace quorvel::web {

namespace {
constexpr std::size_t kKeptTimes = 1000;
}  // namespace

Frames::Frames(engine::Engine& engine, std::function<void(const std::string&)> failed)
    : engine_(engine), failed_(std::move(failed)) {
  quorvel_frames_start(&Frames::on_tick, &Frames::on_visible, this);
}

void Frames::on_tick(void* self, double milliseconds) {
  auto& f = *static_cast<Frames*>(self);
  // Refreshes are counted before the test: at a vsync count of 2 the first gives 1 and returns,
  // the second gives 2 and runs.
  if (f.stopped_ || !frame_due(++f.refreshes_, f.engine_.vsync_count())) return;
  f.refreshes_ = 0;
  const double now = milliseconds / 1000.0;
  // A negative last_ means no frame to measure from, so 1/60 s stands in; a gap of 0.25 s is cut
  // to 0.1.
  const double elapsed = f.last_ < 0.0 ? 1.0 / 60.0 : std::clamp(now - f.last_, 0.0, kLongestFrame);
  f.last_ = now;
  f.run(elapsed);
}

// Hidden, a page gets no refreshes: the pause takes effect in a frame of
// its own, at once.
void Frames::on_visible(void* self, int visible) {
  auto& f = *static_cast<Frames*>(self);
  f.engine_.queue_input(engine::input::Pause{visible == 0});
  if (visible == 0) {
    f.run(0.0);
    // Forgets the last frame, so the hidden time is not counted on return.
    f.last_ = -1.0;
  }
}

void Frames::run(double elapsed) {
  if (stopped_) return;
  engine_.set_frame_time(static_cast<float>(elapsed));
  const double began = emscripten_get_now();
  try {
    engine_.run_frame();
    if (times_.size() >= kKeptTimes) times_.erase(times_.begin());
    times_.push_back(emscripten_get_now() - began);
  } catch (const std::exception& e) {
    stopped_ = true;
    failed_(e.what());
  }
}

std::vector<double> Frames::take_times() { return std::exchange(times_, {}); }

}  // namespace quorvel::web
