/*
 * Looks for one barcode in a raw pixel buffer by means of ZXing. decode() checks the buffer
 * against the format's layout, turns colour into luminance, halves large pictures when the options
 * ask for it, and passes the resulting view to the library. Gray8 pixels are viewed in place
 * without a copy.
 */
#include "platform/decoder/decoder.h"

// text() as UTF-8 rather than a wide string.
#define ZX_USE_UTF8 1
#include <ZXing/ReadBarcode.h>

#include <array>
#include <climits>
#include <cstddef>
#include <new>

namespace quorvel::decoder {
namespace {

struct Layout {
  BitmapFormat format;
  std::string_view name;
  int bytes;
};

// Names, pixel sizes and the format check all come from this table. A size of 0 marks a format
// that check() refuses.
constexpr std::array kLayouts{
    Layout{BitmapFormat::Unknown, "Unknown", 0},
    Layout{BitmapFormat::Gray8, "Gray8", 1},
    Layout{BitmapFormat::RGB24, "RGB24", 3},
    Layout{BitmapFormat::RGB565, "RGB565", 2},
    Layout{BitmapFormat::RGBA32, "RGBA32", 4},
};

const Layout* find(BitmapFormat format) {
  for (const Layout& l : kLayouts)
    if (l.format == format) return &l;
  // Reached for a value outside the table, such as an integer cast to BitmapFormat.
  return nullptr;
}

std::string describe(BitmapFormat format) {
  if (const Layout* l = find(format)) return std::string(l->name);
  return "value " + std::to_string(static_cast<int>(format));
}

// Checks the request against the buffer before anything touches it.
void check(std::span<const std::uint8_t> pixels, int width, int height, BitmapFormat format) {
  const Layout* layout = find(format);
  if (layout == nullptr || layout->bytes == 0)
    throw DecodeError("Bitmap format " + describe(format) + " has no pixel layout to decode.");
  if (width <= 0 || height <= 0)
    throw DecodeError("Picture size " + std::to_string(width) + "x" + std::to_string(height) +
                      " is not positive.");
  // Both sides are positive here, and even the largest two ints times 4 bytes stay below 2^64, so
  // neither product can wrap.
  const auto pixels_count = static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height);
  const auto need = pixels_count * static_cast<std::uint64_t>(layout->bytes);
  // This limit also keeps the int offsets within a row in the loops below from overflowing.
  if (need > INT_MAX)
    throw DecodeError("Picture " + std::to_string(width) + "x" + std::to_string(height) +
                      " is too large to decode.");
  // Rows are taken as packed without padding: 640x480 in RGB24 needs 921600 bytes. A longer buffer
  // is accepted and its tail ignored.
  if (pixels.size() < need)
    throw DecodeError("Pixel buffer of " + std::to_string(pixels.size()) + " bytes is too short for " +
                      std::to_string(width) + "x" + std::to_string(height) + " " +
                      std::string(layout->name) + " (" + std::to_string(need) + " bytes).");
}

// The luminance of every `Step`-th pixel of every `Step`-th row, with the
// library's own weights. Converting here rather than inside the library is
// what keeps small frames within budget: this loop vectorises, the
// library's generic one does not (bench/README.md).
template <int Step>
void rgb_luminance(const std::uint8_t* data, int width, int height, int bytes, std::uint8_t* out) {
  // An odd last column or row is dropped: width 5 with Step 2 gives w = 2, from columns 0 and 2.
  // Row offsets still use the full width, or each row would start too early.
  const int w = width / Step, h = height / Step;
  for (int y = 0; y < h; ++y) {
    const std::uint8_t* px = data + static_cast<std::ptrdiff_t>(y) * Step * width * bytes;
    std::uint8_t* row = out + static_cast<std::ptrdiff_t>(y) * w;
    // Tested outside the inner loops, so that each has a constant pixel stride. The fourth byte of
    // RGBA32 is ignored.
    if (bytes == 4) {
      for (int x = 0; x < w; ++x) {
        const std::uint8_t* p = px + x * Step * 4;
        row[x] = ZXing::RGBToLum(p[0], p[1], p[2]);
      }
    } else {
      for (int x = 0; x < w; ++x) {
        const std::uint8_t* p = px + x * Step * 3;
        row[x] = ZXing::RGBToLum(p[0], p[1], p[2]);
      }
    }
  }
}

template <int Step>
void rgb565_luminance(const std::uint8_t* data, int width, int height, std::uint8_t* out) {
  const int w = width / Step, h = height / Step;
  for (int y = 0; y < h; ++y) {
    const std::uint8_t* px = data + static_cast<std::ptrdiff_t>(y) * Step * width * 2;
    std::uint8_t* row = out + static_cast<std::ptrdiff_t>(y) * w;
    for (int x = 0; x < w; ++x) {
      const std::uint8_t* p = px + x * Step * 2;
      // The low byte comes first: bytes 0x00 0xF8 give v = 0xF800, so r = 31 and g = b = 0.
      const unsigned v = static_cast<unsigned>(p[0]) | (static_cast<unsigned>(p[1]) << 8);
      const unsigned r = (v >> 11) & 0x1F, g = (v >> 5) & 0x3F, b = v & 0x1F;
      // The top bits are repeated at the bottom so that full scale reaches 255: r = 31 gives 248 |
      // 7, g = 63 gives 252 | 3.
      row[x] = ZXing::RGBToLum((r << 3) | (r >> 2), (g << 2) | (g >> 4), (b << 3) | (b >> 2));
    }
  }
}

template <int Step>
void luminance(const std::uint8_t* data, int width, int height, BitmapFormat format, std::uint8_t* out) {
  // Gray8 must not come here, as it would be read as three bytes per pixel; decode() handles it
  // before.
  if (format == BitmapFormat::RGB565)
    rgb565_luminance<Step>(data, width, height, out);
  else
    rgb_luminance<Step>(data, width, height, format == BitmapFormat::RGBA32 ? 4 : 3, out);
}

ZXing::DecodeHints hints_for(const Options& o) {
  ZXing::DecodeHints hints;
  // None sets no restriction: the library then searches all its formats.
  hints.setFormats(o.qr_only ? ZXing::BarcodeFormat::QRCode : ZXing::BarcodeFormat::None);
  hints.setTryHarder(o.try_harder);
  hints.setTryRotate(o.try_rotate);
  hints.setTryDownscale(o.try_downscale);
  return hints;
}

}  // namespace

std::string_view name(BitmapFormat format) {
  const Layout* l = find(format);
  // Unlisted values share the name of Unknown here, whereas describe() shows their number.
  return l != nullptr ? l->name : "Unknown";
}

int bytes_per_pixel(BitmapFormat format) {
  const Layout* l = find(format);
  return l != nullptr ? l->bytes : 0;
}

std::optional<Result> BarcodeReader::decode(std::span<const std::uint8_t> pixels, int width, int height,
                                            BitmapFormat format) const {
  check(pixels, width, height, format);
  // The shorter side decides: with half_view_from at 720, 1280x720 is halved to 640x360 and
  // 1280x719 is not. Zero or less turns halving off.
  const bool half = options_.half_view_from > 0 && std::min(width, height) >= options_.half_view_from;
  const int step = half ? 2 : 1;
  const int w = width / step, h = height / step;
  // Only halving a side of 1 gets here, since check() has refused sizes below 1.
  if (w == 0 || h == 0) return std::nullopt;
  ZXing::ImageView view(pixels.data(), width, height, ZXing::ImageFormat::Lum);
  if (format == BitmapFormat::Gray8) {
    // Only the dimensions and strides change; no pixel is copied.
    view = view.subsampled(step);
  } else {
    // The view made below points into this buffer, which must not be resized until ReadBarcode has
    // returned.
    luminance_.resize(static_cast<std::size_t>(w) * static_cast<std::size_t>(h));
    if (half)
      luminance<2>(pixels.data(), width, height, format, luminance_.data());
    else
      luminance<1>(pixels.data(), width, height, format, luminance_.data());
    view = ZXing::ImageView(luminance_.data(), w, h, ZXing::ImageFormat::Lum);
  }
  // Some of the library's detectors (Aztec, when every format is searched)
  // throw on pictures they trip over; for a scanner that is a frame in
  // which nothing was found, not a failure of the decode.
  try {
    const ZXing::Result found = ZXing::ReadBarcode(view, hints_for(options_));
    if (!found.isValid()) return std::nullopt;
    return Result{found.text()};
  } catch (const std::bad_alloc&) {
    // Caught ahead of std::exception, its base class, so that running out of memory is not
    // reported as an empty frame.
    throw;
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

}  // namespace quorvel::decoder
