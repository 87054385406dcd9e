// Number texts: whatever the text, parsing never throws and follows the
// documented grammar; every text we write reads back to itself.

#include <cerrno>
#include <cmath>
#include <cstring>
#include <limits>
#include <optional>

#include "core/numbers/number_text.h"
#include "support.h"

namespace {

using namespace quorvel;
using fuzz::check;

bool blank(char c) { return c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r' || c == ' '; }
bool digit(char c) { return c >= '0' && c <= '9'; }

std::string_view trimmed(std::string_view t) {
  while (!t.empty() && blank(t.front())) t.remove_prefix(1);
  while (!t.empty() && blank(t.back())) t.remove_suffix(1);
  return t;
}

// The accepted texts, written from the grammar rather than from the parser:
//   [+-] (digit (digit | ",")*)? ("." digit*)? ([eE] [+-]? digit+)?
// with at least one digit before the exponent. Gives the text as strtod
// reads it (separators dropped), or nothing when it is not a number.
std::optional<std::string> grammar_double(std::string_view t) {
  t = trimmed(t);
  std::string out;
  std::size_t i = 0;
  if (i < t.size() && (t[i] == '+' || t[i] == '-')) out += t[i++];
  bool any_digit = false;
  if (i < t.size() && digit(t[i])) {
    while (i < t.size() && (digit(t[i]) || t[i] == ',')) {
      if (t[i] != ',') out += t[i];
      ++i;
    }
    any_digit = true;
  }
  if (i < t.size() && t[i] == '.') {
    out += t[i++];
    while (i < t.size() && digit(t[i])) {
      out += t[i++];
      any_digit = true;
    }
  }
  if (!any_digit) return std::nullopt;
  if (i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
    out += t[i++];
    if (i < t.size() && (t[i] == '+' || t[i] == '-')) out += t[i++];
    if (i == t.size() || !digit(t[i])) return std::nullopt;
    while (i < t.size() && digit(t[i])) out += t[i++];
  }
  if (i != t.size()) return std::nullopt;
  return out;
}

void check_parse_double(std::string_view text) {
  const double got = numbers::parse_double(text);
  check(std::isfinite(got), "parse_double gave a value that is not finite", text);
  const auto number = grammar_double(text);
  if (!number) {
    check(got == 0.0, "parse_double accepted a text outside the grammar", text);
    return;
  }
  errno = 0;
  const double expected = std::strtod(number->c_str(), nullptr);
  if (errno == ERANGE) {
    // Too large gives 0; below the smallest double, whatever is nearest.
    if (std::isinf(expected))
      check(got == 0.0, "parse_double accepted a number too large", text);
    else
      check(std::fabs(got) <= std::numeric_limits<double>::min(), "parse_double: tiny number", text);
    return;
  }
  check(got == expected, "parse_double read another value than strtod", text);
}

void check_parse_int32(std::string_view text) {
  const std::int32_t got = numbers::parse_int32(text);
  std::string_view t = trimmed(text);
  std::string digits;
  if (!t.empty() && (t.front() == '+' || t.front() == '-')) {
    if (t.front() == '-') digits += '-';
    t.remove_prefix(1);
  }
  bool whole = !t.empty();
  for (char c : t) whole = whole && digit(c);
  std::int64_t expected = 0;
  while (t.size() > 1 && t.front() == '0') t.remove_prefix(1);
  if (whole && t.size() <= 11) {
    digits.append(t);
    const long long v = std::strtoll(digits.c_str(), nullptr, 10);
    if (v >= std::numeric_limits<std::int32_t>::min() && v <= std::numeric_limits<std::int32_t>::max()) expected = v;
  }
  check(got == expected, "parse_int32 disagrees with the grammar", text);
}

// A text we write parses back to the same text.
void check_double_round_trip(double v) {
  const std::string text = numbers::double_text(v);
  // Fifteen digits round the largest doubles up past the largest double,
  // and a text too large for a double reads as 0 by rule.
  if (!std::isfinite(v) || std::fabs(v) > 1.79769313486231e308) return;
  const double back = numbers::parse_double(text);
  check(numbers::double_text(back) == text, "double_text does not read back to itself", text);
  check(text.size() <= 22, "double_text longer than 15 digits need", text);
}

// Seven digits cannot name every float (six can, both ways), so the text
// is only as near as its last digit; whole numbers below 10^7 are exact.
void check_float_text(float v) {
  const std::string text = numbers::float_text(v);
  if (!std::isfinite(v)) return;
  const double back = numbers::parse_double(text);
  const double exact = static_cast<double>(v);
  check(std::fabs(back - exact) <= 5.0000001e-7 * std::fabs(exact), "float_text is not the nearest 7 digits", text);
  if (std::fabs(v) < 1e7f && std::floor(v) == v)
    check(text == std::to_string(static_cast<std::int32_t>(v)), "float_text of a whole number", text);
}

void check_round_half_even(float v) {
  const float r = numbers::round_half_even(v);
  if (!std::isfinite(v)) return;
  // The half is added in single precision (as documented for counters), so
  // a result may be one off at the edges, but it is always whole and near.
  check(std::floor(r) == r, "round_half_even gave a fraction", numbers::float_text(v));
  check(std::fabs(static_cast<double>(r) - static_cast<double>(v)) <= 1.0, "round_half_even far off",
        numbers::float_text(v));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text = fuzz::as_text(data, size);
  check_parse_double(text);
  check_parse_int32(text);
  check_double_round_trip(numbers::parse_double(text));
  if (size >= sizeof(double)) {
    double d = 0.0;
    std::memcpy(&d, data, sizeof d);
    check_double_round_trip(d);
  }
  if (size >= sizeof(float)) {
    float f = 0.0f;
    std::memcpy(&f, data, sizeof f);
    check_float_text(f);
    check_round_half_even(f);
  }
  return 0;
}
