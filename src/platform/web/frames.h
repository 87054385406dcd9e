#pragma once
// Frames on the page: requestAnimationFrame calls once per display refresh
// (frames.js), and a frame runs every `vsync count` refreshes (at least
// one), as the desktop window paces them; the frame time is the time since
// the last frame, at most 0.1 s so that a page coming back from the
// background does not take one huge step. A hidden page goes to the
// background (the engine's pause) and comes back when shown.

#include <functional>
#include <vector>

#include "core/engine/engine.h"

namespace quorvel::web {

inline constexpr double kLongestFrame = 0.1;

// Whether refresh number `refreshes` since the last frame runs one, for a
// vertical-sync count of `vsync_count`.
inline bool frame_due(int refreshes, int vsync_count) { return refreshes >= (vsync_count < 1 ? 1 : vsync_count); }

class Frames {
 public:
  // `failed`: a frame that threw (a scene refused), with its line.
  Frames(engine::Engine& engine, std::function<void(const std::string&)> failed);
  Frames(const Frames&) = delete;
  Frames& operator=(const Frames&) = delete;

  // How long each frame since the last call ran in the module (the engine's
  // whole frame, drawing included), in milliseconds; at most the last 1000.
  std::vector<double> take_times();

 private:
  static void on_tick(void* self, double milliseconds);
  static void on_visible(void* self, int visible);
  void run(double elapsed);

  engine::Engine& engine_;
  std::function<void(const std::string&)> failed_;
  int refreshes_ = 0;
  double last_ = -1.0;
  bool stopped_ = false;
  std::vector<double> times_;
};

}  // namespace quorvel::web
