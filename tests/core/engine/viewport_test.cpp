// Where the scene's screen lands in a target, as the window, the snapshots
// and the page's canvas all fit it, and a target's pixel back in the
// scene's units.

#include "core/engine/viewport.h"

#include <gtest/gtest.h>

#include <ostream>
#include <utility>

namespace quorvel::engine {
namespace {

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
  ScreenSize design;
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

// Boxes hold their left and bottom edges, not their right and top ones: a
// point on the line between two boxes side by side reaches one of them.
TEST(Box, HoldsItsLeftAndBottomEdgesOnly) {
  const Box b = centred({100, 200, 0}, 40, 20);
  EXPECT_TRUE(b.contains(80, 190));
  EXPECT_TRUE(b.contains(119.9f, 209.9f));
  EXPECT_FALSE(b.contains(120, 200));
  EXPECT_FALSE(b.contains(100, 210));
  EXPECT_FALSE(b.contains(79.9f, 200));
  EXPECT_FALSE(centred({120, 200, 0}, 0, 20).contains(120, 200));  // no width: it holds nothing
}

}  // namespace
}  // namespace quorvel::engine
