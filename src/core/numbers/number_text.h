#pragma once
// Number texts: how numbers become text and text becomes a number, with one
// convention ("." as the decimal point, "," as the group separator) so that
// every text a counter writes parses back to the value it shows.

#include <cstdint>
#include <string>
#include <string_view>

namespace quorvel::numbers {

// A decimal number with optional leading and trailing blanks (tab, line
// feed, vertical tab, form feed, carriage return, space), a leading sign,
// group separators (",", only before the decimal point), a decimal point and
// an exponent. Any other text, the empty string, "nan", "inf", hex forms and
// numbers too large for a double, gives 0. Never throws.
double parse_double(std::string_view text);

// At most 15 significant digits (exact halves round away from zero), fixed
// notation for 1e-4 <= |v| < 1e15 and zero, else scientific ("1E+15",
// "1E-05"); trailing zeros and a bare point dropped.
std::string double_text(double value);

// The same rules with at most 7 significant digits.
std::string float_text(float value);

// The decimal digits of a 32-bit integer with a leading "-" for negatives.
std::string int_text(std::int32_t value);

// A 32-bit signed decimal integer with optional blanks around it and a
// leading sign; anything else (empty, fraction, out of range) gives 0.
std::int32_t parse_int32(std::string_view text);

// Round half to even, in single precision.
float round_half_even(float value);

}  // namespace quorvel::numbers
