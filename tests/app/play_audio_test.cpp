// `quorvel play --audio`: the speakers' sound of a session, written on its
// frame clock, the same file in every run.

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "fixture.h"
#include "platform/linux/player/tools/clip_writer.h"
#include "support/clip.h"
#include "support/tone.h"

namespace quorvel::testing {
namespace {

// Runs the binary on one fixed script and measures the WAV file it writes. The fixture lays down
// settings, scene and script, but no clip: each test must put its own talk.mp4 in the folder
// before the session runs. The script is 3 + 90 + 20 + 10 = 123 frames, and at 48000 samples a
// second a frame of 1/60 s is 800 samples per channel, which turns frame numbers into sample
// positions in the checks.
constexpr double kFrame = 1.0 / 60;
constexpr int kRate = 48000;

std::string read_bytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

// The search resumes one character after each match, not after its end, so overlapping matches
// count too: "aa" is found twice in "aaa".
int count(const std::string& text, const std::string& part) {
  int n = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

class PlayAudio : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_.write("q.toml", test_settings(dir_.path()));
    dir_.write("talk.json", R"({"name": "talk", "objects": [
      {"id": "scanned", "text": ""},
      {"id": "speaker09", "video": {"clip": "talk.mp4"}, "mesh": true,
       "behaviours": [{"id": "panel09", "class": "v9", "fields": {"datav": "scanned"}}]}]})");
    // Three quiet frames, the link from frame 4 on, the background from 94.
    dir_.write("s.json", R"({"settings": "q.toml", "start": "talk", "steps": [
      {"frames": 3}, {"set": ["scanned", "https://event.example.org/#/speaker/09"]}, {"frames": 90},
      {"pause": true}, {"frames": 20}, {"pause": false}, {"frames": 10}]})");
  }
  // A bad exit status is an EXPECT, since gtest's ASSERT macros cannot be used in a function that
  // returns a value; the test goes on to read the file.
  test::WavSound play(const std::string& wav) {
    const auto result =
        run_quorvel("play " + (dir_.path() / "s.json").string() + " --audio " + (dir_.path() / wav).string());
    EXPECT_EQ(result.status, 0) << result.output;
    return test::read_wav(dir_.path() / wav);
  }
  TempFolder dir_;
};

TEST_F(PlayAudio, TheToneSoundsWhileThePanelPlaysOnTheFrameClockTheSameInEveryRun) {
  test::write_tone_clip(dir_.path() / "talk.mp4", 3.0, 30, 1, 1.0);
  const test::WavSound sound = play("a.wav");
  EXPECT_EQ(sound.rate, kRate);
  EXPECT_EQ(sound.channels, 2);
  EXPECT_EQ(sound.samples.size(), 123u * 800 * 2);  // 123 frames of 1/60 s
  const std::vector<float> left = test::channel(sound.samples, 2, 0);
  // The clip from frame 4 on: its tone at 1 s, from frame 64's start to
  // the background at frame 94.
  EXPECT_NEAR(static_cast<double>(test::first_louder(left, 0.08f)) / kRate, 63 * kFrame, 0.002);
  EXPECT_NEAR(static_cast<double>(test::last_louder(left, 0.08f)) / kRate, 93 * kFrame, 0.002);
  // Starts one frame after the tone does and ends exactly at the background, 64 + 29 = 93 frames
  // in, so neither the onset nor the silence after it disturbs the measured pitch.
  const auto tone = std::span(left).subspan(64 * 800, 29 * 800);
  EXPECT_NEAR(test::crossing_frequency(tone, kRate), player::tone_pitch(0), 2.0);
  play("b.wav");
  EXPECT_EQ(read_bytes(dir_.path() / "a.wav"), read_bytes(dir_.path() / "b.wav"));
}

TEST_F(PlayAudio, AClipWithoutSoundWritesSilence) {
  test::write_tone_clip(dir_.path() / "talk.mp4", 3.0, 30, 0, 0.0);
  const test::WavSound sound = play("a.wav");
  EXPECT_EQ(sound.samples.size(), 123u * 800 * 2);
  // A threshold of zero with -1 as the answer means that no sample is louder than nothing, in
  // either channel.
  EXPECT_EQ(test::first_louder(sound.samples, 0.0f), -1);
}

TEST_F(PlayAudio, ADamagedSoundStreamIsLoggedOnce) {
  const auto whole = dir_.path() / "whole.mp4";
  test::write_tone_clip(whole, 3.0, 30, 1, 0.0);
  test::write_damaged_audio(whole, dir_.path() / "talk.mp4", 0.5);
  const auto result = run_quorvel("play " + (dir_.path() / "s.json").string() + " --audio " +
                                  (dir_.path() / "a.wav").string() + " --trace -");
  ASSERT_EQ(result.status, 0) << result.output;
  std::istringstream trace(result.output);
  int reports = 0;
  int ffmpeg = 0;
  for (std::string line; std::getline(trace, line);) {
    // The trace is JSON, so the line break inside the panel's message appears as a backslash and
    // an n; the doubled backslash here matches those two characters.
    reports += count(line, "Error: talk\\nError Message: ");
    ffmpeg += count(line, "\"FFmpeg [");
  }
  // The panel's one report; of FFmpeg's own words only those on the first
  // damaged packet.
  EXPECT_EQ(reports, 1) << result.output;
  EXPECT_LE(ffmpeg, 1) << result.output;
  EXPECT_NE(result.output.find("audio track 0: cannot decode"), std::string::npos) << result.output;
  // The sound before the damage is whole.
  const std::vector<float> left = test::channel(test::read_wav(dir_.path() / "a.wav").samples, 2, 0);
  EXPECT_NEAR(test::crossing_frequency(std::span(left).subspan(4 * 800, 25 * 800), kRate), player::tone_pitch(0), 2.0);
}

TEST_F(PlayAudio, AFileThatCannotBeWrittenIsRefused) {
  test::write_tone_clip(dir_.path() / "talk.mp4", 1.0, 30, 1, 0.0);
  // The folder "no" is not created by the test, so the file has no parent to be opened in.
  const auto target = dir_.path() / "no" / "a.wav";
  const auto result = run_quorvel("play " + (dir_.path() / "s.json").string() + " --audio " + target.string());
  EXPECT_EQ(result.status, 2) << result.output;
  EXPECT_NE(result.output.find("--audio " + target.string() + ": cannot be written"), std::string::npos)
      << result.output;
}

}  // namespace
}  // namespace quorvel::testing
