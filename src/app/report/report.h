#pragma once
// `quorvel report`: the room's reactions over time, from the timeline that
// every counted increment and every playing speaker video leave in the
// database (core/cloud/timeline.h).
//
//   quorvel report                      the totals per talk, as a table
//   quorvel report --csv F --png G      the table behind the chart, the chart
//   ... --from 2026-12-30T14:00Z --to 2026-12-30T15:00Z
//
// A talk is the speaker link whose video played on the tapping device;
// taps while no video played count under "(no video)". Times are UTC, in
// bins that follow the span (bin_for_span). A database from before the
// timeline reports its stored totals only.

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

#include "core/cloud/database.h"

namespace CLI {
class App;
}

namespace quorvel::app::report {

// One count per reaction, in the order of reactions/reaction_names.h.
using Counts = std::array<std::int64_t, 5>;

// A length of time that the chart's points and the table's rows each
// cover, with the words the chart and the CSV name it by.
struct BinSize {
  std::int64_t seconds;
  const char* words;   // "Reactions per 10 seconds"
  const char* column;  // the CSV's first column: "time_10s"
};

// The shortest that leaves at most kMostBins in the span is chosen: the
// timeline's own 10-second bucket for a few minutes, a minute for an
// hour, half an hour for a day. Each divides a day, so bins start at the
// same times of every day.
inline constexpr std::array<BinSize, 13> kBinSizes{{
    {10, "10 seconds", "time_10s"},
    {20, "20 seconds", "time_20s"},
    {30, "30 seconds", "time_30s"},
    {60, "minute", "time_1min"},
    {120, "2 minutes", "time_2min"},
    {300, "5 minutes", "time_5min"},
    {600, "10 minutes", "time_10min"},
    {900, "15 minutes", "time_15min"},
    {1800, "30 minutes", "time_30min"},
    {3600, "hour", "time_1h"},
    {7200, "2 hours", "time_2h"},
    {10800, "3 hours", "time_3h"},
    {21600, "6 hours", "time_6h"},
}};
inline constexpr std::int64_t kMostBins = 60;

// The bin of a span of `seconds` (whole minutes).
const BinSize& bin_for_span(std::int64_t seconds);

struct BinRow {
  std::int64_t start = 0;  // the bin's first second
  std::string speaker;     // empty: no video played
  Counts counts{};
  bool operator==(const BinRow&) const = default;
};

// Where one speaker's video played on some device: whole buckets, merged.
struct Band {
  std::string speaker;
  std::int64_t from = 0, to = 0;  // seconds, to excluded
  bool operator==(const Band&) const = default;
};

struct Report {
  bool timed = false;  // the database keeps a timeline of these tallies
  std::optional<std::int64_t> asked_from, asked_to;
  BinSize bin = kBinSizes[0];
  std::int64_t minutes_from = 0, minutes_to = 0;  // the span in whole minutes, as the table names it
  std::int64_t from = 0, to = 0;                  // the chart's: widened to whole bins; empty when equal
  std::vector<BinRow> rows;                       // each bin and speaker with taps, in order
  std::vector<Counts> per_bin;                    // every bin of the span, all speakers together
  std::vector<Band> bands;                        // by speaker, then time
  std::vector<std::string> speakers;              // of rows and bands, in byte order
  std::optional<Counts> stored;                   // the tally documents (whole run only)
  bool empty() const { return rows.empty(); }
};

// Longer spans are refused: a chart of them would be unreadable, and a
// device whose clock was far off would otherwise stretch the whole event's.
inline constexpr std::int64_t kLongestSpanSeconds = 14 * 24 * 3600;
static_assert(kLongestSpanSeconds <= kBinSizes.back().seconds * kMostBins);

// The report of `timeline`, read over [from, to) (either may be absent),
// with the stored tallies when they are known. Throws Refused for a span
// longer than kLongestSpanSeconds.
Report build_report(const cloud::Timeline& timeline, std::optional<std::int64_t> from, std::optional<std::int64_t> to,
                    std::optional<Counts> stored);

// The CSV: "time_10s,speaker,angry,haha,heart,like,sad" (the first
// column named by the bin), then one line per row, the bin's start as
// 2026-12-30T14:05:00Z.
std::string csv_text(const Report& report);
// The totals per talk, aligned columns, and the note on what is missing.
std::string totals_text(const Report& report);
// The chart's title (an empty chart says why it is empty).
std::string chart_title(const Report& report);

// How a speaker is named on the chart: the link's part after "#/".
std::string short_speaker(const std::string& link);

struct ReportOptions {
  std::optional<std::string> from, to;  // as given
  std::string png, csv;                 // files, or nothing
};

// Reads the database and writes what `options` ask for; the table goes to
// `out` when neither file is asked for. Throws Refused for bad times and
// files, DatabaseError when the database fails.
void run_report(cloud::Database& db, const ReportOptions& options, std::ostream& out);

// Registers `report`; `work` is set to the command's work when it is chosen.
void add_command(CLI::App& app, std::function<cloud::DatabaseConfig()> database, std::function<void()>& work);

}  // namespace quorvel::app::report
