/*
 * Implements the `tallies` subcommand. add_command only registers it; when the command is chosen,
 * run opens the database, resets the tallies if asked, then prints them once or hands over to
 * watch_tallies, which polls through tallies_text until stopped. Errors in opening, resetting or a
 * single print end the command, while a database error during a watch is reported and tried again.
 * The interrupt flag is one for the whole process, and a watch clears it when its loop ends.
 */
#include "app/tallies/tallies.h"

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <iostream>
#include <memory>
#include <thread>
#include <utility>

#include <CLI/CLI.hpp>

#include "app/exit_codes.h"
#include "core/reactions/reaction_names.h"

namespace quorvel::app::tallies {
namespace {

// A signal handler may only touch a lock-free atomic, not a stop source.
std::atomic<bool> g_interrupted{false};

extern "C" void on_interrupt(int) { g_interrupted.store(true); }

// Routes SIGINT and SIGTERM to the interrupt flag while it lives.
class InterruptGuard {
 public:
  // Keeps the previous handlers so that the destructor can put them back.
  InterruptGuard() {
    struct sigaction action {};
    action.sa_handler = on_interrupt;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, &old_int_);
    sigaction(SIGTERM, &action, &old_term_);
  }
  ~InterruptGuard() {
    sigaction(SIGINT, &old_int_, nullptr);
    sigaction(SIGTERM, &old_term_, nullptr);
  }
  // A copy would restore the old handlers a second time, and possibly too early.
  InterruptGuard(const InterruptGuard&) = delete;
  InterruptGuard& operator=(const InterruptGuard&) = delete;

 private:
  struct sigaction old_int_ {};
  struct sigaction old_term_ {};
};

// Messages from the database may span lines; the command's errors take one.
std::string one_line(std::string message) {
  for (char& c : message)
    if (c == '\n' || c == '\t') c = ' ';
  return message;
}

cloud::CollectionRef tallies_of(cloud::Database& db) { return db.collection(std::string(reactions::kTallyCollection)); }

// The block drawn over the previous one: up as many lines, each cleared.
std::string in_place(const std::string& block, bool first) {
  // The cursor moves up by the number of reaction names, so the block must have exactly one line
  // for each, as tallies_text writes it.
  std::string out = first ? "" : "\x1b[" + std::to_string(reactions::kReactionNames.size()) + "A";
  std::size_t start = 0;
  while (start < block.size()) {
    const std::size_t end = block.find('\n', start);
    // Clearing first matters when a text gets shorter: 12 drawn over 105 would read 125. The block
    // must end in a line feed, or `end` would be npos and `start` would wrap round to 0.
    out += "\x1b[2K" + block.substr(start, end - start + 1);
    start = end + 1;
  }
  return out;
}

struct Options {
  bool watch = false;
  bool reset = false;
};

// The cause travels beside the text, so that the kind of failure is not lost in the message.
[[noreturn]] void fail(const std::exception& e, std::exception_ptr cause) {
  throw CommandError("quorvel tallies: " + one_line(e.what()), std::move(cause));
}

void run(const Options& options, TalliesContext& ctx) {
  std::shared_ptr<cloud::Database> db;  // every request is waited for here
  try {
    cloud::DatabaseConfig config = ctx.database();
    config.workers = 1;
    db = cloud::open_database(config);
  } catch (const std::exception& e) {
    // A database that cannot even be opened is a setting to correct.
    fail(e, std::make_exception_ptr(Refused(e.what())));
  }
  try {
    // Comes before the watch, so with both flags the first block already shows the reset.
    if (options.reset) reset_tallies(*db);
    if (options.watch) {
      watch_tallies(*db, std::cout, isatty(STDOUT_FILENO) == 1);
      return;
    }
    bool complete = true;
    // Printed and flushed before the check, so the tallies that do exist are seen even when the
    // command then fails.
    std::cout << tallies_text(*db, complete) << std::flush;
    if (!complete)
      throw CheckFailed("some reaction documents or fields are missing in " + db->describe() +
                        " (quorvel db init makes them)");
  } catch (const std::exception& e) {
    fail(e, std::current_exception());
  }
}

}  // namespace

std::string tallies_text(cloud::Database& db, bool& complete) {
  // One request fetches the whole collection, so the lines come from a single snapshot; documents
  // with other names are passed over.
  const cloud::QuerySnapshot all = cloud::await(tallies_of(db).get());
  std::string text;
  complete = true;
  for (std::string_view name : reactions::kReactionNames) {
    std::string stored;
    bool found = false;
    for (const cloud::DocumentSnapshot& doc : all.documents()) {
      if (doc.id() != name) continue;
      // A tally sits in a field named like its document.
      const auto field = doc.fields().find(name);
      if (field == doc.fields().end()) break;
      stored = cloud::value_text(field->second);
      found = true;
    }
    complete = complete && found;
    text += std::string(name) + "\t" + stored + "\n";
  }
  return text;
}

void reset_tallies(cloud::Database& db) {
  for (std::string_view name : reactions::kReactionNames) {
    const std::string field(name);
    // Starts from the current fields, so the others survive. Each document has its own
    // transaction: a failure midway leaves the earlier ones at "0".
    cloud::await(tallies_of(db).document(field).transact([field](const cloud::DocumentSnapshot& current) {
      cloud::Fields fields = current.fields();
      fields[field] = std::string("0");
      return std::optional<cloud::Fields>(std::move(fields));
    }));
  }
}

void watch_tallies(cloud::Database& db, std::ostream& out, bool terminal, std::stop_token stop, int period_ms) {
  InterruptGuard guard;
  const auto stopped = [&stop] { return stop.stop_requested() || g_interrupted.load(); };
  std::string shown;
  bool first = true;
  bool failing = false;
  while (!stopped()) {
    bool complete = true;
    std::string now;
    try {
      now = tallies_text(db, complete);
      failing = false;
    } catch (const cloud::DatabaseError& e) {
      // The big screen keeps the last tallies while the database is away.
      if (!failing) std::cerr << "quorvel tallies: " << one_line(e.what()) << " (trying again)\n";
      failing = true;
      // Equal to what is shown, so nothing is redrawn. Before the first success it is empty, which
      // the next test keeps off the output.
      now = shown;
    }
    if (!now.empty() && (first || now != shown)) {
      out << (terminal ? in_place(now, first) : (first ? "" : "\n") + now) << std::flush;
      shown = now;
      first = false;
    }
    // Slept in slices of 50 ms, 20 of them for the default period, so a stop is noticed without
    // waiting the period out.
    for (int waited_ms = 0; waited_ms < period_ms && !stopped(); waited_ms += 50)
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  // Otherwise a later watch in the same process would end before its first read.
  g_interrupted.store(false);
}

void add_command(CLI::App& app, TalliesContext& ctx) {
  // The flags are written during parsing, after this function has returned, so the callback shares
  // ownership of the options. `ctx` is held by reference and must outlive the app.
  auto options = std::make_shared<Options>();
  CLI::App* cmd = app.add_subcommand("tallies", "the reaction tallies, one line per reaction");
  cmd->add_flag("--watch", options->watch, "refresh in place until interrupted");
  cmd->add_flag("--reset", options->reset, "set every tally to \"0\" first");
  cmd->callback([options, &ctx] { run(*options, ctx); });
}

}  // namespace quorvel::app::tallies
