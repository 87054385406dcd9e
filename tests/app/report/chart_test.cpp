// The chart's pixels: each reaction's line passes through its counts, the
// peaks are marked, the speaker's band stands where the video played, and
// an empty span is an empty chart that says so.

#include "app/report/chart.h"

#include <cairo.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>

#include "../fixture.h"
#include "app/report/utc_time.h"

namespace quorvel::app::report {
namespace {

// Draws reports to PNG files and compares single pixels with the colours expected there. A made-up
// timeline goes through build_report() and draw_chart(), Picture reads the file back, and
// chart_frame() of the same report turns times and counts into pixel positions, so no position is
// written down in the tests. The report drawn and the report measured must be the same one.
// Colours are compared with a tolerance, and the title test needs no drawing at all.
struct Rgb {
  int r, g, b;
};

// Channels run from 0 to 1 and are rounded, not cut off: 0.5 gives 127.5 and so 128.
Rgb rgb_of(const Colour& c) {
  return {static_cast<int>(std::lround(c.r * 255)), static_cast<int>(std::lround(c.g * 255)),
          static_cast<int>(std::lround(c.b * 255))};
}

// The colour a translucent fill leaves on a white ground. A channel of 0.2 at alpha 0.25 becomes
// 0.75 + 0.05 = 0.8, which is 204.
Rgb over_white(const Colour& c, double alpha) {
  return rgb_of({1 - alpha + c.r * alpha, 1 - alpha + c.g * alpha, 1 - alpha + c.b * alpha});
}

// The tolerance holds for each channel by itself, not for their sum; it leaves room for the
// blending of smoothed edges.
bool near(const Rgb& a, const Rgb& b, int tolerance = 24) {
  return std::abs(a.r - b.r) <= tolerance && std::abs(a.g - b.g) <= tolerance && std::abs(a.b - b.b) <= tolerance;
}

::testing::AssertionResult looks(const Rgb& seen, const Rgb& wanted, const std::string& where) {
  if (near(seen, wanted)) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << where << ": (" << seen.r << "," << seen.g << "," << seen.b << ") instead of ("
                                       << wanted.r << "," << wanted.g << "," << wanted.b << ")";
}

constexpr Rgb kWhite{255, 255, 255};

// A PNG read back through Cairo, its pixels by position.
class Picture {
 public:
  // Cairo returns a surface even when the file cannot be read, with the error in its status, so
  // ok() has to be asked before the size or a pixel is used.
  explicit Picture(const std::filesystem::path& png)
      : surface_(cairo_image_surface_create_from_png(png.c_str()), cairo_surface_destroy) {}
  bool ok() const { return cairo_surface_status(surface_.get()) == CAIRO_STATUS_SUCCESS; }
  int width() const { return cairo_image_surface_get_width(surface_.get()); }
  int height() const { return cairo_image_surface_get_height(surface_.get()); }
  // The point must lie inside the picture. Rows are a stride apart, which may be more than four
  // bytes per pixel times the width. A pixel is one 32-bit number in the machine's byte order with
  // red in bits 16 to 23, hence the copy into an integer before the shifts; the top byte is
  // ignored.
  Rgb at(double x, double y) const {
    const unsigned char* data = cairo_image_surface_get_data(surface_.get());
    const int stride = cairo_image_surface_get_stride(surface_.get());
    std::uint32_t p = 0;
    std::memcpy(
        &p, data + static_cast<std::ptrdiff_t>(std::floor(y)) * stride + static_cast<std::ptrdiff_t>(std::floor(x)) * 4,
        4);
    return {static_cast<int>((p >> 16) & 0xff), static_cast<int>((p >> 8) & 0xff), static_cast<int>(p & 0xff)};
  }

 private:
  std::unique_ptr<cairo_surface_t, decltype(&cairo_surface_destroy)> surface_;
};

// The order matters: the same index picks a reaction's row in kCounts and its colour in
// kReactionColours.
const char* const kNames[] = {"angry", "haha", "heart", "like", "sad"};

// Six minutes from 14:00 (a chart of 10-second bins); counts by reaction
// and minute, each in the minute's third bin.
constexpr std::int64_t kCounts[5][6] = {
    {1, 3, 0, 0, 0, 0}, {0, 5, 2, 0, 0, 0}, {4, 1, 6, 0, 0, 0}, {2, 0, 1, 0, 0, 0}, {0, 2, 3, 0, 0, 0}};

// Zero counts add no tap, so minutes 3 to 5 are empty and the timeline's last events are the
// plays. Those fill the buckets from 240 s up to 300 s without a gap, which makes them a single
// band.
cloud::Timeline six_minutes(std::int64_t start) {
  cloud::Timeline t;
  t.recorded = true;
  for (std::size_t r = 0; r < 5; ++r)
    for (std::int64_t m = 0; m < 6; ++m)
      if (kCounts[r][m] > 0) t.taps.push_back({start + m * 60 + 20, "L9", kNames[r], kCounts[r][m]});
  for (std::int64_t b = start + 240; b < start + 300; b += cloud::kBucketSeconds) t.plays.push_back({b, "L9", 2});
  return t;
}

// A count that no other reaction has in the same minute: its line alone
// passes there.
bool alone(std::size_t reaction, std::size_t minute) {
  // In minute 0 the counts are 1, 0, 4, 2, 0: angry, heart and like stand alone, while haha and
  // sad share the zero. In minutes 3 to 5 every count is zero, so no reaction is alone there.
  for (std::size_t other = 0; other < 5; ++other)
    if (other != reaction && kCounts[other][minute] == kCounts[reaction][minute]) return false;
  return true;
}

class Chart : public ::testing::Test {
 protected:
  // The picture is read into memory at once, so a later draw may overwrite the same file.
  Picture draw(const Report& report) {
    const auto png = folder_.path() / "chart.png";
    draw_chart(report, png);
    return Picture(png);
  }
  testing::TempFolder folder_;
};

TEST_F(Chart, EachLineStandsOnItsCountsInItsColourAndItsPeakIsMarked) {
  const std::int64_t start = parse_utc("2026-12-30T14:00:00Z", "test");
  const Report report = build_report(six_minutes(start), std::nullopt, std::nullopt, std::nullopt);
  // With wider bins a point would no longer stand at second 20 of its minute, and the positions
  // below would be wrong.
  ASSERT_EQ(report.bin.seconds, 10);
  const Picture picture = draw(report);
  ASSERT_TRUE(picture.ok());
  ASSERT_EQ(picture.width(), kChartWidth);
  ASSERT_EQ(picture.height(), kChartHeight);
  const ChartFrame f = chart_frame(report);
  for (std::size_t r = 0; r < 5; ++r) {
    // A later minute replaces the peak only if it is strictly higher, so the first of equals would
    // win. Here the peaks are 3, 5, 6, 2 and 3, and each is alone in its minute, so none of the
    // five markers is skipped.
    std::size_t peak = 0;
    for (std::size_t m = 0; m < 6; ++m)
      if (kCounts[r][m] > kCounts[r][peak]) peak = m;
    for (std::size_t m = 0; m < 6; ++m) {
      if (!alone(r, m)) continue;
      const double x = f.bin_x(start + static_cast<std::int64_t>(m) * 60 + 20);
      const double y = f.y_of(static_cast<double>(kCounts[r][m]));
      const std::string where = std::string(kNames[r]) + " at minute " + std::to_string(m);
      EXPECT_TRUE(looks(picture.at(x, y), rgb_of(kReactionColours[r]), where));
      // The peak's marker reaches above the point; elsewhere the line falls away from it.
      const Rgb above = picture.at(x, y - 6);
      if (m == peak) {
        EXPECT_TRUE(looks(above, rgb_of(kReactionColours[r]), where + ", peak"));
      } else if (kCounts[r][m] > 0) {
        // A lone zero, such as like in minute 1, is checked for its colour at the point but not
        // above it.
        EXPECT_FALSE(near(above, rgb_of(kReactionColours[r]))) << where;
      }
    }
  }
}

TEST_F(Chart, TheSpeakersBandStandsWhereTheVideoPlayed) {
  const std::int64_t start = parse_utc("2026-12-30T14:00:00Z", "test");
  const Report report = build_report(six_minutes(start), std::nullopt, std::nullopt, std::nullopt);
  ASSERT_EQ(report.bands, (std::vector<Band>{{"L9", start + 240, start + 300}}));
  const Picture picture = draw(report);
  const ChartFrame f = chart_frame(report);
  // No taps fall in minutes 3 to 5, so the lines lie at zero there and half the height shows only
  // the band or the ground.
  const double middle = f.y_of(static_cast<double>(f.top_count) / 2);
  const Rgb band = over_white(kBandColours[0], kBandAlpha);
  for (std::int64_t s : {242, 270, 298})
    EXPECT_TRUE(looks(picture.at(f.x_of(double(start + s)), middle), band, "in the band"));
  // 235 and 305 lie five seconds outside the band's edges at 240 and 300, as 242 and 298 lie two
  // seconds inside.
  for (std::int64_t s : {205, 235, 305, 350})
    EXPECT_TRUE(looks(picture.at(f.x_of(double(start + s)), middle), kWhite, "outside the band"));
}

TEST_F(Chart, AnEmptySpanIsAnEmptyChartThatSaysSo) {
  const std::int64_t from = parse_utc("2026-12-30T15:00:00Z", "test"), to = parse_utc("2026-12-30T16:00:00Z", "test");
  const Report report = build_report(cloud::Timeline{true, {}, {}}, from, to, std::nullopt);
  EXPECT_EQ(chart_title(report), "No reactions between 2026-12-30 15:00 and 16:00 UTC");
  const Picture picture = draw(report);
  ASSERT_TRUE(picture.ok());
  const ChartFrame f = chart_frame(report);
  // Samples a grid inside the plot, a few pixels in from its edges. The wider tolerance of 40
  // makes this check stricter, since even a faint trace of a reaction's colour counts as a find.
  for (double x = f.left + 4; x < f.left + f.width - 4; x += 7)
    for (double y = f.top + 2; y < f.top + f.height - 3; y += 5)
      for (const Colour& c : kReactionColours)
        ASSERT_FALSE(near(picture.at(x, y), rgb_of(c), 40)) << "a reaction's colour at " << x << "," << y;
}

TEST(ChartTitle, SaysWhatTheChartShowsOrWhyItIsEmpty) {
  const std::int64_t t = parse_utc("2026-12-30T14:00:00Z", "test");
  const cloud::Timeline one{true, {{t + 70, "", "like", 1}}, {}};
  // The single tap at 14:01:10 has no span given, so the title names the whole minutes around it,
  // 14:01 to 14:02. A given span sets the bin instead: an hour gives a minute, a day gives 30
  // minutes. An empty timeline that was recorded and one that was not have different titles.
  const struct {
    cloud::Timeline timeline;
    std::optional<std::int64_t> from, to;
    std::string title;
  } cases[] = {
      {one, std::nullopt, std::nullopt, "Reactions per 10 seconds, 2026-12-30 14:01 to 14:02 UTC"},
      {one, t, t + 3600, "Reactions per minute, 2026-12-30 14:00 to 15:00 UTC"},
      {one, t, t + 86400, "Reactions per 30 minutes, 2026-12-30 14:00 to 2026-12-31 14:00 UTC"},
      {{true, {}, {}}, std::nullopt, std::nullopt, "No reactions recorded"},
      {{true, {}, {}}, t, std::nullopt, "No reactions recorded since 2026-12-30 14:00 UTC"},
      {{false, {}, {}},
       std::nullopt,
       std::nullopt,
       "No reaction times in this database: it predates them (totals only)"},
  };
  for (const auto& c : cases) EXPECT_EQ(chart_title(build_report(c.timeline, c.from, c.to, std::nullopt)), c.title);
}

}  // namespace
}  // namespace quorvel::app::report
