// Texts, input fields, buttons and emoji as a person sees them.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <ostream>
#include <vector>

#include "platform/linux/present/render/pixels.h"
#include "platform/linux/present/render/text.h"

namespace quorvel::present::render {
namespace {

using testing::at;
using testing::kScreen;
using testing::near;
using testing::Rgb;

// Counts the pixels of a design box that satisfy `test`.
int count(const Renderer& r, const Box& b, const std::function<bool(Rgb)>& test) {
  // The result is a number of samples, not of pixels: stepping 2 units both ways, a 200 x 60 box
  // gives at most 100 * 30 = 3000. Thresholds in the tests below are on that scale.
  int n = 0;
  for (float y = b.bottom; y < b.bottom + b.height; y += 2)
    for (float x = b.left; x < b.left + b.width; x += 2) n += test(at(r, x, y)) ? 1 : 0;
  return n;
}

// The thresholds leave a wide gap between light and dark ink, so the blended pixels at a glyph's
// edge may count as neither.
bool light(Rgb c) { return c.r > 200 && c.g > 200 && c.b > 200; }
bool dark_ink(Rgb c) { return c.r < 80 && c.g < 80 && c.b < 80; }
// Emoji faces are yellow: far from any grey.
bool colourful(Rgb c) { return c.r > 180 && c.g > 120 && c.b < 90; }

struct Shows {
  const char* what;
  // The second value of the initialiser is the input flag: {"Hello", true} is a field, {"Hello",
  // false} a plain text.
  engine::TextElement text;
  bool button;
  // A probe 170 units left of the centre: inside a field's or button's
  // minimum box, outside a short text.
  Rgb at_side;
  std::function<bool(Rgb)> ink;
};

class TextLooks : public ::testing::TestWithParam<Shows> {};

TEST_P(TextLooks, EachKindOfTextHasItsLook) {
  const Shows& c = GetParam();
  engine::Scene scene("s");
  auto& o = scene.add_object("o");
  o.position = {540, 960, 0};
  o.text = c.text;
  if (c.button) o.button = engine::Button{};
  Renderer r(1080, 1920);
  r.draw(scene);
  // This probe at x = 370 tells whether a box was painted at all; the count below covers x from
  // 440 to 640, so it sees the glyphs and never this point.
  EXPECT_TRUE(near(at(r, 540 - 170, 960), c.at_side)) << c.what << ": " << at(r, 540 - 170, 960);
  EXPECT_GT(count(r, {440, 930, 200, 60}, c.ink), 20) << c.what;
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, TextLooks,
    ::testing::Values(Shows{"plain text", {"Hello", false}, false, kScreen, light},
                      Shows{"input field", {"Hello", true}, false, testing::rgb(style_of(Look::input).fill), dark_ink},
                      Shows{"button", {"Hello", false}, true, testing::rgb(style_of(Look::button).fill), light},
                      Shows{"emoji", {"\xF0\x9F\x98\xA0", false}, false, kScreen, colourful},
                      Shows{"emoji in a sentence", {"ok \xF0\x9F\x91\x8D ok", false}, false, kScreen, colourful}));

TEST(TextLooks, AnEmptyInputFieldStillShowsItsBox) {
  engine::Scene scene("s");
  auto& o = scene.add_object("code");
  o.position = {540, 960, 0};
  o.text = engine::TextElement{"", true};
  Renderer r(540, 960);
  r.draw(scene);
  // The target is half the design size, so one pixel spans 2 units. The probes at 358 and 362
  // units fall on pixel columns 449 and 451, which pins the right edge of the minimum box to about
  // 360 units from the centre.
  EXPECT_EQ(at(r, 540, 960), testing::rgb(style_of(Look::input).fill));
  EXPECT_EQ(at(r, 540 + 358, 960), testing::rgb(style_of(Look::input).border));
  EXPECT_EQ(at(r, 540 + 362, 960), kScreen);
}

TEST(TextLooks, TheFocusedFieldShowsACaretAfterItsText) {
  engine::Scene scene("s");
  auto& o = scene.add_object("code");
  o.position = {540, 960, 0};
  o.text = engine::TextElement{"", true};
  Renderer r(1080, 1920);
  r.draw(scene, "code");
  // The field is empty, so its caret belongs at the centre and dark ink in this box can only be
  // the caret, not a glyph.
  const Box caret{540, 940, 20, 40};
  EXPECT_GT(count(r, caret, dark_ink), 0);
  // Drawing without a focused name on the same renderer must remove the caret again, so nothing of
  // the focused drawing may be carried over.
  r.draw(scene);
  EXPECT_EQ(count(r, caret, dark_ink), 0);
}

TEST(TextLooks, TextGrowsWithTheObjectsScale) {
  engine::Scene scene("s");
  auto& o = scene.add_object("o");
  o.position = {540, 960, 0};
  o.text = engine::TextElement{"WWWW", false};
  Renderer r(1080, 1920);
  r.draw(scene);
  // The box starts 150 units right of the centre. At scale 1 the text must end before it, and at
  // scale 3 it must reach into it.
  const Box far_side{540 + 150, 940, 100, 40};
  EXPECT_EQ(count(r, far_side, light), 0);
  o.scale = {3, 3, 1};
  // The same renderer draws both sizes, so a text prepared for the old scale must not be used
  // again once the scale changes.
  r.draw(scene);
  EXPECT_GT(count(r, far_side, light), 20);
}

TEST(TextLooks, ChangedTextsAreDrawnAnew) {
  engine::Scene scene("s");
  auto& o = scene.add_object("message");
  o.position = {540, 960, 0};
  o.text = engine::TextElement{"", false};
  Renderer r(540, 960);
  r.draw(scene);
  const Box line{300, 930, 480, 60};
  EXPECT_EQ(count(r, line, light), 0);
  // Only the string changes, while the object and renderer stay the same. A renderer that kept the
  // first, empty result for this object would fail the count below.
  o.text->text = "No Credential";
  r.draw(scene);
  EXPECT_GT(count(r, line, light), 20);
}

struct Boxed {
  const char* text;
  engine::RectElement rect;
  engine::Vec3 scale;
};

class InARectangle : public ::testing::TestWithParam<Boxed> {};

TEST_P(InARectangle, TextsStayInsideTheirRectangle) {
  const Boxed& c = GetParam();
  engine::Scene scene("s");
  auto& o = scene.add_object("o");
  o.position = {540, 960, 0};
  o.scale = c.scale;
  o.rect = c.rect;
  o.text = engine::TextElement{c.text, false};
  Renderer r(1080, 1920);
  r.draw(scene);
  // The limits are the rectangle times the object's scale: the 80 x 80 emoji case at 2.5 gives 200
  // x 200, so x from 440 to 640 and y from 860 to 1060.
  const float w = c.rect.width * c.scale.x;
  const float h = c.rect.height * c.scale.y;
  // The cases mix white words with a yellow emoji, so either kind of pixel counts as ink, both
  // inside and outside.
  const auto inked = [](Rgb p) { return light(p) || colourful(p); };
  EXPECT_GT(count(r, {540 - w / 2, 960 - h / 2, w, h}, inked), 20) << c.text;
  // Four strips surround the rectangle, each starting 2 units off so that a blended edge does not
  // count. For a width of 200 the left one ends at 438. The upper and lower strips span the whole
  // screen width and so cover the corners too.
  EXPECT_EQ(count(r, {0, 960 - h / 2, 540 - w / 2 - 2, h}, inked), 0) << c.text;
  EXPECT_EQ(count(r, {540 + w / 2 + 2, 960 - h / 2, 540 - w / 2 - 2, h}, inked), 0) << c.text;
  EXPECT_EQ(count(r, {0, 960 + h / 2 + 2, 1080, 200}, inked), 0) << c.text;
  EXPECT_EQ(count(r, {0, 960 - h / 2 - 202, 1080, 200}, inked), 0) << c.text;
}

INSTANTIATE_TEST_SUITE_P(Texts, InARectangle,
                         ::testing::Values(
                             // wraps at spaces
                             Boxed{"Point the camera at your sync code, then tap Sync", {600, 300}, {1, 1, 1}},
                             // one long word, and a short box: shrinks
                             Boxed{"Synchronisation", {200, 60}, {1, 1, 1}},
                             // an emoji larger than its button
                             Boxed{"\xF0\x9F\x98\xA0", {80, 80}, {2.5f, 2.5f, 1}}));

struct Fitted {
  const char* text;
  float scale;
  float fit_width;    // units
  int width, height;  // the target
  // GoogleTest finds this friend through its argument's type and prints the case with it, instead
  // of dumping the struct's bytes.
  friend void PrintTo(const Fitted& f, std::ostream* os) { *os << f.text << " at scale " << f.scale; }
};

class FitWidth : public ::testing::TestWithParam<Fitted> {};

// The box of a text's ink around the screen's centre.
Box ink_box(const Renderer& r) {
  // The limits start inside out so that the first inked sample sets all four. If no sample differs
  // from the background they stay so, and the width comes out negative.
  float left = 1e9f, right = -1e9f, bottom = 1e9f, top = -1e9f;
  for (float y = 760; y < 1160; y += 1)
    for (float x = 0; x < 1080; x += 1)
      if (!near(at(r, x, y), kScreen, 12)) {
        left = std::min(left, x);
        right = std::max(right, x);
        bottom = std::min(bottom, y);
        top = std::max(top, y);
      }
  // The size is the distance between the outermost samples, so ink in a single column has width 0.
  return {left, bottom, right - left, top - bottom};
}

TEST_P(FitWidth, ATextWiderThanItsFitIsDrawnSmallerAndOneWithinItAsIs) {
  const Fitted& c = GetParam();
  engine::Scene scene("s");
  auto& o = scene.add_object("total");
  o.position = {540, 960, 0};
  o.scale = {c.scale, c.scale, 1};
  o.text = engine::TextElement{c.text, false};
  Renderer r(c.width, c.height);
  r.draw(scene);
  const Box free = ink_box(r);
  // The pixels are copied because the second draw goes to the same renderer, and the comparison
  // below needs the first picture.
  const std::vector<std::uint8_t> unfitted(r.rgba().begin(), r.rgba().end());
  o.text->fit_width = c.fit_width;
  r.draw(scene);
  const Box fitted = ink_box(r);
  // Design units per target pixel: 1 for a 1080 wide target, 2 for a 540 wide one. The tolerances
  // below grow with it, as ink can only be located to a pixel.
  const float pixel = 1080.0f / static_cast<float>(c.width);
  // A text that already fits must come out byte for byte the same, so setting a fit width may not
  // even shift it. The size checks further down apply only to texts that were too wide.
  if (free.width <= c.fit_width) {
    EXPECT_TRUE(std::equal(unfitted.begin(), unfitted.end(), r.rgba().begin())) << c.text;
    return;
  }
  // With a fit of 360 on the 540 wide target, the ink may be at most 362 units wide and at least
  // 288.
  EXPECT_LE(fitted.width, c.fit_width + pixel) << c.text;
  // As large as fits, less the glyphs' side bearings, which the ink leaves out.
  EXPECT_GE(fitted.width, 0.8f * c.fit_width) << c.text;
  // Shrinking must keep the text centred on its object, not anchored at a side or at the baseline.
  EXPECT_NEAR(fitted.left + fitted.width / 2, 540, 2 * pixel) << c.text;
  EXPECT_NEAR(fitted.bottom + fitted.height / 2, 960, 4 * pixel) << c.text;
}

INSTANTIATE_TEST_SUITE_P(Texts, FitWidth,
                         ::testing::Values(Fitted{"2\u202F147\u202F483\u202F647", 3, 360, 1080, 1920},
                                           Fitted{"2\u202F147\u202F483\u202F647", 3, 360, 540, 960},
                                           Fitted{"1234", 1, 60, 1080, 1920}, Fitted{"999", 3, 360, 1080, 1920},
                                           Fitted{"Live reactions", 1, 900, 540, 960},
                                           // far beyond the largest size a font is drawn at
                                           Fitted{"12", 1e6f, 500, 540, 960}));

TEST(InARectangle, AWrappedTextTakesSeveralLines) {
  engine::Scene scene("s");
  auto& o = scene.add_object("o");
  o.position = {540, 960, 0};
  o.rect = engine::RectElement{600, 400};
  o.text = engine::TextElement{"Point the camera at your sync code, then tap Sync", false};
  Renderer r(1080, 1920);
  r.draw(scene);
  // Ink both above and below the middle line: more than one line.
  EXPECT_GT(count(r, {300, 990, 480, 60}, light), 10);
  // The two boxes leave y from 930 to 990 unread, so a single line of ordinary height at the
  // centre would not put ink in both.
  EXPECT_GT(count(r, {300, 870, 480, 60}, light), 10);
}

struct Lines {
  const char* text;
  int lines;
};

class Painter : public ::testing::TestWithParam<Lines> {};

TEST_P(Painter, LinesStackAndMalformedBytesStillPaint) {
  TextPainter painter{FontFiles{}};
  // A one-letter paint at the same size gives the height of one line, so the test needs no font
  // metrics of its own.
  const Surface one = painter.paint("x", 40, Ink{{255, 255, 255, 255}});
  const Surface s = painter.paint(GetParam().text, 40, Ink{{255, 255, 255, 255}});
  ASSERT_TRUE(one && s);
  // Height must be an exact multiple of one line: "a\n\nb" gives 3, as the blank line takes its
  // full height, and a malformed byte must not add a line.
  EXPECT_EQ(s->h, one->h * GetParam().lines);
}

INSTANTIATE_TEST_SUITE_P(Texts, Painter,
                         ::testing::Values(Lines{"two\nlines", 2}, Lines{"a\n\nb", 3}, Lines{"bad \xC3 byte", 1},
                                           Lines{"cut \xF0\x9F", 1}));

TEST(Painter, EmojiOnlyTexts) {
  EXPECT_TRUE(TextPainter::emoji_only("\xF0\x9F\x98\xA0"));
  EXPECT_TRUE(TextPainter::emoji_only("\xE2\x9D\xA4\xEF\xB8\x8F"));  // heart + VS16
  EXPECT_FALSE(TextPainter::emoji_only("like \xF0\x9F\x91\x8D"));
  // An empty text holds nothing that is not an emoji, yet the answer must be false.
  EXPECT_FALSE(TextPainter::emoji_only(""));
}

TEST(Painter, WithoutTheEmojiFontEmojiStillDrawFromTheTextFont) {
  FontFiles fonts;
  // Only the emoji path is replaced; the other fonts keep their defaults, so there is still a font
  // to fall back on.
  fonts.emoji = "/nonexistent/emoji.ttf";
  TextPainter painter(fonts);
  EXPECT_TRUE(painter.paint("\xF0\x9F\x98\xA0", 40, Ink{{255, 255, 255, 255}}));
}

}  // namespace
}  // namespace quorvel::present::render
