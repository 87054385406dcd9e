// The raw buffer layouts, one table for every platform's reader.
#include <array>

#include "platform/decoder/decoder.h"

namespace quorvel::decoder {
namespace {

struct Layout {
  BitmapFormat format;
  std::string_view name;
  int bytes;
};

// Looked up by the format field and not by position, so the entries may stand in any order.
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

}  // namespace

std::string_view name(BitmapFormat format) {
  const Layout* l = find(format);
  return l != nullptr ? l->name : "Unknown";
}

// A format that the table does not list gives 0, the same as Unknown, so a caller has to rule out
// 0 before dividing by the result; RGB565 gives 2.
int bytes_per_pixel(BitmapFormat format) {
  const Layout* l = find(format);
  return l != nullptr ? l->bytes : 0;
}

}  // namespace quorvel::decoder
