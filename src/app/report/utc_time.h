#pragma once
// Times of the report as people write them: ISO 8601 in UTC, and seconds
// since 1970-01-01 UTC as the timeline keeps them.

#include <cstdint>
#include <string>
#include <string_view>

namespace quorvel::app::report {

// "2026-12-30", "2026-12-30T04:47", "2026-12-30T04:47:05", each with an
// optional fraction of seconds (dropped) and "Z" or "+00:00"-style offset
// (none: UTC). Throws Refused naming `what` for anything else.
std::int64_t parse_utc(std::string_view text, std::string_view what);

// "2026-12-30T04:47:00Z".
std::string utc_text(std::int64_t seconds);
// "2026-12-30 04:47", for titles.
std::string utc_minute_text(std::int64_t seconds);
// "04:47", for the time axis; "04:47:10" with `with_seconds`.
std::string clock_text(std::int64_t seconds, bool with_seconds = false);

// Rounded down (up) to a whole minute.
std::int64_t minute_floor(std::int64_t seconds);
std::int64_t minute_ceil(std::int64_t seconds);
// Rounded down (up) to a whole multiple of `step` seconds since 1970.
std::int64_t floor_to(std::int64_t seconds, std::int64_t step);
std::int64_t ceil_to(std::int64_t seconds, std::int64_t step);

}  // namespace quorvel::app::report
