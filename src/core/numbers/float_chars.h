#pragma once
// Floating-point numbers to and from decimal characters, exact on every
// platform the app is built for. Where the C++ library converts floating
// point itself (std::to_chars, std::from_chars) those are used; where it
// does not (Emscripten's), the C library's printf and strtod, which convert
// exactly in the "C" locale, stand in (`portable`). The number texts are
// made of these three conversions, so that a counter shows the same text
// on every platform.

#include <cstddef>
#include <string_view>

namespace quorvel::numbers::chars {

// Room for any text below.
inline constexpr std::size_t kBufferSize = 40;

// |v| (finite) as "d.ddde+XX" with the fewest significant digits that read
// back to v, the closest to v among those (ties to the even digit); the
// text's length.
std::size_t shortest_scientific(double v, char (&buf)[kBufferSize]);

// |v| (finite) as "d.ddde+XX" with `precision` digits after the point
// (at most 17), correctly rounded from its exact value, ties to even.
std::size_t scientific(double v, int precision, char (&buf)[kBufferSize]);

enum class Parsed { ok, invalid, out_of_range };

// A decimal "-?D*[.D*][e[+-]D+]" (at least one digit D before the exponent)
// read whole, correctly rounded; out of range when it is too large for a
// double or rounds to zero from digits that are not all zero. `value` is
// written only when the text was read.
Parsed parse(std::string_view decimal, double& value);

// The C library's conversions; always built, so that the native tests hold
// them to the C++ library's on the same values.
namespace portable {
std::size_t shortest_scientific(double v, char (&buf)[kBufferSize]);
std::size_t scientific(double v, int precision, char (&buf)[kBufferSize]);
Parsed parse(std::string_view decimal, double& value);
}  // namespace portable

}  // namespace quorvel::numbers::chars
