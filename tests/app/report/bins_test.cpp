// The report's bin follows its span: the timeline's 10-second bucket for a
// short talk, a minute for an hour, longer for a day and more; the chart's
// title and axis and the CSV's header name it, and each tap counts in the
// bin it fell in.

#include <gtest/gtest.h>

#include <string>

#include "app/report/chart.h"
#include "app/report/report.h"
#include "app/report/utc_time.h"

namespace quorvel::app::report {
namespace {

TEST(ReportBins, TheBinFollowsTheSpanAndTheChartAndTableNameIt) {
  const std::int64_t t0 = parse_utc("2026-12-30T00:00Z", "test");
  const struct {
    std::int64_t span;  // seconds
    std::int64_t bin;
    const char* words;
    const char* column;
  } cases[] = {
      {60, 10, "10 seconds", "time_10s"},
      {4 * 60, 10, "10 seconds", "time_10s"},
      {10 * 60, 10, "10 seconds", "time_10s"},
      {11 * 60, 20, "20 seconds", "time_20s"},
      {30 * 60, 30, "30 seconds", "time_30s"},
      {45 * 60, 60, "minute", "time_1min"},
      {3600, 60, "minute", "time_1min"},
      {3600 + 60, 120, "2 minutes", "time_2min"},
      {4 * 3600, 300, "5 minutes", "time_5min"},
      {12 * 3600, 900, "15 minutes", "time_15min"},
      {24 * 3600, 1800, "30 minutes", "time_30min"},
      {2 * 24 * 3600, 3600, "hour", "time_1h"},
      {7 * 24 * 3600, 10800, "3 hours", "time_3h"},
      {14 * 24 * 3600, 21600, "6 hours", "time_6h"},
  };
  for (const auto& c : cases) {
    const std::string what = std::to_string(c.span) + " s";
    EXPECT_EQ(bin_for_span(c.span).seconds, c.bin) << what;
    // A tap at each end of the span: the first bin and the last.
    const cloud::Timeline timeline{true, {{t0, "", "heart", 2}, {t0 + c.span - 10, "", "like", 3}}, {}};
    const Report r = build_report(timeline, t0, t0 + c.span, std::nullopt);
    EXPECT_EQ(r.bin.seconds, c.bin) << what;
    EXPECT_LE(static_cast<std::int64_t>(r.per_bin.size()), kMostBins) << what;
    ASSERT_EQ(static_cast<std::int64_t>(r.per_bin.size()), (c.span + c.bin - 1) / c.bin) << what;
    EXPECT_EQ(r.per_bin.front(), (Counts{0, 0, 2, 0, 0})) << what;
    EXPECT_EQ(r.per_bin.back(), (Counts{0, 0, 0, 3, 0})) << what;
    const std::string csv = csv_text(r);
    EXPECT_EQ(csv.substr(0, csv.find('\n')), std::string(c.column) + ",speaker,angry,haha,heart,like,sad") << what;
    EXPECT_NE(csv.find(utc_text(t0 + (c.span - 10) / c.bin * c.bin) + ",,0,0,0,3,0\n"), std::string::npos) << csv;
    EXPECT_EQ(chart_title(r).rfind(std::string("Reactions per ") + c.words + ", ", 0), 0u) << chart_title(r);
    EXPECT_EQ(axis_title(r), std::string("time (UTC), a point per ") + c.words);
  }
}

// A span that does not start on a bin widens to whole bins.
TEST(ReportBins, TheSpanWidensToWholeBins) {
  const std::int64_t from = parse_utc("2026-12-30T00:10Z", "test"), to = parse_utc("2026-12-31T00:10Z", "test");
  const cloud::Timeline timeline{true, {{from, "", "sad", 1}}, {}};
  const Report r = build_report(timeline, from, to, std::nullopt);
  EXPECT_EQ(r.bin.seconds, 1800);
  EXPECT_EQ(utc_text(r.from), "2026-12-30T00:00:00Z");
  EXPECT_EQ(utc_text(r.to), "2026-12-31T00:30:00Z");
  ASSERT_EQ(r.per_bin.size(), 49u);
  EXPECT_EQ(r.per_bin[0], (Counts{0, 0, 0, 0, 1}));
  EXPECT_EQ(r.rows, (std::vector<BinRow>{{r.from, "", {0, 0, 0, 0, 1}}}));
  // The chart shows the bins; the table names the span asked for.
  EXPECT_EQ(chart_title(r), "Reactions per 30 minutes, 2026-12-30 00:00 to 2026-12-31 00:30 UTC");
  EXPECT_EQ(totals_text(r).substr(0, totals_text(r).find('\n')),
            "Reactions per talk, 2026-12-30 00:10 to 2026-12-31 00:10 UTC");
}

}  // namespace
}  // namespace quorvel::app::report
