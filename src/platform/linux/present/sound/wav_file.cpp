/*
 * Writes float samples to disk as 16-bit PCM behind a 44-byte header. The constructor puts down a
 * header with a data size of zero, write appends samples and counts their bytes, and close returns
 * to the start to overwrite the header with the final count. The open stream is the state: after
 * close, write throws and another close does nothing.
 */
#include "platform/linux/present/sound/wav_file.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace quorvel::present::sound {
namespace {

constexpr int kBits = 16;
constexpr std::uint64_t kHeaderBytes = 44;

// Low byte first whatever the host's byte order, as WAV requires: 0x1234 becomes 34 12.
void put16(std::string& out, std::uint32_t v) {
  out += static_cast<char>(v & 0xFF);
  out += static_cast<char>((v >> 8) & 0xFF);
}
void put32(std::string& out, std::uint32_t v) {
  put16(out, v & 0xFFFF);
  put16(out, v >> 16);
}

std::int16_t pcm(float sample) {
  // Clipping comes before the conversion, since a louder sample would not fit 16 bits; full scale
  // maps to 32767 and -32767.
  const float clipped = std::clamp(sample, -1.0f, 1.0f);
  return static_cast<std::int16_t>(std::lrint(clipped * 32767.0f));
}

}  // namespace

WavFile::WavFile(const std::filesystem::path& path, int rate, int channels)
    : path_(path.string()), out_(path, std::ios::binary | std::ios::trunc), rate_(rate), channels_(channels) {
  if (!out_) throw WavError(path_ + ": cannot be written");
  header(0);
}

WavFile::~WavFile() {
  // An exception leaving a destructor would end the program.
  try {
    close();
  } catch (const WavError&) {
    // Dropped with the run: the error that ended it is the one to report.
  }
}

void WavFile::write(std::span<const float> interleaved) {
  if (!out_.is_open()) throw WavError(path_ + ": already closed");
  std::vector<char> bytes;
  bytes.reserve(interleaved.size() * 2);
  for (float sample : interleaved) {
    const auto v = static_cast<std::uint16_t>(pcm(sample));
    bytes.push_back(static_cast<char>(v & 0xFF));
    bytes.push_back(static_cast<char>(v >> 8));
  }
  out_.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out_) throw WavError(path_ + ": cannot be written");
  data_bytes_ += bytes.size();
}

void WavFile::close() {
  if (!out_.is_open()) return;
  // A WAV file counts its bytes in 32 bits: a longer run keeps what fits.
  constexpr std::uint64_t kMost = std::numeric_limits<std::uint32_t>::max() - kHeaderBytes;
  out_.seekp(0);
  header(static_cast<std::uint32_t>(std::min(data_bytes_, kMost)));
  out_.close();
  // Closing flushes what is still buffered, so a full disk may show only here.
  if (!out_) throw WavError(path_ + ": cannot be written");
}

void WavFile::header(std::uint32_t data_bytes) {
  const auto block = static_cast<std::uint32_t>(channels_ * kBits / 8);
  std::string h = "RIFF";
  // The RIFF size leaves out its own first 8 bytes: 1000 bytes of samples give 1036.
  put32(h, data_bytes + static_cast<std::uint32_t>(kHeaderBytes) - 8);
  h += "WAVEfmt ";
  put32(h, 16);
  put16(h, 1);  // PCM
  put16(h, static_cast<std::uint32_t>(channels_));
  put32(h, static_cast<std::uint32_t>(rate_));
  put32(h, static_cast<std::uint32_t>(rate_) * block);
  put16(h, block);
  put16(h, kBits);
  h += "data";
  put32(h, data_bytes);
  out_.write(h.data(), static_cast<std::streamsize>(h.size()));
  if (!out_) throw WavError(path_ + ": cannot be written");
}

}  // namespace quorvel::present::sound
