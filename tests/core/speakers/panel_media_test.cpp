// What the panels log about their clips and players, bad clips included,
// the audio tracks, and how the classes are registered.

#include <gtest/gtest.h>

#include "panel_scene.h"
#include "support/clip.h"

namespace quorvel::speakers {
namespace {

using engine::LogLevel;
using engine::LogLine;
using test::PanelScene;

// The third value is the output flag, so these two helpers match only lines written while the log
// is switched on.
LogLine info(std::string text) { return {LogLevel::info, std::move(text), true}; }
LogLine error(std::string text) { return {LogLevel::error, std::move(text), true}; }

class PanelLog : public ::testing::Test {
 protected:
  test::ClipFolder folder_;
  // The rate is fixed at 30 frames a second, so the length sets the frame count: 1.0 s gives 30
  // frames and 2.0 s gives 60. The name becomes the file stem, which is the name the log lines
  // show.
  std::filesystem::path make(const std::string& name, double seconds, int tracks) {
    auto path = folder_ / (name + ".mp4");
    test::write_test_clip(path, seconds, 30, 64, 48, tracks);
    return path;
  }
};

TEST_F(PanelLog, ClipPropertiesAndPlayerEventsAreLoggedExactly) {
  auto one = make("speaker-01", 1.0, 0);
  auto two = make("speaker-02", 2.0, 2);
  PanelScene scene({{"v1", one}, {"v2", two}});
  scene.write_link(PanelScene::link_of("v1"));
  scene.frames(1);
  // The whole list is compared, so order counts: "Play Video" stands between the two property
  // blocks because v1 sees its link before v2 has its turn. Both clips are prepared although only
  // v1 is linked.
  EXPECT_EQ(
      scene.log(),
      (std::vector<LogLine>{
          info("\nName: speaker-01\nAudioTracks: 0\nFrames: 30\nFPS: 30\nHeight: 48\nWidth: 64\nLength: 1\nPath: " +
               one.string()),
          info("Play Video"),
          info("\nName: speaker-02\nAudioTracks: 2\nFrames: 60\nFPS: 30\nHeight: 48\nWidth: 64\nLength: 2\nPath: " +
               two.string()),
          info("Prepare Completed: speaker-01"),
          info("Prepare Completed: speaker-02"),
      }));
  scene.frames(1);
  // Reading the log takes its lines away, so this sees the second frame alone. The start is
  // announced one frame after the first "Play Video".
  EXPECT_EQ(scene.log(), (std::vector<LogLine>{info("Play Video"), info("Started: speaker-01")}));
  // Frame 3 lies well inside the 30 frames of the clip, so the seek neither loops nor starts the
  // video again.
  scene.player("v1").seek(3);
  scene.frames(1);
  EXPECT_EQ(scene.log(), (std::vector<LogLine>{info("Play Video"), info("Seek Completed: speaker-01")}));
  // 1 s of clip: the 60th frame of 1/60 s reaches its end, its frame step
  // plays it again from the start, and the next frame announces that.
  scene.player("v1").seek(0);
  scene.frames(61);
  auto lines = scene.log();
  EXPECT_EQ(std::count(lines.begin(), lines.end(), info("Loop Point Reached: speaker-01")), 1);
  // The first "Started" was already taken from the log above, so the one counted here belongs to
  // the replay.
  EXPECT_EQ(std::count(lines.begin(), lines.end(), info("Started: speaker-01")), 1);
  EXPECT_TRUE(scene.playing("v1"));
}

// A panel whose clip cannot be played: no clip information, one error line,
// and otherwise the panel as ever (surface shown while its link matches).
struct BadCase {
  const char* label;
  // Puts the broken file at the given path, or leaves the path empty for the missing clip. The
  // lambdas in the table capture nothing, which lets them convert to this plain function pointer.
  void (*make)(const std::filesystem::path&);
  const char* message;  // after "<path>: "
};

const BadCase kBad[] = {
    {"missing", [](const std::filesystem::path&) {}, "No such file or directory"},
    {"not a video", [](const std::filesystem::path& p) { test::write_text(p, "hello\n"); },
     "Invalid data found when processing input"},
    {"no video stream", [](const std::filesystem::path& p) { test::write_audio_only(p, 1.0, 1); }, "no video stream"},
};

TEST_F(PanelLog, ABadClipIsOneErrorLineAndNothingElseChanges) {
  for (const BadCase& bad : kBad) {
    auto path = folder_ / "keynote.mp4";
    // All cases share one path, so what the previous case wrote must go first. Removing a file
    // that isn't there is no error, which the first case relies on.
    std::filesystem::remove(path);
    bad.make(path);
    PanelScene scene({{"v2", path}});
    scene.write_link(PanelScene::link_of("v2"));
    scene.frames(1);
    // The panel asks to play before the failure is reported, hence the order. The error names the
    // clip by its stem, and the message repeats the full path.
    EXPECT_EQ(scene.log(),
              (std::vector<LogLine>{info("Play Video"),
                                    error("Error: keynote\nError Message: " + path.string() + ": " + bad.message)}))
        << bad.label;
    scene.frames(5);
    // Five frames give five "Play Video" lines and no second error: the link still matches, but
    // the failure is not reported again.
    EXPECT_EQ(scene.log(), std::vector<LogLine>(5, info("Play Video"))) << bad.label;
    EXPECT_TRUE(scene.shown("v2")) << bad.label;
    EXPECT_FALSE(scene.playing("v2")) << bad.label;
    // An exact comparison is fine here, as the bar is built with width 0.
    EXPECT_EQ(scene.bar("v2"), 0.0f) << bad.label;
  }
}

TEST_F(PanelLog, LogLinesAreKeptButNotOutputWhileTheLogIsOff) {
  PanelScene scene({{"v9", make("speaker-09", 1.0, 0)}});
  scene.engine().log().set_enabled(false);
  scene.write_link(PanelScene::link_of("v9"));
  scene.frames(2);
  auto lines = scene.log();
  // Frame 1 gives the properties, "Play Video" and "Prepare Completed"; frame 2 gives "Play Video"
  // and "Started". The assertion also keeps the loop below from passing on an empty log.
  ASSERT_EQ(lines.size(), 5u);
  for (const LogLine& line : lines) EXPECT_FALSE(line.output) << line.text;
}

TEST_F(PanelLog, PauseAudioPausesAndResumesEveryTrack) {
  PanelScene scene({{"v2", make("speaker-02", 1.0, 2)}, {"v9", make("speaker-09", 1.0, 0)}});
  // One frame prepares the clips even with no link written, and the audio tracks are looked up
  // only after it.
  scene.frames(1);
  auto& p = scene.player("v2");
  ASSERT_EQ(p.audio_track_count(), 2);
  // The last value pauses again after a resume, so a call that worked only once would show.
  for (bool pause : {true, false, true}) {
    scene.panel("v2").PauseAudio(pause);
    EXPECT_EQ(p.audio_source(0)->is_paused(), pause);
    EXPECT_EQ(p.audio_source(1)->is_paused(), pause);
  }
  scene.panel("v9").PauseAudio(true);  // no tracks: nothing to do
  EXPECT_EQ(scene.player("v9").audio_track_count(), 0);
}

TEST(Registration, TheThreeClassesTakeTheirFieldsAndActions) {
  registry::Registry registry;
  register_behaviours(registry);
  for (const char* name : {"v1", "v2", "v9"}) {
    const registry::ClassSpec* class_spec = registry.find(name);
    ASSERT_NE(class_spec, nullptr) << name;
    EXPECT_EQ(class_spec->fields.at("datav").kind, registry::FieldKind::text);
    EXPECT_EQ(class_spec->fields.at("m_ProgressBar").kind, registry::FieldKind::rect);
    // Only v1 has this extra field, which is why it counts three fields and the others two. The
    // size checks make a newly registered field or action fail here until it is listed.
    EXPECT_EQ(class_spec->fields.count("zeroget"), std::string(name) == "v1" ? 1u : 0u) << name;
    EXPECT_EQ(class_spec->fields.size(), std::string(name) == "v1" ? 3u : 2u) << name;
    EXPECT_EQ(class_spec->actions.count("Play"), 1u);
    EXPECT_EQ(class_spec->actions.count("Pause"), 1u);
    EXPECT_EQ(class_spec->actions.size(), 2u);
  }
}

}  // namespace
}  // namespace quorvel::speakers
