#include "pg_bouncer.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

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

PgBouncer::PgBouncer(const PgServer& server, int server_connections, int clients) : server_(server) {
  std::string tmpl = (fs::temp_directory_path() / "quorvel-pgbouncer-XXXXXX").string();
  if (mkdtemp(tmpl.data()) == nullptr) throw std::runtime_error("pg_bouncer: cannot make a temporary folder");
  dir_ = tmpl;
  port_ = free_loopback_port();
  {
    std::ofstream(dir_ + "/users.txt") << "\"quorvel\" \"" << server.password() << "\"\n";
    std::ofstream(dir_ + "/pgbouncer.ini")
        << "[databases]\n* = host=127.0.0.1 port=" << server.port() << "\n"
        << "[pgbouncer]\nlisten_addr = 127.0.0.1\nlisten_port = " << port_ << "\nunix_socket_dir =\n"
        << "auth_type = scram-sha-256\nauth_file = " << dir_ << "/users.txt\n"
        << "pool_mode = transaction\ndefault_pool_size = " << server_connections
        << "\nmax_db_connections = " << server_connections << "\nmax_client_conn = " << clients
        << "\nlogfile = " << dir_ << "/pgbouncer.log\npidfile = " << dir_ << "/pgbouncer.pid\n"
        << "log_connections = 0\nlog_disconnections = 0\n";
  }
  for (const char* f : {"", "/users.txt", "/pgbouncer.ini"}) give_to_server_user(dir_ + f);
  fs::permissions(dir_ + "/users.txt", fs::perms::owner_read | fs::perms::owner_write);
  int rc = 0;
  const pid_t starter =
      spawn_logged(as_server_user({"/usr/sbin/pgbouncer", "-d", "-q", dir_ + "/pgbouncer.ini"}), dir_ + "/start.log",
                   /*append=*/false, rc);
  int status = 0;
  if (starter > 0) waitpid(starter, &status, 0);
  pid_ = wait_for_pid(dir_ + "/pgbouncer.pid");
  if (rc != 0 || pid_ <= 0 || !wait_for_listener(port_, 10)) {
    const std::string log = read_file(dir_ + "/start.log") + read_file(dir_ + "/pgbouncer.log");
    stop();
    throw std::runtime_error("pg_bouncer: did not start; its log:\n" + log);
  }
}

PgBouncer::~PgBouncer() { stop(); }

void PgBouncer::stop() {
  if (pid_ > 0) {
    kill(pid_, SIGTERM);
    for (int i = 0; i < 500 && kill(pid_, 0) == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    pid_ = -1;
  }
  std::error_code ec;
  fs::remove_all(dir_, ec);
}

std::string PgBouncer::url_for(const std::string& database) const {
  return "postgresql://quorvel:" + server_.password() + "@127.0.0.1:" + std::to_string(port_) + "/" + database;
}

}  // namespace quorvel::testing
