// The players' sound on the frame clock: where a tone starts against the
// picture, tracks and their sources, pausing, seeking, the clip's end, a
// clip without sound and a damaged sound stream.

#include <gtest/gtest.h>

#include <cmath>

#include "core/engine/engine.h"
#include "core/player/player.h"
#include "core/player/sound.h"
#include "platform/linux/player/tools/clip_writer.h"
#include "recorder.h"
#include "support/clip.h"
#include "support/tone.h"

namespace quorvel::player {
namespace {

// Plays or pauses its player in its frame step, as a video panel does.
class Switch final : public engine::Behaviour {
 public:
  bool on = false;
  void on_frame() override {
    VideoPlayer* p = object().find_component<VideoPlayer>();
    if (p == nullptr) throw std::logic_error("no player");
    if (on)
      p->play();
    else
      p->pause();
  }
};

// An engine whose object "speaker" carries a player of a clip and a
// Switch; each frame's sound on the frame clock is kept, with the frame
// number that the frame's picture shows.
class Listening {
 public:
  explicit Listening(std::filesystem::path clip, float frame_time = 1.0f / 60.0f) : clip_(std::move(clip)) {
    engine_.set_frame_time(frame_time);
    players_ = install(engine_);
    recording_ = engine_.on_stage(engine::Stage::present, [this] { record(); });
    engine_.start("s");
  }

  engine::Engine& engine() { return engine_; }
  void frames(int n) {
    for (int i = 0; i < n; ++i) engine_.run_frame();
  }
  void play(bool on) { static_cast<Switch&>(*engine_.scene().find_behaviour("switch")).on = on; }
  engine::SceneObject& speaker() {
    engine::SceneObject* found = engine_.scene().find("speaker");
    if (found == nullptr) throw std::logic_error("no speaker");
    return *found;
  }
  VideoPlayer& player() {
    VideoPlayer* found = speaker().find_component<VideoPlayer>();
    if (found == nullptr) throw std::logic_error("no player");
    return *found;
  }

  std::span<const float> heard() const { return heard_; }
  std::vector<float> left() const { return test::channel(heard_, kMixChannels, 0); }
  // The left channel from `from` to `to` seconds of the recording.
  std::vector<float> left(double from, double to) const {
    const std::vector<float> all = left();
    const auto at = [&](double t) {
      return static_cast<std::ptrdiff_t>(
          std::clamp<std::int64_t>(std::llround(t * kMixRate), 0, static_cast<std::int64_t>(all.size())));
    };
    return {all.begin() + at(from), all.begin() + at(to)};
  }
  double level(double from, double to, int track = 0) const {
    return test::tone_level(left(from, to), kMixRate, tone_pitch(track));
  }
  // Seconds into the recording of the first and last sample of the tone.
  double onset() const { return seconds(test::first_louder(left(), kLoud)); }
  double onset_after(double from) const { return from + seconds(test::first_louder(left(from, 1e9), kLoud)); }
  // Seconds recorded so far.
  double now() const { return seconds(clock_.frames()); }
  double last() const { return seconds(test::last_louder(left(), kLoud)); }
  const std::vector<std::int64_t>& shown() const { return shown_; }
  std::int64_t clock_frames() const { return clock_.frames(); }

  static constexpr float kLoud = 0.08f;  // over half a tone's level on one side
  static double seconds(std::int64_t sample) { return static_cast<double>(sample) / kMixRate; }

 private:
  std::unique_ptr<engine::Scene> build() {
    auto scene = std::make_unique<engine::Scene>("s");
    auto& speaker = scene->add_object("speaker");
    attach_player(speaker, clip_);
    scene->attach(speaker, std::make_unique<Switch>(), "switch", "Switch");
    return scene;
  }
  void record() {
    std::span<const float> block = clock_.next(engine_);
    heard_.insert(heard_.end(), block.begin(), block.end());
    auto picture = player().is_playing() ? player().picture() : nullptr;
    shown_.push_back(picture ? test::read_frame_number(*picture) : -1);
  }

  std::filesystem::path clip_;
  std::vector<float> heard_;
  std::vector<std::int64_t> shown_;  // per frame; -1 while the player is not playing
  FrameSound clock_;
  engine::Engine engine_{[this](const std::string&) { return build(); }};
  engine::Subscription players_;
  engine::Subscription recording_;
};

// A mono tone sounds on both sides at -3 dB, as loud as from one speaker.
const double kSide = static_cast<double>(kToneLevel) / std::sqrt(2.0);

class Sound : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    folder_ = new test::ClipFolder;
    test::write_tone_clip(tone(), 2.0, 30, 1, 1.0);
    test::write_tone_clip(two(), 1.0, 30, 2, 0.0);
  }
  static void TearDownTestSuite() { delete folder_; }
  static std::filesystem::path tone() { return *folder_ / "tone.mp4"; }  // 330 Hz from 1 s
  static std::filesystem::path two() { return *folder_ / "two.mp4"; }    // 330 and 660 Hz
  static test::ClipFolder* folder_;
};
test::ClipFolder* Sound::folder_ = nullptr;

constexpr float kLoud = 0.1f;  // half the test tones' level

TEST_F(Sound, TheToneStartsWhereThePictureShowsItsFirstFrame) {
  // The clip's tone starts at 1 s, its frame 30. Frame clocks faster and
  // slower than the clip's rate, and the scripts' usual frame time.
  for (float frame_time : {1.0f / 60.0f, 0.016666668f, 1.0f / 24.0f, 1.0f / 144.0f, 0.0213f}) {
    SCOPED_TRACE(frame_time);
    Listening run(tone(), frame_time);
    run.frames(3);
    run.play(true);  // plays from frame 4, from the clip's start
    const int frames = static_cast<int>(std::ceil(2.0 / static_cast<double>(frame_time)));
    run.frames(frames);
    const double ft = static_cast<double>(frame_time);
    ASSERT_EQ(run.clock_frames(), std::llround(static_cast<double>(3 + frames) * ft * kMixRate));

    const auto& shown = run.shown();
    const auto first = std::find_if(shown.begin(), shown.end(), [](std::int64_t n) { return n >= 30; });
    ASSERT_NE(first, shown.end());
    const double picture_at = static_cast<double>(first - shown.begin()) * ft;  // that frame's start
    // A frame's sound starts at the position its picture shows: the tone
    // begins within the frame before the picture of frame 30 shows, 1 s
    // after the sound of the clip's first frame began.
    EXPECT_LE(run.onset(), picture_at + 0.001);
    EXPECT_GT(run.onset(), picture_at - ft - 0.001);
    EXPECT_NEAR(run.onset(), 3 * ft + 1.0, 0.002);
    EXPECT_NEAR(run.level(run.onset() + 0.01, run.onset() + 0.5), kSide, 0.01);
    EXPECT_LT(run.level(run.onset() + 0.01, run.onset() + 0.5, 1), 0.01);  // its own pitch only
  }
}

TEST_F(Sound, TwoTracksMixAndEachSourcePausesItsOwn) {
  Listening run(two());
  run.play(true);
  run.frames(12);  // 0 to 0.2 s: both
  AudioSource& second = *run.player().audio_source(1);
  second.pause();
  run.frames(12);  // to 0.4 s: the first only
  run.player().audio_source(0)->pause();
  run.frames(12);  // to 0.6 s: none
  second.unpause();
  run.frames(12);  // to 0.8 s: the second, in step with the picture again
  const struct {
    double from, to;
    bool first, second;
  } spans[] = {
      {0.01, 0.19, true, true}, {0.21, 0.39, true, false}, {0.41, 0.59, false, false}, {0.61, 0.79, false, true}};
  for (const auto& span : spans) {
    SCOPED_TRACE(span.from);
    EXPECT_NEAR(run.level(span.from, span.to, 0), span.first ? kSide : 0.0, 0.01);
    EXPECT_NEAR(run.level(span.from, span.to, 1), span.second ? kSide : 0.0, 0.01);
  }
}

TEST_F(Sound, APausedPlayerIsSilentAndResumesWhereItStopped) {
  Listening straight(tone());
  straight.play(true);
  straight.frames(100);
  Listening paused(tone());
  paused.play(true);
  paused.frames(70);  // into the tone
  paused.play(false);
  paused.frames(40);
  paused.play(true);
  paused.frames(30);
  const auto at = [](int frame) { return static_cast<std::size_t>(frame) * 800 * kMixChannels; };
  const std::span<const float> a = straight.heard(), b = paused.heard();
  // The first 70 frames and the last 30 are the straight run's sound, to
  // the sample; the 40 between are silent.
  EXPECT_TRUE(std::equal(a.begin(), a.begin() + at(70), b.begin()));
  EXPECT_TRUE(std::all_of(b.begin() + at(70), b.begin() + at(110), [](float x) { return x == 0.0f; }));
  EXPECT_TRUE(std::equal(a.begin() + at(70), a.begin() + at(100), b.begin() + at(110)));
  EXPECT_GT(paused.level(110.0 / 60, 140.0 / 60), 0.1);
}

TEST_F(Sound, SeekAndLoopMoveTheSoundWithThePicture) {
  constexpr double ft = 1.0 / 60;
  Listening run(tone());
  run.play(true);
  run.frames(6);
  run.player().seek(45);  // 1.5 s: in the tone
  const double first_seek = run.now();
  run.frames(6);
  run.player().seek(3);  // 0.1 s: before it
  const double second_seek = run.now();
  run.frames(200);  // on to the clip's end, where the switch plays it again from the start
  EXPECT_LT(run.level(0.0, first_seek), 0.005);
  EXPECT_NEAR(run.level(first_seek, second_seek), kSide, 0.02);
  // The frame after a seek shows and sounds the clip a frame past the new
  // position: the tone at 1 s of the clip is 0.9 s - ft after the seek.
  EXPECT_NEAR(run.onset_after(second_seek), second_seek + 0.9 - ft, 0.002);
  const auto& shown = run.shown();
  const auto after_seek = shown.begin() + std::lround(second_seek / ft);
  const auto loop = std::adjacent_find(after_seek, shown.end(), [](auto a, auto b) { return b < a; }) + 1;
  ASSERT_NE(loop, shown.end());
  const double loop_at = static_cast<double>(loop - shown.begin()) * ft;
  EXPECT_EQ(*loop, 0);
  EXPECT_NEAR(loop_at, second_seek + 1.9 - ft, 0.001);
  EXPECT_NEAR(run.level(loop_at - 0.5, loop_at - 0.01), kSide, 0.02);
  EXPECT_LT(run.level(loop_at + 0.01, loop_at + 0.99), 0.005);
  EXPECT_NEAR(run.onset_after(loop_at + 0.5), loop_at + 1.0, 0.002);
}

TEST_F(Sound, AClipWithoutSoundAndAPlayerOnAnInactiveObjectAreSilent) {
  auto mute = *folder_ / "mute.mp4";
  test::write_tone_clip(mute, 1.0, 30, 0, 0.0);
  Listening silent(mute);
  silent.play(true);
  silent.frames(30);
  Listening hidden(two());
  hidden.play(true);
  hidden.frames(10);
  hidden.speaker().active = false;
  hidden.frames(20);
  EXPECT_EQ(silent.clock_frames(), 24000);
  EXPECT_TRUE(silent.player().is_playing());
  EXPECT_EQ(test::first_louder(silent.left(), 0.0f), -1);
  EXPECT_NEAR(hidden.last(), 10.0 / 60, 0.002);
}

TEST_F(Sound, ASceneLoadSilencesTheOldScenesPlayers) {
  Listening run(two());
  run.play(true);
  run.frames(10);
  run.engine().load_scene("s");  // at the end of the next frame, which still sounds
  run.frames(10);
  EXPECT_NEAR(run.last(), 11.0 / 60, 0.002);
}

TEST_F(Sound, ADamagedSoundStreamIsReportedOnceAndThePictureGoesOn) {
  auto damaged = *folder_ / "damaged.mp4";
  test::write_damaged_audio(two(), damaged, 0.4);
  Listening run(damaged);
  test::EventRecorder events(run.player());
  run.play(true);
  run.frames(58);
  std::vector<std::string> errors;
  for (const auto& event : events.take())
    if (event.starts_with("error: ")) errors.push_back(event);
  // One report for each damaged track.
  ASSERT_EQ(errors.size(), 2u) << ::testing::PrintToString(errors);
  for (std::size_t track = 0; track < 2; ++track) {
    const std::string where = damaged.string() + ": audio track " + std::to_string(track) + ": ";
    EXPECT_TRUE(errors[track].starts_with("error: " + where)) << errors[track];
  }
  EXPECT_TRUE(run.player().is_playing());
  EXPECT_EQ(run.shown().back(), 28);                   // the picture of 57/60 s
  EXPECT_NEAR(run.level(0.05, 0.35, 0), kSide, 0.01);  // whole before the damage
}

}  // namespace
}  // namespace quorvel::player
