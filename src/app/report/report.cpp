/*
 * Turns a timeline of taps and plays into a Report and words it as a CSV table, a table of totals
 * or a chart title. build_report first settles the span and the bin size, then sorts taps into
 * rows per bin and speaker, joins plays into bands and sums the rows per bin. The text functions
 * just read the result. Stored tallies do not enter the rows; they serve to show what the timeline
 * lacks.
 */
#include "app/report/report.h"

#include <algorithm>
#include <map>
#include <set>
#include <utility>

#include "app/exit_codes.h"
#include "app/report/utc_time.h"
#include "core/reactions/reaction_names.h"

namespace quorvel::app::report {
namespace {

constexpr std::string_view kNoVideo = "(no video)";
constexpr std::string_view kNotTimed = "(not timed)";

// The position found here is the reaction's place in every Counts, so the order of kReactionNames
// decides what each number means.
std::optional<std::size_t> reaction_index(std::string_view name) {
  const auto& names = reactions::kReactionNames;
  const auto it = std::find(names.begin(), names.end(), name);
  if (it == names.end()) return std::nullopt;
  return static_cast<std::size_t>(it - names.begin());
}

Counts& operator+=(Counts& a, const Counts& b) {
  for (std::size_t i = 0; i < a.size(); ++i) a[i] += b[i];
  return a;
}

std::int64_t sum(const Counts& c) {
  std::int64_t s = 0;
  for (auto n : c) s += n;
  return s;
}

void add_rows(Report& r, const cloud::Timeline& timeline) {
  // The map adds up taps of the same bin and speaker and leaves the rows sorted by time, then
  // speaker. With bins of 60 seconds, a speaker's taps at 120 and 150 share the row that starts at
  // 120.
  std::map<std::pair<std::int64_t, std::string>, Counts> cells;
  for (const cloud::TapCount& tap : timeline.taps) {
    // A reaction the app does not know (written by hand, say) is not charted.
    if (auto i = reaction_index(tap.reaction))
      cells[{floor_to(tap.bucket, r.bin.seconds), tap.speaker}][*i] += tap.taps;
  }
  for (auto& [key, counts] : cells) r.rows.push_back({key.first, key.second, counts});
}

// A play that starts where the speaker's last band ends makes that band longer; after a gap a new
// band begins. This needs each speaker's plays in rising order without repeats, while different
// speakers may be mixed.
void add_bands(Report& r, const cloud::Timeline& timeline) {
  std::map<std::string, std::vector<Band>> by_speaker;
  for (const cloud::PlayCount& play : timeline.plays) {
    auto& bands = by_speaker[play.speaker];
    const std::int64_t end = play.bucket + cloud::kBucketSeconds;
    if (!bands.empty() && bands.back().to == play.bucket)
      bands.back().to = end;
    else
      bands.push_back({play.speaker, play.bucket, end});
  }
  for (auto& [speaker, bands] : by_speaker) r.bands.insert(r.bands.end(), bands.begin(), bands.end());
}

void set_span(Report& r, const cloud::Timeline& timeline) {
  std::optional<std::int64_t> first, last;
  const auto see = [&](std::int64_t bucket) {
    first = std::min(first.value_or(bucket), bucket);
    last = std::max(last.value_or(bucket), bucket);
  };
  for (const auto& tap : timeline.taps) see(tap.bucket);
  for (const auto& play : timeline.plays) see(play.bucket);
  if (first) {
    // Without --to, the minute of the last bucket is taken in whole: a last bucket at 12:07:50
    // ends the span at 12:08.
    r.from = minute_floor(r.asked_from.value_or(*first));
    r.to = r.asked_to ? minute_ceil(*r.asked_to) : minute_floor(*last) + 60;
  } else if (r.asked_from && r.asked_to) {
    r.from = minute_floor(*r.asked_from);
    r.to = minute_ceil(*r.asked_to);
  }
  // Never a negative span: add_per_bin makes a vector size of it.
  r.to = std::max(r.to, r.from);
  if (r.to - r.from > kLongestSpanSeconds)
    throw Refused("the report's span, " + utc_minute_text(r.from) + " to " + utc_minute_text(r.to) +
                  " UTC, is longer than 14 days: choose a shorter one with --from and --to");
  // The span in whole minutes is kept for the totals' heading, before the lines below widen it to
  // whole bins for the chart. Bins of 300 seconds would turn 12:03 to 12:08 into 12:00 to 12:10.
  r.minutes_from = r.from;
  r.minutes_to = r.to;
  r.bin = bin_for_span(r.to - r.from);
  r.from = floor_to(r.from, r.bin.seconds);
  r.to = ceil_to(r.to, r.bin.seconds);
}

void add_per_bin(Report& r) {
  // The index below is not checked, so each row must start within the span; that holds when the
  // timeline was read with the same limits as the report's. From 600 in bins of 60, a row at 720
  // goes to index 2.
  r.per_bin.assign(static_cast<std::size_t>((r.to - r.from) / r.bin.seconds), Counts{});
  for (const BinRow& row : r.rows)
    r.per_bin[static_cast<std::size_t>((row.start - r.from) / r.bin.seconds)] += row.counts;
}

// Text with a comma, a quote or a line break is put in quotes, and quotes inside are doubled: a
// "b" becomes "a ""b""".
std::string csv_field(const std::string& text) {
  if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
  std::string quoted = "\"";
  for (char c : text) quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
  return quoted + "\"";
}

std::string span_text(std::int64_t from_seconds, std::int64_t to_seconds, const char* joiner = " to ") {
  const std::string from = utc_minute_text(from_seconds);
  std::string to = utc_minute_text(to_seconds);
  // The first 10 characters are the date. When both ends share it, the second loses it and the
  // separator after it, so the day is named once.
  if (to.compare(0, 10, from, 0, 10) == 0) to = to.substr(11);
  return from + joiner + to + " UTC";
}

// The totals per talk: each talk, the taps without video, what the stored
// tallies hold beyond the timeline, and all together.
std::vector<std::pair<std::string, Counts>> talk_lines(const Report& r) {
  std::map<std::string, Counts> talks;
  Counts timed{};
  for (const BinRow& row : r.rows) {
    talks[row.speaker] += row.counts;
    timed += row.counts;
  }
  std::vector<std::pair<std::string, Counts>> lines;
  for (const auto& [speaker, counts] : talks)
    if (!speaker.empty()) lines.emplace_back(speaker, counts);
  // The empty name sorts first in the map, so it is held back above and put after the talks.
  if (talks.count("") != 0) lines.emplace_back(std::string(kNoVideo), talks[""]);
  Counts all = timed;
  // Compared for the whole time alone: with --from or --to, the timeline holds a part of the taps,
  // and the others would pass for untimed ones.
  if (r.stored && !r.asked_from && !r.asked_to) {
    Counts beyond{};
    // 10 stored and 7 timed leave 3. With fewer stored than timed the difference is cut to 0, so
    // that it takes nothing off the sum.
    for (std::size_t i = 0; i < beyond.size(); ++i) beyond[i] = std::max<std::int64_t>(0, (*r.stored)[i] - timed[i]);
    if (sum(beyond) > 0) lines.emplace_back(std::string(kNotTimed), beyond);
    all += beyond;
  }
  lines.emplace_back("all", all);
  return lines;
}

}  // namespace

// The first size in the table that covers the span in kMostBins bins, or the last size when none
// does; the table must run from short to long.
const BinSize& bin_for_span(std::int64_t seconds) {
  for (const BinSize& bin : kBinSizes)
    if (seconds <= bin.seconds * kMostBins) return bin;
  return kBinSizes.back();
}

Report build_report(const cloud::Timeline& timeline, std::optional<std::int64_t> from, std::optional<std::int64_t> to,
                    std::optional<Counts> stored) {
  Report r;
  // A database from before the timeline gets its tables at the first
  // connection, empty: tallies without a single timed tap predate it.
  const bool untimed_tallies = timeline.taps.empty() && !from && !to && stored && sum(*stored) > 0;
  r.timed = timeline.recorded && !untimed_tallies;
  r.asked_from = from;
  r.asked_to = to;
  r.stored = stored;
  // Has to come first: add_rows needs the bin size, and add_per_bin needs the rows as well as the
  // rounded span.
  set_span(r, timeline);
  add_rows(r, timeline);
  add_bands(r, timeline);
  add_per_bin(r);
  // Sorted and without repeats, so a speaker's place, and with it the colour in the chart, does
  // not depend on the order of the taps.
  std::set<std::string> speakers;
  for (const auto& row : r.rows)
    if (!row.speaker.empty()) speakers.insert(row.speaker);
  for (const auto& band : r.bands) speakers.insert(band.speaker);
  r.speakers.assign(speakers.begin(), speakers.end());
  return r;
}

// A bin and speaker without taps have no row, and taps without a video have an empty speaker
// field.
std::string csv_text(const Report& r) {
  std::string out = std::string(r.bin.column) + ",speaker";
  for (std::string_view name : reactions::kReactionNames) out += "," + std::string(name);
  out += "\n";
  for (const BinRow& row : r.rows) {
    out += utc_text(row.start) + "," + csv_field(row.speaker);
    for (auto n : row.counts) out += "," + std::to_string(n);
    out += "\n";
  }
  return out;
}

std::string totals_text(const Report& r) {
  std::string out;
  if (!r.timed)
    out += "This database keeps no reaction times (it was made before they were kept): totals only.\n";
  else if (r.from != r.to)
    out += "Reactions per talk, " + span_text(r.minutes_from, r.minutes_to) + "\n";
  else
    out += "No reactions recorded.\n";
  const auto lines = talk_lines(r);
  // Starts at the length of the heading "talk". Cells are padded but not cut, so a long number
  // moves its row out of line and stays readable.
  std::size_t width = 4;
  for (const auto& [talk, counts] : lines) width = std::max(width, talk.size());
  const auto cell = [](const std::string& text, std::size_t w, bool left) {
    const std::string pad(w > text.size() ? w - text.size() : 0, ' ');
    return left ? text + pad : pad + text;
  };
  out += cell("talk", width, true);
  for (std::string_view name : reactions::kReactionNames) out += "  " + cell(std::string(name), 6, false);
  out += "  " + cell("total", 6, false) + "\n";
  for (const auto& [talk, counts] : lines) {
    out += cell(talk, width, true);
    for (auto n : counts) out += "  " + cell(std::to_string(n), 6, false);
    out += "  " + cell(std::to_string(sum(counts)), 6, false) + "\n";
  }
  return out;
}

std::string chart_title(const Report& r) {
  if (!r.timed) return "No reaction times in this database: it predates them (totals only)";
  if (!r.empty()) return std::string("Reactions per ") + r.bin.words + ", " + span_text(r.from, r.to);
  // An empty report has a span if both limits were given or a video played; otherwise the limit
  // that was given, if there is one, words the title.
  if (r.from != r.to) return "No reactions between " + span_text(r.from, r.to, " and ");
  if (r.asked_from) return "No reactions recorded since " + utc_minute_text(*r.asked_from) + " UTC";
  if (r.asked_to) return "No reactions recorded before " + utc_minute_text(*r.asked_to) + " UTC";
  return "No reactions recorded";
}

// Keeps what follows the first "#/": "talks#/one" gives "one". A text without it comes back whole.
std::string short_speaker(const std::string& link) {
  const std::size_t at = link.find("#/");
  return at == std::string::npos ? link : link.substr(at + 2);
}

}  // namespace quorvel::app::report
