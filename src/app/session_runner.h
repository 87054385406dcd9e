#pragma once
// Runs a session script on an app: steps in order, input steps landing in
// the input stage of the next frame. An expectation that fails, or a settle
// that runs out, throws CheckFailed naming the step and the frame.

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <ostream>

#include "app/app.h"
#include "app/session_script.h"
#include "platform/linux/present/window/pacer.h"

namespace quorvel::app {

// How long the frames of a run took in real time (run_frame alone: the
// pauses that settling frames leave the cloud's workers are not counted).
struct FrameTimes {
  std::uint64_t frames = 0;
  std::chrono::nanoseconds total{0};
  std::chrono::nanoseconds longest{0};
  std::uint64_t longest_frame = 0;  // the engine's frame number
  // The same over the steady frames: neither loading a scene nor a scene's
  // first (a load reads and prepares a whole scene file, and the first
  // frame starts every behaviour: rare frames, not the ones that repeat).
  std::chrono::nanoseconds longest_steady{0};
  std::uint64_t longest_steady_frame = 0;
  // With detail (measure_waits): the main thread's CPU time in that frame,
  // and how often it gave the CPU up in it: by blocking (a lock, a wait)
  // or by being preempted (a busy machine).
  std::chrono::nanoseconds longest_steady_cpu{0};
  long longest_steady_blocked = 0;
  long longest_steady_preempted = 0;
};

class SessionRunner {
 public:
  // `say` lines go to `messages`.
  SessionRunner(App& app, std::ostream& messages) : app_(app), messages_(messages) {}
  void run(const SessionScript& script);
  // Told after every step that changes the scene (input, camera, set).
  void on_scene_step(std::function<void()> listener) { scene_step_ = std::move(listener); }
  const FrameTimes& frame_times() const { return times_; }
  // Two system calls more per frame.
  void measure_waits() { detailed_ = true; }
  // Frames start `frame_time` apart on the wall clock, as on a display,
  // instead of as fast as they can.
  void pace(double frame_time) { pacing_.emplace(frame_time); }

 private:
  void apply(const Step& step);
  void run_frame();
  void expect(const Step& step, const step::Expect& e);
  [[noreturn]] void fail(const Step& step, const std::string& what, const std::string& expected,
                         const std::string& got) const;

  App& app_;
  std::ostream& messages_;
  std::function<void()> scene_step_;
  FrameTimes times_;
  bool detailed_ = false;
  struct Pacing {
    explicit Pacing(double seconds) : interval(seconds) {}
    double interval;
    present::window::Pacer pacer;
    std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
  };
  std::optional<Pacing> pacing_;
};

}  // namespace quorvel::app
