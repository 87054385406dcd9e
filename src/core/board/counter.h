#pragma once
// The counter step of the decimal-text counters: a frame counter whose only
// storage is the text of a slot.

#include <string>
#include <string_view>

#include "core/board/text_slot.h"

namespace quorvel::board {

struct CounterStep {
  bool threshold_met = false;
  float value = 0.0f;  // the sum in single precision, before rounding
};

// Reads the counter slot (0 when it does not parse), adds `step`, writes the
// sum's double text to the counter slot, then the rounded float text to the
// rounded slot (the counter slot itself for a single-slot counter), and
// tells whether that text equals `threshold`.
CounterStep step_counter(const TextSlot& counter, const TextSlot& rounded, double step, std::string_view threshold);

// The text a counter slot is reset to. A string object rather than a
// literal: GCC 12 warns falsely (-Wrestrict) when a two-byte literal is
// assigned to a string through an inlined write.
inline const std::string kCounterReset = "0";

// Single-slot form.
inline CounterStep step_counter(const TextSlot& counter, double step, std::string_view threshold) {
  return step_counter(counter, counter, step, threshold);
}

}  // namespace quorvel::board
