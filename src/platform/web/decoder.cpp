// The page's barcode reader: zxing-wasm (decoder.js), the same zxing-cpp
// as the Linux reader, compiled by its own authors. It reads
// asynchronously, so decode hands out the answer of the read that last
// finished and starts the next one (decoder.h).
#include <algorithm>
#include <cstring>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/decoder/decoder.h"
#include "platform/web/quorvel_web.h"

namespace quorvel::decoder {
namespace {

// The one read the page runs at a time, for the reader that asked last (a
// reader that asks while another's read runs takes the page's reader over:
// the other's answer is dropped).
struct PageRead {
  const BarcodeReader* owner = nullptr;
  unsigned ticket = 0;  // of the running read; answers of older ones are dropped
  bool running = false;
  bool half_pending = false;  // the full picture showed nothing: its half view is read next
  std::vector<std::uint8_t> rgba;
  int width = 0;
  int height = 0;
  unsigned flags = 0;
  // A finished read not yet handed out: found text, nothing, or the
  // library's failure.
  bool answered = false;
  std::optional<Result> found;
  std::optional<std::string> failure;
};

PageRead& page_read() {
  static PageRead read;
  return read;
}

unsigned flags_for(const Options& o) {
  return (o.qr_only ? QUORVEL_DECODER_QR_ONLY : 0u) | (o.try_harder ? QUORVEL_DECODER_TRY_HARDER : 0u) |
         (o.try_rotate ? QUORVEL_DECODER_TRY_ROTATE : 0u) | (o.try_downscale ? QUORVEL_DECODER_TRY_DOWNSCALE : 0u);
}

// The picture as RGBA, which is what the library's page build reads.
void to_rgba(std::span<const std::uint8_t> pixels, std::size_t count, BitmapFormat format,
             std::vector<std::uint8_t>& out) {
  out.resize(count * 4);
  for (std::size_t i = 0; i < count; ++i) {
    std::uint8_t* to = out.data() + i * 4;
    to[3] = 255;
    if (format == BitmapFormat::RGBA32) {
      std::memcpy(to, pixels.data() + i * 4, 4);
    } else if (format == BitmapFormat::RGB24) {
      std::memcpy(to, pixels.data() + i * 3, 3);
    } else if (format == BitmapFormat::Gray8) {
      to[0] = to[1] = to[2] = pixels[i];
    } else {  // RGB565, little-endian words
      const unsigned v = static_cast<unsigned>(pixels[2 * i]) | (static_cast<unsigned>(pixels[2 * i + 1]) << 8u);
      const unsigned r = (v >> 11u) & 0x1Fu, g = (v >> 5u) & 0x3Fu, b = v & 0x1Fu;
      to[0] = static_cast<std::uint8_t>((r << 3u) | (r >> 2u));
      to[1] = static_cast<std::uint8_t>((g << 2u) | (g >> 4u));
      to[2] = static_cast<std::uint8_t>((b << 3u) | (b >> 2u));
    }
  }
}

// Every second pixel of every second row, as the Linux reader's second look.
void halve(PageRead& r) {
  const auto w = static_cast<std::size_t>(r.width / 2), h = static_cast<std::size_t>(r.height / 2);
  const auto full = static_cast<std::size_t>(r.width);
  for (std::size_t y = 0; y < h; ++y)
    for (std::size_t x = 0; x < w; ++x)
      std::memcpy(r.rgba.data() + (y * w + x) * 4, r.rgba.data() + (y * 2 * full + x * 2) * 4, 4);
  r.width /= 2;
  r.height /= 2;
  r.rgba.resize(w * h * 4);
}

void on_read(void* context, int ticket, int outcome, const char* text);

void start(PageRead& r) {
  r.running = true;
  quorvel_decoder_read(r.rgba.data(), r.width, r.height, r.flags, &on_read, &r, static_cast<int>(r.ticket));
}

void on_read(void* context, int ticket, int outcome, const char* text) {
  auto& r = *static_cast<PageRead*>(context);
  if (static_cast<unsigned>(ticket) != r.ticket) return;
  if (outcome == 0 && r.half_pending) {
    r.half_pending = false;
    halve(r);
    start(r);
    return;
  }
  r.running = false;
  r.answered = true;
  r.found.reset();
  r.failure.reset();
  if (outcome > 0) r.found = Result{text};
  if (outcome < 0) r.failure = std::string("The QR library failed on the picture: ") + text;
}

}  // namespace

std::optional<Result> BarcodeReader::decode(std::span<const std::uint8_t> pixels, int width, int height,
                                            BitmapFormat format) const {
  check_request(pixels, width, height, format);
  PageRead& r = page_read();
  if (r.owner != this) {
    const unsigned ticket = r.ticket + 1;
    r = PageRead{};
    r.owner = this;
    r.ticket = ticket;
  }
  const bool answered = std::exchange(r.answered, false);
  std::optional<Result> found = std::move(r.found);
  std::optional<std::string> failure = std::move(r.failure);
  r.found.reset();
  r.failure.reset();
  if (!r.running) {
    ++r.ticket;
    r.width = width;
    r.height = height;
    r.flags = flags_for(options_);
    r.half_pending = options_.half_retry_from > 0 && std::min(width, height) >= std::max(2, options_.half_retry_from);
    to_rgba(pixels, static_cast<std::size_t>(width) * static_cast<std::size_t>(height), format, r.rgba);
    start(r);
  }
  if (answered && failure) throw LibraryFailure(*failure);
  return found;
}

}  // namespace quorvel::decoder
