// PNG files written and read back.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include "platform/linux/present/render/snapshot.h"
#include "support/temp_folder.h"

namespace quorvel::present::render {
namespace {

class Png : public ::testing::Test {
 protected:
  const quorvel::testing::TempFolder folder_{"quorvel-png"};
  // Initialised from folder_, so it must stay declared after it.
  const std::filesystem::path dir_ = folder_.path();
};

TEST_F(Png, PixelsComeBackExactlyWithTheirAlpha) {
  std::vector<std::uint8_t> rgba;
  const int w = 7;  // odd widths catch row padding faults
  const int h = 3;
  // The sums run up to 20 * 11 + 3 * 60 = 400, which the cast wraps to 144. Alpha varies from
  // pixel to pixel too, so a file that lost it would not compare equal.
  for (int i = 0; i < w * h; ++i)
    for (int k = 0; k < 4; ++k) rgba.push_back(static_cast<std::uint8_t>(i * 11 + k * 60));
  write_png(dir_ / "a.png", rgba, w, h);
  const Picture p = read_png(dir_ / "a.png");
  EXPECT_EQ(p.width, w);
  EXPECT_EQ(p.height, h);
  EXPECT_EQ(p.rgba, rgba);
}

TEST_F(Png, FailuresNameTheFile) {
  // Four bytes are right for a 1 by 1 picture, so the first case can fail only for its folder; 2
  // by 2 would need 16.
  std::vector<std::uint8_t> pixel(4, 0);
  const std::filesystem::path missing_dir = dir_ / "no" / "such" / "a.png";
  const std::filesystem::path not_png = dir_ / "b.png";
  std::ofstream(not_png) << "not a picture";
  const std::vector<std::pair<std::filesystem::path, std::function<void()>>> cases{
      {missing_dir, [&] { write_png(missing_dir, pixel, 1, 1); }},
      {dir_ / "c.png", [&] { write_png(dir_ / "c.png", pixel, 2, 2); }},  // too few pixels
      {not_png, [&] { read_png(not_png); }},
      {dir_ / "none.png", [&] { read_png(dir_ / "none.png"); }},
  };
  for (const auto& [path, act] : cases) {
    try {
      act();
      // Reached only when nothing was thrown. It does not end the test, so the remaining cases
      // still run.
      ADD_FAILURE() << "no error for " << path;
    } catch (const RenderError& e) {
      EXPECT_NE(std::string(e.what()).find(path.string()), std::string::npos) << e.what();
    }
  }
}

}  // namespace
}  // namespace quorvel::present::render
