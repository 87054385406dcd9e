/*
 * Bridges an immediate decode call to a library that answers later, with one picture and one read
 * at a time. decode first takes out what the last read left, then copies the new picture and
 * starts a read if none is running; a picture that comes during a read is not kept. answered
 * either stores the outcome for the next decode or starts again on the picture halved in place.
 * The ticket, raised before each start, tells the current read's answer from stale ones.
 */
#include "core/decoder/async_reads.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace quorvel::decoder {
namespace {

// Every second pixel of every second row, as the Linux reader's second look.
void halve(RgbaPicture& p) {
  // Works in place because no pixel is written ahead of its source. Odd edges drop out: 5x3
  // becomes 2x1.
  const auto w = static_cast<std::size_t>(p.width / 2), h = static_cast<std::size_t>(p.height / 2);
  const auto full = static_cast<std::size_t>(p.width);
  for (std::size_t y = 0; y < h; ++y)
    for (std::size_t x = 0; x < w; ++x)
      std::memcpy(p.rgba.data() + (y * w + x) * 4, p.rgba.data() + (y * 2 * full + x * 2) * 4, 4);
  p.width /= 2;
  p.height /= 2;
  p.rgba.resize(w * h * 4);
}

}  // namespace

void to_rgba(std::span<const std::uint8_t> pixels, int width, int height, BitmapFormat format, RgbaPicture& out) {
  const std::size_t count = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
  out.width = width;
  out.height = height;
  out.rgba.resize(count * 4);
  if (format == BitmapFormat::RGBA32) {
    std::memcpy(out.rgba.data(), pixels.data(), count * 4);
    return;
  }
  for (std::size_t i = 0; i < count; ++i) {
    std::uint8_t* to = out.rgba.data() + i * 4;
    to[3] = 255;
    if (format == BitmapFormat::RGB24) {
      std::memcpy(to, pixels.data() + i * 3, 3);
    } else if (format == BitmapFormat::Gray8) {
      to[0] = to[1] = to[2] = pixels[i];
    } else {  // RGB565, little-endian words
      const unsigned v = static_cast<unsigned>(pixels[2 * i]) | (static_cast<unsigned>(pixels[2 * i + 1]) << 8u);
      const unsigned r = (v >> 11u) & 0x1Fu, g = (v >> 5u) & 0x3Fu, b = v & 0x1Fu;
      // Repeating the top bits in the low ones keeps the full range: 31 becomes 255, 16 becomes
      // 132.
      to[0] = static_cast<std::uint8_t>((r << 3u) | (r >> 2u));
      to[1] = static_cast<std::uint8_t>((g << 2u) | (g >> 4u));
      to[2] = static_cast<std::uint8_t>((b << 3u) | (b >> 2u));
    }
  }
}

std::optional<Result> AsyncReads::decode(const void* owner, const Options& options,
                                         std::span<const std::uint8_t> pixels, int width, int height,
                                         BitmapFormat format) {
  if (owner != owner_) {
    owner_ = owner;
    ++ticket_;  // whatever runs now answers no one
    running_ = false;
    answered_ = false;
  }
  const bool answered = std::exchange(answered_, false);
  std::optional<Result> found = std::exchange(found_, std::nullopt);
  std::optional<std::string> failure = std::exchange(failure_, std::nullopt);
  if (!running_) {
    options_ = options;
    // The floor of 2 keeps the halved picture from having no pixels.
    half_pending_ = options.half_retry_from > 0 && std::min(width, height) >= std::max(2, options.half_retry_from);
    to_rgba(pixels, width, height, format, picture_);
    ++ticket_;
    start();
  }
  // Thrown after the next read has started, so one failure does not hold up the reading.
  if (answered && failure) throw LibraryFailure(*failure);
  return found;
}

void AsyncReads::start() {
  // Set before the call, since an answer given from inside start_ would otherwise be dropped.
  running_ = true;
  start_(picture_, options_, ticket_);
}

void AsyncReads::answered(unsigned ticket, int outcome, const std::string& text) {
  if (!running_ || ticket != ticket_) return;
  if (outcome == 0 && half_pending_) {
    half_pending_ = false;
    halve(picture_);
    ++ticket_;
    start();
    return;
  }
  running_ = false;
  answered_ = true;
  found_.reset();
  failure_.reset();
  if (outcome > 0) found_ = Result{text};
  if (outcome < 0) failure_ = "The QR library failed on the picture: " + text;
}

}  // namespace quorvel::decoder
