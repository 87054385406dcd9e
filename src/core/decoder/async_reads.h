#pragma once
// A barcode library that answers later (the page's zxing-wasm): how its
// reads reach BarcodeReader::decode. One read runs at a time. decode of a
// picture starts a read of it when none runs, and returns what the last
// finished read found, once (nothing found: no result; the library failed:
// LibraryFailure). So a camera frame's read answers the first decode after
// it finished, and the scan window counts from that frame.

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/decoder/decoder.h"

namespace quorvel::decoder {

struct RgbaPicture {
  std::vector<std::uint8_t> rgba;  // width * height * 4, row after row
  int width = 0;
  int height = 0;
};

class AsyncReads {
 public:
  // Hands a read to the library. The picture stays as it is until the read
  // has answered, unless another reader takes the library over (then its
  // answers are dropped, whatever the library read).
  using Start = std::function<void(const RgbaPicture& picture, const Options& options, unsigned ticket)>;
  explicit AsyncReads(Start start) : start_(std::move(start)) {}

  // What decode does with a checked request of `owner` (a reader): a
  // reader that asks while another's read runs takes the library over, and
  // the other's answers are dropped.
  std::optional<Result> decode(const void* owner, const Options& options, std::span<const std::uint8_t> pixels,
                               int width, int height, BitmapFormat format);

  // The library's answer to read `ticket`: outcome 1 found `text`, 0 found
  // nothing, -1 failed with `text`. Answers of a read not running are
  // dropped. A full picture that showed nothing is read again through its
  // half view first when the options ask for it.
  void answered(unsigned ticket, int outcome, const std::string& text);

  bool running() const { return running_; }

 private:
  void start();

  Start start_;
  const void* owner_ = nullptr;
  unsigned ticket_ = 0;
  bool running_ = false;
  bool half_pending_ = false;
  Options options_;
  RgbaPicture picture_;
  bool answered_ = false;
  std::optional<Result> found_;
  std::optional<std::string> failure_;
};

// The picture as RGBA; `pixels` already checked for `format`.
void to_rgba(std::span<const std::uint8_t> pixels, int width, int height, BitmapFormat format, RgbaPicture& out);

}  // namespace quorvel::decoder
