// The sound device of `quorvel run`, on SDL's disk driver (which writes
// what it plays to a file, in real time) and without any device.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <thread>

#include "core/player/player.h"
#include "platform/linux/player/tools/clip_writer.h"
#include "platform/linux/present/sound/sound_out.h"
#include "support/clip.h"
#include "support/tone.h"

namespace quorvel::present::sound {
namespace {

// One object with a player of `clip`, played from the first frame on.
class OnePlayer {
 public:
  explicit OnePlayer(std::filesystem::path clip) : clip_(std::move(clip)) {
    players_ = player::install(engine_);
    engine_.start("s");
  }
  engine::Engine& engine() { return engine_; }
  player::VideoPlayer& player() {
    auto* found = engine_.scene().objects().front()->find_component<player::VideoPlayer>();
    if (found == nullptr) throw std::logic_error("no player");
    return *found;
  }

 private:
  std::unique_ptr<engine::Scene> build() {
    auto scene = std::make_unique<engine::Scene>("s");
    player::attach_player(scene->add_object("speaker"), clip_);
    return scene;
  }
  std::filesystem::path clip_;
  engine::Engine engine_{[this](const std::string&) { return build(); }};
  engine::Subscription players_;
};

std::vector<float> read_floats(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  const std::vector<char> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  std::vector<float> samples(bytes.size() / sizeof(float));
  std::memcpy(samples.data(), bytes.data(), samples.size() * sizeof(float));
  return samples;
}

TEST(DeviceSound, WithoutADeviceTheAppSaysSoOnceAndPlaysSilently) {
  test::ClipFolder folder;
  test::write_tone_clip(folder / "talk.mp4", 1.0, 30, 1, 0.0);
  OnePlayer app(folder / "talk.mp4");
  setenv("SDL_AUDIODRIVER", "no-such-driver", 1);
  DeviceSound speakers(app.engine().log());
  const engine::Subscription presenting =
      app.engine().on_stage(engine::Stage::present, [&] { speakers.present(app.engine(), {}); });
  app.engine().run_frame();
  app.player().play();
  for (int i = 0; i < 10; ++i) app.engine().run_frame();
  EXPECT_FALSE(speakers.has_device());
  const auto lines = app.engine().log().take_lines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_TRUE(lines[0].text.starts_with("No sound device (")) << lines[0].text;
  EXPECT_TRUE(lines[0].text.ends_with("): the videos play without sound.")) << lines[0].text;
}

TEST(DeviceSound, TheDevicePlaysThePlayingTrackInRealTime) {
  test::ClipFolder folder;
  test::write_tone_clip(folder / "talk.mp4", 2.0, 30, 1, 0.0);
  OnePlayer app(folder / "talk.mp4");
  const auto played = folder / "played.raw";
  setenv("SDL_AUDIODRIVER", "disk", 1);
  setenv("SDL_DISKAUDIOFILE", played.c_str(), 1);
  {
    DeviceSound speakers(app.engine().log());
    ASSERT_TRUE(speakers.has_device());
    const engine::Subscription presenting =
        app.engine().on_stage(engine::Stage::present, [&] { speakers.present(app.engine(), {}); });
    app.engine().run_frame();
    app.player().play();
    // A second of frames on the wall clock, as the window paces them.
    const auto start = std::chrono::steady_clock::now();
    for (int frame = 1; frame <= 60; ++frame) {
      std::this_thread::sleep_until(start + frame * std::chrono::microseconds(16667));
      app.engine().run_frame();
    }
  }
  unsetenv("SDL_DISKAUDIOFILE");
  const std::vector<float> left = test::channel(read_floats(played), player::kMixChannels, 0);
  ASSERT_GT(left.size(), std::size_t{player::kMixRate / 2});
  // SDL's disk driver keeps only roughly to the wall clock, and a busy
  // machine stalls frames: the sound may be put back in step, or run dry,
  // now and then. Wherever it sounds, it has the track's pitch.
  const std::size_t window = player::kMixRate / 100;
  std::size_t loud = 0;
  int crossings = 0;
  for (std::size_t at = 0; at + window <= left.size(); at += window) {
    const auto part = std::span<const float>(left).subspan(at, window);
    if (test::first_louder(part, 0.08f) < 0) continue;
    loud += window;
    crossings += test::sign_changes(part);
  }
  ASSERT_GT(loud, std::size_t{player::kMixRate * 3 / 10});
  EXPECT_NEAR(crossings * static_cast<double>(player::kMixRate) / (2.0 * static_cast<double>(loud)),
              player::tone_pitch(0), 10.0);
}

}  // namespace
}  // namespace quorvel::present::sound
