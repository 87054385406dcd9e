#pragma once
// The barcode reader: finds a QR code in a raw pixel buffer.
//
// Every picture is read whole at full resolution. The defaults were chosen
// by measurement (bench/README.md): QR codes only, none of the library's
// costly retries, and one cheap second look through a half-resolution view
// when the full picture shows nothing (it reads codes that are blurred or
// whose large modules outgrow the library's local binariser).

#include <cstdint>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quorvel::decoder {

// Raw buffer layouts; the values are those of the decoder enumeration that
// the scanner's format table names.
enum class BitmapFormat : int {
  Unknown = 0,
  Gray8 = 1,    // luminance, 1 byte a pixel
  RGB24 = 3,    // red, green, blue
  RGB565 = 9,   // 16-bit little-endian words: red 5, green 6, blue 5 bits
  RGBA32 = 10,  // red, green, blue, alpha
};

std::string_view name(BitmapFormat format);
// Bytes a pixel; 0 for Unknown and values outside the enumeration.
int bytes_per_pixel(BitmapFormat format);

// A decode that cannot be attempted, or that the QR library failed on (the
// message says why).
class DecodeError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The QR library itself failed on a picture it was given.
class LibraryFailure : public DecodeError {
 public:
  using DecodeError::DecodeError;
};

// A request that cannot be read (the rules of decode below): DecodeError.
void check_request(std::span<const std::uint8_t> pixels, int width, int height, BitmapFormat format);

struct Result {
  std::string text;  // UTF-8, as the library gives the code's bytes
};

struct Options {
  bool qr_only = true;         // look for QR codes and nothing else
  bool try_harder = false;     // the library's slower, more thorough search
  bool try_rotate = false;     // also search 90/180/270 degree turns
  bool try_downscale = false;  // the library's own pyramid of smaller copies
  // When the full picture shows nothing, pictures whose shorter side is at
  // least this many pixels are read again through a view of every second
  // pixel of every second row; 0: never.
  int half_retry_from = 720;
};

class BarcodeReader {
 public:
  explicit BarcodeReader(Options options = {}) : options_(options) {}

  // Reads `width` x `height` pixels packed row after row (no padding
  // between rows). Nothing found: no result. A buffer shorter than the
  // picture, a size that is not positive, or a format without a layout:
  // DecodeError, and not one byte past the buffer is read. The library
  // failing on a picture: DecodeError with the library's message.
  // On the page the library reads asynchronously: decode starts a read of
  // the picture when none is running and returns what the last finished
  // read found, once (async_reads.h), so a camera frame's read answers the
  // first decode after the read finished.
  std::optional<Result> decode(std::span<const std::uint8_t> pixels, int width, int height, BitmapFormat format) const;

  const Options& options() const { return options_; }

 private:
  Options options_;
  // Luminance of the last colour picture; a reader serves one thread.
  mutable std::vector<std::uint8_t> luminance_;
};

}  // namespace quorvel::decoder
