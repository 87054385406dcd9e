#include "pg_server.h"
#include "spawn.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <pwd.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <sstream>
#include <stdexcept>
#include <vector>

extern char** environ;

namespace quorvel::testing {

namespace {

namespace fs = std::filesystem;

// Debian puts each server version under /usr/lib/postgresql/<v>/bin; the
// newest one wins. QUORVEL_PG_BIN names another folder.
std::string find_bin() {
  if (const char* env = std::getenv("QUORVEL_PG_BIN")) return env;
  std::string best;
  int best_version = -1;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator("/usr/lib/postgresql", ec)) {
    int version = std::atoi(entry.path().filename().c_str());
    if (version > best_version && fs::exists(entry.path() / "bin" / "initdb")) {
      best_version = version;
      best = (entry.path() / "bin").string();
    }
  }
  if (best.empty()) throw std::runtime_error("pg_server: no PostgreSQL server under /usr/lib/postgresql");
  return best;
}

// Runs argv (as the server user when we are root); throws on failure with
// the tail of `log`.
void run(std::vector<std::string> argv, const std::string& log) {
  argv = as_server_user(std::move(argv));
  int rc = 0;
  const pid_t pid = spawn_logged(argv, log, /*append=*/true, rc);
  int status = 0;
  if (rc == 0) waitpid(pid, &status, 0);
  if (rc != 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::ifstream in(log);
    std::stringstream text;
    text << in.rdbuf();
    std::string tail = text.str();
    if (tail.size() > 2000) tail = tail.substr(tail.size() - 2000);
    std::string step = fs::path(argv[geteuid() == 0 ? 4 : 0]).filename().string();
    throw std::runtime_error("pg_server: " + step + " " + argv.back() + " failed:\n" + tail);
  }
}

std::string random_hex(std::size_t n) {
  std::random_device rd;
  std::string s;
  for (std::size_t i = 0; i < n; ++i) s += "0123456789abcdef"[rd() % 16];
  return s;
}

}  // namespace

std::string PgServer::make_folder() {
  std::string tmpl = (fs::temp_directory_path() / "quorvel-pg-XXXXXX").string();
  if (mkdtemp(tmpl.data()) == nullptr) throw std::runtime_error("pg_server: cannot make a temporary folder");
  give_to_server_user(tmpl);
  return tmpl;
}

PgServer::PgServer(Durability durability, int connections)
    : durability_(durability), connections_(connections), dir_(make_folder()), bin_(find_bin()),
      password_(random_hex(24)) {
  std::string pwfile = dir_ + "/password";
  {
    std::ofstream(pwfile) << password_ << "\n";
  }
  give_to_server_user(pwfile);
  try {
    run({bin_ + "/initdb", "-D", dir_ + "/data", "-U", "quorvel", "--pwfile=" + pwfile, "-E", "UTF8",
         "--locale=C", "--auth-local=trust", "--auth-host=scram-sha-256", "--no-sync"},
        dir_ + "/initdb.log");
    fs::remove(pwfile);
    start_on_a_free_port();
    run_sql("postgres", "CREATE DATABASE quorvel");
  } catch (...) {
    if (running_) stop();
    fs::remove_all(dir_);
    throw;
  }
}

PgServer::PgServer(const PgServer& primary, StandbyTag)
    : durability_(primary.durability_), connections_(primary.connections_), dir_(make_folder()),
      bin_(primary.bin_), password_(primary.password_) {
  try {
    // -R: the copy starts as a standby that streams from the primary; a
    // fast checkpoint, not one spread over minutes.
    run({bin_ + "/pg_basebackup", "-D", dir_ + "/data", "-R", "-X", "stream", "-c", "fast", "--no-sync", "-d",
         primary.url_for("postgres")},
        dir_ + "/basebackup.log");
    start_on_a_free_port();
  } catch (...) {
    if (running_) stop();
    fs::remove_all(dir_);
    throw;
  }
}

std::unique_ptr<PgServer> PgServer::standby_of(const PgServer& primary) {
  return std::unique_ptr<PgServer>(new PgServer(primary, StandbyTag{}));
}

// Another program may take the free port before the server binds it: then
// try another one.
void PgServer::start_on_a_free_port() {
  for (int attempt = 1;; ++attempt) {
    port_ = free_loopback_port();
    try {
      start();
      break;
    } catch (const std::runtime_error&) {
      std::ifstream log(dir_ + "/server.log");
      std::stringstream text;
      text << log.rdbuf();
      if (attempt == 5 || text.str().find("could not bind") == std::string::npos)
        throw std::runtime_error("pg_server: the server did not start; its log:\n" + text.str());
      fs::remove(dir_ + "/server.log");
    }
  }
  url_ = url_for("quorvel");
}

PgServer::~PgServer() {
  try {
    if (running_) stop();
  } catch (...) {
    // A server that will not stop is left to the machine; the folder goes.
  }
  std::error_code ec;
  fs::remove_all(dir_, ec);
}

PgServer& PgServer::shared() {
  static PgServer server;
  return server;
}

std::string PgServer::url_for(const std::string& database) const {
  return "postgresql://quorvel:" + password_ + "@127.0.0.1:" + std::to_string(port_) + "/" + database;
}

std::string PgServer::create_database() {
  std::string name = "test_" + std::to_string(getpid()) + "_" + std::to_string(++databases_);
  run_sql("postgres", "CREATE DATABASE " + name);
  return url_for(name);
}

void PgServer::start() {
  std::string options =
      "-c listen_addresses=127.0.0.1 -p " + std::to_string(port_) + " -k " + dir_ +
      " -c max_connections=" + std::to_string(connections_);
  if (durability_ == Durability::throwaway) options += " -c fsync=off -c full_page_writes=off";
  run({bin_ + "/pg_ctl", "-D", dir_ + "/data", "-l", dir_ + "/server.log", "-o", options, "-w", "-t", "60",
       "start"},
      dir_ + "/pg_ctl.log");
  running_ = true;
}

void PgServer::stop() {
  run({bin_ + "/pg_ctl", "-D", dir_ + "/data", "-m", "fast", "-w", "-t", "60", "stop"}, dir_ + "/pg_ctl.log");
  running_ = false;
}

void PgServer::run_sql(const std::string& database, const std::string& sql) const {
  run({bin_ + "/psql", "-X", "-q", "-v", "ON_ERROR_STOP=1", "-d", url_for(database), "-c", sql},
      dir_ + "/psql.log");
}

}  // namespace quorvel::testing
