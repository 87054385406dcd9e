// The portable conversions against the C++ library's on the same values,
// where the library has them (the native build), and against known texts
// everywhere (the WebAssembly build takes the portable ones).
#include "core/numbers/float_chars.h"

#include <gtest/gtest.h>

#include <version>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace quorvel::numbers::chars {
namespace {

std::string shortest_of(double v) {
  char buf[kBufferSize];
  return std::string(buf, shortest_scientific(v, buf));
}

std::string scientific_of(double v, int precision) {
  char buf[kBufferSize];
  return std::string(buf, scientific(v, precision, buf));
}

struct ShortestCase {
  double value;
  const char* text;
};

// The texts carry the magnitude alone: -2.5 gives 2.5e+00. Digits stop as soon as the text reads
// back to the same double, so the smallest subnormal, about 4.94e-324, needs just 5e-324. The
// float 0.3f widened to double takes 17 digits, because it is not the double nearest 0.3.
TEST(FloatChars, ShortestTextsThatReadBack) {
  const ShortestCase cases[] = {
      {1.0, "1e+00"},
      {0.1, "1e-01"},
      {-2.5, "2.5e+00"},
      {1e23, "1e+23"},
      {69.55, "6.955e+01"},
      {static_cast<double>(0.3f), "3.0000001192092896e-01"},
      {std::numeric_limits<double>::denorm_min(), "5e-324"},
      {std::numeric_limits<double>::min(), "2.2250738585072014e-308"},
      {std::numeric_limits<double>::max(), "1.7976931348623157e+308"},
      // Powers of two whose lower neighbour is nearer than the upper one.
      {0x1p-1022 * 2, "4.450147717014403e-308"},
      {0x1p+1000, "1.0715086071862673e+301"},
      {0x1p-1017, "7.120236347223045e-307"},
      {9007199254740992.0, "9.007199254740992e+15"},
  };
  for (const auto& c : cases) EXPECT_EQ(shortest_of(c.value), c.text) << c.value;
}

struct ScientificCase {
  double value;
  int precision;
  const char* text;
};

TEST(FloatChars, ScientificTextsRoundTheExactValueTiesToEven) {
  const ScientificCase cases[] = {
      {0.125, 1, "1.2e-01"},  // exactly a tie: to even
      {0.375, 1, "3.8e-01"},
      {2.5, 0, "2e+00"},
      {3.5, 0, "4e+00"},
      {0.1, 16, "1.0000000000000001e-01"},
      {1.0000000000000005, 15, "1.000000000000000e+00"},  // below the tie in binary
      {123456789.0, 4, "1.2346e+08"},
      {9.9999, 2, "1.00e+01"},
      {std::numeric_limits<double>::denorm_min(), 14, "4.94065645841247e-324"},
  };
  for (const auto& c : cases) EXPECT_EQ(scientific_of(c.value, c.precision), c.text) << c.value;
}

struct ParseCase {
  const char* text;
  Parsed parsed;
  double value;
};

// Several cases sit close to a limit. 1.7976931348623158e308 is above the largest double but still
// rounds to it; with a final 9 it is past the halfway point and overflows. Half the smallest
// subnormal is about 2.47032822920623272e-324, so the text ending in 328 rounds up to that
// subnormal, and the one ending in 327, which would round to zero, is out of range. Zero digits
// with a huge exponent are a plain zero.
TEST(FloatChars, ParsesDecimalsCorrectlyRoundedAndRefusesTheRest) {
  const ParseCase cases[] = {
      {"0", Parsed::ok, 0.0},
      {"-0.5", Parsed::ok, -0.5},
      {".5", Parsed::ok, 0.5},
      {"5.", Parsed::ok, 5.0},
      {"1e3", Parsed::ok, 1000.0},
      {"2.5E-2", Parsed::ok, 0.025},
      {"0.1", Parsed::ok, 0.1},
      {"9007199254740993", Parsed::ok, 9007199254740992.0},  // a tie: to even
      {"123456789012345678901234567890e-20", Parsed::ok, 1234567890.1234567},
      {"2.4703282292062328e-324", Parsed::ok, std::numeric_limits<double>::denorm_min()},
      {"2e-310", Parsed::ok, 2e-310},
      {"0e999999", Parsed::ok, 0.0},
      {"1.7976931348623158e308", Parsed::ok, std::numeric_limits<double>::max()},
      {"1.7976931348623159e308", Parsed::out_of_range, 7.0},
      {"1e309", Parsed::out_of_range, 7.0},
      {"-1e-400", Parsed::out_of_range, 7.0},
      {"2.4703282292062327e-324", Parsed::out_of_range, 7.0},
      {"", Parsed::invalid, 7.0},
      {"-", Parsed::invalid, 7.0},
      {".", Parsed::invalid, 7.0},
      {"1e", Parsed::invalid, 7.0},
      {"1e+", Parsed::invalid, 7.0},
      {"1.2.3", Parsed::invalid, 7.0},
  };
  for (const auto& c : cases) {
    // No accepted case yields 7.0, so finding it afterwards shows that a refused text left the
    // caller's variable untouched.
    double value = 7.0;
    EXPECT_EQ(parse(c.text, value), c.parsed) << c.text;
    EXPECT_EQ(value, c.value) << c.text;
  }
}

#if defined(__cpp_lib_to_chars)

// Finite doubles over the whole range: random bit patterns, every power of
// two and its neighbours, short decimals and halves at 7 and 15 digits.
std::vector<double> many_doubles() {
  std::vector<double> values;
  // The fixed seed repeats the same bit patterns on each run. The C++ standard fixes this engine's
  // sequence, but not what the distributions below make of it.
  std::mt19937_64 random(20240611);
  for (int i = 0; i < 100000; ++i) {
    const double v = std::bit_cast<double>(random());
    if (std::isfinite(v)) values.push_back(v);
  }
  // The exponents run from the smallest subnormal, 2^-1074, to the largest power of two a double
  // holds. The neighbour below 2^-1074 is 0.0, so zero is covered here too.
  for (int e = -1074; e <= 1023; ++e) {
    const double p = std::ldexp(1.0, e);
    values.insert(values.end(), {p, std::nextafter(p, 0.0), std::nextafter(p, INFINITY)});
  }
  std::uniform_int_distribution<std::int64_t> digits(1, 999999999999999);
  std::uniform_int_distribution<int> exponent(-30, 30);
  for (int i = 0; i < 20000; ++i) {
    const auto d = static_cast<double>(digits(random));
    values.push_back(d * std::pow(10.0, exponent(random)));
    // d stays below 2^50, so d + 0.5 is exact. When d has fifteen digits and the power of ten is
    // zero, the value is a true tie at fifteen significant digits.
    values.push_back((d + 0.5) * std::pow(10.0, exponent(random) - 15));
    values.push_back(static_cast<double>(static_cast<float>(d * 1e-7)));
  }
  return values;
}

TEST(FloatChars, PortableTextsEqualTheLibrarysOnManyValues) {
  int mismatches = 0;
  for (double v : many_doubles()) {
    char want[kBufferSize];
    char got[kBufferSize];
    const std::string shortest(want, shortest_scientific(v, want));
    const std::string portable_shortest(got, portable::shortest_scientific(v, got));
    // The counter rises on each mismatch, but a message is added for the first nine alone. The
    // increment must stay behind the comparison, or equal texts would be counted as well.
    if (shortest != portable_shortest && ++mismatches < 10)
      ADD_FAILURE() << std::hexfloat << v << ": " << shortest << " vs " << portable_shortest;
    for (int precision : {6, 14}) {
      const std::string rounded(want, scientific(v, precision, want));
      const std::string portable_rounded(got, portable::scientific(v, precision, got));
      if (rounded != portable_rounded && ++mismatches < 10)
        ADD_FAILURE() << std::hexfloat << v << " at " << precision << ": " << rounded << " vs " << portable_rounded;
    }
  }
  EXPECT_EQ(mismatches, 0);
}

TEST(FloatChars, PortableParsingEqualsTheLibrarysOnManyTexts) {
  std::vector<std::string> texts;
  for (double v : many_doubles()) {
    char buf[kBufferSize];
    // Precision 0 can push a value over a limit: the largest double prints as 2e+308, which both
    // parsers must treat alike. Precision 16 gives 17 digits, enough to tell any two doubles
    // apart.
    for (int precision : {0, 7, 16, 17}) {
      const int n = std::snprintf(buf, sizeof buf, "%.*e", precision, v);
      texts.emplace_back(buf, static_cast<std::size_t>(n));
    }
  }
  // 2e-324 and 3e-324 lie on either side of half the smallest subnormal. The exponent of twenty
  // nines does not fit a 64-bit integer. The long text ending in 3125 is exactly 1 + 2^-53, a tie
  // between 1.0 and the next double, and the one ending in 3124 is just below it.
  for (const char* edge : {"1e-400", "4e-324", "2e-324", "3e-324", "1e309", "-1e-99999999999999999999", "0.0e-99999",
                           "00000000000000000000000000001.5", "1.00000000000000011102230246251565404236316680908203125",
                           "1.00000000000000011102230246251565404236316680908203124", "-.000001e+6"})
    texts.emplace_back(edge);
  int mismatches = 0;
  for (const auto& text : texts) {
    double want = 7.0;
    double got = 7.0;
    const Parsed a = parse(text, want);
    const Parsed b = portable::parse(text, got);
    // Comparing bits tells -0.0 from 0.0, which == would treat as equal.
    if ((a != b || std::bit_cast<std::uint64_t>(want) != std::bit_cast<std::uint64_t>(got)) && ++mismatches < 10)
      ADD_FAILURE() << text << ": " << std::hexfloat << want << " vs " << got;
  }
  EXPECT_EQ(mismatches, 0);
}

#else

TEST(FloatChars, PortableTextsEqualTheLibrarysOnManyValues) {
  GTEST_SKIP() << "this C++ library has no floating-point to_chars to compare with; the native build compares";
}

#endif

}  // namespace
}  // namespace quorvel::numbers::chars
