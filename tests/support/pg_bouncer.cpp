#include "pg_bouncer.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "spawn.h"

namespace quorvel::testing {

namespace {

namespace fs = std::filesystem;

std::string read_file(const fs::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The daemon's own process id, once it has written it.
pid_t wait_for_pid(const fs::path& file) {
  for (int i = 0; i < 500; ++i) {
    const std::string text = read_file(file);
    if (!text.empty()) return static_cast<pid_t>(std::stol(text));
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return -1;
}

}  // namespace

PgBouncer::PgBouncer(const PgServer& server, int server_connections, int clients, int processes)
    : server_(server), folder_(temp_parent_for("postgres"), "quorvel-pgbouncer"), dir_(folder_.path().string()) {
  port_ = free_loopback_port();
  std::ofstream(dir_ + "/users.txt") << "\"quorvel\" \"" << server.password() << "\"\n";
  give_to_server_user(dir_);
  give_to_server_user(dir_ + "/users.txt");
  fs::permissions(dir_ + "/users.txt", fs::perms::owner_read | fs::perms::owner_write);
  const int pool = std::max(1, server_connections / processes);
  for (int p = 0; p < processes; ++p) {
    const std::string name = dir_ + "/pgbouncer" + std::to_string(p);
    std::ofstream(name + ".ini") << "[databases]\n* = host=127.0.0.1 port=" << server.port() << "\n"
                                 << "[pgbouncer]\nlisten_addr = 127.0.0.1\nlisten_port = " << port_
                                 << "\nso_reuseport = 1\n"
                                 << "unix_socket_dir =\nauth_type = scram-sha-256\nauth_file = " << dir_
                                 << "/users.txt\n"
                                 << "pool_mode = transaction\ndefault_pool_size = " << pool
                                 << "\nmax_db_connections = " << pool << "\nmax_client_conn = " << clients
                                 << "\nlogfile = " << name << ".log\npidfile = " << name << ".pid\n"
                                 << "log_connections = 0\nlog_disconnections = 0\n"
                                 // The app asks for its statement bound in the startup packet,
                                 // which PgBouncer does not pass on: the role carries it instead.
                                 << "ignore_startup_parameters = options\n";
    give_to_server_user(name + ".ini");
    int rc = 0;
    const pid_t starter =
        spawn_logged(as_server_user({"/usr/sbin/pgbouncer", "-d", "-q", name + ".ini"}), name + ".start", false, rc);
    int status = 0;
    if (starter > 0) waitpid(starter, &status, 0);
    const pid_t pid = wait_for_pid(name + ".pid");
    if (pid > 0) pids_.push_back(pid);
    if (rc != 0 || pid <= 0 || !wait_for_listener(port_, 10)) {
      const std::string log = read_file(name + ".start") + read_file(name + ".log");
      stop();
      throw std::runtime_error("pg_bouncer: did not start; its log:\n" + log);
    }
  }
}

PgBouncer::~PgBouncer() { stop(); }

void PgBouncer::stop() {
  for (const pid_t pid : pids_) {
    kill(pid, SIGTERM);
    for (int i = 0; i < 500 && kill(pid, 0) == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  pids_.clear();
}

std::string PgBouncer::url_for(const std::string& database) const {
  return "postgresql://quorvel:" + server_.password() + "@127.0.0.1:" + std::to_string(port_) + "/" + database;
}

}  // namespace quorvel::testing
