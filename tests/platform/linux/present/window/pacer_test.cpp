// Frame pacing against a clock of the test's own.

#include <gtest/gtest.h>

#include "platform/linux/present/window/pacer.h"

namespace quorvel::present::window {
namespace {

struct IntervalCase {
  int vsync_count;
  int refresh_hz;
  double seconds;
};

class Interval : public ::testing::TestWithParam<IntervalCase> {};

TEST_P(Interval, AFrameLastsTheVsyncCountOfRefreshes) {
  EXPECT_DOUBLE_EQ(frame_interval(GetParam().vsync_count, GetParam().refresh_hz), GetParam().seconds);
}

INSTANTIATE_TEST_SUITE_P(Displays, Interval,
                         ::testing::Values(IntervalCase{1, 60, 1.0 / 60}, IntervalCase{1, 120, 1.0 / 120},
                                           IntervalCase{2, 120, 1.0 / 60}, IntervalCase{2, 60, 1.0 / 30},
                                           // not set yet: still one refresh, never unpaced
                                           IntervalCase{0, 60, 1.0 / 60},
                                           // a display that does not say its rate
                                           IntervalCase{1, 0, 1.0 / 60}));

TEST(Pacer, FramesFollowTheDeadlinesAndALateFrameDoesNotBurst) {
  const double i = 0.01;
  Pacer p;
  struct Step {
    double now;
    double wait;
  };
  const Step steps[] = {
      {10.000, 0.000},  // the first frame starts at once
      {10.002, 0.008},  // early: wait for its refresh
      {10.020, 0.000},  // on time (10.020)
      {10.031, 0.000},  // a little late: no wait, the next deadline holds
      {10.032, 0.008},  // so the frame after it waits for 10.040
      {10.300, 0.000},  // far behind: start again from now ...
      {10.301, 0.009},  // ... rather than running a burst of frames
  };
  for (const Step& s : steps) EXPECT_NEAR(p.wait(s.now, i), s.wait, 1e-9) << "at " << s.now;
}

}  // namespace
}  // namespace quorvel::present::window
