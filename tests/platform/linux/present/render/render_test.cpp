// Where objects land on the target and which of them draw at all.

#include <gtest/gtest.h>

#include <ostream>
#include <utility>

#include "platform/linux/present/render/pixels.h"

namespace quorvel::present::render {
namespace {

using testing::at;
using testing::kRect;
using testing::kScreen;

struct MapCase {
  int width, height;
  float x, y;    // design point
  float px, py;  // where it lands
};

class ViewportMaps : public ::testing::TestWithParam<MapCase> {};

TEST_P(ViewportMaps, DesignPointsLandWithOriginBottomLeftAndYUp) {
  const MapCase c = GetParam();
  const Viewport view(c.width, c.height);
  const PixelBox p = view.to_pixels({c.x, c.y, 0.0f, 0.0f});
  EXPECT_FLOAT_EQ(p.x, c.px);
  EXPECT_FLOAT_EQ(p.y, c.py);
  EXPECT_NEAR(view.design_x(c.px), c.x, 1e-3);
  EXPECT_NEAR(view.design_y(c.py), c.y, 1e-3);
}

INSTANTIATE_TEST_SUITE_P(Targets, ViewportMaps,
                         ::testing::Values(MapCase{1080, 1920, 0, 0, 0, 1920}, MapCase{1080, 1920, 1080, 1920, 1080, 0},
                                           MapCase{540, 960, 540, 960, 270, 480}, MapCase{540, 960, 100, 200, 50, 860},
                                           // wider than 9:16: bars left and right
                                           MapCase{1000, 960, 0, 0, 230, 960}, MapCase{1000, 960, 1080, 1920, 770, 0},
                                           // taller: bars above and below
                                           MapCase{540, 1160, 0, 1920, 0, 100}));

// A scene on a whole screen of another shape (a projector): scaled to fit,
// centred, bars on the two other sides. Window pixels map back to the same
// scene units, and a pixel in a bar to a point off the scene.
struct Letterbox {
  engine::ScreenSize design;
  int width, height;  // the screen, pixels
  float scale;        // pixels per unit
  float left, top;    // where the scene's top-left corner lands
  friend void PrintTo(const Letterbox& l, std::ostream* os) {
    *os << l.design.width << "x" << l.design.height << " on " << l.width << "x" << l.height;
  }
};

class LetterboxMaps : public ::testing::TestWithParam<Letterbox> {};

TEST_P(LetterboxMaps, TheSceneFitsCentredAndPixelsMapBackToItsUnits) {
  const Letterbox c = GetParam();
  const Viewport view(c.width, c.height, c.design);
  EXPECT_FLOAT_EQ(view.scale(), c.scale);
  const PixelBox scene = view.screen();
  EXPECT_NEAR(scene.x, c.left, 1e-3);
  EXPECT_NEAR(scene.y, c.top, 1e-3);
  // Bars alike on both sides, and the scene touching the other two edges.
  EXPECT_NEAR(scene.x * 2 + scene.w, static_cast<float>(c.width), 1e-3);
  EXPECT_NEAR(scene.y * 2 + scene.h, static_cast<float>(c.height), 1e-3);
  EXPECT_TRUE(scene.x < 1e-3f || scene.y < 1e-3f);
  for (const auto& [x, y] : {std::pair{0.0f, 0.0f}, {c.design.width, c.design.height}, {123.0f, 456.0f}}) {
    const PixelBox p = view.to_pixels({x, y, 0, 0});
    EXPECT_NEAR(view.design_x(p.x), x, 1e-2) << x << "," << y;
    EXPECT_NEAR(view.design_y(p.y), y, 1e-2) << x << "," << y;
  }
  // The window's corner pixel: in a bar when there is one.
  const float corner_x = view.design_x(0.5f);
  const float corner_y = view.design_y(0.5f);
  const bool in_bar = c.left >= 1.0f || c.top >= 1.0f;
  EXPECT_EQ(corner_x < 0 || corner_y > c.design.height, in_bar) << corner_x << "," << corner_y;
}

INSTANTIATE_TEST_SUITE_P(Screens, LetterboxMaps,
                         ::testing::Values(
                             // the room's 16:9 scene on a 16:9 projector, exactly
                             Letterbox{{1920, 1080}, 1920, 1080, 1.0f, 0, 0},
                             Letterbox{{1920, 1080}, 3840, 2160, 2.0f, 0, 0},
                             // on 16:10 and 4:3: bars above and below
                             Letterbox{{1920, 1080}, 1920, 1200, 1.0f, 0, 60},
                             Letterbox{{1920, 1080}, 1024, 768, 1024.0f / 1920, 0, 96},
                             // on a portrait screen: bars above and below, tall
                             Letterbox{{1920, 1080}, 800, 1000, 800.0f / 1920, 0, 275},
                             // the phone's portrait scene on a landscape projector: bars left and right
                             Letterbox{{1080, 1920}, 1920, 1080, 0.5625f, 656.25f, 0},
                             Letterbox{{1080, 1920}, 800, 1000, 1000.0f / 1920, 118.75f, 0}));

// One rectangle object, altered by each case, at the screen's centre.
struct Visibility {
  const char* what;
  void (*alter)(engine::Scene&, engine::SceneObject& parent, engine::SceneObject& box);
  bool drawn;
};

class Drawn : public ::testing::TestWithParam<Visibility> {};

TEST_P(Drawn, OnlyActiveObjectsWithSomeSizeDraw) {
  engine::Scene scene("s");
  auto& parent = scene.add_object("parent");
  auto& box = scene.add_object("box", &parent);
  box.position = {540, 960, 0};
  box.rect = engine::RectElement{200, 40};  // a bar
  GetParam().alter(scene, parent, box);
  Renderer r(540, 960);
  r.draw(scene);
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
  const auto mix = [&](int top, int under) { return (top * c.a + under * (255 - c.a) + 127) / 255; };
  return {mix(c.r, kScreen.r), mix(c.g, kScreen.g), mix(c.b, kScreen.b)};
}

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
                                                      o.rect = engine::RectElement{600, 300};
                                                    },
                                                    over_screen(style_of(Look::panel).fill)},
                                           LookCase{"a thin one with a text a panel too",
                                                    [](auto& o) {
                                                      o.rect = engine::RectElement{600, 30};
                                                      o.text = engine::TextElement{"  ", false};
                                                    },
                                                    over_screen(style_of(Look::panel).fill)},
                                           LookCase{"a button with a size",
                                                    [](auto& o) {
                                                      o.rect = engine::RectElement{300, 300};
                                                      o.button = engine::Button{};
                                                    },
                                                    testing::rgb(style_of(Look::button).fill)},
                                           LookCase{"a mesh that no player shows on",
                                                    [](auto& o) { o.mesh = engine::MeshRenderer{true}; }, kScreen},
                                           LookCase{"an object with nothing to show", [](auto&) {}, kScreen}));

TEST(Renderer, TargetOutsideTheDesignScreenIsBars) {
  engine::Scene scene("s");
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
  r.draw(scene);
  r.resize(540, 960);
  r.draw(scene);
  ASSERT_EQ(r.rgba().size(), 540u * 960u * 4u);
  EXPECT_EQ(at(r, 540, 960), kRect);
}

TEST(Renderer, RefusesAMissingTextFontNamingIt) {
  FontFiles fonts;
  fonts.text = "/nonexistent/Font.ttf";
  try {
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
  Renderer r(960, 540);
  r.draw(scene);
  const auto rgba = r.rgba();
  // No bars: the whole target is the scene's screen, the bar in its corner.
  EXPECT_EQ(testing::pixel(rgba, 960, 1, 1), kScreen);
  EXPECT_EQ(testing::pixel(rgba, 960, 958, 538), kScreen);
  EXPECT_EQ(testing::pixel(rgba, 960, 850, 90), kRect);
  EXPECT_NEAR(r.design_x(480.0f), 960.0f, 1e-3);
  EXPECT_NEAR(r.design_y(0.0f), 1080.0f, 1e-3);

  const std::vector<Sprite> over{{"❤️", 960.0f, 540.0f, 96.0f, 1.0f}, {"❤️", 400.0f, 540.0f, 96.0f, 0.0f}};
  r.draw(scene, {}, over);
  const auto with = r.rgba();
  int changed_centre = 0, changed_clear = 0;
  for (int y = 250; y < 290; ++y)
    for (int x = 460; x < 500; ++x) changed_centre += testing::pixel(with, 960, x, y) != kScreen ? 1 : 0;
  for (int y = 250; y < 290; ++y)
    for (int x = 180; x < 220; ++x) changed_clear += testing::pixel(with, 960, x, y) != kScreen ? 1 : 0;
  EXPECT_GT(changed_centre, 100) << "the sprite is drawn where it stands";
  EXPECT_EQ(changed_clear, 0) << "a clear sprite draws nothing";
}

}  // namespace
}  // namespace quorvel::present::render
