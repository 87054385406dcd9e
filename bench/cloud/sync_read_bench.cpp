// From `h` to the continuation's last write, for code collections of 10,
// 1,000 and 100,000 documents on both backends, while frames keep running
// on the main thread; with the longest frame seen during the read.
//
// The code to verify is the last id, so every verification walks the whole
// snapshot and succeeds in its last turn (`nom2` is emptied before each).

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <string>

#include "bench_databases.h"
#include "core/engine/engine.h"
#include "core/registry/registry.h"
#include "core/sync/database.h"
#include "core/sync/register.h"

namespace quorvel::bench {
namespace {

using Clock = std::chrono::steady_clock;

struct SyncScene {
  explicit SyncScene(const cloud::DatabaseConfig& config)
      : engine([this](const std::string& name) { return build(name); }) {
    sync::register_behaviours(registry);
    engine.provide<cloud::Database>(cloud::open_database(config, engine.main_queue()));
    // The log line is the continuation's last act: its time is the end.
    engine.log().set_sink([this](const engine::LogLine&) { finished_at = Clock::now(); });
    engine.start("Quorvel");
    engine.run_frame();
  }

  std::unique_ptr<engine::Scene> build(const std::string& name) {
    auto scene = std::make_unique<engine::Scene>(name);
    const registry::ClassSpec& class_spec = *registry.find("database");
    auto b = class_spec.make();
    for (const char* slot : {"nom", "nom2", "nom3", "nom4", "nom5"}) {
      auto& o = scene->add_object(slot);
      o.text = engine::TextElement{};
      registry::FieldValue v;
      v.object = &o;
      class_spec.fields.at(slot).set(*b, v);
    }
    checker = b.get();
    scene->attach(scene->add_object("checker"), std::move(b), "checker", "database");
    return scene;
  }

  void set(const char* id, const std::string& text) { engine.scene().find(id)->text->text = text; }
  const std::string& text(const char* id) { return engine.scene().find(id)->text->text; }

  registry::Registry registry;
  engine::Behaviour* checker = nullptr;
  Clock::time_point finished_at;
  engine::Engine engine;
};

void SyncRead(benchmark::State& state, const std::string& backend) {
  const int codes = static_cast<int>(state.range(0));
  cloud::DatabaseConfig config = fresh_database(backend);
  fill_codes(config, codes);
  SyncScene scene(config);
  char last[16];
  std::snprintf(last, sizeof last, "code%06d", codes - 1);

  double longest_frame_ms = 0.0;
  double longest_continuation_frame_ms = 0.0;  // the frame that ran the walk
  long frames = 0;
  long slow_frames = 0;  // longer than 2 ms
  for (auto _ : state) {
    scene.set("nom", last);
    scene.set("nom2", "");
    const auto start = Clock::now();
    scene.registry.find("database")->actions.at("h")(*scene.checker);
    do {
      const auto frame_start = Clock::now();
      scene.engine.run_frame();
      const std::chrono::duration<double, std::milli> took = Clock::now() - frame_start;
      longest_frame_ms = std::max(longest_frame_ms, took.count());
      if (scene.finished_at >= frame_start)
        longest_continuation_frame_ms = std::max(longest_continuation_frame_ms, took.count());
      slow_frames += took.count() > 2.0 ? 1 : 0;
      ++frames;
    } while (!scene.engine.main_queue().idle());
    state.SetIterationTime(std::chrono::duration<double>(scene.finished_at - start).count());
    if (scene.text("nom2") != sync::kSynced) state.SkipWithError("the last code was not accepted");
  }
  state.counters["longest_frame_ms"] = longest_frame_ms;
  state.counters["walk_frame_ms"] = longest_continuation_frame_ms;
  state.counters["frames_over_2ms"] = static_cast<double>(slow_frames);
  state.counters["frames_during_read"] =
      benchmark::Counter(static_cast<double>(frames) / static_cast<double>(state.iterations()));
}

BENCHMARK_CAPTURE(SyncRead, sqlite, std::string("sqlite"))
    ->Arg(10)
    ->Arg(1000)
    ->Arg(100000)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(SyncRead, postgres, std::string("postgres"))
    ->Arg(10)
    ->Arg(1000)
    ->Arg(100000)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace quorvel::bench

BENCHMARK_MAIN();
