/*
 * Sets up a throwaway bench for the load driver: a Postgres server with zeroed totals, a settings
 * file, and service processes that share both and listen on one port. The constructor puts the
 * documents and settings in place before the first service starts, and waits for each service to
 * listen before starting the next. read() returns running counters, so a span is measured as the
 * difference of two readings. The destructor ends the services before the database and folder
 * members are destroyed.
 */
#include "hall_stage.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include <nlohmann/json.hpp>

#include "core/cloud/backend.h"
#include "hall_fleet.h"
#include "process_cpu.h"
#include "support/spawn.h"
#include "support/test_databases.h"

namespace quorvel::load::hall {

namespace {

const cloud::Interrupt& no_interrupt() {
  static const cloud::Interrupt never;
  return never;
}

std::string quoted(const std::string& text) { return nlohmann::json(text).dump(); }

// A missing file gives empty text, so start_service() can poll a log that does not exist yet.
std::string read_text(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// "VmRSS:   1234 kB" gives 1234, as stol skips the blanks and stops at the unit; the result is 0
// when the process or the line is missing.
long rss_kb(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(in, line);)
    if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
  return 0;
}

}  // namespace

std::string load_average() {
  std::string text;
  std::getline(std::ifstream("/proc/loadavg"), text);
  std::istringstream words(text);
  std::string a, b, c;
  words >> a >> b >> c;
  return a + " " + b + " " + c;
}

Stage::Stage(const StageOptions& options)
    : options_(options), database_(testing::PgServer::Durability::safe, 100), folder_("quorvel-hall-load") {
  {
    // The enclosing braces end this connection before any service starts.
    auto admin = cloud::make_postgres_backend(database_.url())->connect(no_interrupt());
    admin->ensure_schema();
    // Totals are stored as text, "0" to begin with, which is the form totals() parses.
    for (int r = 0; r < reaction_count(); ++r)
      admin->write_document("reaction", reaction_name(r), "{" + quoted(reaction_name(r)) + ":\"0\"}");
    admin->write_document("room", "switch", "{\"reactions\":\"on\"}");
  }
  // The checkpointer lives as long as the server; its parent is the postmaster.
  postmaster_ = parent_of(std::stoi(
      testing::first_cell(database_.url(), "SELECT pid FROM pg_stat_activity WHERE backend_type = 'checkpointer'")));
  port_ = testing::free_loopback_port();
  // The devices come from a few loopback addresses, so the limit per address is raised to the same
  // cap as the limit on connections.
  const int cap = options.devices + 1000;
  folder_.write(
      "hall.toml",
      std::string("access_code = \"") + kAccessCode + "\"\nwebsite = \"https://event.example.org\"\nscenes = " +
          quoted(std::string(QUORVEL_SOURCE_DIR) + "/scenes") +
          "\n\n[database]\nbackend = \"postgres\"\nurl = " + quoted(database_.url()) +
          "\nwatch = " + quoted(options.watch) + "\n\n[serve]\nlisten = \"127.0.0.1:" + std::to_string(port_) +
          "\"\nthreads = " + std::to_string(options.serve_threads) + "\nmax_connections = " + std::to_string(cap) +
          "\nmax_per_address = " + std::to_string(cap) + "\nbatch_ms = " + std::to_string(options.batch_ms) + "\n");
  for (int n = 0; n < options.services; ++n) start_service(n);
}

// Each process says where it listens once its port is bound.
void Stage::start_service(int n) {
  const std::string log = (folder_ / ("serve-" + std::to_string(n) + ".log")).string();
  int error = 0;
  const pid_t pid = testing::spawn_logged(
      {std::string(QUORVEL_BINARY_DIR) + "/quorvel", "--settings", (folder_ / "hall.toml").string(), "serve"}, log,
      false, error);
  if (pid <= 0) throw std::runtime_error("hall stage: quorvel serve did not start");
  services_.push_back(pid);
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (read_text(log).find("listening on") == std::string::npos) {
    int status = 0;
    // With WNOHANG, waitpid returns 0 while the child runs and its pid once it has exited, so an
    // early exit is reported at once instead of after 30 seconds.
    if (waitpid(pid, &status, WNOHANG) == pid || std::chrono::steady_clock::now() > until) {
      services_.pop_back();
      throw std::runtime_error("hall stage: quorvel serve " + std::to_string(n) + " did not listen:\n" +
                               read_text(log));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

Stage::~Stage() {
  // The signal goes to all of them first, so they shut down side by side; the second loop then
  // reaps them, waiting as long as each takes.
  for (pid_t pid : services_) kill(pid, SIGTERM);
  for (pid_t pid : services_) {
    int status = 0;
    waitpid(pid, &status, 0);
  }
}

Stage::Reading Stage::read() const {
  Reading r;
  for (pid_t pid : services_) {
    r.services_cpu += process_seconds(pid);
    r.rss_kb.push_back(rss_kb(pid));
  }
  auto server = children_of(postmaster_);
  server.push_back(postmaster_);
  for (int pid : server) r.database_cpu += process_seconds(pid);
  r.driver_cpu = process_seconds(getpid());
  const std::string commits = testing::first_cell(
      database_.url(), "SELECT xact_commit FROM pg_stat_database WHERE datname = current_database()");
  // Postgres assigns these ids to transactions that write, so the growth between two readings
  // follows writes, while xact_commit also counts transactions that just read.
  const std::string next_xid =
      testing::first_cell(database_.url(), "SELECT txid_snapshot_xmax(txid_current_snapshot())");
  r.commits = commits.empty() ? 0 : std::stod(commits);
  r.writes = next_xid.empty() ? 0 : std::stod(next_xid);
  r.at = std::chrono::steady_clock::now();
  return r;
}

std::vector<std::int64_t> Stage::totals() const {
  auto c = cloud::make_postgres_backend(database_.url())->connect(no_interrupt());
  std::vector<std::int64_t> out;
  for (int r = 0; r < reaction_count(); ++r) {
    const auto stored = c->read_document("reaction", reaction_name(r));
    const auto fields = nlohmann::json::parse(stored ? stored->fields_json : std::string("{}"));
    // -1 marks a missing document or field and stays distinct from a seeded 0.
    out.push_back(std::stoll(fields.value(reaction_name(r), std::string("-1"))));
  }
  return out;
}

}  // namespace quorvel::load::hall
