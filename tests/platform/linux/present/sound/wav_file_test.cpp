// WAV files as `play --audio` writes them, read back.

#include <gtest/gtest.h>

#include "platform/linux/present/sound/wav_file.h"
#include "support/clip.h"
#include "support/tone.h"

namespace quorvel::present::sound {
namespace {

TEST(WavFile, ReadsBackAsSixteenBitPcmWithLoudSamplesClipped) {
  test::ClipFolder folder;
  const auto path = folder / "out.wav";
  const std::vector<float> written{0.0f, 0.5f, -0.5f, 1.0f, -1.0f, 1.7f, -3.0f, 0.25f};
  // In steps of a 16-bit sample: 0.5 becomes about 16384, while 1.7 and -3.0 are held at the same
  // limits as 1.0 and -1.0 instead of wrapping round.
  const std::vector<float> expected{0.0f, 16384, -16384, 32767, -32767, 32767, -32767, 8192};
  {
    WavFile wav(path, 48000, 2);
    // Two writes of two stereo frames each: the second must append to the first, and the count
    // read back must cover both.
    wav.write(std::span(written).first(4));
    wav.write(std::span(written).subspan(4));
    wav.close();
  }
  const test::WavSound sound = test::read_wav(path);
  EXPECT_EQ(sound.rate, 48000);
  EXPECT_EQ(sound.channels, 2);
  EXPECT_EQ(sound.bits, 16);
  ASSERT_EQ(sound.samples.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) EXPECT_NEAR(sound.samples[i] * 32768.0f, expected[i], 1.0f) << i;
}

TEST(WavFile, AFileDroppedWithoutClosingStillCountsWhatItHolds) {
  test::ClipFolder folder;
  const auto path = folder / "cut.wav";
  {
    WavFile wav(path, 44100, 1);
    // No close() follows, so the end of the scope alone must leave a file whose header counts all
    // 1000 samples.
    wav.write(std::vector<float>(1000, 0.1f));
  }
  const test::WavSound sound = test::read_wav(path);
  EXPECT_EQ(sound.rate, 44100);
  EXPECT_EQ(sound.samples.size(), 1000u);
}

TEST(WavFile, AFileThatCannotBeWrittenIsNamed) {
  test::ClipFolder folder;
  const auto path = folder / "no" / "such" / "folder.wav";
  try {
    WavFile wav(path, 48000, 2);
    // Reached only if the constructor did not throw. FAIL() records the failure and returns, so
    // the handler below sees nothing but a real WavError.
    FAIL() << "written";
  } catch (const WavError& e) {
    EXPECT_EQ(std::string(e.what()), path.string() + ": cannot be written");
  }
}

}  // namespace
}  // namespace quorvel::present::sound
