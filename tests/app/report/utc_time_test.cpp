// Times on the report's command line: ISO 8601 in UTC, refused otherwise.

#include "app/report/utc_time.h"

#include <gtest/gtest.h>

#include "app/exit_codes.h"

namespace quorvel::app::report {
namespace {

// Checks how report times are read, refused, printed and rounded to minutes, with k1430 as the
// shared expected value: 20,817 days of 86,400 seconds since 1970, plus 52,200 for 14:30.
constexpr std::int64_t k1430 = 1'798'641'000;  // 2026-12-30T14:30:00Z

TEST(UtcTime, ReadsTheFormsOfIso8601InUtc) {
  const struct {
    const char* text;
    std::int64_t seconds;
  } cases[] = {
      {"2026-12-30T14:30:00Z", k1430},     {"2026-12-30T14:30Z", k1430},
      {"2026-12-30T14:30:00", k1430},      {"2026-12-30 14:30:00", k1430},
      {"2026-12-30T14:30:00.999Z", k1430}, {"2026-12-30T15:30:00+01:00", k1430},
      {"2026-12-30T13:00:00-0130", k1430}, {"2026-12-30", k1430 - 14 * 3600 - 30 * 60},
      {"1970-01-01T00:00:00Z", 0},         {"2028-02-29T00:00:00Z", 1'835'395'200},
  };
  // An offset is taken off to reach UTC: 15:30 at +01:00 and 13:00 at -01:30 are both 14:30. A
  // fraction is dropped, and a date alone means midnight.
  for (const auto& c : cases) EXPECT_EQ(parse_utc(c.text, "--from"), c.seconds) << c.text;
  EXPECT_EQ(utc_text(k1430 + 5), "2026-12-30T14:30:05Z");
  EXPECT_EQ(utc_text(-1), "1969-12-31T23:59:59Z");
}

TEST(UtcTime, RefusesAnythingElseNamingTheOption) {
  for (const char* text : {"", "yesterday", "2026-13-01", "2026-02-30", "2026-12-30T24:00", "2026-12-30T14",
                           "2026-12-30T14:30:00Zjunk", "2026-12-30T14:30:00+25:00", "30.12.2026", "1798641000"}) {
    try {
      parse_utc(text, "--to");
      ADD_FAILURE() << "accepted \"" << text << "\"";
    } catch (const Refused& e) {
      // Searching back from position 0 can match only at the start, so the message must begin with
      // the option and the quoted text.
      EXPECT_EQ(std::string(e.what()).rfind("--to: \"" + std::string(text) + "\"", 0), 0u) << e.what();
    }
  }
}

TEST(UtcTime, MinutesRoundDownAndUpAlsoBefore1970) {
  EXPECT_EQ(minute_floor(125), 120);
  EXPECT_EQ(minute_ceil(125), 180);
  EXPECT_EQ(minute_ceil(120), 120);
  // Plain integer division would cut -5 / 60 to 0; the floor has to go to the minute before.
  EXPECT_EQ(minute_floor(-5), -60);
  EXPECT_EQ(minute_ceil(-5), 0);
}

}  // namespace
}  // namespace quorvel::app::report
