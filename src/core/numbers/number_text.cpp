#include "core/numbers/number_text.h"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <system_error>

#include "core/numbers/float_chars.h"

namespace quorvel::numbers {
namespace {

constexpr bool is_blank(char c) { return c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r' || c == ' '; }
constexpr bool is_digit(char c) { return c >= '0' && c <= '9'; }

std::string_view trim_blanks(std::string_view text) {
  while (!text.empty() && is_blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_blank(text.back())) text.remove_suffix(1);
  return text;
}

// Copies the number's characters without group separators into `out`, or
// gives false when the text is not a number of our convention. Separators
// count only after a digit and before the decimal point.
bool normalise_number(std::string_view text, std::string& out) {
  std::size_t i = 0;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    if (text[i] == '-') out += '-';
    ++i;
  }
  bool digits = false;
  for (; i < text.size(); ++i) {
    if (is_digit(text[i])) {
      out += text[i];
      digits = true;
    } else if (text[i] != ',' || !digits) {
      break;
    }
  }
  if (i < text.size() && text[i] == '.') {
    out += text[i++];
    for (; i < text.size() && is_digit(text[i]); ++i) {
      out += text[i];
      digits = true;
    }
  }
  if (!digits) return false;
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    std::size_t j = i + 1;
    if (j < text.size() && (text[j] == '+' || text[j] == '-')) ++j;
    if (j == text.size() || !is_digit(text[j])) return false;
    out += 'e';
    out.append(text.substr(i + 1));
    for (; j < text.size(); ++j)
      if (!is_digit(text[j])) return false;
    return true;
  }
  return i == text.size();
}

// A decimal D x 10^q, D a whole number of up to 19 digits.
struct Decimal {
  std::uint64_t digits = 0;
  int exponent = 0;
};

// Strips the factors of two from n and counts them.
int strip_twos(std::uint64_t& n) {
  int twos = 0;
  while (n != 0 && n % 2 == 0) {
    n /= 2;
    ++twos;
  }
  return twos;
}

bool times_power_of_five(std::uint64_t& n, int power) {
  for (int k = 0; k < power; ++k)
    if (__builtin_mul_overflow(n, std::uint64_t{5}, &n)) return false;
  return true;
}

// Whether |v| is exactly d: compares odd parts and powers of two, since
// d x 10^q = d x 5^q x 2^q and |v| = m x 2^e.
bool equals_exactly(double v, Decimal d) {
  int e = 0;
  const double fraction = std::frexp(std::fabs(v), &e);
  auto m = static_cast<std::uint64_t>(std::ldexp(fraction, 53));
  e -= 53;
  e += strip_twos(m);
  std::uint64_t odd = d.digits;
  const int twos = strip_twos(odd);
  if (d.exponent >= 0) {
    // m x 2^e == odd x 5^q x 2^(twos + q)
    return times_power_of_five(odd, d.exponent) && odd == m && e == twos + d.exponent;
  }
  // m x 5^p x 2^(e + p) == odd x 2^twos, with p = -q
  const int p = -d.exponent;
  return times_power_of_five(m, p) && m == odd && e + p == twos;
}

// The significant digits of |v| (at most 17, no sign) and the decimal
// exponent of the first one.
struct Digits {
  std::array<char, 24> d{};
  int n = 0;
  int exponent = 0;
};

Digits from_scientific(const char* begin, const char* end) {
  Digits out;
  const char* p = begin;
  for (; p != end && *p != 'e'; ++p)
    if (is_digit(*p)) out.d[static_cast<std::size_t>(out.n++)] = *p;
  std::from_chars(p + (p[1] == '+' ? 2 : 1), end, out.exponent);
  return out;
}

// The shortest digits that read back to v.
Digits shortest_digits(double v) {
  char buf[chars::kBufferSize];
  const std::size_t n = chars::shortest_scientific(v, buf);
  return from_scientific(buf, buf + n);
}

// |v| rounded from its exact value, ties to even.
Digits correctly_rounded(double v, int precision) {
  char buf[chars::kBufferSize];
  const std::size_t n = chars::scientific(v, precision - 1, buf);
  return from_scientific(buf, buf + n);
}

void round_up_last(Digits& x) {
  for (int i = x.n - 1; i >= 0; --i) {
    char& c = x.d[static_cast<std::size_t>(i)];
    if (c != '9') {
      ++c;
      return;
    }
    c = '0';
  }
  x.d[0] = '1';
  x.n = 1;
  ++x.exponent;
}

std::uint64_t whole_value(const Digits& x) {
  std::uint64_t value = 0;
  for (int i = 0; i < x.n; ++i) value = value * 10 + static_cast<std::uint64_t>(x.d[static_cast<std::size_t>(i)] - '0');
  return value;
}

// |v| rounded to `precision` significant digits, exact halves away from
// zero. The shortest digits that read back to v lie on the same side of
// every rounding boundary as v itself, unless they end on the boundary's 5;
// only then is the exact value asked.
Digits round_away(double v, int precision) {
  // Below the normal range doubles carry fewer digits than we print, and
  // their exact values never end on a half.
  if (std::fabs(v) < std::numeric_limits<double>::min()) return correctly_rounded(v, precision);
  Digits x = shortest_digits(v);
  if (x.n <= precision) return x;
  const char next = x.d[static_cast<std::size_t>(precision)];
  if (x.n == precision + 1 && next == '5' && !equals_exactly(v, {whole_value(x), x.exponent - precision}))
    return correctly_rounded(v, precision);
  x.n = precision;
  if (next >= '5') round_up_last(x);
  return x;
}

void append_exponent(std::string& text, int exponent) {
  char buf[16];
  const int magnitude = std::abs(exponent);
  const int written = std::snprintf(buf, sizeof buf, "E%c%02d", exponent < 0 ? '-' : '+', magnitude);
  text.append(buf, static_cast<std::size_t>(written));
}

std::string default_text(double v, int precision) {
  if (std::isnan(v)) return "NaN";
  if (std::isinf(v)) return v < 0 ? "-Infinity" : "Infinity";
  if (v == 0.0) return "0";
  Digits x = round_away(v, precision);
  while (x.n > 1 && x.d[static_cast<std::size_t>(x.n - 1)] == '0') --x.n;
  const std::string_view digits(x.d.data(), static_cast<std::size_t>(x.n));
  std::string text;
  if (v < 0) text.push_back('-');
  if (x.exponent <= -5 || x.exponent >= precision) {
    text.push_back(digits.front());
    if (digits.size() > 1) text.append(".").append(digits.substr(1));
    append_exponent(text, x.exponent);
    return text;
  }
  if (x.exponent < 0) {
    text.append("0.").append(static_cast<std::size_t>(-x.exponent - 1), '0');
    return text.append(digits);
  }
  const auto whole = static_cast<std::size_t>(x.exponent + 1);
  if (digits.size() <= whole) return text.append(digits).append(whole - digits.size(), '0');
  return text.append(digits.substr(0, whole)).append(".").append(digits.substr(whole));
}

}  // namespace

double parse_double(std::string_view text) {
  // Reused, so that counting allocates nothing once it runs.
  thread_local std::string number;
  number.clear();
  if (!normalise_number(trim_blanks(text), number)) return 0.0;
  double value = 0.0;
  if (chars::parse(number, value) != chars::Parsed::ok) return 0.0;
  return value;
}

std::string double_text(double value) { return default_text(value, 15); }

std::string float_text(float value) { return default_text(static_cast<double>(value), 7); }

std::string int_text(std::int32_t value) { return std::to_string(value); }

std::int32_t parse_int32(std::string_view text) {
  text = trim_blanks(text);
  if (text.starts_with('+')) {
    text.remove_prefix(1);
    if (text.starts_with('-')) return 0;
  }
  std::int32_t value = 0;
  const auto r = std::from_chars(text.data(), text.data() + text.size(), value);
  if (r.ec != std::errc() || r.ptr != text.data() + text.size()) return 0;
  return value;
}

float round_half_even(float value) {
  const double f = static_cast<double>(value);
  double whole = 0.0;
  const double fraction = std::modf(f, &whole);
  if (f >= 0.0) {
    if (fraction == 0.5) return static_cast<float>(std::fmod(whole, 2.0) == 0.0 ? whole : whole + 1.0);
    return std::floor(value + 0.5f);
  }
  if (fraction == -0.5) return static_cast<float>(std::fmod(whole, 2.0) == 0.0 ? whole : whole - 1.0);
  return std::ceil(value - 0.5f);
}

}  // namespace quorvel::numbers
