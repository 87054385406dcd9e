// What the players cost per frame: headless (timeline only), and with a
// presenter that asks for every picture; and what making a player costs.

#include <benchmark/benchmark.h>

#include "core/player/player.h"
#include "support/clip.h"

namespace {

using quorvel::player::VideoPlayer;

const quorvel::test::ClipFolder& folder() {
  static const quorvel::test::ClipFolder made;
  return made;
}

std::filesystem::path clip() {
  static const std::filesystem::path path = [] {
    auto p = folder() / "talk.mp4";
    quorvel::test::write_test_clip(p, 10.0, 30, 320, 240, 1);
    return p;
  }();
  return path;
}

void drain(quorvel::engine::MainThreadQueue& queue) {
  queue.drain([](const std::exception_ptr& e) { std::rethrow_exception(e); });
}

// Three players advancing, as in the main scene without a window.
void BM_HeadlessFrame(benchmark::State& state) {
  quorvel::engine::MainThreadQueue queue;
  std::vector<std::unique_ptr<VideoPlayer>> players;
  for (int i = 0; i < 3; ++i) players.push_back(std::make_unique<VideoPlayer>(clip()));
  for (auto& p : players) p->advance(0.0, queue);
  players[0]->play();
  for (auto _ : state) {
    for (auto& p : players) {
      p->advance(1.0 / 60.0, queue);
      if (!p->is_playing() && p == players[0]) p->play();
    }
    drain(queue);
    benchmark::DoNotOptimize(players[0]->frame_index());
  }
}
BENCHMARK(BM_HeadlessFrame);

// One playing player whose every frame is shown (320x240, 30 frames/s clip
// at 60 frames/s: a new picture every second frame).
void BM_ShownFrame(benchmark::State& state) {
  quorvel::engine::MainThreadQueue queue;
  VideoPlayer p(clip());
  p.advance(0.0, queue);
  p.play();
  for (auto _ : state) {
    p.advance(1.0 / 60.0, queue);
    if (!p.is_playing()) p.play();
    benchmark::DoNotOptimize(p.picture());
    drain(queue);
  }
}
BENCHMARK(BM_ShownFrame);

// Making a player: opening and probing a 10 s clip.
void BM_MakePlayer(benchmark::State& state) {
  for (auto _ : state) {
    VideoPlayer p(clip());
    benchmark::DoNotOptimize(p.clip());
  }
}
BENCHMARK(BM_MakePlayer)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
