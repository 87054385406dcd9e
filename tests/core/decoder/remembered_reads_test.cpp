// A picture handed again is answered from its last read, its answer at the
// next decode as the library's would be; a new picture, other options or a
// failure go to the library; the half view is remembered with its picture.
#include "core/decoder/remembered_reads.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace quorvel::decoder {
namespace {

class RememberedReadsTest : public ::testing::Test {
 protected:
  RememberedReads memo;
  AsyncReads reads{[this](const RgbaPicture& p, const Options& o, unsigned ticket) {
    if (!memo.answer(reads, p, o, ticket)) library.push_back({p, ticket});
  }};
  struct Started {
    RgbaPicture picture;
    unsigned ticket = 0;
  };
  std::vector<Started> library;  // the reads the library was handed
  std::vector<std::uint8_t> pixels = std::vector<std::uint8_t>(8 * 8 * 4, 7);
  int owner = 0;

  std::optional<Result> frame(Options options = {}) {
    return reads.decode(&owner, options, pixels, 8, 8, BitmapFormat::RGBA32);
  }
  void library_answers(int outcome, const std::string& text) {
    memo.answered(reads, library.back().ticket, outcome, text);
  }
};

TEST_F(RememberedReadsTest, APictureHandedAgainIsAnsweredAtTheNextDecodeWithoutTheLibrary) {
  EXPECT_FALSE(frame());  // frame 1: the library reads the picture
  ASSERT_EQ(library.size(), 1u);
  library_answers(1, "EVT-1187");
  // Each next frame: the answer of the read before, and a read of the same
  // picture answered here, for the frame after.
  for (int f = 2; f <= 4; ++f) {
    const auto found = frame();
    ASSERT_TRUE(found) << "frame " << f;
    EXPECT_EQ(found->text, "EVT-1187");
  }
  EXPECT_EQ(library.size(), 1u);

  pixels[100] = 8;  // the camera presents a new picture
  EXPECT_TRUE(frame()) << "the remembered read's answer, handed out once";
  ASSERT_EQ(library.size(), 2u);
  EXPECT_EQ(library.back().picture.rgba[100], 8);
  EXPECT_FALSE(frame()) << "the library's read runs";
  library_answers(0, "");
  EXPECT_FALSE(frame());
  EXPECT_FALSE(frame()) << "nothing found, remembered as such";
  EXPECT_EQ(library.size(), 2u);

  pixels[100] = 7;  // the first picture again: only the last of its size is kept
  EXPECT_FALSE(frame());
  EXPECT_EQ(library.size(), 3u);
}

TEST_F(RememberedReadsTest, OtherOptionsAndAFailureGoToTheLibrary) {
  frame();
  library_answers(1, "EVT-1187");
  Options harder;
  harder.try_harder = true;
  EXPECT_TRUE(frame(harder));
  EXPECT_EQ(library.size(), 2u) << "other options: the library reads";
  library_answers(-1, "out of memory");
  EXPECT_THROW(frame(harder), LibraryFailure);
  EXPECT_EQ(library.size(), 3u) << "a failure is not remembered";
}

TEST_F(RememberedReadsTest, TheHalfViewIsRememberedWithItsPicture) {
  Options options;
  options.half_retry_from = 8;
  frame(options);
  ASSERT_EQ(library.size(), 1u);
  library_answers(0, "");  // nothing in the full picture: the half view next
  ASSERT_EQ(library.size(), 2u);
  EXPECT_EQ(library.back().picture.width, 4);
  library_answers(1, "seen at half");
  const auto found = frame(options);
  ASSERT_TRUE(found);
  EXPECT_EQ(found->text, "seen at half");
  // The same picture: both looks answered here, the half one's answer next.
  const auto again = frame(options);
  ASSERT_TRUE(again);
  EXPECT_EQ(again->text, "seen at half");
  EXPECT_EQ(library.size(), 2u);
}

}  // namespace
}  // namespace quorvel::decoder
