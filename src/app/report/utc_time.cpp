/*
 * Converts between ISO 8601 text and seconds since 1970 in UTC, and rounds such seconds to whole
 * steps. Parsing moves one position through the text: each small reader checks what stands there
 * and advances past it, and parse_utc accepts the text only when the position has reached its end.
 * Formatting goes the other way, through one split into calendar fields.
 */
#include "app/report/utc_time.h"

#include <chrono>
#include <cstdio>

#include "app/exit_codes.h"

namespace quorvel::app::report {
namespace {

using namespace std::chrono;

// Reads the digits of exactly `count` characters at `at`, or fails.
bool digits(std::string_view text, std::size_t& at, std::size_t count, int& value) {
  // A failed read leaves `at` where it was, though `value` may already hold some of the digits.
  if (at + count > text.size()) return false;
  value = 0;
  for (std::size_t i = 0; i < count; ++i) {
    const char c = text[at + i];
    if (c < '0' || c > '9') return false;
    value = value * 10 + (c - '0');
  }
  at += count;
  return true;
}

bool literal(std::string_view text, std::size_t& at, char c) {
  if (at >= text.size() || text[at] != c) return false;
  ++at;
  return true;
}

// The offset east of UTC in seconds: "Z", "+HH:MM", "-HHMM", or nothing.
bool offset(std::string_view text, std::size_t& at, int& seconds) {
  seconds = 0;
  // Nothing left means UTC. Testing for the end first also keeps text[at] below within the text.
  if (at == text.size() || literal(text, at, 'Z')) return true;
  const char sign = text[at];
  if (sign != '+' && sign != '-') return false;
  ++at;
  int hours = 0, minutes = 0;
  if (!digits(text, at, 2, hours)) return false;
  // The colon is optional, so the result is ignored: "+05:30" and "+0530" both give 19800. The
  // minutes are required, so "+05" fails.
  literal(text, at, ':');
  if (!digits(text, at, 2, minutes) || hours > 23 || minutes > 59) return false;
  seconds = (sign == '+' ? 1 : -1) * (hours * 3600 + minutes * 60);
  return true;
}

// Division that rounds down for a positive `b`, where plain division rounds toward zero: -61 by 60
// gives -2, not -1.
std::int64_t floor_div(std::int64_t a, std::int64_t b) { return a / b - ((a % b) < 0 ? 1 : 0); }

struct Parts {
  int year, month, day, hour, minute, second;
};

// Rounding down to the day keeps the time of day from going negative before 1970: -1 becomes
// 1969-12-31 23:59:59.
Parts parts_of(std::int64_t seconds) {
  const sys_seconds t{std::chrono::seconds(seconds)};
  const auto day = floor<days>(t);
  const year_month_day ymd{day};
  const hh_mm_ss time{t - day};
  return {int(ymd.year()),
          static_cast<int>(unsigned(ymd.month())),
          static_cast<int>(unsigned(ymd.day())),
          static_cast<int>(time.hours().count()),
          static_cast<int>(time.minutes().count()),
          static_cast<int>(time.seconds().count())};
}

}  // namespace

std::int64_t parse_utc(std::string_view text, std::string_view what) {
  const auto refuse = [&] {
    return Refused(std::string(what) + ": \"" + std::string(text) +
                   "\" is not an ISO 8601 time in UTC (such as 2026-12-30T14:05:00Z)");
  };
  std::size_t at = 0;
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, east = 0;
  if (!digits(text, at, 4, year) || !literal(text, at, '-') || !digits(text, at, 2, month) || !literal(text, at, '-') ||
      !digits(text, at, 2, day))
    throw refuse();
  // Each part may follow only the one before it: seconds need minutes, and a fraction needs
  // seconds. A date alone means midnight.
  if (literal(text, at, 'T') || literal(text, at, ' ')) {
    if (!digits(text, at, 2, hour) || !literal(text, at, ':') || !digits(text, at, 2, minute)) throw refuse();
    if (literal(text, at, ':')) {
      if (!digits(text, at, 2, second)) throw refuse();
      if (literal(text, at, '.') || literal(text, at, ',')) {
        const std::size_t start = at;
        while (at < text.size() && text[at] >= '0' && text[at] <= '9') ++at;
        // The fraction is cut off, not rounded, but a bare "." or "," is refused.
        if (at == start) throw refuse();
      }
    }
  }
  if (!offset(text, at, east) || at != text.size()) throw refuse();
  const year_month_day ymd{std::chrono::year(year), std::chrono::month(static_cast<unsigned>(month)),
                           std::chrono::day(static_cast<unsigned>(day))};
  // The readers check only for digits, so ranges are checked here; ok() also refuses days such as
  // February 30.
  if (!ymd.ok() || hour > 23 || minute > 59 || second > 59) throw refuse();
  const std::int64_t midnight = sys_days(ymd).time_since_epoch().count() * std::int64_t{86400};
  // Local time runs ahead east of UTC, so the offset is subtracted: 14:00+02:00 is 12:00 UTC.
  return midnight + hour * 3600 + minute * 60 + second - east;
}

std::string utc_text(std::int64_t seconds) {
  const Parts p = parts_of(seconds);
  char out[32];
  std::snprintf(out, sizeof out, "%04d-%02d-%02dT%02d:%02d:%02dZ", p.year, p.month, p.day, p.hour, p.minute, p.second);
  return out;
}

std::string utc_minute_text(std::int64_t seconds) {
  const Parts p = parts_of(seconds);
  char out[32];
  std::snprintf(out, sizeof out, "%04d-%02d-%02d %02d:%02d", p.year, p.month, p.day, p.hour, p.minute);
  return out;
}

std::string clock_text(std::int64_t seconds, bool with_seconds) {
  const Parts p = parts_of(seconds);
  char out[16];
  if (with_seconds)
    std::snprintf(out, sizeof out, "%02d:%02d:%02d", p.hour, p.minute, p.second);
  else
    std::snprintf(out, sizeof out, "%02d:%02d", p.hour, p.minute);
  return out;
}

std::int64_t floor_to(std::int64_t seconds, std::int64_t step) { return floor_div(seconds, step) * step; }
// Rounds up by rounding the negated time down: for 61 and 60, -61 goes down to -120, giving 120.
std::int64_t ceil_to(std::int64_t seconds, std::int64_t step) { return -floor_to(-seconds, step); }
std::int64_t minute_floor(std::int64_t seconds) { return floor_to(seconds, 60); }
std::int64_t minute_ceil(std::int64_t seconds) { return ceil_to(seconds, 60); }

}  // namespace quorvel::app::report
