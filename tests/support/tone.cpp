/*
 * Measures sound held as float samples and loads such samples from 16-bit WAV files. The measuring
 * functions work on one channel, so interleaved sound goes through the channel splitter first.
 * Level and frequency are found independently, one by a resonator tuned to a given pitch and the
 * other by counting sign changes, and the loudness searches give sample indices, not times.
 */
#include "tone.h"

#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <numbers>
#include <stdexcept>
#include <string>

namespace quorvel::test {

// `channels` must be at least 1, as a step of 0 would never end. With 2 channels and `which` = 1
// it takes samples 1, 3, 5 and so on.
std::vector<float> channel(std::span<const float> interleaved, int channels, int which) {
  std::vector<float> out;
  const auto step = static_cast<std::size_t>(channels);
  for (auto i = static_cast<std::size_t>(which); i < interleaved.size(); i += step) out.push_back(interleaved[i]);
  return out;
}

double tone_level(std::span<const float> samples, int rate, double frequency) {
  if (samples.empty()) return 0.0;
  const double coeff = 2.0 * std::cos(2.0 * std::numbers::pi * frequency / rate);
  double s1 = 0.0;
  double s2 = 0.0;
  // A two-step recurrence that resonates at `frequency`; s1 and s2 hold its last two outputs, all
  // that the power below needs.
  for (float x : samples) {
    const double s0 = static_cast<double>(x) + coeff * s1 - s2;
    s2 = s1;
    s1 = s0;
  }
  const double power = s1 * s1 + s2 * s2 - coeff * s1 * s2;
  // A sine of amplitude A over N samples gives a magnitude near A*N/2, hence the factor 2/N: 0.5
  // over 48000 samples gives 12000, and back to 0.5. Rounding can push the power just below zero,
  // which the max catches before the root.
  return 2.0 * std::sqrt(std::max(power, 0.0)) / static_cast<double>(samples.size());
}

int sign_changes(std::span<const float> samples) {
  int changes = 0;
  for (std::size_t i = 1; i < samples.size(); ++i)
    if ((samples[i - 1] < 0.0f) != (samples[i] < 0.0f)) ++changes;
  return changes;
}

double crossing_frequency(std::span<const float> samples, int rate) {
  if (samples.size() < 2) return 0.0;
  // A cycle changes sign twice, and n samples span n - 1 intervals: 200 changes in 48001 samples
  // at 48000 Hz give 100 Hz.
  return sign_changes(samples) * static_cast<double>(rate) / (2.0 * static_cast<double>(samples.size() - 1));
}

std::int64_t first_louder(std::span<const float> samples, float level) {
  for (std::size_t i = 0; i < samples.size(); ++i)
    if (std::abs(samples[i]) > level) return static_cast<std::int64_t>(i);
  return -1;
}

std::int64_t last_louder(std::span<const float> samples, float level) {
  // Testing before the decrement lets the unsigned index visit 0 and stop there; an empty span
  // goes straight to -1.
  for (std::size_t i = samples.size(); i-- > 0;)
    if (std::abs(samples[i]) > level) return static_cast<std::int64_t>(i);
  return -1;
}

namespace {

std::uint32_t le32(const std::vector<char>& b, std::size_t at) {
  std::uint32_t v = 0;
  // Goes from the highest byte down: 44 AC 00 00 (hex) gives 0xAC44, or 44100.
  for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(b.at(at + static_cast<std::size_t>(i)));
  return v;
}
std::uint16_t le16(const std::vector<char>& b, std::size_t at) {
  return static_cast<std::uint16_t>(static_cast<unsigned char>(b.at(at)) |
                                    (static_cast<unsigned char>(b.at(at + 1)) << 8));
}

}  // namespace

WavSound read_wav(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  const std::vector<char> b{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  const auto bad = [&](const std::string& why) { return std::runtime_error(path.string() + ": " + why); };
  if (b.size() < 12 || std::memcmp(b.data(), "RIFF", 4) != 0 || std::memcmp(b.data() + 8, "WAVE", 4) != 0)
    throw bad("not a RIFF WAVE file");
  // The stored size leaves out the 8 bytes of tag and size: a 1044-byte file must say 1036.
  if (le32(b, 4) != b.size() - 8) throw bad("RIFF size does not match the file");
  WavSound sound;
  // Each chunk is a 4-byte tag, a 4-byte size and its body at at + 8; chunks with other tags are
  // stepped over.
  for (std::size_t at = 12; at + 8 <= b.size();) {
    const std::uint32_t size = le32(b, at + 4);
    if (std::memcmp(b.data() + at, "fmt ", 4) == 0) {
      if (le16(b, at + 8) != 1) throw bad("not PCM");
      sound.channels = le16(b, at + 10);
      sound.rate = static_cast<int>(le32(b, at + 12));
      sound.bits = le16(b, at + 22);
    } else if (std::memcmp(b.data() + at, "data", 4) == 0) {
      // bits stays 0 until a format chunk is read, so data that comes before its format is refused
      // here too.
      if (sound.bits != 16 || at + 8 + size > b.size()) throw bad("not 16-bit, or data past the end");
      for (std::size_t i = at + 8; i + 1 < at + 8 + size; i += 2)
        sound.samples.push_back(static_cast<float>(static_cast<std::int16_t>(le16(b, i))) / 32768.0f);
      return sound;
    }
    // Chunk bodies are padded to an even length: a size of 5 moves on by 8 + 5 + 1 = 14 bytes.
    at += 8 + size + (size & 1);
  }
  throw bad("no data chunk");
}

}  // namespace quorvel::test
