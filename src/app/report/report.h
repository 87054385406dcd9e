#pragma once
// `quorvel report`: the room's reactions over time, from the timeline that
// every counted increment and every playing speaker video leave in the
// database (platform/cloud/timeline.h).
//
//   quorvel report                      the totals per talk, as a table
//   quorvel report --csv F --png G      the table behind the chart, the chart
//   ... --from 2026-12-30T14:00Z --to 2026-12-30T15:00Z
//
// A talk is the speaker link whose video played on the tapping device;
// taps while no video played count under "(no video)". Minutes are UTC.
// A database from before the timeline reports its stored totals only.

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

#include "platform/cloud/database.h"

namespace CLI {
class App;
}

namespace quorvel::app::report {

// One count per reaction, in the order of reactions/reaction_names.h.
using Counts = std::array<std::int64_t, 5>;

struct MinuteRow {
  std::int64_t minute = 0;  // its first second
  std::string speaker;      // empty: no video played
  Counts counts{};
  bool operator==(const MinuteRow&) const = default;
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
  std::int64_t from = 0, to = 0;      // the chart's span in whole minutes; empty when equal
  std::vector<MinuteRow> rows;        // each minute and speaker with taps, in order
  std::vector<Counts> per_minute;     // every minute of the span, all speakers together
  std::vector<Band> bands;            // by speaker, then time
  std::vector<std::string> speakers;  // of rows and bands, in byte order
  std::optional<Counts> stored;       // the tally documents (whole run only)
  bool empty() const { return rows.empty(); }
};

// Longer spans are refused: a chart of them would be unreadable, and a
// device whose clock was far off would otherwise stretch the whole event's.
inline constexpr std::int64_t kLongestSpanSeconds = 14 * 24 * 3600;

// The report of `timeline`, read over [from, to) (either may be absent),
// with the stored tallies when they are known. Throws Refused for a span
// longer than kLongestSpanSeconds.
Report build_report(const cloud::Timeline& timeline, std::optional<std::int64_t> from, std::optional<std::int64_t> to,
                    std::optional<Counts> stored);

// The CSV: "minute,speaker,angry,haha,heart,like,sad", then one line per
// row, minute as 2026-12-30T14:05:00Z.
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
