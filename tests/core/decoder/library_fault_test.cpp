// The QR library's own faults are the decoder's failure, with the library's
// message: a picture that its other detectors trip over, while every
// format is searched, is not a picture in which nothing was found.

#include <gtest/gtest.h>

#include <array>
#include <cstdint>

#include "core/decoder/decoder.h"

namespace quorvel::decoder {
namespace {

// 10 x 4 RGB565 pixels, found by fuzzing: the library's Aztec detector
// indexes before the start of one of its own vectors on them.
constexpr std::array<std::uint8_t, 80> kTrips = {
    0xff, 0xff, 0x1b, 0x1b, 0x1b, 0x1b, 0x1b, 0x1b, 0x1b, 0x1b, 0xff, 0xff, 0x1b, 0x1b, 0x1b, 0x1b,
    0x1b, 0xff, 0xff, 0x1b, 0x1b, 0x1b, 0x1b, 0x1b, 0x1b, 0x1b, 0x1b, 0xff, 0xff, 0x1b, 0x1b, 0xff,
    0xff, 0xff, 0xff, 0xff, 0xff, 0x1b, 0x1b, 0x1b, 0x1b, 0x1b, 0x1b, 0x1b, 0x1b, 0xff, 0xff, 0xff,
    0xff, 0x1b, 0x1b, 0x1b, 0x1b, 0x1b, 0x1b, 0x1b, 0x1b, 0xff, 0xff, 0x1b, 0x1b, 0x1b, 0x1b, 0x1b,
    0x1b, 0x1b, 0x1b, 0xff, 0xff, 0x1b, 0x1b, 0x1b, 0x1b, 0x1b, 0xff, 0xff, 0x1b, 0x1b, 0xff, 0xff,
};

TEST(LibraryFault, APictureTheLibraryTripsOverIsAFailureWithItsMessage) {
  Options every_format;
  every_format.qr_only = false;
  every_format.try_harder = true;
  every_format.try_rotate = true;
  every_format.try_downscale = true;
  const BarcodeReader reader(every_format);
  try {
    (void)reader.decode(kTrips, 10, 4, BitmapFormat::RGB565);
    FAIL() << "the library's fault was taken for nothing found";
  } catch (const LibraryFailure& e) {
    EXPECT_STREQ(e.what(),
                 "The QR library failed on the picture: vector::_M_range_check: __n (which is "
                 "18446744073709551608) >= this->size() (which is 40)");
  }
}

}  // namespace
}  // namespace quorvel::decoder
