// Pictures: raw images (the camera) and video surfaces, the right way up.

#include <gtest/gtest.h>

#include <filesystem>

#include "core/engine/engine.h"
#include "core/player/player.h"
#include "platform/linux/player/tools/clip_writer.h"
#include "platform/linux/present/render/pixels.h"
#include "support/temp_folder.h"

namespace quorvel::present::render {
namespace {

using testing::at;
using testing::kScreen;
using testing::near;
using testing::Rgb;

const Rgb kRed{255, 0, 0}, kGreen{0, 255, 0}, kBlue{0, 0, 255}, kWhite{255, 255, 255};

// Top-left red, top-right green, bottom-left blue, bottom-right white.
std::shared_ptr<engine::Texture> quadrants() {
  // A new texture on each call, so a test may change its pixels without touching another's.
  auto t = std::make_shared<engine::Texture>();
  t->width = 2;
  t->height = 2;
  // Four bytes a pixel, top row first: the first eight bytes are red and green, the last eight
  // blue and white.
  t->rgba = {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 255};
  return t;
}

// The colours are those expected at places on the screen, not at the picture's own corners: a
// quarter turn brings green from the top right to the top left.
struct Turn {
  const char* what;
  engine::Vec3 euler;
  engine::Vec3 scale;
  Rgb top_left, top_right, bottom_left, bottom_right;
};

class Orientation : public ::testing::TestWithParam<Turn> {};

TEST_P(Orientation, PicturesStandUprightAndTurnCounterClockwise) {
  const Turn& c = GetParam();
  engine::Scene scene("s");
  auto& o = scene.add_object("feed");
  o.position = {540, 960, 0};
  o.rect = engine::RectElement{400, 400};
  o.image = engine::RawImage{quadrants()};
  o.rotation = engine::from_euler_degrees(c.euler);
  o.scale = c.scale;
  Renderer r(540, 960);
  r.draw(scene);
  // The box spans 340 to 740 across and 760 to 1160 up, so the four probes sit in the middle of
  // the quadrants, away from edges where colours could mix. Design y grows upwards, so 1060 is the
  // upper half.
  EXPECT_EQ(at(r, 440, 1060), c.top_left) << c.what;
  EXPECT_EQ(at(r, 640, 1060), c.top_right) << c.what;
  EXPECT_EQ(at(r, 440, 860), c.bottom_left) << c.what;
  EXPECT_EQ(at(r, 640, 860), c.bottom_right) << c.what;
}

INSTANTIATE_TEST_SUITE_P(Turns, Orientation,
                         ::testing::Values(Turn{"upright", {0, 0, 0}, {1, 1, 1}, kRed, kGreen, kBlue, kWhite},
                                           Turn{"quarter turn", {0, 0, 90}, {1, 1, 1}, kGreen, kWhite, kRed, kBlue},
                                           Turn{"half turn", {0, 0, 180}, {1, 1, 1}, kWhite, kBlue, kGreen, kRed},
                                           Turn{"mirrored", {0, 0, 0}, {-1, 1, 1}, kGreen, kRed, kWhite, kBlue}));

TEST(RawImage, WithoutASizeThePictureCoversTheScreen) {
  engine::Scene scene("s");
  auto& o = scene.add_object("feed");
  o.position = {540, 960, 0};
  o.image = engine::RawImage{quadrants()};
  Renderer r(540, 960);
  r.draw(scene);
  // The probes are 10 units inside two opposite corners of the 1080 by 1920 screen.
  EXPECT_EQ(at(r, 10, 1910), kRed);
  EXPECT_EQ(at(r, 1070, 10), kWhite);
}

TEST(RawImage, NewPixelsShowWhenTheVersionMovesAndAFreshTextureShowsAtOnce) {
  engine::Scene scene("s");
  auto& o = scene.add_object("feed");
  o.position = {540, 960, 0};
  auto t = quadrants();
  o.image = engine::RawImage{t};
  Renderer r(540, 960);
  r.draw(scene);
  EXPECT_EQ(at(r, 10, 1910), kRed);
  // Bytes 0 and 2 are the red and blue of the top-left pixel, which turns from red to blue.
  t->rgba[0] = 0;
  t->rgba[2] = 255;
  // The texture object is still the same one, so whoever changes pixels in place must also move
  // the version.
  ++t->version;
  r.draw(scene);
  EXPECT_EQ(at(r, 10, 1910), (Rgb{0, 0, 255}));
  // A new texture, even one made where the old one was, is a new picture.
  o.image->texture.reset();
  // Both references must go before the next texture is made, or its memory could not be used again
  // for the new one.
  t.reset();
  auto next = quadrants();
  next->rgba[0] = 0;
  next->rgba[1] = 255;
  o.image->texture = next;
  r.draw(scene);
  EXPECT_EQ(at(r, 10, 1910), (Rgb{0, 255, 0}));
}

TEST(RawImage, PixelsThatDoNotMatchTheSizeDrawNothing) {
  engine::Scene scene("s");
  auto& o = scene.add_object("feed");
  o.position = {540, 960, 0};
  auto t = quadrants();
  // The size now asks for 100 * 2 * 4 = 800 bytes where the buffer has 16, so drawing must skip
  // the picture and not read past the end.
  t->width = 100;  // far more pixels than the buffer holds
  o.image = engine::RawImage{t};
  Renderer r(540, 960);
  r.draw(scene);
  EXPECT_EQ(at(r, 540, 960), kScreen);
}

TEST(RawImage, AnEmptyImageWithASizeIsADarkBox) {
  engine::Scene scene("s");
  auto& o = scene.add_object("feed");
  o.position = {540, 960, 0};
  o.rect = engine::RectElement{300, 300};
  o.image = engine::RawImage{};
  Renderer r(540, 960);
  r.draw(scene);
  EXPECT_EQ(at(r, 540, 960), testing::rgb(style_of(Look::empty_picture).fill));
}

// A clip of our own, a player on a panel object and its surface below it.
class VideoSurface : public ::testing::Test {
 protected:
  // Leaves a player with its first picture ready. The clip must be written before the player is
  // advanced, and the surface is a child of the panel that the player is attached to.
  void SetUp() override {
    clip_ = folder_ / "clip.mp4";
    player::write_clip(clip_, {.seconds = 1.0, .fps = 10, .width = 160, .height = 90});
    panel_.position = {540, 960, 0};
    player_ = &player::attach_player(panel_, clip_);
    surface_ = &scene_.add_object("surface", &panel_);
    // Positions are not relative to the parent, so the panel's own position is repeated here.
    surface_->position = {540, 960, 0};
    surface_->mesh = engine::MeshRenderer{true};
    engine::MainThreadQueue queue;
    player_->advance(0.0, queue);  // prepares it
  }

  // Not blank: the clip's picture has bright and dark parts.
  bool shows_video(const Renderer& r) {
    int differing = 0;
    // Takes 44 by 20 samples, all inside the picture, and asks for more than 200 of the 880 to
    // differ from the screen's colour.
    for (float x = 100; x < 980; x += 20)
      for (float y = 760; y < 1160; y += 20) differing += at(r, x, y) == kScreen ? 0 : 1;
    return differing > 200;
  }

  // Declared first and so destroyed last: the scene goes before the folder with its clip. The
  // scene in turn must precede panel_, which is made from it.
  const quorvel::testing::TempFolder folder_{"quorvel-render-clip"};
  std::filesystem::path clip_;
  engine::Scene scene_{"s"};
  engine::SceneObject& panel_ = scene_.add_object("panel");
  player::VideoPlayer* player_ = nullptr;
  engine::SceneObject* surface_ = nullptr;
};

TEST_F(VideoSurface, ShowsTheDecodedPictureWhileTheSurfaceIsOn) {
  Renderer r(540, 960);
  r.draw(scene_);
  EXPECT_TRUE(shows_video(r));
  // 960 units wide at 16:9: 540 high, so nothing above y = 960 + 270.
  EXPECT_EQ(at(r, 540, 960 + 280), kScreen);
  EXPECT_NE(at(r, 540, 960 + 260), kScreen);
  surface_->mesh->enabled = false;
  r.draw(scene_);
  EXPECT_FALSE(shows_video(r));
}

TEST_F(VideoSurface, OnlyThePlayersOwnSurfaceShowsIt) {
  auto& other = scene_.add_object("other", &panel_);
  // A picture here would span y = 30 to 570, clear of the first surface's 690 to 1230, so the
  // probe cannot pick up the wrong one.
  other.position = {540, 300, 0};
  other.mesh = engine::MeshRenderer{true};
  Renderer r(540, 960);
  r.draw(scene_);
  EXPECT_EQ(at(r, 540, 300), kScreen);
  // With the first surface gone inactive, the next one is the screen.
  surface_->active = false;
  r.draw(scene_);
  EXPECT_NE(at(r, 540, 300), kScreen);
}

TEST_F(VideoSurface, ASizedSurfaceIsDarkUntilAPictureAndHiddenWhenOff) {
  auto& later = scene_.add_object("later");
  later.position = {540, 400, 0};
  later.rect = engine::RectElement{400, 200};
  later.mesh = engine::MeshRenderer{true};
  player::attach_player(later, clip_);  // not prepared: no picture yet
  Renderer r(540, 960);
  r.draw(scene_);
  EXPECT_EQ(at(r, 540, 400), testing::rgb(style_of(Look::empty_picture).fill));
  // The box reaches 200 units either side of its centre, so this is just outside it.
  EXPECT_EQ(at(r, 540 + 210, 400), kScreen);
  later.mesh->enabled = false;
  r.draw(scene_);
  EXPECT_EQ(at(r, 540, 400), kScreen);
}

}  // namespace
}  // namespace quorvel::present::render
