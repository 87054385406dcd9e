/*
 * Steps on-screen counters held as text and checks the text after given numbers of steps.
 * count_until drives step_counter until the threshold is met and hands back the texts on both
 * sides of the last step; the first table compares these with fixed counts. With one slot the
 * rounded text is also the next input, while with two slots the exact sum lives in the first and
 * its rounding in the second. The remaining tests cover rounding, odd starts, a start past the
 * threshold and slots without an element.
 */
#include "core/board/counter.h"

#include <gtest/gtest.h>

#include <string>

#include "core/numbers/number_text.h"

namespace quorvel::board {
namespace {

// Advances a counter from `start` until it meets `threshold` (at most
// `limit` steps) and tells how many steps that took.
struct CountedRun {
  // Includes the step that met the threshold; -1 means the limit ran out first.
  int steps = 0;
  std::string counter_before, counter_at, rounded_before, rounded_at;
};

CountedRun count_until(double step, const char* threshold, bool two_slot, const char* start = "0", int limit = 1000) {
  engine::TextElement counter{start}, rounded{"0"};
  // In one-slot mode both slots point at the same element, so the rounded value overwrites the
  // exact one.
  const TextSlot counter_slot(&counter), rounded_slot(two_slot ? &rounded : &counter);
  CountedRun run;
  while (run.steps < limit) {
    run.counter_before = counter.text;
    run.rounded_before = rounded_slot.read();
    ++run.steps;
    const bool met = step_counter(counter_slot, rounded_slot, step, threshold).threshold_met;
    run.counter_at = counter.text;
    run.rounded_at = rounded_slot.read();
    if (met) return run;
  }
  run.steps = -1;
  return run;
}

// With one slot 0.55 acts as a step of 1: 0.55 is stored as 1, then 1.55 as 2. With two slots the
// fraction survives: 106 x 0.65 = 68.9 shows 69 and 107 x 0.65 = 69.55 shows 70.
TEST(Counter, FrameCountsOfEveryThreshold) {
  const struct {
    const char* owner;
    double step;
    const char* threshold;
    bool two_slot;
    int steps;
    const char *counter_before, *counter_at, *rounded_before, *rounded_at;
  } cases[] = {
      {"scanner", 0.55, "300", false, 300, "299", "300", "299", "300"},
      {"reaction button", 0.55, "10", false, 10, "9", "10", "9", "10"},
      {"emoji members 1, 2", 0.65, "70", true, 107, "68.9", "69.55", "69", "70"},
      {"emoji member 3", 0.52, "70", true, 134, "69.16", "69.68", "69", "70"},
      {"emoji member 4", 0.48, "70", true, 145, "69.12", "69.6", "69", "70"},
      {"emoji member 5", 0.6, "70", true, 116, "69", "69.6", "69", "70"},
  };
  for (const auto& c : cases) {
    const CountedRun run = count_until(c.step, c.threshold, c.two_slot);
    EXPECT_EQ(run.steps, c.steps) << c.owner;
    EXPECT_EQ(run.counter_before, c.counter_before) << c.owner;
    EXPECT_EQ(run.counter_at, c.counter_at) << c.owner;
    EXPECT_EQ(run.rounded_before, c.rounded_before) << c.owner;
    EXPECT_EQ(run.rounded_at, c.rounded_at) << c.owner;
  }
}

TEST(Counter, TwoSlotCounterKeepsExactMultiplesAndRoundsHalvesToEven) {
  engine::TextElement counter{"0"}, rounded{""};
  const TextSlot c(&counter), r(&rounded);
  const struct {
    int after;
    const char *counter, *rounded;
  } checkpoints[] = {{1, "0.65", "1"},   {2, "1.3", "1"},    {3, "1.95", "2"},   {10, "6.5", "6"},
                     {30, "19.5", "20"}, {50, "32.5", "32"}, {70, "45.5", "46"}, {90, "58.5", "58"}};
  int done = 0;
  for (const auto& point : checkpoints) {
    // The count carries over between checkpoints, so going from 3 to 10 takes seven more steps.
    for (; done < point.after; ++done) step_counter(c, r, 0.65, "70");
    EXPECT_EQ(counter.text, point.counter) << point.after;
    EXPECT_EQ(rounded.text, point.rounded) << point.after;
  }
}

TEST(Counter, SingleSlotCounterFromOddStarts) {
  const struct {
    const char* start;
    const char* first;
    const char* second;
  } cases[] = {
      {"", "1", "2"},    {"abc", "1", "2"},  {"2.4", "3", "4"},         {"12", "13", "14"},
      {" 5 ", "6", "7"}, {"-3", "-2", "-1"}, {"1,000", "1001", "1002"},
  };
  for (const auto& c : cases) {
    engine::TextElement counter{c.start};
    const TextSlot slot(&counter);
    step_counter(slot, 0.55, "10");
    EXPECT_EQ(counter.text, c.first) << '"' << c.start << '"';
    step_counter(slot, 0.55, "10");
    EXPECT_EQ(counter.text, c.second) << '"' << c.start << '"';
  }
}

// Starting at 12, the counter moves away from 10, so being past the threshold does not count as
// meeting it.
TEST(Counter, AboveItsThresholdACounterNeverMeetsIt) { EXPECT_EQ(count_until(0.55, "10", false, "12", 500).steps, -1); }

TEST(Counter, AnUnwiredSlotStopsTheStepBeforeAnyWrite) {
  engine::TextElement counter{"4"};
  const TextSlot wired(&counter), unwired;
  EXPECT_THROW(step_counter(unwired, 0.55, "10"), UnwiredSlot);
  // The counter slot is written before the rounded slot is touched.
  EXPECT_THROW(step_counter(wired, unwired, 0.65, "70"), UnwiredSlot);
  // The sum 4 + 0.65 stays in the element although the call threw.
  EXPECT_EQ(counter.text, "4.65");
}

}  // namespace
}  // namespace quorvel::board
