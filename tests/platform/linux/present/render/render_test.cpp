// Where objects land on the target and which of them draw at all.

#include <gtest/gtest.h>

#include "platform/linux/present/render/pixels.h"

namespace quorvel::present::render {
namespace {

using testing::at;
using testing::kRect;
using testing::kScreen;

// One rectangle object, altered by each case, at the screen's centre.
struct Visibility {
  // One change to the scene and whether the box still shows after it. As alter is a plain function
  // pointer, the lambdas given for it cannot capture anything.
  const char* what;
  void (*alter)(engine::Scene&, engine::SceneObject& parent, engine::SceneObject& box);
  bool drawn;
};

class Drawn : public ::testing::TestWithParam<Visibility> {};

TEST_P(Drawn, OnlyActiveObjectsWithSomeSizeDraw) {
  engine::Scene scene("s");
  // Has no element of its own, so it draws nothing and matters only through its active flag and
  // scale.
  auto& parent = scene.add_object("parent");
  auto& box = scene.add_object("box", &parent);
  box.position = {540, 960, 0};
  box.rect = engine::RectElement{200, 40};  // a bar
  GetParam().alter(scene, parent, box);
  Renderer r(540, 960);
  r.draw(scene);
  // The centre shows either the bar's fill or the bare screen. A box that is no longer drawn as a
  // bar would fail the cases that expect it.
  EXPECT_EQ(at(r, 540, 960), GetParam().drawn ? kRect : kScreen) << GetParam().what;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Drawn,
    ::testing::Values(Visibility{"as is", [](auto&, auto&, auto&) {}, true},
                      Visibility{"inactive", [](auto&, auto&, auto& b) { b.active = false; }, false},
                      Visibility{"parent inactive", [](auto&, auto& p, auto&) { p.active = false; }, false},
                      Visibility{"zero x scale", [](auto&, auto&, auto& b) { b.scale.x = 0; }, false},
                      Visibility{"parent zero y scale", [](auto&, auto& p, auto&) { p.scale.y = 0; }, false},
                      Visibility{"zero width", [](auto&, auto&, auto& b) { b.rect->width = 0; }, false},
                      Visibility{"negative scale",
                                 [](auto&, auto&, auto& b) {
                                   // Mirrored on both axes, the box covers the same 200 by 40
                                   // units, so a scale below zero must not be taken for no size.
                                   b.scale = {-1, -1, 1};
                                 },
                                 true},
                      Visibility{"covered by a later object",
                                 [](auto& s, auto&, auto&) {
                                   auto& cover = s.add_object("cover");
                                   cover.position = {540, 960, 0};
                                   cover.rect = engine::RectElement{400, 400};
                                   cover.active = false;  // inactive covers hide nothing
                                 },
                                 true}));

// The box is 100 wide, so its right edge lies 50 units from the centre times both x scales. Scales
// of 2 and 1.5 put it at 150: the probe at 145 hits and the one at 155 misses. A parent scale of
// 0.5 puts it at 25, so 30 misses.
struct ScaleCase {
  engine::Vec3 parent_scale;
  engine::Vec3 own_scale;
  float probe_dx;  // units right of the centre
  bool drawn;
};

class WorldScale : public ::testing::TestWithParam<ScaleCase> {};

TEST_P(WorldScale, BoxesGrowWithTheirParentsScale) {
  const ScaleCase c = GetParam();
  engine::Scene scene("s");
  auto& parent = scene.add_object("parent");
  parent.position = {0, 0, 0};  // positions are screen positions whatever the parent
  parent.scale = c.parent_scale;
  auto& box = scene.add_object("box", &parent);
  box.position = {540, 960, 0};
  box.scale = c.own_scale;
  box.rect = engine::RectElement{100, 40};
  // At this size one pixel is one design unit, so probes 5 units from an edge are clearly on one
  // side of it.
  Renderer r(1080, 1920);
  r.draw(scene);
  EXPECT_EQ(at(r, 540 + c.probe_dx, 960), c.drawn ? kRect : kScreen);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, WorldScale,
    ::testing::Values(ScaleCase{{1, 1, 1}, {1, 1, 1}, 45, true}, ScaleCase{{1, 1, 1}, {1, 1, 1}, 55, false},
                      ScaleCase{{2, 1, 1}, {1, 1, 1}, 95, true}, ScaleCase{{2, 1, 1}, {1.5f, 1, 1}, 145, true},
                      ScaleCase{{2, 1, 1}, {1.5f, 1, 1}, 155, false}, ScaleCase{{0.5f, 1, 1}, {1, 1, 1}, 30, false}));

// Over the screen's colour, a see-through fill shows as this.
testing::Rgb over_screen(SDL_Color c) {
  // Weighs the two colours by alpha in whole numbers; the 127 makes the division round to the
  // nearest value. With alpha 128, 201 over 0 gives 25855 / 255 = 101, where it would be 100
  // without it.
  const auto mix = [&](int top, int under) { return (top * c.a + under * (255 - c.a) + 127) / 255; };
  return {mix(c.r, kScreen.r), mix(c.g, kScreen.g), mix(c.b, kScreen.b)};
}

// An object's elements and the colour they must give at its centre.
struct LookCase {
  const char* what;
  void (*build)(engine::SceneObject&);
  testing::Rgb centre;
};

class Looks : public ::testing::TestWithParam<LookCase> {};

TEST_P(Looks, EachElementHasItsLook) {
  engine::Scene scene("s");
  auto& o = scene.add_object("o");
  o.position = {540, 960, 0};
  GetParam().build(o);
  Renderer r(540, 960);
  r.draw(scene);
  // Two levels of slack a channel, since the renderer need not round a blend just as over_screen
  // does.
  EXPECT_TRUE(testing::near(at(r, 540, 960), GetParam().centre, 2)) << GetParam().what << ": " << at(r, 540, 960);
}

INSTANTIATE_TEST_SUITE_P(Elements, Looks,
                         ::testing::Values(LookCase{"a thin rectangle is a bar",
                                                    [](auto& o) {
                                                      o.rect = engine::RectElement{600, 30};
                                                    },
                                                    kRect},
                                           LookCase{"a larger one a see-through panel",
                                                    [](auto& o) {
                                                      // As wide as the bar in the case before, so the
                                                      // height alone makes this one a panel.
                                                      o.rect = engine::RectElement{600, 300};
                                                    },
                                                    over_screen(style_of(Look::panel).fill)},
                                           LookCase{"a thin one with a text a panel too",
                                                    [](auto& o) {
                                                      o.rect = engine::RectElement{600, 30};
                                                      // Blanks count as having a text, which makes the box
                                                      // a panel, but they leave no ink at the centre to
                                                      // disturb the probe.
                                                      o.text = engine::TextElement{"  ", false};
                                                    },
                                                    over_screen(style_of(Look::panel).fill)},
                                           LookCase{"a button with a size",
                                                    [](auto& o) {
                                                      // No text here either, so the probe meets the
                                                      // button's fill alone.
                                                      o.rect = engine::RectElement{300, 300};
                                                      o.button = engine::Button{};
                                                    },
                                                    testing::rgb(style_of(Look::button).fill)},
                                           LookCase{"a mesh that no player shows on",
                                                    [](auto& o) { o.mesh = engine::MeshRenderer{true}; }, kScreen},
                                           LookCase{"an object with nothing to show", [](auto&) {}, kScreen}));

TEST(Renderer, TargetOutsideTheDesignScreenIsBars) {
  engine::Scene scene("s");
  // At 960 high the design screen is 540 wide, which leaves 460 of the 1000 columns to the bars:
  // column 5 is in one, column 500 on the screen.
  Renderer r(1000, 960);
  r.draw(scene);
  EXPECT_EQ(testing::pixel(r.rgba(), r.width(), 5, 480), testing::rgb(style_of(Look::bars).fill));
  EXPECT_EQ(testing::pixel(r.rgba(), r.width(), 500, 480), kScreen);
}

TEST(Renderer, ResizingDrawsAtTheNewSize) {
  engine::Scene scene("s");
  auto& box = scene.add_object("box");
  box.position = {540, 960, 0};
  box.rect = engine::RectElement{100, 40};
  Renderer r(270, 480);
  // Draws at the old size first, so that a target kept from it would show up after the resize.
  r.draw(scene);
  r.resize(540, 960);
  r.draw(scene);
  // Must hold before at() is called, which reads the buffer by the new width and height.
  ASSERT_EQ(r.rgba().size(), 540u * 960u * 4u);
  EXPECT_EQ(at(r, 540, 960), kRect);
}

TEST(Renderer, RefusesAMissingTextFontNamingIt) {
  FontFiles fonts;
  fonts.text = "/nonexistent/Font.ttf";
  try {
    // The constructor itself has to throw, before anything is drawn.
    Renderer r(10, 10, fonts);
    FAIL() << "no error";
  } catch (const RenderError& e) {
    EXPECT_NE(std::string(e.what()).find("/nonexistent/Font.ttf"), std::string::npos) << e.what();
  }
}

TEST(Screens, ALandscapeSceneFillsALandscapeTargetAndSpritesDrawOnTop) {
  engine::Scene scene("room");
  scene.screen = {1920.0f, 1080.0f};
  auto& box = scene.add_object("box");
  box.position = {1700.0f, 900.0f, 0.0f};
  box.rect = engine::RectElement{200.0f, 20.0f};
  // Half the scene's 1920 by 1080 in both directions, so a pixel is two design units and the
  // shapes match.
  Renderer r(960, 540);
  r.draw(scene);
  const auto rgba = r.rgba();
  // No bars: the whole target is the scene's screen, the bar in its corner.
  EXPECT_EQ(testing::pixel(rgba, 960, 1, 1), kScreen);
  EXPECT_EQ(testing::pixel(rgba, 960, 958, 538), kScreen);
  // The box's centre: 1700 / 2 = 850 across and (1080 - 900) / 2 = 90 down, since pixel rows count
  // from the top and design y from the bottom.
  EXPECT_EQ(testing::pixel(rgba, 960, 850, 90), kRect);
  // The way back from pixels to design units: column 480 is x = 960, and row 0 is the top edge, y
  // = 1080.
  EXPECT_NEAR(r.design_x(480.0f), 960.0f, 1e-3);
  EXPECT_NEAR(r.design_y(0.0f), 1080.0f, 1e-3);

  // The same sprite twice, apart from its place and the last value, which is 1 for the one that
  // must show and 0 for the clear one.
  const std::vector<Sprite> over{{"❤️", 960.0f, 540.0f, 96.0f, 1.0f}, {"❤️", 400.0f, 540.0f, 96.0f, 0.0f}};
  r.draw(scene, {}, over);
  const auto with = r.rgba();
  int changed_centre = 0, changed_clear = 0;
  // A patch of 40 by 40 pixels around (480, 270), where the first sprite's centre lands. The
  // second patch does the same around (200, 270) for the clear one. Both places showed the bare
  // screen before.
  for (int y = 250; y < 290; ++y)
    for (int x = 460; x < 500; ++x) changed_centre += testing::pixel(with, 960, x, y) != kScreen ? 1 : 0;
  for (int y = 250; y < 290; ++y)
    for (int x = 180; x < 220; ++x) changed_clear += testing::pixel(with, 960, x, y) != kScreen ? 1 : 0;
  EXPECT_GT(changed_centre, 100) << "the sprite is drawn where it stands";
  EXPECT_EQ(changed_clear, 0) << "a clear sprite draws nothing";
}

}  // namespace
}  // namespace quorvel::present::render
