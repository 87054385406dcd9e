// One engine frame of the reactions: 25 floating emoji and 5 buttons on
// one scene, each emoji with counters of its own, the emoji of a reaction
// on one trigger element shared with its button's output. "flying": every
// trigger holds its reaction and every button is armed and counting (its
// counter above the end, so no tally request starts); "idle": everything
// parked and the buttons resting.

#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "core/board/counter.h"
#include "core/engine/engine.h"
#include "core/reactions/clicker.h"
#include "core/reactions/emoji.h"
#include "core/reactions/stage.h"

namespace {

using namespace quorvel;
using namespace quorvel::reactions;

struct ReactionScene {
  explicit ReactionScene(bool flying) {
    for (const ClickerKind& kind : kClickerKinds) {
      const std::string name(kind.reaction);
      triggers.push_back(stage.text(name + ".trigger", flying ? name : ""));
      names.push_back(name);
      Clicker& c =
          stage.attach(stage.object(name + ".button"), std::make_unique<Clicker>(kind), std::string(kind.class_name));
      c.getkey = triggers.back();
      c.count = stage.text(name + ".count", "0");
      c.zeroget = stage.text(name + ".zeroget", flying ? "12" : "0");
      if (flying) stage.click(name + ".button");
    }
    for (const EmojiKind& kind : kEmojiKinds) {
      const std::string name(kind.class_name);
      Emoji& e = stage.attach(stage.object(name, {kind.frame_park.x, kind.frame_park.y, 0.0f}),
                              std::make_unique<Emoji>(kind), name);
      for (std::size_t i = 0; i < names.size(); ++i)
        if (names[i] == kind.reaction) e.datatransfer = triggers[i];
      e.zeroget = stage.text(name + ".zeroget", "0");
      e.zeroget1 = stage.text(name + ".zeroget1", "0");
    }
    stage.start();
    stage.frames(1);
  }
  // Flights that ended are started again, so that every frame measured flies.
  void keep_flying() {
    for (std::size_t i = 0; i < names.size(); ++i)
      if (triggers[i].read().empty()) triggers[i].write(names[i]);
  }

  testing::Stage stage;
  std::vector<board::TextSlot> triggers;
  std::vector<std::string> names;
};

void BM_ReactionFrame(benchmark::State& state) {
  const bool flying = state.range(0) != 0;
  ReactionScene scene(flying);
  for (auto _ : state) {
    if (flying) scene.keep_flying();
    scene.stage.engine().run_frame();
  }
  state.SetLabel(flying ? "flying" : "idle");
}
BENCHMARK(BM_ReactionFrame)->Arg(1)->Arg(0)->Unit(benchmark::kMicrosecond);

// For scale: one two-slot counter step of an emoji in flight.
void BM_EmojiCounterStep(benchmark::State& state) {
  testing::Stage stage;
  board::TextSlot counter = stage.text("zeroget", "0");
  board::TextSlot rounded = stage.text("zeroget1", "0");
  for (auto _ : state) {
    if (board::step_counter(counter, rounded, 0.65, "70").threshold_met) counter.write("0");
  }
}
BENCHMARK(BM_EmojiCounterStep)->Unit(benchmark::kNanosecond);

}  // namespace

BENCHMARK_MAIN();
