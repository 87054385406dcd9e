#include "core/numbers/float_chars.h"

#include <version>

#include <array>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <optional>
#include <string>
#include <system_error>

namespace quorvel::numbers::chars {

namespace portable {
namespace {

constexpr bool is_digit(char c) { return c >= '0' && c <= '9'; }

std::size_t print_scientific(double v, int precision, char (&buf)[kBufferSize]) {
  const int written = std::snprintf(buf, kBufferSize, "%.*e", precision, std::fabs(v));
  return static_cast<std::size_t>(written);
}

double read_back(const char* text) { return std::strtod(text, nullptr); }

// The digits of a "d.ddde+XX" text and the exponent of its first digit.
struct Scientific {
  std::array<char, kBufferSize> digits{};
  std::size_t count = 0;
  int exponent = 0;
};

Scientific split(const char* text, std::size_t length) {
  Scientific s;
  std::size_t i = 0;
  for (; i < length && text[i] != 'e'; ++i)
    if (is_digit(text[i])) s.digits[s.count++] = text[i];
  s.exponent = static_cast<int>(std::strtol(text + i + 1, nullptr, 10));
  return s;
}

// One unit more in the last digit.
void step_up(Scientific& s) {
  for (std::size_t i = s.count; i-- > 0;) {
    if (s.digits[i] != '9') {
      ++s.digits[i];
      return;
    }
    s.digits[i] = '0';
  }
  s.digits[0] = '1';
  ++s.exponent;
}

std::size_t join(const Scientific& s, char (&buf)[kBufferSize]) {
  std::size_t n = 0;
  buf[n++] = s.digits[0];
  if (s.count > 1) {
    buf[n++] = '.';
    for (std::size_t i = 1; i < s.count; ++i) buf[n++] = s.digits[i];
  }
  const int written = std::snprintf(buf + n, kBufferSize - n, "e%c%02d", s.exponent < 0 ? '-' : '+',
                                    s.exponent < 0 ? -s.exponent : s.exponent);
  return n + static_cast<std::size_t>(written);
}

// Whether the text is a decimal of the form `parse` takes.
bool decimal_form(std::string_view text) {
  std::size_t i = 0;
  if (i < text.size() && text[i] == '-') ++i;
  bool digits = false;
  for (; i < text.size() && is_digit(text[i]); ++i) digits = true;
  if (i < text.size() && text[i] == '.')
    for (++i; i < text.size() && is_digit(text[i]); ++i) digits = true;
  if (!digits) return false;
  if (i == text.size()) return true;
  if (text[i] != 'e' && text[i] != 'E') return false;
  if (++i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
  if (i == text.size()) return false;
  for (; i < text.size(); ++i)
    if (!is_digit(text[i])) return false;
  return true;
}

bool nonzero_digits(std::string_view text) {
  for (char c : text) {
    if (c == 'e' || c == 'E') return false;
    if (c >= '1' && c <= '9') return true;
  }
  return false;
}

}  // namespace

// The correctly rounded text of `precision` + 1 digits when it reads back
// to v; where v's lower neighbour is nearer than its upper one (a power of
// two), the rounded text can fall just below the values that read back to
// v while the next text up of the same length reads back: that one then.
std::optional<std::size_t> reading_back(double magnitude, int precision, char (&buf)[kBufferSize]) {
  const std::size_t n = print_scientific(magnitude, precision, buf);
  const double back = read_back(buf);
  if (back == magnitude) return n;
  if (back > magnitude) return std::nullopt;
  Scientific up = split(buf, n);
  step_up(up);
  char next[kBufferSize];
  const std::size_t m = join(up, next);
  if (read_back(next) != magnitude) return std::nullopt;
  for (std::size_t i = 0; i <= m; ++i) buf[i] = next[i];
  return m;
}

// Every text of at most 15 digits reads back from the double nearest to it
// and rounds back to itself (a double carries 15 decimal digits), so when
// the 15-digit text reads back, it is the shortest once its trailing zeros
// go; otherwise 16 or 17 digits. Subnormal doubles carry fewer digits: there
// each length in turn.
std::size_t shortest_scientific(double v, char (&buf)[kBufferSize]) {
  const double magnitude = std::fabs(v);
  if (magnitude < std::numeric_limits<double>::min()) {
    for (int precision = 0; precision < 16; ++precision)
      if (auto n = reading_back(magnitude, precision, buf)) return *n;
    return print_scientific(magnitude, 16, buf);
  }
  const std::size_t n = print_scientific(magnitude, 14, buf);
  if (read_back(buf) == magnitude) {
    Scientific s = split(buf, n);
    while (s.count > 1 && s.digits[s.count - 1] == '0') --s.count;
    return join(s, buf);
  }
  if (auto m = reading_back(magnitude, 15, buf)) return *m;
  return print_scientific(magnitude, 16, buf);
}

std::size_t scientific(double v, int precision, char (&buf)[kBufferSize]) {
  return print_scientific(v, precision, buf);
}

Parsed parse(std::string_view decimal, double& value) {
  if (!decimal_form(decimal)) return Parsed::invalid;
  thread_local std::string text;
  text.assign(decimal);
  const double read = std::strtod(text.c_str(), nullptr);
  if (std::isinf(read) || (read == 0.0 && nonzero_digits(decimal))) return Parsed::out_of_range;
  value = read;
  return Parsed::ok;
}

}  // namespace portable

#if defined(__cpp_lib_to_chars)

std::size_t shortest_scientific(double v, char (&buf)[kBufferSize]) {
  const auto r = std::to_chars(buf, buf + kBufferSize, std::fabs(v), std::chars_format::scientific);
  return static_cast<std::size_t>(r.ptr - buf);
}

std::size_t scientific(double v, int precision, char (&buf)[kBufferSize]) {
  const auto r = std::to_chars(buf, buf + kBufferSize, std::fabs(v), std::chars_format::scientific, precision);
  return static_cast<std::size_t>(r.ptr - buf);
}

Parsed parse(std::string_view decimal, double& value) {
  const char* end = decimal.data() + decimal.size();
  double read = 0.0;
  const auto r = std::from_chars(decimal.data(), end, read);
  if (r.ec == std::errc::result_out_of_range) return Parsed::out_of_range;
  if (r.ec != std::errc() || r.ptr != end) return Parsed::invalid;
  value = read;
  return Parsed::ok;
}

#else

std::size_t shortest_scientific(double v, char (&buf)[kBufferSize]) { return portable::shortest_scientific(v, buf); }

std::size_t scientific(double v, int precision, char (&buf)[kBufferSize]) {
  return portable::scientific(v, precision, buf);
}

Parsed parse(std::string_view decimal, double& value) { return portable::parse(decimal, value); }

#endif

}  // namespace quorvel::numbers::chars
