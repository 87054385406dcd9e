// Sizes far beyond any screen, as a scene file or a behaviour may set them:
// the frame still draws, and so does every ordinary object beside them.

#include <gtest/gtest.h>

#include <limits>

#include "platform/linux/present/render/pixels.h"

namespace quorvel::present::render {
namespace {

// One size and scale for the huge object. The text in what becomes part of the test's name, so it
// may hold only letters, digits and underscores.
struct Extreme {
  const char* what;
  engine::RectElement rect;
  engine::Vec3 scale;
};

class ExtremeSizes : public ::testing::TestWithParam<Extreme> {};

TEST_P(ExtremeSizes, TheFrameDrawsAndAnOrdinaryTextStillShows) {
  engine::Scene scene("s");
  auto& huge = scene.add_object("huge");
  huge.position = {540, 1500, 0};
  huge.rect = GetParam().rect;
  huge.scale = GetParam().scale;
  huge.text = engine::TextElement{"Wide", false};
  auto& plain = scene.add_object("plain");
  // Well clear of the huge box, which is 100 high around y = 1500 and so spans 1450 to 1550 in
  // each case.
  plain.position = {540, 400, 0};
  plain.text = engine::TextElement{"Sync", false};
  Renderer r(540, 960);
  r.draw(scene);
  int light = 0;
  // The target is half the design size, so a step of 2 units is one pixel: 100 by 40 samples
  // around the text, of which more than five must be near white.
  for (float y = 360; y < 440; y += 2)
    for (float x = 440; x < 640; x += 2) {
      const auto c = testing::at(r, x, y);
      light += c.r > 200 && c.g > 200 && c.b > 200 ? 1 : 0;
    }
  EXPECT_GT(light, 5);
}

constexpr float kInf = std::numeric_limits<float>::infinity();

INSTANTIATE_TEST_SUITE_P(
    Sizes, ExtremeSizes,
    ::testing::Values(Extreme{"wide", {1e20f, 100}, {1, 1, 1}}, Extreme{"narrow", {-1e20f, 100}, {1, 1, 1}},
                      Extreme{"infinite", {kInf, 100}, {1, 1, 1}},
                      Extreme{"not_a_number", {std::numeric_limits<float>::quiet_NaN(), 100}, {1, 1, 1}},
                      Extreme{"stretched", {600, 100}, {1e30f, 1, 1}}),
    [](const ::testing::TestParamInfo<Extreme>& p) { return std::string(p.param.what); });

}  // namespace
}  // namespace quorvel::present::render
