#pragma once
// A WAV file being written: 16-bit PCM, interleaved, its sizes set when it
// is closed (or dropped), so that a run cut short still leaves a file
// that plays as far as it got.

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <span>
#include <stdexcept>
#include <string>

namespace quorvel::present::sound {

class WavError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class WavFile {
 public:
  // Throws WavError naming the file when it cannot be written.
  WavFile(const std::filesystem::path& path, int rate, int channels);
  ~WavFile();
  WavFile(const WavFile&) = delete;
  WavFile& operator=(const WavFile&) = delete;

  // Samples in [-1, 1]; louder ones are clipped. Throws WavError.
  void write(std::span<const float> interleaved);
  // Sets the sizes; throws WavError. Nothing more may be written.
  void close();

 private:
  void header(std::uint32_t data_bytes);

  std::string path_;
  std::ofstream out_;
  int rate_;
  int channels_;
  std::uint64_t data_bytes_ = 0;
};

}  // namespace quorvel::present::sound
