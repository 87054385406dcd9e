/*
 * Pins down how numbers become text and how text becomes numbers, mostly with tables that pair an
 * input with its exact result. Formatting and parsing are first checked apart and then against
 * each other, by parsing a formatted text back. A random run then compares both with the C
 * library's printf and strtod, leaving out ties, because printf sends those to the even digit and
 * the texts here round them away from zero. Integer texts, strict integer parsing and
 * single-precision rounding to whole numbers have tables of their own.
 */
#include "core/numbers/number_text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <random>

namespace quorvel::numbers {
namespace {

struct ParseCase {
  const char* text;
  double value;
};

// Commas are skipped among the digits before the point, with no check that they group by three:
// 1,234,5.5 reads as 12345.5. ASCII white space is dropped at both ends, and a digit may be
// missing on one side of the point.
TEST(ParseDouble, AcceptsTheNumbersOfOurConvention) {
  const ParseCase cases[] = {
      {"0", 0.0},
      {"12", 12.0},
      {"-3.5", -3.5},
      {"+2", 2.0},
      {".5", 0.5},
      {"5.", 5.0},
      {"1,000", 1000.0},
      {"1,234,5.5", 12345.5},
      {"1e3", 1000.0},
      {"2.5E-2", 0.025},
      {"1E+15", 1e15},
      {" \t\n\v\f\r7 \r\n", 7.0},
      {"69.55", 69.55},
      {"-0.0001", -0.0001},
      {"1.00000000000001E+15", 1.00000000000001e15},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_double(c.text), c.value) << '"' << c.text << '"';
}

// A refused text gives the same 0.0 as a real zero, so a caller cannot tell them apart from the
// result. Numbers too large for a double are refused too, rather than becoming infinity, and so is
// a comma with no digit before it or one after the point.
TEST(ParseDouble, EverythingElseIsZero) {
  // In the no-break space case the 1 is written as \x31 because a plain 1 after \xa0 would be read
  // as part of the same hex escape.
  const char* cases[] = {
      "",         " ",     "abc",    "1x",    "nan", "NaN",   "inf", "-Infinity", "0x10",
      "1e",       "1e+",   ".",      "-",     "+-1", "1.2.3", ",1",  "1.5,0",     "1 2",
      "\xa0\x31",  // a no-break space, then "1"
      "1\xa0",    "1e400", "-1e400", "1,e5x", "--1", "e5",
  };
  for (const char* text : cases) EXPECT_EQ(parse_double(text), 0.0) << '"' << text << '"';
}

struct TextCase {
  double value;
  const char* text;
};

// Fixed notation covers 0.0001 up to 999999999999999; on either side of that the text turns
// scientific, with at least two exponent digits. Trailing zeros are dropped and negative zero
// loses its sign. Rounding comes before the choice of notation's digits: 9999999999999995 is
// stored as 9999999999999996, and cutting it to fifteen digits carries all the way up to 1E+16.
TEST(DoubleText, FifteenDigitsFixedOrScientific) {
  const TextCase cases[] = {
      {0.0, "0"},
      {-0.0, "0"},
      {0.55, "0.55"},
      {0.55 + 0.55, "1.1"},
      {1.3 + 0.65, "1.95"},
      {68.9 + 0.65, "69.55"},
      {-2.5, "-2.5"},
      {100.0, "100"},
      {0.0001, "0.0001"},
      {0.00001, "1E-05"},
      {-0.000012345, "-1.2345E-05"},
      {1e15, "1E+15"},
      {999999999999999.0, "999999999999999"},
      {1000000000000005.0, "1.00000000000001E+15"},  // an exact half rounds away from zero
      {-1000000000000005.0, "-1.00000000000001E+15"},
      {1000000000000015.0, "1.00000000000002E+15"},
      {9999999999999995.0, "1E+16"},  // the carry reaches a new digit
      {0.1 + 0.2, "0.3"},
      {1.0 / 3.0, "0.333333333333333"},
      {123456789.125, "123456789.125"},
      {1e100, "1E+100"},
      {5e-324, "4.94065645841247E-324"},
  };
  for (const auto& c : cases) EXPECT_EQ(double_text(c.value), c.text) << c.value;
}

// Seven digits move the switch to scientific notation down to 1E+07. 1234568.5 is the case that
// tells the rounding rules apart: away from zero gives 1234569, while ties to even would give
// 1234568.
TEST(FloatText, SevenDigits) {
  const struct {
    float value;
    const char* text;
  } cases[] = {
      {0.0f, "0"},
      {10.0f, "10"},
      {70.0f, "70"},
      {300.0f, "300"},
      {6.5f, "6.5"},
      {-6.5f, "-6.5"},
      {0.1f, "0.1"},
      {9999999.0f, "9999999"},
      {10000000.0f, "1E+07"},
      {1.5e-5f, "1.5E-05"},
      {16777215.0f, "1.677722E+07"},
      {69.55f, "69.55"},
      {3.14159274f, "3.141593"},
      {0.12345675f, "0.1234567"},  // the float's exact value lies below the half
      {1234567.5f, "1234568"},     // an exact half rounds away from zero
      {1234568.5f, "1234569"},
  };
  for (const auto& c : cases) EXPECT_EQ(float_text(c.value), c.text) << c.value;
}

// Texts are compared instead of doubles, because a text of fifteen digits may already have dropped
// part of the value it came from.
TEST(NumberText, EveryDoubleTextParsesBackToTheValueItShows) {
  for (double v : {0.55, 1.95, 69.55, 1e15, 1.00000000000001e15, -4.5e-7, 123.456}) {
    const std::string text = double_text(v);
    EXPECT_EQ(double_text(parse_double(text)), text);
  }
}

// Whether v lies exactly halfway between two numbers of `digits`
// significant digits (as far as 80 digits show).
bool exact_half(double v, int digits) {
  // The value must be finite: the text of an infinity or NaN has no 'e', and strchr would return
  // null. The longest text, with sign, 81 digits, point, exponent and terminator, takes 89 bytes.
  char buf[128];
  std::snprintf(buf, sizeof buf, "%.80e", v);
  std::string mantissa(buf, std::strchr(buf, 'e'));
  mantissa.erase(std::remove(mantissa.begin(), mantissa.end(), '.'), mantissa.end());
  if (mantissa.front() == '-') mantissa.erase(0, 1);
  const auto half = static_cast<std::size_t>(digits);
  // With point and sign gone, mantissa[half] is the first digit to be dropped. For 2.5 at one
  // digit the mantissa is 25000..., so index 1 holds the 5 and nothing but zeros follows: a half.
  return mantissa[half] == '5' && mantissa.find_first_not_of('0', half + 1) == std::string::npos;
}

// The library's printf rounds the exact value (ties to even); away from
// ties our texts must name the same number.
TEST(NumberText, AgreesWithExactRoundingOnRandomValues) {
  std::mt19937_64 random(20261229);
  char buf[64];
  for (int i = 0; i < 200000; ++i) {
    const std::uint64_t bits = random();
    double v = 0.0;
    std::memcpy(&v, &bits, sizeof v);
    // The finite check has to come first, since exact_half cannot take an infinity or NaN.
    if (std::isfinite(v) && !exact_half(v, 15)) {
      std::snprintf(buf, sizeof buf, "%.14e", v);
      // Values are compared, not texts, because the notations differ: 1E+15 against
      // 1.00000000000000e+15. Fourteen places after the point make fifteen significant digits.
      ASSERT_EQ(parse_double(double_text(v)), std::strtod(buf, nullptr)) << buf;
    }
    float f = 0.0f;
    // The low half of the same 64 random bits serves as the float's bit pattern; widening it to
    // double for printf is exact.
    const auto low = static_cast<std::uint32_t>(bits);
    std::memcpy(&f, &low, sizeof f);
    if (std::isfinite(f) && !exact_half(static_cast<double>(f), 7)) {
      std::snprintf(buf, sizeof buf, "%.6e", static_cast<double>(f));
      ASSERT_EQ(parse_double(float_text(f)), std::strtod(buf, nullptr)) << buf;
    }
  }
}

// The smallest value has no positive counterpart in 32 bits, so its digits cannot be had by
// plainly negating it.
TEST(IntText, DigitsWithSign) {
  EXPECT_EQ(int_text(0), "0");
  EXPECT_EQ(int_text(41), "41");
  EXPECT_EQ(int_text(-7), "-7");
  EXPECT_EQ(int_text(std::numeric_limits<std::int32_t>::max()), "2147483647");
  EXPECT_EQ(int_text(std::numeric_limits<std::int32_t>::min()), "-2147483648");
}

// Stricter than parse_double: a point, comma or exponent makes the result 0 even where the number
// is whole, as in 4.0 or 1e3. One past either end of the range also gives 0 and does not wrap or
// clamp.
TEST(ParseInt32, WholeNumbersOnly) {
  const struct {
    const char* text;
    std::int32_t value;
  } cases[] = {
      {"41", 41},
      {" 41 ", 41},
      {"\t-12\n", -12},
      {"+5", 5},
      {"2147483647", 2147483647},
      {"-2147483648", -2147483647 - 1},
      {"2147483648", 0},
      {"-2147483649", 0},
      {"", 0},
      {"1.5", 0},
      {"4.0", 0},
      {"abc", 0},
      {"1,000", 0},
      {"+-1", 0},
      {"1e3", 0},
      {"- 1", 0},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_int32(c.text), c.value) << '"' << c.text << '"';
}

// The comparison takes -0.0 and 0.0 as equal, so the row for -0.5 does not fix the sign of the
// zero.
TEST(RoundHalfEven, HalvesGoToTheEvenNeighbour) {
  const struct {
    float in, out;
  } cases[] = {
      {0.5f, 0.0f},   {1.5f, 2.0f},   {2.5f, 2.0f},   {6.5f, 6.0f},   {19.5f, 20.0f},
      {32.5f, 32.0f}, {45.5f, 46.0f}, {58.5f, 58.0f}, {-0.5f, 0.0f},  {-1.5f, -2.0f},
      {-2.5f, -2.0f}, {2.4f, 2.0f},   {2.6f, 3.0f},   {-2.6f, -3.0f}, {69.55f, 70.0f},
  };
  for (const auto& c : cases) EXPECT_EQ(round_half_even(c.in), c.out) << c.in;
}

// 0.49999997f is 0.5 - 2^-25. Adding 0.5 gives 1 - 2^-25, halfway between two floats, and the tie
// goes to 1.0. Doing the sum in double would keep it below 1 and give 0.
TEST(RoundHalfEven, TheHalfIsAddedInSinglePrecision) {
  // Both sums round up in single precision before the floor is taken; the
  // counters never come near such values, but the rule is kept as given.
  EXPECT_EQ(round_half_even(0.49999997f), 1.0f);
  // From 2^23 on, floats are 1 apart, so 8388609.5 cannot be held and the tie goes to the even
  // 8388610.
  EXPECT_EQ(round_half_even(8388609.0f), 8388610.0f);
}

}  // namespace
}  // namespace quorvel::numbers
