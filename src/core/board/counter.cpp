/*
 * Advances a counter stored as text; the rounded text is written last, so when both slots are the
 * same one, the next step starts from the rounded number.
 */
#include "core/board/counter.h"

#include "core/numbers/number_text.h"

namespace quorvel::board {

CounterStep step_counter(const TextSlot& counter, const TextSlot& rounded, double step, std::string_view threshold) {
  const double sum = numbers::parse_double(counter.read()) + step;
  counter.write(numbers::double_text(sum));
  const auto value = static_cast<float>(sum);
  const std::string text = numbers::float_text(numbers::round_half_even(value));
  rounded.write(text);
  return {text == threshold, value};
}

}  // namespace quorvel::board
