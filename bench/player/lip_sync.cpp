// video_lip_sync: how far the sound is from the picture, on frame clocks
// faster, slower and less even than the clip's 30 frames/s.
//
// A clip's tone starts exactly at one of its frames. For each frame clock
// the clip plays from frame 4 on (started from a frame step, as a panel
// starts it), the frame clock's sound is kept, and each frame's picture is
// read for the frame number it shows. Two offsets, in milliseconds:
//   timeline  the tone's first loud sample against where the player's
//             timeline says it is (frame 4's start + the tone's time);
//   picture   the same sample against the start of the first frame whose
//             picture shows the tone's frame (negative: the sound first).

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <random>
#include <stdexcept>
#include <vector>

#include "core/engine/engine.h"
#include "core/player/player.h"
#include "core/player/sound.h"
#include "support/clip.h"
#include "support/tone.h"

namespace {

using namespace quorvel;

constexpr int kFps = 30;
constexpr int kStartFrame = 4;

player::VideoPlayer& player_of(const engine::SceneObject& object) {
  auto* found = object.find_component<player::VideoPlayer>();
  if (found == nullptr) throw std::logic_error("no player");
  return *found;
}

class Starter final : public engine::Behaviour {
 public:
  std::uint64_t from = kStartFrame;
  void on_frame() override {
    if (engine().frame() >= from) player_of(object()).play();
  }
};

struct Offsets {
  double timeline_ms = 0.0;
  double picture_ms = 0.0;
};

// Frame times in seconds, one per frame.
using Clock = std::vector<float>;

Offsets measure(const std::filesystem::path& clip, std::int64_t tone_frame, const Clock& clock) {
  engine::Engine e([&](const std::string&) {
    auto scene = std::make_unique<engine::Scene>("s");
    auto& speaker = scene->add_object("speaker");
    player::attach_player(speaker, clip);
    scene->attach(speaker, std::make_unique<Starter>(), "starter", "Starter");
    return scene;
  });
  const engine::Subscription players = player::install(e);
  player::FrameSound sound;
  std::vector<float> heard;
  std::vector<double> frame_start{0.0};
  std::int64_t picture_frame = -1;
  const engine::Subscription recording = e.on_stage(engine::Stage::present, [&] {
    auto block = sound.next(e);
    heard.insert(heard.end(), block.begin(), block.end());
    player::VideoPlayer& p = player_of(*e.scene().objects().front());
    auto picture = p.is_playing() ? p.picture() : nullptr;
    if (picture_frame < 0 && picture && test::read_frame_number(*picture) >= tone_frame)
      picture_frame = static_cast<std::int64_t>(e.frame());
    frame_start.push_back(static_cast<double>(sound.frames()) / player::kMixRate);
  });
  e.start("s");
  for (float ft : clock) {
    e.set_frame_time(ft);
    e.run_frame();
  }
  const std::vector<float> left = test::channel(heard, player::kMixChannels, 0);
  const double onset = static_cast<double>(test::first_louder(left, 0.08f)) / player::kMixRate;
  const double tone_at = static_cast<double>(tone_frame) / kFps;
  return {(onset - (frame_start[kStartFrame - 1] + tone_at)) * 1000.0,
          (onset - frame_start[static_cast<std::size_t>(picture_frame - 1)]) * 1000.0};
}

Clock steady(float ft, double seconds) {
  return Clock(static_cast<std::size_t>(seconds / static_cast<double>(ft)) + 8, ft);
}

// A window's frame times: 60 Hz with up to 3 ms of jitter either way.
Clock jittery(double seconds) {
  std::mt19937 random(5);
  std::uniform_real_distribution<float> jitter(-0.003f, 0.003f);
  Clock clock;
  for (double t = 0.0; t < seconds + 0.1; t += static_cast<double>(clock.back()))
    clock.push_back(1.0f / 60 + jitter(random));
  return clock;
}

}  // namespace

int main() {
  test::ClipFolder folder;
  const std::int64_t tone_frames[] = {30, 31, 37, 44};
  std::vector<std::filesystem::path> clips;
  for (std::int64_t frame : tone_frames) {
    clips.push_back(folder / ("tone-" + std::to_string(frame) + ".mp4"));
    test::write_tone_clip(clips.back(), 2.0, kFps, 1, static_cast<double>(frame) / kFps);
  }
  const struct {
    const char* name;
    Clock clock;
  } clocks[] = {
      {"144 Hz", steady(1.0f / 144, 2.0)},         {"120 Hz", steady(1.0f / 120, 2.0)},
      {"60 Hz", steady(1.0f / 60, 2.0)},           {"scripts' 0.016666668 s", steady(0.016666668f, 2.0)},
      {"50 Hz", steady(1.0f / 50, 2.0)},           {"window 60 Hz +-3 ms", jittery(2.0)},
      {"30 Hz (vsync 2)", steady(1.0f / 30, 2.0)}, {"24 Hz", steady(1.0f / 24, 2.0)},
  };
  std::printf("| frame clock | timeline (ms), tone at frames 30 31 37 44 | picture (ms) | largest picture offset |\n");
  std::printf("|---|---|---|---|\n");
  for (const auto& c : clocks) {
    std::string timeline, picture;
    double largest = 0.0;
    for (std::size_t i = 0; i < clips.size(); ++i) {
      const Offsets o = measure(clips[i], tone_frames[i], c.clock);
      char t[32], p[32];
      std::snprintf(t, sizeof t, "%s%.2f", i ? " " : "", o.timeline_ms);
      std::snprintf(p, sizeof p, "%s%.2f", i ? " " : "", o.picture_ms);
      timeline += t;
      picture += p;
      largest = std::max(largest, std::abs(o.picture_ms));
    }
    std::printf("| %s | %s | %s | %.2f |\n", c.name, timeline.c_str(), picture.c_str(), largest);
  }
}
