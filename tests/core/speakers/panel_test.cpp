// The speaker panels on real clips: which one plays for which link, where a
// paused video resumes, the progress bar, the app going to the background,
// and the log lines they write.

// GCC 12 takes the moved-from text of another alternative of the engine's
// input event for uninitialized when a pause is queued (a false alarm).
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"

#include <gtest/gtest.h>

#include <algorithm>

#include "panel_scene.h"
#include "support/clip.h"

namespace quorvel::speakers {
namespace {

using test::PanelScene;

class Panels : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    folder_ = new test::ClipFolder;
    test::write_test_clip(clip("speaker-01"), 8.0, 30, 64, 48, 0);
    test::write_test_clip(clip("speaker-02"), 2.0, 30, 64, 48, 2);
    test::write_test_clip(clip("speaker-09"), 10.0, 30, 64, 48, 1);
  }
  static void TearDownTestSuite() { delete folder_; }
  static std::filesystem::path clip(const std::string& name) { return *folder_ / (name + ".mp4"); }

  static std::vector<test::PanelSetup> three() {
    return {{"v1", clip("speaker-01")}, {"v2", clip("speaker-02")}, {"v9", clip("speaker-09"), false}};
  }

  static test::ClipFolder* folder_;
};
test::ClipFolder* Panels::folder_ = nullptr;

const char* const kIds[] = {"v1", "v2", "v9"};

// The text of the shared link element, and the panel that plays ("" none).
struct LinkCase {
  std::string text;
  const char* plays;
};

TEST_F(Panels, OnlyThePanelWhoseLinkTheSharedTextIsPlays) {
  const std::string v2 = PanelScene::link_of("v2");
  const LinkCase cases[] = {
      {PanelScene::link_of("v1"), "v1"},
      {v2, "v2"},
      {PanelScene::link_of("v9"), "v9"},
      {v2 + " ", ""},
      {" " + v2, ""},
      {"https://event.example.org/#/Speaker/02", ""},
      {"HTTPS://EVENT.EXAMPLE.ORG/#/speaker/02", ""},
      {"https://event.example.org/#/speaker/03", ""},
      {"https://event.example.org/#/speaker/2", ""},
      {"/#/speaker/02", ""},
      {"", ""},
  };
  for (const LinkCase& c : cases) {
    PanelScene scene(three());
    scene.write_link(c.text);
    scene.frames(3);
    for (const char* id : kIds) {
      bool mine = c.plays == std::string(id);
      EXPECT_EQ(scene.playing(id), mine) << id << " for \"" << c.text << "\"";
      EXPECT_EQ(scene.shown(id), mine) << id << " for \"" << c.text << "\"";
    }
  }
}

TEST_F(Panels, AVideoPausedByAnotherTextResumesWhereItStopped) {
  PanelScene scene(three());
  scene.write_link(PanelScene::link_of("v1"));
  scene.frames(120);
  // Frame 1 prepares and plays; 119 frames of 1/60 s at 30 frames/s.
  EXPECT_EQ(scene.player("v1").frame_index(), 59);
  scene.write_link("");
  scene.frames(60);  // the first of them still advances before the step pauses
  EXPECT_FALSE(scene.playing("v1"));
  EXPECT_FALSE(scene.shown("v1"));
  EXPECT_EQ(scene.player("v1").frame_index(), 60);
  scene.write_link(PanelScene::link_of("v1"));
  scene.frames(1);
  EXPECT_TRUE(scene.playing("v1"));
  EXPECT_EQ(scene.player("v1").frame_index(), 60);
  scene.frames(30);
  EXPECT_EQ(scene.player("v1").frame_index(), 75);
}

TEST_F(Panels, PlayVideoIsLoggedOncePerFrameWhileTheLinkMatches) {
  PanelScene scene(three());
  scene.frames(1);
  scene.log();
  for (int frame = 0; frame < 20; ++frame) {
    bool matching = frame >= 5 && frame < 15;
    scene.write_link(matching ? PanelScene::link_of("v9") : "elsewhere");
    scene.frames(1);
    auto texts = scene.log_texts();
    EXPECT_EQ(std::count(texts.begin(), texts.end(), "Play Video"), matching ? 1 : 0) << frame;
  }
}

TEST_F(Panels, TheBarShowsTheShareOfFramesPlayedAndHoldsWhilePaused) {
  PanelScene scene({{"v1", clip("speaker-09")}});  // 300 frames
  scene.write_link(PanelScene::link_of("v1"));
  scene.frames(2);
  scene.player("v1").seek(150);
  scene.frames(1);  // 150 and a half frames
  EXPECT_EQ(scene.player("v1").frame_index(), 150);
  EXPECT_EQ(scene.bar("v1"), 50.0f);
  scene.write_link("");
  scene.frames(10);
  EXPECT_EQ(scene.bar("v1"), 50.0f);
}

TEST_F(Panels, APanelWithoutBarPlaysAllTheSame) {
  PanelScene scene(three());
  scene.write_link(PanelScene::link_of("v9"));
  scene.frames(31);
  EXPECT_TRUE(scene.playing("v9"));
  EXPECT_EQ(scene.player("v9").frame_index(), 15);
  EXPECT_EQ(scene.bar("v9"), 0.0f);
}

TEST(Progress, IsTheShareOfFramesInSinglePrecision) {
  struct Case {
    std::int64_t index;
    std::uint64_t count;
    float percent;
  };
  const Case cases[] = {{150, 300, 50.0f}, {0, 300, 0.0f}, {300, 300, 100.0f},
                        {0, 0, 0.0f},      {7, 0, 0.0f},   {1, 3, 1.0f / 3.0f * 100.0f}};
  for (const Case& c : cases) EXPECT_EQ(progress_percent(c.index, c.count), c.percent) << c.index << "/" << c.count;
}

// For each class: the link slot is emptied and the surface hidden at once;
// v2 and v9 pause the player at once, v1 leaves it to its next frame step.
struct BackgroundCase {
  const char* id;
  bool paused_at_once;
};

class GoingToBackground : public Panels, public ::testing::WithParamInterface<BackgroundCase> {};

TEST_P(GoingToBackground, EmptiesTheLinkAndHidesTheVideo) {
  const BackgroundCase& c = GetParam();
  PanelScene scene(three());
  scene.write_link(PanelScene::link_of(c.id));
  scene.frames(10);
  scene.log();
  scene.background(true);
  scene.frames(1);
  EXPECT_EQ(scene.log_texts(), std::vector<std::string>(3, "OnApplicationPause(True) called."));
  EXPECT_EQ(scene.link().text, "");
  EXPECT_FALSE(scene.shown(c.id));
  EXPECT_EQ(scene.playing(c.id), !c.paused_at_once);
  scene.frames(5);  // no frame steps in the background
  EXPECT_EQ(scene.playing(c.id), !c.paused_at_once);

  scene.background(false);
  scene.frames(1);
  auto lines = scene.log_texts();
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "OnApplicationPause(False) called."), 3);
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "Play Video"), 0);
  EXPECT_FALSE(scene.playing(c.id));
  EXPECT_FALSE(scene.shown(c.id));
  EXPECT_EQ(scene.link().text, "");
}

INSTANTIATE_TEST_SUITE_P(Classes, GoingToBackground,
                         ::testing::Values(BackgroundCase{"v1", false}, BackgroundCase{"v2", true},
                                           BackgroundCase{"v9", true}),
                         [](const ::testing::TestParamInfo<BackgroundCase>& p) { return std::string(p.param.id); });

// What the shared link shows, step by step, and which link the timeline
// then hears is playing.
TEST_F(Panels, TheTimelineHearsExactlyTheLinkThatPlays) {
  PanelScene scene(three());
  const std::string v2 = PanelScene::link_of("v2"), v9 = PanelScene::link_of("v9");
  const std::pair<std::string, std::string> steps[] = {{"", ""}, {v2, v2}, {v2 + " ", ""},
                                                       {v9, v9}, {v2, v2}, {"", ""}};
  for (const auto& [text, heard] : steps) {
    scene.write_link(text);
    scene.frames(2);
    EXPECT_EQ(scene.on_air(), heard) << "\"" << text << "\"";
  }
  scene.write_link(v9);
  scene.frames(2);
  scene.background(true);
  scene.frames(1);
  EXPECT_EQ(scene.on_air(), "");  // the panel's pause, before any frame step
  scene.background(false);
  scene.write_link(v2);
  scene.frames(2);
  scene.engine().load_scene("Quorvel");  // its panels go, and with them what they played
  scene.frames(1);
  EXPECT_EQ(scene.on_air(), "");
}

TEST_F(Panels, PauseIsASceneActionWithTheSameEffect) {
  for (const char* id : kIds) {
    PanelScene scene(three());
    scene.write_link(PanelScene::link_of(id));
    scene.frames(3);
    scene.panel(id).Pause();
    EXPECT_EQ(scene.link().text, "") << id;
    EXPECT_FALSE(scene.shown(id)) << id;
    EXPECT_EQ(scene.playing(id), std::string(id) == "v1") << id;
    scene.frames(1);
    EXPECT_FALSE(scene.playing(id)) << id;
  }
}

}  // namespace
}  // namespace quorvel::speakers
