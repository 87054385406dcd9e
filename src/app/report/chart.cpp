/*
 * Draws a finished Report into a PNG with Cairo. chart_frame fixes the scale, and the helpers take
 * their positions from it, so that lines, bands, ticks and peaks agree. The layers go down from
 * back to front: white ground, title, bands, axes, lines, peaks, legend. An empty report still
 * gets its title, axes and legend, but no lines or peaks.
 */
#include "app/report/chart.h"

#include <cairo.h>
#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <memory>
#include <string>

#include "app/exit_codes.h"
#include "app/report/utc_time.h"
#include "core/reactions/reaction_names.h"

namespace quorvel::app::report {
namespace {

// Margins around the plot in pixels, which leave 1190 x 720 of the 1600 x 900 picture. The right
// one is the widest because the legend stands in it.
constexpr double kLeft = 90, kTop = 100, kRight = 320, kBottom = 80;
constexpr double kLineWidth = 3, kDot = 3.5, kPeak = 8;
constexpr const char* kFont = "DejaVu Sans";

struct CairoDeleter {
  void operator()(cairo_t* cr) const { cairo_destroy(cr); }
  void operator()(cairo_surface_t* s) const { cairo_surface_destroy(s); }
};

// 1, 2 or 5 times a power of ten: the step of the count axis.
std::int64_t nice_step(std::int64_t largest) {
  // At most five steps reach the largest count: 7 gives 2, as 1 * 5 is too small and 2 * 5 is
  // enough; 130 gives 50.
  std::int64_t step = 1;
  for (;;) {
    for (std::int64_t m : {1, 2, 5})
      if (largest <= m * step * 5) return m * step;
    step *= 10;
  }
}

// Seconds between time labels, a whole number of bins, so that at most a
// dozen stand on the axis.
std::int64_t label_step(std::int64_t span, std::int64_t bin) {
  // An hour in bins of 60 seconds gets 300, the first step with 3600 / step at 12 or less.
  for (std::int64_t step : {10, 20, 30, 60, 120, 300, 600, 900, 1800, 3600, 7200, 10800, 21600, 43200, 86400, 172800})
    if (step % bin == 0 && span / step <= 12) return step;
  // Beyond the table: the next multiple of the bin above a twelfth of the span.
  return (span / 12 / bin + 1) * bin;
}

// The time of a bin as the axis and the legend show it: with seconds when
// bins are shorter than a minute.
std::string bin_time(const Report& r, std::int64_t start) { return clock_text(start, r.bin.seconds < 60); }

void set_colour(cairo_t* cr, const Colour& c, double alpha = 1.0) { cairo_set_source_rgba(cr, c.r, c.g, c.b, alpha); }

// y is the baseline. align is the share of the text's width that goes left of x: 0 starts the text
// there, 0.5 centres it, 1 ends it there.
void text(cairo_t* cr, double x, double y, const std::string& s, double size, bool bold = false, double align = 0.0) {
  cairo_select_font_face(cr, kFont, CAIRO_FONT_SLANT_NORMAL, bold ? CAIRO_FONT_WEIGHT_BOLD : CAIRO_FONT_WEIGHT_NORMAL);
  cairo_set_font_size(cr, size);
  cairo_text_extents_t extents;
  cairo_text_extents(cr, s.c_str(), &extents);
  cairo_move_to(cr, x - extents.x_advance * align, y);
  cairo_show_text(cr, s.c_str());
}

// 0 for a report without bins, which chart_frame raises to 1.
std::int64_t largest_count(const Report& r) {
  std::int64_t largest = 0;
  for (const Counts& c : r.per_bin) largest = std::max(largest, *std::max_element(c.begin(), c.end()));
  return largest;
}

void draw_axes(cairo_t* cr, const Report& r, const ChartFrame& f) {
  // top_count is already rounded up to a step, and that leaves the step the same: a largest count
  // of 7 has step 2 and top 8, and 8 has step 2 again. The lines stand at 0, 2, 4, 6 and 8, the
  // last on the plot's top edge.
  const std::int64_t step = nice_step(f.top_count);
  cairo_set_line_width(cr, 1);
  for (std::int64_t n = 0; n <= f.top_count; n += step) {
    cairo_set_source_rgb(cr, n == 0 ? 0.35 : 0.88, n == 0 ? 0.35 : 0.88, n == 0 ? 0.35 : 0.88);
    cairo_move_to(cr, f.left, f.y_of(static_cast<double>(n)));
    cairo_line_to(cr, f.left + f.width, f.y_of(static_cast<double>(n)));
    cairo_stroke(cr);
    cairo_set_source_rgb(cr, 0.3, 0.3, 0.3);
    text(cr, f.left - 10, f.y_of(static_cast<double>(n)) + 5, std::to_string(n), 14, false, 1.0);
  }
  const std::int64_t every = label_step(r.to - r.from, r.bin.seconds);
  for (std::int64_t t = r.from; t <= r.to; t += r.bin.seconds) {
    const double x = f.x_of(static_cast<double>(t));
    // Labels stand on multiples of the step in absolute time, not counted from the plot's left
    // edge: with a step of 300, a plot that starts at 12:03 has its first label at 12:05.
    const bool labelled = floor_to(t, every) == t;
    cairo_set_source_rgb(cr, 0.35, 0.35, 0.35);
    cairo_move_to(cr, x, f.top + f.height);
    cairo_line_to(cr, x, f.top + f.height + (labelled ? 8 : 4));
    cairo_stroke(cr);
    if (labelled) text(cr, x, f.top + f.height + 28, bin_time(r, t), 14, false, 0.5);
  }
  cairo_set_source_rgb(cr, 0.3, 0.3, 0.3);
  text(cr, f.left + f.width / 2, f.top + f.height + 60, axis_title(r), 15, false, 0.5);
}

// The start of the report's bin i.
std::int64_t bin_start(const Report& r, std::size_t i) { return r.from + static_cast<std::int64_t>(i) * r.bin.seconds; }

// Gives speakers.size() for an unknown name; build_report puts the speaker of each band into the
// list, so bands find theirs.
std::size_t speaker_index(const Report& r, const std::string& speaker) {
  return static_cast<std::size_t>(std::find(r.speakers.begin(), r.speakers.end(), speaker) - r.speakers.begin());
}

void draw_bands(cairo_t* cr, const Report& r, const ChartFrame& f) {
  for (const Band& band : r.bands) {
    // The legend picks colours by the same index, so both must wrap alike: the fifth speaker gets
    // the first colour again.
    const Colour& c = kBandColours[speaker_index(r, band.speaker) % kBandColours.size()];
    const double x0 = f.x_of(static_cast<double>(band.from)), x1 = f.x_of(static_cast<double>(band.to));
    set_colour(cr, c, kBandAlpha);
    cairo_rectangle(cr, x0, f.top, x1 - x0, f.height);
    cairo_fill(cr);
    // The same span once more in full colour, as a strip that ends 2 pixels above the plot, where
    // no line covers it.
    set_colour(cr, c);
    cairo_rectangle(cr, x0, f.top - 8, x1 - x0, 6);
    cairo_fill(cr);
  }
}

void draw_line(cairo_t* cr, const Report& r, const ChartFrame& f, std::size_t reaction) {
  set_colour(cr, kReactionColours[reaction]);
  cairo_set_line_width(cr, kLineWidth);
  cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
  for (std::size_t i = 0; i < r.per_bin.size(); ++i) {
    const double x = f.bin_x(bin_start(r, i));
    const double y = f.y_of(static_cast<double>(r.per_bin[i][reaction]));
    if (i == 0)
      cairo_move_to(cr, x, y);
    else
      cairo_line_to(cr, x, y);
  }
  cairo_stroke(cr);
  // With a single bin the path above is a lone move, which strokes nothing; the dot still shows
  // the count.
  for (std::size_t i = 0; i < r.per_bin.size(); ++i) {
    cairo_arc(cr, f.bin_x(bin_start(r, i)), f.y_of(static_cast<double>(r.per_bin[i][reaction])), kDot, 0,
              6.283185307179586);
    cairo_fill(cr);
  }
}

// The first bin of the reaction's largest count, none when it has none.
std::optional<std::size_t> peak_of(const Report& r, std::size_t reaction) {
  // The comparison starts from 0 and is strict, so a reaction without taps has no peak and the
  // earliest of equal bins wins: 0, 3, 1, 3 gives bin 1.
  std::optional<std::size_t> peak;
  for (std::size_t i = 0; i < r.per_bin.size(); ++i)
    if (r.per_bin[i][reaction] > (peak ? r.per_bin[*peak][reaction] : 0)) peak = i;
  return peak;
}

void draw_peak(cairo_t* cr, const Report& r, const ChartFrame& f, std::size_t reaction) {
  const auto peak = peak_of(r, reaction);
  if (!peak) return;
  const double x = f.bin_x(bin_start(r, *peak));
  const double y = f.y_of(static_cast<double>(r.per_bin[*peak][reaction]));
  cairo_arc(cr, x, y, kPeak, 0, 6.283185307179586);
  set_colour(cr, kReactionColours[reaction]);
  // Keeps the circle as the path, so that the white ring below follows its edge.
  cairo_fill_preserve(cr);
  cairo_set_source_rgb(cr, 1, 1, 1);
  cairo_set_line_width(cr, 2);
  cairo_stroke(cr);
}

void draw_legend(cairo_t* cr, const Report& r, const ChartFrame& f) {
  // y runs on from the reactions into the speakers' part, so a further reaction pushes the
  // speakers down.
  double x = f.left + f.width + 30, y = f.top + 10;
  for (std::size_t i = 0; i < reactions::kReactionNames.size(); ++i, y += 30) {
    set_colour(cr, kReactionColours[i]);
    cairo_set_line_width(cr, 4);
    cairo_move_to(cr, x, y);
    cairo_line_to(cr, x + 28, y);
    cairo_stroke(cr);
    std::string label(reactions::kReactionNames[i]);
    if (const auto peak = peak_of(r, i))
      label += "  peak " + std::to_string(r.per_bin[*peak][i]) + " at " + bin_time(r, bin_start(r, *peak));
    cairo_set_source_rgb(cr, 0.15, 0.15, 0.15);
    text(cr, x + 38, y + 5, label, 15);
  }
  if (r.bands.empty()) return;
  y += 20;
  cairo_set_source_rgb(cr, 0.15, 0.15, 0.15);
  text(cr, x, y + 5, "speaker's video played:", 15, true);
  for (std::size_t i = 0; i < r.speakers.size(); ++i) {
    y += 30;
    set_colour(cr, kBandColours[i % kBandColours.size()]);
    cairo_rectangle(cr, x, y - 8, 28, 16);
    cairo_fill(cr);
    cairo_set_source_rgb(cr, 0.15, 0.15, 0.15);
    text(cr, x + 38, y + 5, short_speaker(r.speakers[i]), 15);
  }
}

}  // namespace

// Not clamped to the plot. An empty span maps to the left edge instead of dividing by zero. For a
// span of 0 to 600, second 300 lands at 90 + 0.5 * 1190 = 685.
double ChartFrame::x_of(double seconds) const {
  if (to <= from) return left;
  return left + (seconds - static_cast<double>(from)) / static_cast<double>(to - from) * width;
}

// Cairo's y grows downwards, so counts are taken off the bottom edge: with a top of 8, a count of
// 2 lands at 100 + 720 - 180 = 640.
double ChartFrame::y_of(double count) const { return top + height - count / static_cast<double>(top_count) * height; }

ChartFrame chart_frame(const Report& r) {
  // At least 1, so that y_of has something to divide by when there are no taps.
  const std::int64_t largest = std::max<std::int64_t>(largest_count(r), 1);
  const std::int64_t step = nice_step(largest);
  return ChartFrame{kLeft, kTop,          kChartWidth - kLeft - kRight,      kChartHeight - kTop - kBottom, r.from,
                    r.to,  r.bin.seconds, (largest + step - 1) / step * step};
}

std::string axis_title(const Report& r) { return std::string("time (UTC), a point per ") + r.bin.words; }

namespace {

// A function of its own so that the surface and the context are gone when it returns: draw_chart
// then resets Cairo's static data, which must not happen while Cairo objects are in use.
cairo_status_t draw_into(const Report& r, const std::filesystem::path& png) {
  std::unique_ptr<cairo_surface_t, CairoDeleter> surface(
      cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kChartWidth, kChartHeight));
  std::unique_ptr<cairo_t, CairoDeleter> context(cairo_create(surface.get()));
  cairo_t* cr = context.get();
  const ChartFrame f = chart_frame(r);
  cairo_set_source_rgb(cr, 1, 1, 1);
  cairo_paint(cr);
  cairo_set_source_rgb(cr, 0.1, 0.1, 0.1);
  text(cr, f.left, 48, chart_title(r), 26, true);
  draw_bands(cr, r, f);
  draw_axes(cr, r, f);
  for (std::size_t i = 0; i < reactions::kReactionNames.size() && !r.empty(); ++i) draw_line(cr, r, f, i);
  for (std::size_t i = 0; i < reactions::kReactionNames.size() && !r.empty(); ++i) draw_peak(cr, r, f, i);
  draw_legend(cr, r, f);
  cairo_surface_flush(surface.get());
  return cairo_surface_write_to_png(surface.get(), png.c_str());
}

}  // namespace

void draw_chart(const Report& r, const std::filesystem::path& png) {
  // The status is kept rather than thrown at once, so that the fonts are let go after a failed
  // write too.
  const cairo_status_t written = draw_into(r, png);
  // Cairo keeps the fonts it looked up, and fontconfig its configuration,
  // for the rest of the process; a chart is drawn once or twice in a run,
  // so they are let go with it.
  cairo_debug_reset_static_data();
  // Has to follow Cairo's reset, because the fonts Cairo keeps refer to fontconfig's data.
  FcFini();
  if (written != CAIRO_STATUS_SUCCESS) throw Refused("--png " + png.string() + ": cannot be written");
}

}  // namespace quorvel::app::report
