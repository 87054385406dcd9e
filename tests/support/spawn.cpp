/*
 * Starts child processes with their output in a log and tells when a server accepts connections on
 * the loopback interface. A typical caller picks a port, wraps the command for the unprivileged
 * account, spawns it and polls the port. The child is not waited for here, so whoever holds the
 * pid must reap it.
 */
#include "spawn.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <pwd.h>
#include <spawn.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace quorvel::testing {

namespace {

// Null means the process is not root and needs no switch of user. The entry lives in getpwnam's
// static storage, so use it before another lookup.
const passwd* server_user() {
  if (geteuid() != 0) return nullptr;
  const passwd* pw = getpwnam("postgres");
  if (pw == nullptr) throw std::runtime_error("test server: running as root, but there is no `postgres` user");
  return pw;
}

sockaddr_in loopback(int port) {
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(static_cast<std::uint16_t>(port));
  return addr;
}

}  // namespace

std::vector<std::string> as_server_user(std::vector<std::string> argv) {
  // The "--" ends runuser's own options, so flags in argv reach the server untouched.
  if (server_user() != nullptr) argv.insert(argv.begin(), {"/usr/sbin/runuser", "-u", "postgres", "--"});
  return argv;
}

void give_to_server_user(const std::string& path) {
  if (const passwd* pw = server_user())
    if (chown(path.c_str(), pw->pw_uid, pw->pw_gid) != 0)
      throw std::runtime_error("test server: cannot hand " + path + " to the postgres user");
}

int free_loopback_port() {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  // Binding to port 0 lets the kernel choose a free port; getsockname then writes the chosen
  // number back into addr.
  sockaddr_in addr = loopback(0);
  socklen_t len = sizeof addr;
  if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    if (fd >= 0) close(fd);
    throw std::runtime_error("test server: no free port on 127.0.0.1");
  }
  close(fd);
  return ntohs(addr.sin_port);
}

bool wait_for_listener(int port, int seconds) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  // The test stands at the end, so even `seconds` = 0 makes one attempt. Each attempt takes a new
  // socket, since one whose connect failed cannot portably be reused.
  do {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr = loopback(port);
    const bool up = fd >= 0 && connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    if (fd >= 0) close(fd);
    if (up) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  } while (std::chrono::steady_clock::now() < deadline);
  return false;
}

pid_t spawn_logged(std::vector<std::string> argv, const std::filesystem::path& log, bool append, int& error) {
  // These pointers lead into argv's strings, which must stay unchanged until posix_spawn returns;
  // the null ends the list.
  std::vector<char*> raw;
  for (auto& a : argv) raw.push_back(a.data());
  raw.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | (append ? O_APPEND : O_TRUNC), 0644);
  // Must follow the open of descriptor 1. Sharing one open file keeps output and errors from
  // overwriting each other.
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  pid_t pid = -1;
  error = posix_spawn(&pid, raw[0], &actions, nullptr, raw.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  return error == 0 ? pid : -1;
}

}  // namespace quorvel::testing
