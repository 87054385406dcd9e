// Snapshots of a session: when they are written and that they show what
// the renderer draws for the same state.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "platform/linux/present/render/entry_scenes.h"
#include "platform/linux/present/render/pixels.h"
#include "platform/linux/present/render/snapshot.h"
#include "support/temp_folder.h"

namespace quorvel::present::render {
namespace {

using namespace testing;

constexpr int kW = 270;
constexpr int kH = 480;

// Share of pixels that differ by more than a few levels in some channel.
double differing(const Picture& a, std::span<const std::uint8_t> b) {
  EXPECT_EQ(a.rgba.size(), b.size());
  std::size_t n = 0;
  for (std::size_t i = 0; i + 3 < std::min(a.rgba.size(), b.size()); i += 4)
    for (std::size_t k = 0; k < 3; ++k)
      if (std::abs(int{a.rgba[i + k]} - int{b[i + k]}) > 8) {
        ++n;
        break;
      }
  return static_cast<double>(n) / static_cast<double>(a.rgba.size() / 4);
}

// Pixels of the message line that are not background.
int message_ink(const Picture& p) {
  const Viewport view(p.width, p.height);
  const PixelBox box = view.to_pixels({140, kMessageY - 40, 800, 80});
  int n = 0;
  for (int y = static_cast<int>(box.y); y < static_cast<int>(box.y + box.h); ++y)
    for (int x = static_cast<int>(box.x); x < static_cast<int>(box.x + box.w); ++x)
      n += pixel(p.rgba, p.width, x, y) == kScreen ? 0 : 1;
  return n;
}

class Snapshots : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = folder_ / "shots";
    provide_access_code(engine_);
    presenting_ = engine_.on_stage(engine::Stage::present, [this] { shots_->present(engine_, {}); });
    SnapshotOptions options;
    options.dir = dir_;
    options.every = 4;
    options.width = kW;
    options.height = kH;
    shots_ = std::make_unique<SnapshotPresenter>(options);
    engine_.start("entry");
  }

  // The picture of the state as it stands, drawn by the test itself.
  void expect_file_shows_now(const char* file) {
    Renderer own(kW, kH);
    own.draw(engine_.scene());
    const Picture written = read_png(dir_ / file);
    EXPECT_LT(differing(written, own.rgba()), 0.002) << file;
  }

  void submit(const char* code) {
    engine_.queue_input(engine::input::Type{"code", code});
    engine_.queue_input(engine::input::Click{"submit"});
    shots_->capture_next();
    engine_.run_frame();
  }

  const quorvel::testing::TempFolder folder_{"quorvel-snapshots"};
  std::filesystem::path dir_;
  engine::Engine engine_{entry_factory()};
  std::unique_ptr<SnapshotPresenter> shots_;
  engine::Subscription presenting_;
};

TEST_F(Snapshots, WrittenForNewScenesEveryNFramesAndOnRequest) {
  engine_.run_frame();  // 1: the entry scene is new
  expect_file_shows_now("frame-000001.png");
  submit("123");  // 2: asked for after the step
  expect_file_shows_now("frame-000002.png");
  engine_.run_frame();  // 3
  engine_.run_frame();  // 4: every fourth
  submit(kAccessCode);  // 5: shows "Got it" before the main scene loads
  engine_.run_frame();  // 6: the main scene is new
  expect_file_shows_now("frame-000006.png");
  std::vector<std::string> names;
  for (const auto& p : shots_->written()) names.push_back(p.filename().string());
  EXPECT_EQ(names, (std::vector<std::string>{"frame-000001.png", "frame-000002.png", "frame-000004.png",
                                             "frame-000005.png", "frame-000006.png"}));
  for (const auto& name : names) EXPECT_TRUE(std::filesystem::exists(dir_ / name)) << name;
}

TEST_F(Snapshots, TwoStatesOfTheEntryScreenShowTheirMessages) {
  engine_.run_frame();
  submit("123");
  const Picture before = read_png(dir_ / "frame-000001.png");
  const Picture refused = read_png(dir_ / "frame-000002.png");
  EXPECT_EQ(message_ink(before), 0);
  EXPECT_GT(message_ink(refused), 100);
  EXPECT_GT(differing(before, refused.rgba), 0.001);
  submit(kAccessCode);
  // Drawn before the frame's load: the entry screen, with the gate's answer.
  const Picture accepted = read_png(dir_ / "frame-000003.png");
  EXPECT_EQ(engine_.scene().name(), gate::kMainScene);
  EXPECT_GT(message_ink(accepted), 100);
  EXPECT_GT(differing(refused, accepted.rgba), 0.0005);  // "No Credential" -> "Got it"
}

TEST(SnapshotPresenter, RefusesAFolderItCannotMake) {
  const quorvel::testing::TempFolder folder("quorvel-snap-file");
  const auto file = folder.write("file", "x");
  SnapshotOptions options;
  options.dir = file / "sub";
  EXPECT_THROW(SnapshotPresenter{options}, RenderError);
}

}  // namespace
}  // namespace quorvel::present::render
