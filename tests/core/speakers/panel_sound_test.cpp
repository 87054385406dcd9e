// What the speakers play while the panels show their videos: the sound
// follows the link slot, stops when the link goes and when the app goes to
// the background, and goes on from where it stopped.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "core/player/sound.h"
#include "panel_scene.h"
#include "platform/linux/player/tools/clip_writer.h"
#include "support/clip.h"
#include "support/tone.h"

namespace quorvel::speakers {
namespace {

using test::PanelScene;

constexpr double kFrame = 1.0 / 60;
constexpr float kLoud = 0.08f;  // over half of a test tone on one side

class PanelSound : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    folder_ = new test::ClipFolder;
    test::write_tone_clip(clip(), 3.0, 30, 1, 1.0);
  }
  static void TearDownTestSuite() { delete folder_; }
  static std::filesystem::path clip() { return *folder_ / "talk.mp4"; }  // 330 Hz from 1 s

  // Keeps the scene's sound, frame by frame.
  engine::Subscription listen(PanelScene& scene) {
    return scene.engine().on_stage(engine::Stage::present, [this, &scene] {
      auto block = clock_.next(scene.engine());
      heard_.insert(heard_.end(), block.begin(), block.end());
    });
  }
  std::vector<float> left(double from, double to) const {
    const std::vector<float> all = test::channel(heard_, player::kMixChannels, 0);
    const auto at = [&](double t) {
      return all.begin() + std::clamp<long>(std::lround(t * player::kMixRate), 0, static_cast<long>(all.size()));
    };
    return {at(from), at(to)};
  }
  bool loud(double from, double to) const { return test::first_louder(left(from, to), kLoud) >= 0; }
  double first_loud(double from, double to) const {
    return from + static_cast<double>(test::first_louder(left(from, to), kLoud)) / player::kMixRate;
  }
  double level(double from, double to) const {
    return test::tone_level(left(from, to), player::kMixRate, player::tone_pitch(0));
  }
  double last_loud(double from, double to) const {
    return from + static_cast<double>(test::last_louder(left(from, to), kLoud)) / player::kMixRate;
  }

  player::FrameSound clock_;
  std::vector<float> heard_;
  static test::ClipFolder* folder_;
};
test::ClipFolder* PanelSound::folder_ = nullptr;

TEST_F(PanelSound, TheSoundFollowsTheLinkAndGoesOnWhereItStopped) {
  PanelScene scene({{"v9", clip()}, {"v2", clip()}});
  const engine::Subscription listening = listen(scene);
  scene.frames(3);
  scene.write_link(PanelScene::link_of("v9"));
  scene.frames(90);  // frames 4 to 93: the clip's 0 to 1.5 s, its tone from frame 64 on
  scene.write_link("");
  scene.frames(30);  // 94 to 123: silent
  scene.write_link(PanelScene::link_of("v9"));
  scene.frames(30);  // 124 to 153: the clip's 1.5 to 2 s
  EXPECT_FALSE(loud(0.0, 63 * kFrame - 0.001));
  EXPECT_NEAR(first_loud(0.0, 3.0), 63 * kFrame, 0.002);
  EXPECT_NEAR(last_loud(0.0, 100 * kFrame), 93 * kFrame, 0.002);  // to the end of frame 93
  EXPECT_FALSE(loud(93 * kFrame + 0.002, 123 * kFrame - 0.001));
  EXPECT_GT(level(123 * kFrame + 0.005, 153 * kFrame), 0.12);
}

TEST_F(PanelSound, TheBackgroundIsSilentForEveryPanel) {
  // v1 leaves its player playing when the app goes to the background; no
  // frame step runs there to pause it, and still nothing is heard.
  for (const char* panel : {"v1", "v9"}) {
    SCOPED_TRACE(panel);
    clock_ = player::FrameSound{};
    heard_.clear();
    PanelScene scene({{panel, clip()}});
    const engine::Subscription listening = listen(scene);
    scene.write_link(PanelScene::link_of(panel));
    scene.frames(80);  // the clip's 0 to 1.33 s
    scene.background(true);
    scene.frames(20);  // frames 81 to 100
    scene.background(false);
    scene.frames(10);
    scene.write_link(PanelScene::link_of(panel));
    scene.frames(20);  // 111 to 130: on from 1.33 s
    EXPECT_NEAR(last_loud(0.0, 110 * kFrame), 80 * kFrame, 0.002);
    EXPECT_FALSE(loud(80 * kFrame + 0.002, 110 * kFrame - 0.001));
    EXPECT_NEAR(first_loud(110 * kFrame, 130 * kFrame), 110 * kFrame, 0.002);
  }
}

}  // namespace
}  // namespace quorvel::speakers
