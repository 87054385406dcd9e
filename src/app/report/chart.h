#pragma once
// The report's chart, drawn with Cairo into a PNG file: reactions per
// bin (report.h), one line per reaction in the emoji's own colour, a band wherever
// a speaker's video played, and each reaction's peak bin marked. The
// geometry is public so that tests can find the lines in the pixels.

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>

#include "app/report/report.h"

namespace quorvel::app::report {

struct Colour {
  double r, g, b;
};

// By reaction, in the order of reactions/reaction_names.h: the colour each
// emoji is known by (the angry face's orange-red, the laughing face's
// yellow, the heart's red, the thumb's blue, the tear's light blue).
inline constexpr std::array<Colour, 5> kReactionColours{{
    {0.91, 0.40, 0.07},
    {0.98, 0.75, 0.05},
    {0.86, 0.08, 0.24},
    {0.09, 0.40, 0.85},
    {0.35, 0.78, 0.96},
}};

// Speakers' bands, in the order of Report::speakers, over again when there
// are more; drawn at kBandAlpha over the white plot.
inline constexpr std::array<Colour, 4> kBandColours{{
    {0.55, 0.35, 0.85},
    {0.20, 0.65, 0.35},
    {0.45, 0.45, 0.45},
    {0.80, 0.50, 0.20},
}};
inline constexpr double kBandAlpha = 0.18;

inline constexpr int kChartWidth = 1600;
inline constexpr int kChartHeight = 900;

// Where the plot stands in the picture and how time and counts map onto it.
struct ChartFrame {
  double left, top, width, height;
  std::int64_t from, to;   // seconds, the report's span
  std::int64_t bin;        // seconds, the report's bin
  std::int64_t top_count;  // the count at the plot's top edge

  double x_of(double seconds) const;
  double y_of(double count) const;
  // The x of a bin's point: its middle.
  double bin_x(std::int64_t start) const { return x_of(static_cast<double>(start) + static_cast<double>(bin) / 2); }
};

ChartFrame chart_frame(const Report& report);

// The words under the time axis: "time (UTC), a point per 10 seconds".
std::string axis_title(const Report& report);

// Throws Refused when the file cannot be written.
void draw_chart(const Report& report, const std::filesystem::path& png);

}  // namespace quorvel::app::report
