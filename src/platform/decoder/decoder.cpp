#include "platform/decoder/decoder.h"

// text() as UTF-8 rather than a wide string.
#define ZX_USE_UTF8 1
#include <ZXing/ReadBarcode.h>

#include <array>
#include <climits>
#include <cstddef>

namespace quorvel::decoder {
namespace {

struct Layout {
  BitmapFormat format;
  std::string_view name;
  int bytes;
  ZXing::ImageFormat view;  // how the library reads it in place (None: converted first)
};

constexpr std::array kLayouts{
    Layout{BitmapFormat::Unknown, "Unknown", 0, ZXing::ImageFormat::None},
    Layout{BitmapFormat::Gray8, "Gray8", 1, ZXing::ImageFormat::Lum},
    Layout{BitmapFormat::RGB24, "RGB24", 3, ZXing::ImageFormat::RGB},
    Layout{BitmapFormat::RGB565, "RGB565", 2, ZXing::ImageFormat::None},
    Layout{BitmapFormat::RGBA32, "RGBA32", 4, ZXing::ImageFormat::RGBX},
};

const Layout* find(BitmapFormat format) {
  for (const Layout& l : kLayouts)
    if (l.format == format) return &l;
  return nullptr;
}

std::string describe(BitmapFormat format) {
  if (const Layout* l = find(format)) return std::string(l->name);
  return "value " + std::to_string(static_cast<int>(format));
}

// Checks the request against the buffer before anything touches it.
const Layout& checked(std::span<const std::uint8_t> pixels, int width, int height, BitmapFormat format) {
  const Layout* layout = find(format);
  if (layout == nullptr || layout->bytes == 0)
    throw DecodeError("Bitmap format " + describe(format) + " has no pixel layout to decode.");
  if (width <= 0 || height <= 0)
    throw DecodeError("Picture size " + std::to_string(width) + "x" + std::to_string(height) +
                      " is not positive.");
  const auto pixels_count = static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height);
  const auto need = pixels_count * static_cast<std::uint64_t>(layout->bytes);
  if (need > INT_MAX)
    throw DecodeError("Picture " + std::to_string(width) + "x" + std::to_string(height) +
                      " is too large to decode.");
  if (pixels.size() < need)
    throw DecodeError("Pixel buffer of " + std::to_string(pixels.size()) + " bytes is too short for " +
                      std::to_string(width) + "x" + std::to_string(height) + " " +
                      std::string(layout->name) + " (" + std::to_string(need) + " bytes).");
  return *layout;
}

// RGB565 has no in-place view in the library: its luminance, every `step`-th
// pixel of every `step`-th row.
std::vector<std::uint8_t> rgb565_luminance(const std::uint8_t* data, int width, int height, int step,
                                           int& out_width, int& out_height) {
  out_width = width / step;
  out_height = height / step;
  std::vector<std::uint8_t> lum(static_cast<std::size_t>(out_width) * static_cast<std::size_t>(out_height));
  std::size_t at = 0;
  for (int y = 0; y < out_height; ++y) {
    const std::uint8_t* row = data + static_cast<std::ptrdiff_t>(y) * step * width * 2;
    for (int x = 0; x < out_width; ++x) {
      const std::uint8_t* px = row + static_cast<std::ptrdiff_t>(x) * step * 2;
      const unsigned v = static_cast<unsigned>(px[0]) | (static_cast<unsigned>(px[1]) << 8);
      const unsigned r = (v >> 11) & 0x1F, g = (v >> 5) & 0x3F, b = v & 0x1F;
      lum[at++] = ZXing::RGBToLum((r << 3) | (r >> 2), (g << 2) | (g >> 4), (b << 3) | (b >> 2));
    }
  }
  return lum;
}

ZXing::DecodeHints hints_for(const Options& o) {
  ZXing::DecodeHints hints;
  hints.setFormats(o.qr_only ? ZXing::BarcodeFormat::QRCode : ZXing::BarcodeFormat::None);
  hints.setTryHarder(o.try_harder);
  hints.setTryRotate(o.try_rotate);
  hints.setTryDownscale(o.try_downscale);
  return hints;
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

std::optional<Result> BarcodeReader::decode(std::span<const std::uint8_t> pixels, int width, int height,
                                            BitmapFormat format) const {
  const Layout& layout = checked(pixels, width, height, format);
  const bool half = options_.half_view_from > 0 && std::min(width, height) >= options_.half_view_from;
  const int step = half ? 2 : 1;
  std::vector<std::uint8_t> converted;
  std::optional<ZXing::ImageView> view;
  if (layout.view != ZXing::ImageFormat::None) {
    view.emplace(ZXing::ImageView(pixels.data(), width, height, layout.view).subsampled(step));
  } else {
    int w = 0, h = 0;
    converted = rgb565_luminance(pixels.data(), width, height, step, w, h);
    view.emplace(converted.data(), w, h, ZXing::ImageFormat::Lum);
  }
  if (view->width() == 0 || view->height() == 0) return std::nullopt;
  const ZXing::Result found = ZXing::ReadBarcode(*view, hints_for(options_));
  if (!found.isValid()) return std::nullopt;
  return Result{found.text()};
}

}  // namespace quorvel::decoder
