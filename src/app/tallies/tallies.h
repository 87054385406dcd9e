#pragma once
// `quorvel tallies`: the reaction tallies as the database holds them, one
// line per reaction (name, a tab, the stored text) in the order of
// reactions/reaction_names.h. `--watch` refreshes them in place until
// interrupted (what an organiser puts on the big screen); `--reset` sets
// every tally to "0" first, keeping the documents' other fields.

#include <functional>
#include <iosfwd>
#include <stop_token>
#include <string>

#include "core/cloud/database.h"

namespace CLI {
class App;
}

namespace quorvel::app::tallies {

struct TalliesContext {
  // The database of the settings, asked for when the command runs.
  std::function<cloud::DatabaseConfig()> database;
};

// A failure leaves the command as an app::CommandError carrying a refusal
// (the database settings, or a database that cannot be opened), a failed
// check (a tally is missing) or the database's error.
void add_command(CLI::App& app, TalliesContext& ctx);

// ---- the pieces of the command, for tests

// The five lines; a missing document or field shows an empty text and
// makes `complete` false.
std::string tallies_text(cloud::Database& db, bool& complete);
// Sets every tally to "0", creating missing documents.
void reset_tallies(cloud::Database& db);
// Prints the tallies and again whenever they change, every `period_ms`,
// until `stop` is requested or an interrupt (SIGINT, SIGTERM). On a
// terminal the block is rewritten in place; elsewhere each change is a new
// block, flushed as it is written.
void watch_tallies(cloud::Database& db, std::ostream& out, bool terminal, std::stop_token stop = {},
                   int period_ms = 1000);

}  // namespace quorvel::app::tallies
