#include "core/decoder/decoder.h"

// text() as UTF-8 rather than a wide string.
#define ZX_USE_UTF8 1
#include <ZXing/ReadBarcode.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <new>

namespace quorvel::decoder {
namespace {

// The luminance of every pixel, with the library's own weights. Converting
// here rather than inside the library is what keeps frames within budget:
// this loop vectorises, the library's generic one does not (bench/README.md).
void rgb_luminance(const std::uint8_t* data, std::size_t pixels, int bytes, std::uint8_t* out) {
  if (bytes == 4) {
    for (std::size_t i = 0; i < pixels; ++i) out[i] = ZXing::RGBToLum(data[4 * i], data[4 * i + 1], data[4 * i + 2]);
  } else {
    for (std::size_t i = 0; i < pixels; ++i) out[i] = ZXing::RGBToLum(data[3 * i], data[3 * i + 1], data[3 * i + 2]);
  }
}

void rgb565_luminance(const std::uint8_t* data, std::size_t pixels, std::uint8_t* out) {
  for (std::size_t i = 0; i < pixels; ++i) {
    const unsigned v = static_cast<unsigned>(data[2 * i]) | (static_cast<unsigned>(data[2 * i + 1]) << 8);
    const unsigned r = (v >> 11) & 0x1F, g = (v >> 5) & 0x3F, b = v & 0x1F;
    out[i] = ZXing::RGBToLum((r << 3) | (r >> 2), (g << 2) | (g >> 4), (b << 3) | (b >> 2));
  }
}

// Every format but Micro QR, whose sampling in the library ends the process
// (a failed assertion) on some pictures, found by fuzzing; an event's codes
// are never Micro QR.
constexpr ZXing::BarcodeFormats kEveryFormat = ZXing::BarcodeFormat::LinearCodes | ZXing::BarcodeFormat::Aztec |
                                               ZXing::BarcodeFormat::DataMatrix | ZXing::BarcodeFormat::MaxiCode |
                                               ZXing::BarcodeFormat::PDF417 | ZXing::BarcodeFormat::QRCode;

ZXing::DecodeHints hints_for(const Options& o) {
  ZXing::DecodeHints hints;
  hints.setFormats(o.qr_only ? ZXing::BarcodeFormats(ZXing::BarcodeFormat::QRCode) : kEveryFormat);
  hints.setTryHarder(o.try_harder);
  hints.setTryRotate(o.try_rotate);
  hints.setTryDownscale(o.try_downscale);
  return hints;
}

// The picture as luminance: a grey picture as it is, a colour one converted
// into `scratch`.
ZXing::ImageView luminance_view(std::span<const std::uint8_t> pixels, int width, int height, BitmapFormat format,
                                std::vector<std::uint8_t>& scratch) {
  if (format == BitmapFormat::Gray8) return {pixels.data(), width, height, ZXing::ImageFormat::Lum};
  const auto count = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
  scratch.resize(count);
  if (format == BitmapFormat::RGB565)
    rgb565_luminance(pixels.data(), count, scratch.data());
  else
    rgb_luminance(pixels.data(), count, format == BitmapFormat::RGBA32 ? 4 : 3, scratch.data());
  return {scratch.data(), width, height, ZXing::ImageFormat::Lum};
}

// The library reports "nothing found" as a result that is not valid; an
// exception is its own fault on this picture, which the caller must hear
// of (std::bad_alloc is passed on as it is).
std::optional<Result> read(const ZXing::ImageView& view, const ZXing::DecodeHints& hints) {
  try {
    const ZXing::Result found = ZXing::ReadBarcode(view, hints);
    if (!found.isValid()) return std::nullopt;
    return Result{found.text()};
  } catch (const std::bad_alloc&) {
    throw;
  } catch (const std::exception& e) {
    throw LibraryFailure(std::string("The QR library failed on the picture: ") + e.what());
  }
}

}  // namespace

std::optional<Result> BarcodeReader::decode(std::span<const std::uint8_t> pixels, int width, int height,
                                            BitmapFormat format) const {
  check_request(pixels, width, height, format);
  const ZXing::ImageView view = luminance_view(pixels, width, height, format, luminance_);
  const ZXing::DecodeHints hints = hints_for(options_);
  if (auto found = read(view, hints)) return found;
  const bool retry = options_.half_retry_from > 0 && std::min(width, height) >= std::max(2, options_.half_retry_from);
  if (!retry) return std::nullopt;
  return read(view.subsampled(2), hints);
}

}  // namespace quorvel::decoder
