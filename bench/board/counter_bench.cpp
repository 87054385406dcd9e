// The counter step, alone and in a frame of many counting behaviours.
#include <benchmark/benchmark.h>

#include "core/board/counter.h"
#include "core/engine/engine.h"

namespace {

using namespace quorvel;

void BM_SingleSlotCounterStep(benchmark::State& state) {
  engine::TextElement counter{"0"};
  const board::TextSlot slot(&counter);
  for (auto _ : state) {
    // Going back to "0" at the threshold keeps the steps cycling over the same counts, however
    // many iterations the library picks.
    if (step_counter(slot, 0.55, "300").threshold_met) counter.text = "0";
    benchmark::DoNotOptimize(counter.text.data());
  }
}
// Prints the mean, median and spread of the ten repetitions, not the single runs.
BENCHMARK(BM_SingleSlotCounterStep)->Repetitions(10)->ReportAggregatesOnly(true);

void BM_TwoSlotCounterStep(benchmark::State& state) {
  engine::TextElement counter{"0"}, rounded{"0"};
  const board::TextSlot c(&counter), r(&rounded);
  for (auto _ : state) {
    // Only `counter` is reset here; `rounded` keeps whatever the last step left in it.
    if (step_counter(c, r, 0.65, "70").threshold_met) counter.text = "0";
    benchmark::DoNotOptimize(rounded.text.data());
  }
}
BENCHMARK(BM_TwoSlotCounterStep)->Repetitions(10)->ReportAggregatesOnly(true);

// Counts like the scanner: one single-slot counter per frame step.
class Counting final : public engine::Behaviour {
 public:
  board::TextSlot counter;
  void on_frame() override {
    if (step_counter(counter, 0.55, "300").threshold_met) counter.write("0");
  }
};

void BM_FrameOfCountingBehaviours(benchmark::State& state) {
  const auto n = static_cast<int>(state.range(0));
  engine::Engine engine([n](const std::string& name) {
    auto scene = std::make_unique<engine::Scene>(name);
    for (int i = 0; i < n; ++i) {
      auto& o = scene->add_object("o" + std::to_string(i));
      o.text = engine::TextElement{"0"};
      auto b = std::make_unique<Counting>();
      // The slot points at the text inside the object, so the text has to be set first
      // (dereferencing an empty optional is undefined), and the slot before `b` is moved away.
      b->counter = board::TextSlot(&*o.text);
      scene->attach(o, std::move(b), "c" + std::to_string(i), "counting");
    }
    return scene;
  });
  engine.start("bench");
  // Building and starting the engine lie outside the timed loop, so only frames count.
  for (auto _ : state) engine.run_frame();
  state.SetComplexityN(n);
}
// Fits the frame time to a line in n; a large RMS in the report means the growth is not linear.
BENCHMARK(BM_FrameOfCountingBehaviours)->Arg(25)->Arg(50)->Arg(100)->Arg(200)->Arg(400)->Complexity(benchmark::oN);

}  // namespace

BENCHMARK_MAIN();
