// How a library that answers later reaches decode: one read at a time, each
// answer handed out once at the first decode after it, a failure thrown
// once, a reader taking over dropping the other's answers, and the half
// view read before "nothing" is answered.
#include "core/decoder/async_reads.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace quorvel::decoder {
namespace {

struct Started {
  RgbaPicture picture;
  unsigned ticket = 0;
};

class AsyncReadsTest : public ::testing::Test {
 protected:
  AsyncReads reads{[this](const RgbaPicture& p, const Options&, unsigned ticket) { started.push_back({p, ticket}); }};
  std::vector<Started> started;
  std::vector<std::uint8_t> pixels = std::vector<std::uint8_t>(4 * 4 * 4, 7);
  int owner = 0;

  std::optional<Result> frame(const void* who = nullptr, Options options = {}) {
    return reads.decode(who ? who : &owner, options, pixels, 4, 4, BitmapFormat::RGBA32);
  }
};

TEST_F(AsyncReadsTest, AReadsAnswerReachesTheFirstDecodeAfterItFinishedOnce) {
  EXPECT_FALSE(frame());  // frame 1 starts the read of its picture
  ASSERT_EQ(started.size(), 1u);
  EXPECT_FALSE(frame());  // frame 2: the read runs, nothing new starts
  EXPECT_FALSE(frame());
  EXPECT_EQ(started.size(), 1u);
  reads.answered(started[0].ticket, 1, "EVT-1187");
  const auto found = frame();  // frame 5: the answer, and the next read starts
  ASSERT_TRUE(found);
  EXPECT_EQ(found->text, "EVT-1187");
  EXPECT_EQ(started.size(), 2u);
  EXPECT_FALSE(frame());  // handed out once
  reads.answered(started[1].ticket, 0, "");
  EXPECT_FALSE(frame());  // nothing found
  EXPECT_EQ(started.size(), 3u);
}

TEST_F(AsyncReadsTest, ALibraryFailureIsThrownOnceAndReadingGoesOn) {
  frame();
  reads.answered(started[0].ticket, -1, "out of memory");
  try {
    frame();
    FAIL() << "no failure";
  } catch (const LibraryFailure& e) {
    EXPECT_STREQ(e.what(), "The QR library failed on the picture: out of memory");
  }
  EXPECT_EQ(started.size(), 2u);
  EXPECT_NO_THROW(frame());
}

TEST_F(AsyncReadsTest, AnswersOfAReadNotRunningAreDropped) {
  frame();
  reads.answered(started[0].ticket + 5, 1, "stale");
  EXPECT_TRUE(reads.running());
  reads.answered(started[0].ticket, 1, "fresh");
  reads.answered(started[0].ticket, 1, "again");
  const auto found = frame();
  ASSERT_TRUE(found);
  EXPECT_EQ(found->text, "fresh");
}

TEST_F(AsyncReadsTest, AReaderTakingOverDropsTheOthersAnswers) {
  int other = 0;
  frame();
  EXPECT_FALSE(frame(&other));  // starts a read of its own at once
  ASSERT_EQ(started.size(), 2u);
  reads.answered(started[0].ticket, 1, "the first reader's");
  EXPECT_FALSE(frame(&other));
  reads.answered(started[1].ticket, 1, "the second reader's");
  const auto found = frame(&other);
  ASSERT_TRUE(found);
  EXPECT_EQ(found->text, "the second reader's");
}

TEST_F(AsyncReadsTest, ALargePictureShowingNothingIsReadAgainThroughItsHalfView) {
  pixels.assign(8 * 6 * 4, 0);
  for (std::size_t i = 0; i < 8 * 6; ++i) pixels[i * 4] = static_cast<std::uint8_t>(i);  // red: the index
  Options options;
  options.half_retry_from = 6;
  reads.decode(&owner, options, pixels, 8, 6, BitmapFormat::RGBA32);
  reads.answered(started[0].ticket, 0, "");
  ASSERT_EQ(started.size(), 2u);  // the half view, before any answer
  const RgbaPicture& half = started[1].picture;
  ASSERT_EQ(half.width, 4);
  ASSERT_EQ(half.height, 3);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 4; ++x)
      EXPECT_EQ(half.rgba[static_cast<std::size_t>((y * 4 + x) * 4)], (y * 2) * 8 + x * 2) << x << "," << y;
  reads.answered(started[1].ticket, 1, "seen at half");
  const auto found = reads.decode(&owner, options, pixels, 8, 6, BitmapFormat::RGBA32);
  ASSERT_TRUE(found);
  EXPECT_EQ(found->text, "seen at half");

  // Nothing in the half view either: nothing is answered.
  reads.answered(started[2].ticket, 0, "");
  ASSERT_EQ(started.size(), 4u);
  reads.answered(started[3].ticket, 0, "");
  EXPECT_FALSE(reads.running());

  // Below the retry's size "nothing" is answered without a second look.
  options.half_retry_from = 7;
  EXPECT_FALSE(reads.decode(&owner, options, pixels, 8, 6, BitmapFormat::RGBA32));
  ASSERT_EQ(started.size(), 5u);
  reads.answered(started[4].ticket, 0, "");
  EXPECT_FALSE(reads.running());
  EXPECT_EQ(started.size(), 5u);
}

TEST(ToRgba, EveryLayout) {
  struct Case {
    BitmapFormat format;
    std::vector<std::uint8_t> pixel;
    std::vector<std::uint8_t> rgba;
  };
  const std::vector<Case> cases{
      {BitmapFormat::Gray8, {90}, {90, 90, 90, 255}},
      {BitmapFormat::RGB24, {1, 2, 3}, {1, 2, 3, 255}},
      {BitmapFormat::RGBA32, {1, 2, 3, 4}, {1, 2, 3, 4}},
      {BitmapFormat::RGB565, {0x1F, 0xF8}, {255, 0, 255, 255}},  // red and blue full, green none
      {BitmapFormat::RGB565, {0xE0, 0x07}, {0, 255, 0, 255}},
  };
  for (const Case& c : cases) {
    RgbaPicture out;
    to_rgba(c.pixel, 1, 1, c.format, out);
    EXPECT_EQ(out.rgba, c.rgba) << name(c.format);
  }
}

}  // namespace
}  // namespace quorvel::decoder
