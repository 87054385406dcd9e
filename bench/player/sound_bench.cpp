// What the players' sound costs per frame: decoding, resampling and mixing
// one track (and two) for a frame of 1/60 s, as `play --audio` and the
// sound device take it in the present stage.

#include <benchmark/benchmark.h>

#include "core/player/player.h"
#include "core/player/sound.h"
#include "support/clip.h"

namespace {

using quorvel::player::VideoPlayer;

constexpr double kFrame = 1.0 / 60.0;
constexpr std::size_t kFrameSamples = 800 * quorvel::player::kMixChannels;

const quorvel::test::ClipFolder& folder() {
  static const quorvel::test::ClipFolder made;
  return made;
}

// A 10 s clip with `tracks` tones.
std::filesystem::path clip(int tracks) {
  const auto path = folder() / ("talk-" + std::to_string(tracks) + ".mp4");
  if (!std::filesystem::exists(path)) quorvel::test::write_tone_clip(path, 10.0, 30, tracks, 0.0);
  return path;
}

void drain(quorvel::engine::MainThreadQueue& queue) {
  queue.drain([](const std::exception_ptr& e) { std::rethrow_exception(e); });
}

// One playing player's frame: the timeline's step and the frame's sound
// of every track, played again from the start at the clip's end.
void BM_SoundOfAFrame(benchmark::State& state) {
  quorvel::engine::MainThreadQueue queue;
  quorvel::engine::SceneObject object("speaker");
  VideoPlayer& p = quorvel::player::attach_player(object, clip(static_cast<int>(state.range(0))));
  std::vector<float> block(kFrameSamples);
  p.advance(0.0, queue);
  p.play();
  for (auto _ : state) {
    p.advance(kFrame, queue);
    if (!p.is_playing()) p.play();
    std::fill(block.begin(), block.end(), 0.0f);
    benchmark::DoNotOptimize(p.mix(0.0, block));
    drain(queue);
  }
}
BENCHMARK(BM_SoundOfAFrame)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);

// A frame whose sound has to be found first: a seek every frame (the worst
// case, a timeline that jumps each frame).
void BM_SoundAfterASeek(benchmark::State& state) {
  quorvel::engine::MainThreadQueue queue;
  quorvel::engine::SceneObject object("speaker");
  VideoPlayer& p = quorvel::player::attach_player(object, clip(1));
  std::vector<float> block(kFrameSamples);
  p.advance(0.0, queue);
  p.play();
  std::int64_t to = 0;
  for (auto _ : state) {
    p.seek(to = (to + 97) % 290);
    p.advance(kFrame, queue);
    std::fill(block.begin(), block.end(), 0.0f);
    benchmark::DoNotOptimize(p.mix(0.0, block));
    drain(queue);
  }
}
BENCHMARK(BM_SoundAfterASeek)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
