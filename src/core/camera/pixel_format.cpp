/*
 * Answers questions about pixel formats from two constant tables, one of names and one of byte
 * layouts. The deliverable check, the buffer size and the stride share one lookup in the layout
 * table, so they cannot disagree about which formats have a layout.
 */
#include "core/camera/pixel_format.h"

#include <array>

namespace quorvel::camera {
namespace {

// Planar formats keep a full-size luminance plane and two chroma planes of
// a quarter each (interleaved for NV21/NV12).
struct Layout {
  PixelFormat format;
  int bytes_first_plane;  // bytes a pixel of the first plane
  bool chroma_quarter;    // followed by chroma at half width and height
};

// YUV420P and YUYV have names but no row here, so they count as not deliverable and get size and
// stride 0.
constexpr std::array kLayouts{
    Layout{PixelFormat::RGB565, 2, false},    Layout{PixelFormat::RGB888, 3, false},
    Layout{PixelFormat::GRAYSCALE, 1, false}, Layout{PixelFormat::RGBA8888, 4, false},
    Layout{PixelFormat::NV21, 1, true},       Layout{PixelFormat::NV12, 1, true},
    Layout{PixelFormat::YV12, 1, true},
};

const Layout* find(PixelFormat format) {
  for (const Layout& l : kLayouts)
    if (l.format == format) return &l;
  return nullptr;
}

}  // namespace

const std::vector<std::pair<std::string, PixelFormat>>& pixel_format_names() {
  // Built on the first call and kept until the program ends, so the returned reference stays
  // valid.
  static const std::vector<std::pair<std::string, PixelFormat>> names{
      {"UNKNOWN_FORMAT", PixelFormat::UNKNOWN_FORMAT},
      {"RGB565", PixelFormat::RGB565},
      {"RGB888", PixelFormat::RGB888},
      {"GRAYSCALE", PixelFormat::GRAYSCALE},
      {"RGBA8888", PixelFormat::RGBA8888},
      {"NV21", PixelFormat::NV21},
      {"NV12", PixelFormat::NV12},
      {"YV12", PixelFormat::YV12},
      {"YUV420P", PixelFormat::YUV420P},
      {"YUYV", PixelFormat::YUYV},
  };
  return names;
}

std::string name(PixelFormat format) {
  for (const auto& [n, f] : pixel_format_names())
    if (f == format) return n;
  return std::to_string(static_cast<int>(format));
}

bool deliverable(PixelFormat format) { return find(format) != nullptr; }

std::size_t buffer_bytes(PixelFormat format, int width, int height) {
  const Layout* l = find(format);
  if (l == nullptr) return 0;
  const auto w = static_cast<std::size_t>(width), h = static_cast<std::size_t>(height);
  const std::size_t first = w * h * static_cast<std::size_t>(l->bytes_first_plane);
  // Odd sides round up, so the last column and row keep their chroma: NV21 at 5 x 3 takes 15 + 2 *
  // 3 * 2 = 27 bytes.
  return l->chroma_quarter ? first + 2 * ((w + 1) / 2) * ((h + 1) / 2) : first;
}

int stride_of(PixelFormat format, int width) {
  const Layout* l = find(format);
  return l == nullptr ? 0 : width * l->bytes_first_plane;
}

}  // namespace quorvel::camera
