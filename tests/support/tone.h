#pragma once
// Looking at sound that a test made: how strong a frequency is in it and
// where it starts and stops; and WAV files read back.

#include <cstdint>
#include <filesystem>
#include <span>
#include <vector>

namespace quorvel::test {

// One channel of interleaved sound.
std::vector<float> channel(std::span<const float> interleaved, int channels, int which);

// The amplitude of `frequency` in `samples` (Goertzel over the whole span):
// a sine of amplitude A there gives about A, other frequencies about 0.
double tone_level(std::span<const float> samples, int rate, double frequency);

// How often the sign of `samples` changes, and the frequency that counts out.
int sign_changes(std::span<const float> samples);
double crossing_frequency(std::span<const float> samples, int rate);

// The first and last sample louder than `level`, or -1 when none is.
std::int64_t first_louder(std::span<const float> samples, float level);
std::int64_t last_louder(std::span<const float> samples, float level);

struct WavSound {
  int rate = 0;
  int channels = 0;
  int bits = 0;
  std::vector<float> samples;  // interleaved, 16-bit values / 32768
};
// A PCM WAV file; throws std::runtime_error when it is not one.
WavSound read_wav(const std::filesystem::path& path);

}  // namespace quorvel::test
