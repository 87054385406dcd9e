// The raw buffer layouts, one table for every platform's reader.
#include <array>
#include <climits>
#include <cstdint>
#include <string>

#include "core/decoder/decoder.h"

namespace quorvel::decoder {
namespace {

// Gives a bitmap format its printable name and its bytes per pixel, and refuses a read whose
// buffer cannot hold the picture it claims. Both lookups search one constant table, and a format
// absent from it reads as "Unknown" with 0 bytes. The request check builds on them, going from
// format to size to buffer length and throwing a DecodeError at the first that fails.
struct Layout {
  BitmapFormat format;
  std::string_view name;
  int bytes;
};

constexpr std::array kLayouts{
    Layout{BitmapFormat::Unknown, "Unknown", 0}, Layout{BitmapFormat::Gray8, "Gray8", 1},
    Layout{BitmapFormat::RGB24, "RGB24", 3},     Layout{BitmapFormat::RGB565, "RGB565", 2},
    Layout{BitmapFormat::RGBA32, "RGBA32", 4},
};

const Layout* find(BitmapFormat format) {
  for (const Layout& l : kLayouts)
    if (l.format == format) return &l;
  return nullptr;
}

std::string describe(BitmapFormat format) {
  // A value outside the table is also named "Unknown", so its number is shown instead; the real
  // Unknown keeps its name.
  if (format == BitmapFormat::Unknown || name(format) != "Unknown") return std::string(name(format));
  return "value " + std::to_string(static_cast<int>(format));
}

}  // namespace

std::string_view name(BitmapFormat format) {
  const Layout* l = find(format);
  return l != nullptr ? l->name : "Unknown";
}

int bytes_per_pixel(BitmapFormat format) {
  const Layout* l = find(format);
  return l != nullptr ? l->bytes : 0;
}

// Every platform's reader checks a request here before anything touches
// the buffer.
void check_request(std::span<const std::uint8_t> pixels, int width, int height, BitmapFormat format) {
  const int bytes = bytes_per_pixel(format);
  if (bytes == 0) throw DecodeError("Bitmap format " + describe(format) + " has no pixel layout to decode.");
  if (width <= 0 || height <= 0)
    throw DecodeError("Picture size " + std::to_string(width) + "x" + std::to_string(height) + " is not positive.");
  // Both sides are positive here, so the casts keep their values, and two 31-bit sides times at
  // most 4 bytes stay below 2^64.
  const auto pixels_count = static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height);
  const auto need = pixels_count * static_cast<std::uint64_t>(bytes);
  if (need > INT_MAX)
    throw DecodeError("Picture " + std::to_string(width) + "x" + std::to_string(height) + " is too large to decode.");
  // A longer buffer passes: 640x480 RGB24 needs 921600 bytes or more.
  if (pixels.size() < need)
    throw DecodeError("Pixel buffer of " + std::to_string(pixels.size()) + " bytes is too short for " +
                      std::to_string(width) + "x" + std::to_string(height) + " " + std::string(name(format)) + " (" +
                      std::to_string(need) + " bytes).");
}

}  // namespace quorvel::decoder
