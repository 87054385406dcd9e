#include "pg_server.h"
#include "spawn.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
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

std::string read_text(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace

PgServer::PgServer(Durability durability, int connections)
    : durability_(durability),
      connections_(connections),
      folder_(temp_parent_for("postgres"), "quorvel-pg"),
      dir_(folder_.path().string()),
      bin_(find_bin()),
      password_(random_hex(24)) {
  give_to_server_user(dir_);
  std::string pwfile = dir_ + "/password";
  { std::ofstream(pwfile) << password_ << "\n"; }
  give_to_server_user(pwfile);
  try {
    run({bin_ + "/initdb", "-D", dir_ + "/data", "-U", "quorvel", "--pwfile=" + pwfile, "-E", "UTF8", "--locale=C",
         "--auth-local=trust", "--auth-host=scram-sha-256", "--no-sync"},
        dir_ + "/initdb.log");
    fs::remove(pwfile);
    launch();
    url_ = url_for("quorvel");
    run_sql("postgres", {"CREATE DATABASE quorvel"});
  } catch (...) {
    if (running_) stop();
    throw;  // the folder goes with folder_
  }
}

PgServer::PgServer(Attached, const std::string& state)
    : durability_(Durability::throwaway), connections_(0), owned_(false) {
  std::ifstream in(state);
  std::string port;
  if (!std::getline(in, dir_) || !std::getline(in, bin_) || !std::getline(in, port) || !std::getline(in, password_) ||
      dir_.empty())
    throw std::runtime_error("pg_server: " + state + " does not say where a test server is");
  port_ = std::atoi(port.c_str());
  url_ = url_for("quorvel");
  running_ = true;
}

PgServer::PgServer(const PgServer& primary, StandbyTag)
    : durability_(primary.durability_),
      connections_(primary.connections_),
      folder_(temp_parent_for("postgres"), "quorvel-pg"),
      dir_(folder_.path().string()),
      bin_(primary.bin_),
      password_(primary.password_) {
  give_to_server_user(dir_);
  try {
    // -R: the copy starts as a standby that streams from the primary; a
    // fast checkpoint, not one spread over minutes.
    run({bin_ + "/pg_basebackup", "-D", dir_ + "/data", "-R", "-X", "stream", "-c", "fast", "--no-sync", "-d",
         primary.url_for("postgres")},
        dir_ + "/basebackup.log");
    launch();
    url_ = url_for("quorvel");
  } catch (...) {
    if (running_) stop();
    throw;  // the folder goes with folder_
  }
}

std::unique_ptr<PgServer> PgServer::standby_of(const PgServer& primary) {
  return std::unique_ptr<PgServer>(new PgServer(primary, StandbyTag{}));
}

PgServer::~PgServer() {
  if (!owned_) {
    drop_databases();
    return;
  }
  try {
    if (frozen_) thaw();
    if (running_) stop();
  } catch (...) {
    // A server that will not stop is left to the machine; the folder goes.
  }
}

PgServer& PgServer::shared() {
  static const std::unique_ptr<PgServer> server = [] {
    const char* state = std::getenv("QUORVEL_TEST_PG");
    if (state != nullptr && *state != '\0') return attach(state, /*take_over=*/false);
    return std::make_unique<PgServer>();
  }();
  return *server;
}

void PgServer::hand_over(const std::string& state) {
  const int fd = ::open(state.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  const std::string text = dir_ + "\n" + bin_ + "\n" + std::to_string(port_) + "\n" + password_ + "\n";
  const bool written = fd >= 0 && ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  if (fd >= 0) ::close(fd);
  if (!written) throw std::runtime_error("pg_server: cannot write " + state);
  folder_.release();
  owned_ = false;
}

std::unique_ptr<PgServer> PgServer::attach(const std::string& state, bool take_over) {
  std::unique_ptr<PgServer> server(new PgServer(Attached{}, state));
  if (take_over) {
    server->folder_ = TempFolder::adopt(server->dir_);
    server->owned_ = true;
  }
  return server;
}

std::string PgServer::url_for(const std::string& database) const {
  return "postgresql://quorvel:" + password_ + "@127.0.0.1:" + std::to_string(port_) + "/" + database;
}

std::string PgServer::create_database() {
  // Test programs of one run share the server: the process id alone may
  // come back in a later program.
  const std::string name = "test_" + std::to_string(getpid()) + "_" + random_hex(8);
  run_sql("postgres", {"CREATE DATABASE " + name});
  const std::lock_guard<std::mutex> lock(databases_mutex_);
  databases_.push_back(name);
  return url_for(name);
}

void PgServer::drop_databases() noexcept {
  if (databases_.empty()) return;
  try {
    std::vector<std::string> drops;
    for (const std::string& name : databases_) drops.push_back("DROP DATABASE IF EXISTS " + name + " WITH (FORCE)");
    run_sql("postgres", drops);
  } catch (...) {
    // Left for the clean-up, which removes the whole server.
  }
}

void PgServer::launch() {
  // Another program may take the free port before the server binds it:
  // then try another one.
  for (int attempt = 1;; ++attempt) {
    port_ = free_loopback_port();
    try {
      start();
      return;
    } catch (const std::runtime_error&) {
      const std::string log = read_text(dir_ + "/server.log");
      if (attempt == 5 || log.find("could not bind") == std::string::npos)
        throw std::runtime_error("pg_server: the server did not start; its log:\n" + log);
      fs::remove(dir_ + "/server.log");
    }
  }
}

void PgServer::start() {
  std::string options = "-c listen_addresses=127.0.0.1 -p " + std::to_string(port_) + " -k " + dir_ +
                        " -c max_connections=" + std::to_string(connections_);
  if (durability_ == Durability::throwaway) options += " -c fsync=off -c full_page_writes=off";
  run({bin_ + "/pg_ctl", "-D", dir_ + "/data", "-l", dir_ + "/server.log", "-o", options, "-w", "-t", "60", "start"},
      dir_ + "/pg_ctl.log");
  running_ = true;
}

void PgServer::stop() {
  run({bin_ + "/pg_ctl", "-D", dir_ + "/data", "-m", "fast", "-w", "-t", "60", "stop"}, dir_ + "/pg_ctl.log");
  running_ = false;
}

namespace {

// The postmaster (the first line of its pid file) and its children.
std::vector<pid_t> server_processes(const std::string& data_dir) {
  std::ifstream pid_file(data_dir + "/postmaster.pid");
  pid_t postmaster = 0;
  if (!(pid_file >> postmaster) || postmaster <= 0) throw std::runtime_error("test server: no postmaster.pid");
  std::vector<pid_t> out{postmaster};
  for (const auto& entry : fs::directory_iterator("/proc")) {
    std::ifstream stat(entry.path() / "stat");
    std::string line;
    if (!std::getline(stat, line)) continue;
    // "pid (name) state ppid ...": the name may hold spaces, not ')'.
    std::istringstream rest(line.substr(line.rfind(')') + 1));
    std::string state;
    pid_t parent = 0;
    if (rest >> state >> parent && parent == postmaster) out.push_back(std::stoi(entry.path().filename().string()));
  }
  return out;
}

}  // namespace

void PgServer::freeze() {
  for (pid_t pid : server_processes(dir_ + "/data")) kill(pid, SIGSTOP);
  frozen_ = true;
}

void PgServer::thaw() {
  for (pid_t pid : server_processes(dir_ + "/data")) kill(pid, SIGCONT);
  frozen_ = false;
}

void PgServer::run_sql(const std::string& database, const std::vector<std::string>& statements) const {
  std::vector<std::string> argv{bin_ + "/psql", "-X", "-q", "-v", "ON_ERROR_STOP=1", "-d", url_for(database)};
  for (const std::string& sql : statements) {
    argv.push_back("-c");
    argv.push_back(sql);
  }
  run(argv, dir_ + "/psql.log");
}

}  // namespace quorvel::testing
