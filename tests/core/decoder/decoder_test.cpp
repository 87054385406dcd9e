/*
 * Runs BarcodeReader end to end on pictures drawn in memory: a payload is rendered as a QR code,
 * repacked if the case needs another pixel layout, decoded, and the text compared. The cases vary
 * layout, picture size, module size and payload. Others check that a picture without a code gives
 * an empty result, whereas a request that does not fit its buffer or has no usable layout raises
 * DecodeError with an exact message.
 */
#include "core/decoder/decoder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/qr_image.h"

namespace quorvel::decoder {
namespace {

using test::Picture;
using test::Placement;

// The RGBA picture repacked in another layout, as a camera would hand it.
std::vector<std::uint8_t> repack(const Picture& p, BitmapFormat format) {
  std::vector<std::uint8_t> out;
  // The source has four bytes a pixel, and rows are written one after another without padding, so
  // odd widths such as 333 give rows that are not a multiple of four bytes in the narrower
  // layouts.
  for (std::size_t i = 0; i < p.rgba.size(); i += 4) {
    const std::uint8_t r = p.rgba[i], g = p.rgba[i + 1], b = p.rgba[i + 2];
    switch (format) {
      case BitmapFormat::Gray8:
        // The weights add up to 1000, so white stays exactly 255 and black 0, and the sum always
        // fits a byte after the division.
        out.push_back(static_cast<std::uint8_t>((299 * r + 587 * g + 114 * b) / 1000));
        break;
      case BitmapFormat::RGB24:
        out.insert(out.end(), {r, g, b});
        break;
      case BitmapFormat::RGB565: {
        // Keeps the top five, six and five bits of the channels. Red and blue at 255 with green at
        // 0 give 0xF800 | 0x1F = 0xF81F.
        const unsigned v = ((r >> 3u) << 11u) | ((g >> 2u) << 5u) | (b >> 3u);
        // Low byte first, so 0xF81F is stored as 0x1F, 0xF8.
        out.insert(out.end(), {static_cast<std::uint8_t>(v & 0xFF), static_cast<std::uint8_t>(v >> 8)});
        break;
      }
      default:
        // RGBA32 ends up here and keeps its alpha byte.
        out.insert(out.end(), {r, g, b, p.rgba[i + 3]});
    }
  }
  return out;
}

struct SizeCase {
  int width, height;
  double module;
};

// Combine crosses four layouts with four sizes, which makes sixteen cases.
class EveryLayout : public ::testing::TestWithParam<std::tuple<BitmapFormat, SizeCase>> {};

TEST_P(EveryLayout, ReadsTheCodeAtEverySize) {
  const auto [format, size] = GetParam();
  Placement pl;
  pl.width = size.width;
  pl.height = size.height;
  pl.module = size.module;
  pl.center_x = 0.4;
  const std::string text = "https://event.example.org/#/speaker/01";
  const auto pixels = repack(test::render_qr(text, pl), format);
  const auto result = BarcodeReader().decode(pixels, size.width, size.height, format);
  // An assertion that stops the test, because result is dereferenced on the next line.
  ASSERT_TRUE(result.has_value());
  EXPECT_EQ(result->text, text);
}

INSTANTIATE_TEST_SUITE_P(Decoder, EveryLayout,
                         ::testing::Combine(::testing::Values(BitmapFormat::Gray8, BitmapFormat::RGB24,
                                                              BitmapFormat::RGB565, BitmapFormat::RGBA32),
                                            // below and above the half view, odd sizes included
                                            ::testing::Values(SizeCase{640, 480, 5}, SizeCase{1280, 720, 7},
                                                              SizeCase{1921, 1081, 9}, SizeCase{333, 251, 3})));

// Every picture is read whole at full resolution, whatever its size: a
// code of barely more than two pixels a module is found at 720 lines and
// more just as at 719, where a half-resolution view would lose it.
class FineModules : public ::testing::TestWithParam<SizeCase> {};

TEST_P(FineModules, AreReadAtEveryPictureSize) {
  const SizeCase size = GetParam();
  Placement pl;
  pl.width = size.width;
  pl.height = size.height;
  pl.module = size.module;
  const std::string text = "40917735521";
  const Picture p = test::render_qr(text, pl);
  const auto result = BarcodeReader().decode(p.rgba, p.width, p.height, BitmapFormat::RGBA32);
  ASSERT_TRUE(result.has_value()) << size.width << "x" << size.height;
  EXPECT_EQ(result->text, text);
}

// The first two cases differ only by one line of height, 719 against 720, so a change of behaviour
// at that size shows up as one passing and the other failing.
INSTANTIATE_TEST_SUITE_P(Decoder, FineModules,
                         ::testing::Values(SizeCase{1280, 719, 2.0}, SizeCase{1280, 720, 2.0}, SizeCase{1280, 720, 2.5},
                                           SizeCase{1920, 1080, 2.0}, SizeCase{1920, 1080, 2.5}));

// Finding no code is an ordinary outcome, reported as an empty optional and not as a DecodeError.
TEST(Decoder, FindsNothingInAPictureWithoutACode) {
  const Picture p = test::render_background(1280, 720, 3);
  EXPECT_FALSE(BarcodeReader().decode(p.rgba, p.width, p.height, BitmapFormat::RGBA32).has_value());
}

// The byte count is given separately from the size and format, so that a case can make them
// disagree.
struct BadCase {
  const char* what;
  std::size_t bytes;
  int width, height;
  BitmapFormat format;
  const char* message;
};

class BadRequest : public ::testing::TestWithParam<BadCase> {};

// The buffer is allocated at exactly its size, so that a read past it shows
// under AddressSanitizer.
TEST_P(BadRequest, FailsWithAMessageAndReadsNothingPastTheBuffer) {
  const BadCase& c = GetParam();
  std::vector<std::uint8_t> pixels(c.bytes, 255);
  try {
    (void)BarcodeReader().decode(pixels, c.width, c.height, c.format);
    // Reached only if decode() returned normally. An exception of another type is not caught below
    // and fails the test as well.
    FAIL() << c.what << ": no error";
  } catch (const DecodeError& e) {
    EXPECT_EQ(std::string(e.what()), c.message) << c.what;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Decoder, BadRequest,
    ::testing::Values(BadCase{"one byte short", 640 * 480 * 4 - 1, 640, 480, BitmapFormat::RGBA32,
                              "Pixel buffer of 1228799 bytes is too short for 640x480 RGBA32 (1228800 bytes)."},
                      BadCase{"gray size taken as rgb", 64 * 64, 64, 64, BitmapFormat::RGB24,
                              "Pixel buffer of 4096 bytes is too short for 64x64 RGB24 (12288 bytes)."},
                      BadCase{"rgb565 short", 10, 4, 4, BitmapFormat::RGB565,
                              "Pixel buffer of 10 bytes is too short for 4x4 RGB565 (32 bytes)."},
                      BadCase{"empty buffer", 0, 1, 1, BitmapFormat::Gray8,
                              "Pixel buffer of 0 bytes is too short for 1x1 Gray8 (1 bytes)."},
                      BadCase{"unknown format", 1000, 10, 10, BitmapFormat::Unknown,
                              "Bitmap format Unknown has no pixel layout to decode."},
                      BadCase{"value outside the enumeration", 1000, 10, 10, static_cast<BitmapFormat>(7),
                              "Bitmap format value 7 has no pixel layout to decode."},
                      BadCase{"negative size", 1000, -10, 10, BitmapFormat::Gray8,
                              "Picture size -10x10 is not positive."},
                      BadCase{"zero size", 1000, 10, 0, BitmapFormat::Gray8, "Picture size 10x0 is not positive."},
                      BadCase{"size that overflows", 16, 2147483647, 2147483647, BitmapFormat::RGBA32,
                              "Picture 2147483647x2147483647 is too large to decode."}));

TEST(Decoder, ALongerBufferIsReadAsItsFirstRows) {
  Placement pl;
  const Picture p = test::render_qr("A1B2C3", pl);
  auto pixels = p.rgba;
  // The extra bytes follow the last row. Row length must come from the width, not from dividing
  // the buffer size by the height, or the rows would be read skewed.
  pixels.resize(pixels.size() + 4096, 0);
  const auto result = BarcodeReader().decode(pixels, p.width, p.height, BitmapFormat::RGBA32);
  ASSERT_TRUE(result.has_value());
  EXPECT_EQ(result->text, "A1B2C3");
}

// Payload and expected text are kept apart because they differ when the bytes are not valid UTF-8.
struct PayloadCase {
  const char* what;
  std::string payload;
  std::string text;  // what the reader gives
};

class Payloads : public ::testing::TestWithParam<PayloadCase> {};

TEST_P(Payloads, BecomeText) {
  const PayloadCase& c = GetParam();
  Placement pl;
  // Leaves room for the densest payload: the largest QR symbol has 177 modules a side, which is
  // 1062 pixels at 6 a module.
  pl.width = 1280;
  pl.height = 1280;
  pl.module = 6;
  const Picture p = test::render_qr(c.payload, pl);
  const auto result = BarcodeReader().decode(p.rgba, p.width, p.height, BitmapFormat::RGBA32);
  ASSERT_TRUE(result.has_value()) << c.what;
  EXPECT_EQ(result->text, c.text) << c.what;
}

// The running number makes the blocks differ, so a lost or repeated stretch would change the text.
// The loop can overshoot by part of a block, and substr() cuts it to exactly 2048 bytes.
std::string two_kilobytes() {
  std::string s;
  for (int i = 0; s.size() < 2048; ++i) s += "block " + std::to_string(i) + ";";
  return s.substr(0, 2048);
}

// In the last case the bytes 0xFF and 0xFE become U+00FF and U+00FE, which are C3 BF and C3 BE in
// UTF-8, so four bytes go in and six come out.
INSTANTIATE_TEST_SUITE_P(Decoder, Payloads,
                         ::testing::Values(PayloadCase{"utf-8", "Grüße, 日本", "Grüße, 日本"},
                                           PayloadCase{"line breaks and controls", "a\nb\r\nc\td\x01",
                                                       "a\nb\r\nc\td\x01"},
                                           PayloadCase{"two kilobytes", two_kilobytes(), two_kilobytes()},
                                           // bytes that are not UTF-8 are taken as Latin-1 by the library
                                           PayloadCase{"invalid utf-8", "ab\xff\xfe", "ab\xc3\xbf\xc3\xbe"}));

}  // namespace
}  // namespace quorvel::decoder
