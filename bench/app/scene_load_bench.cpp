// Loading a large scene file: reading, checking and wiring N objects (each
// with a parent, a gate whose slots name a far object, and a button bound
// to a far behaviour). The load is meant to grow linearly with N.

#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "app/generated_scene.h"
#include "core/scenes/registry_all.h"
#include "core/scenes/scene_file.h"

namespace {

using namespace quorvel;

std::filesystem::path scene_file(std::size_t objects) {
  const auto folder = std::filesystem::temp_directory_path() / "quorvel-scene-bench";
  std::filesystem::create_directories(folder);
  const std::string name = "big" + std::to_string(objects);
  const auto file = folder / (name + ".json");
  std::ofstream(file) << testing::GeneratedScene{objects}.text(name);
  return file;
}

void BM_LoadScene(benchmark::State& state) {
  const auto objects = static_cast<std::size_t>(state.range(0));
  const auto file = scene_file(objects);
  state.counters["bytes"] = static_cast<double>(std::filesystem::file_size(file));
  for (auto _ : state) {
    auto scene = scenes::load_scene_file(file, scenes::app_registry());
    benchmark::DoNotOptimize(scene.get());
  }
  state.SetComplexityN(state.range(0));
  std::filesystem::remove(file);
}
BENCHMARK(BM_LoadScene)->Arg(12500)->Arg(25000)->Arg(50000)->Arg(100000)->Unit(benchmark::kMillisecond)->Complexity();

}  // namespace

BENCHMARK_MAIN();
