/*
 * Adds the report subcommand and does its work. Parsing the command line merely fills the options
 * and puts a job into the caller's work; the job, run later, opens the database, reads the
 * timeline and the tallies, builds the report and writes what was asked for. Times in the wrong
 * order, a database that does not open and a file that cannot be written end it with Refused.
 */
#include <fstream>
#include <iostream>
#include <memory>

#include <CLI/CLI.hpp>

#include "app/exit_codes.h"
#include "app/report/chart.h"
#include "app/report/report.h"
#include "app/report/utc_time.h"
#include "core/numbers/number_text.h"
#include "core/reactions/reaction_names.h"

namespace quorvel::app::report {
namespace {

// The tallies as the reaction documents hold them, read as the buttons
// read them; a missing document or field counts 0.
Counts stored_tallies(cloud::Database& db) {
  const cloud::QuerySnapshot all = cloud::await(db.collection(std::string(reactions::kTallyCollection)).get());
  Counts counts{};
  for (std::size_t i = 0; i < reactions::kReactionNames.size(); ++i) {
    // A tally is taken where the document's id and its field both carry the reaction's name; other
    // documents and fields are passed over.
    const std::string_view name = reactions::kReactionNames[i];
    for (const cloud::DocumentSnapshot& doc : all.documents()) {
      const auto field = doc.fields().find(name);
      if (doc.id() == name && field != doc.fields().end())
        counts[i] = numbers::parse_int32(cloud::value_text(field->second));
    }
  }
  return counts;
}

std::optional<std::int64_t> time_option(const std::optional<std::string>& text, std::string_view what) {
  if (!text) return std::nullopt;
  return parse_utc(*text, what);
}

void write_file(const std::string& file, const std::string& what, const std::string& content) {
  std::ofstream out(file, std::ios::binary);
  out << content;
  // Closing writes out what is still buffered, so the test below also catches a full disk, besides
  // a file that did not open.
  out.close();
  if (!out) throw Refused(what + " " + file + ": cannot be written");
}

}  // namespace

void run_report(cloud::Database& db, const ReportOptions& options, std::ostream& out) {
  const auto from = time_option(options.from, "--from");
  const auto to = time_option(options.to, "--to");
  // Checked before the database is read. Equal times are refused as well, since the span between
  // them is empty.
  if (from && to && *from >= *to) throw Refused("--from " + *options.from + " is not before --to " + *options.to);
  cloud::TimeSpan span;
  if (from) span.from = *from;
  if (to) span.to = *to;
  const cloud::Timeline timeline = cloud::await(db.read_timeline(span));
  const Report report = build_report(timeline, from, to, stored_tallies(db));
  if (!options.csv.empty()) write_file(options.csv, "--csv", csv_text(report));
  if (!options.png.empty()) draw_chart(report, options.png);
  // Without a file to write, the totals are the output; otherwise they are left out and a short
  // account of the files is printed.
  if (options.csv.empty() && options.png.empty()) {
    out << totals_text(report);
    return;
  }
  out << chart_title(report) << "\n";
  if (!options.csv.empty()) out << "table: " << options.csv << " (" << report.rows.size() << " rows)\n";
  if (!options.png.empty()) out << "chart: " << options.png << "\n";
}

void add_command(CLI::App& app, std::function<cloud::DatabaseConfig()> database, std::function<void()>& work) {
  // Shared, because the option handlers write into it during parsing and the job reads it
  // afterwards, when this function has long returned. work is held by reference and must outlive
  // the parsing.
  auto options = std::make_shared<ReportOptions>();
  CLI::App* cmd = app.add_subcommand("report", "the room's reactions over time: totals per talk, a chart, a table");
  cmd->add_option_function<std::string>(
         "--from", [options](const std::string& t) { options->from = t; }, "from this time (ISO 8601, UTC)")
      ->type_name("T");
  cmd->add_option_function<std::string>(
         "--to", [options](const std::string& t) { options->to = t; }, "up to this time (ISO 8601, UTC)")
      ->type_name("T");
  cmd->add_option("--png", options->png, "draw the chart into FILE (PNG)");
  cmd->add_option("--csv", options->csv, "write the table behind the chart into FILE (CSV)");
  cmd->callback([&work, options, database = std::move(database)] {
    work = [options, database] {
      engine::MainThreadQueue unused;  // every request is waited for here
      cloud::DatabaseConfig config = database();
      // One worker is enough, as the requests are made one after the other.
      config.workers = 1;
      std::shared_ptr<cloud::Database> db;
      try {
        db = cloud::open_database(config, unused);
      } catch (const cloud::DatabaseError& e) {
        throw Refused(e.what());
      }
      run_report(*db, *options, std::cout);
    };
  });
}

}  // namespace quorvel::app::report
