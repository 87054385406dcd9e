#pragma once
// Starting a program for a test or a load driver, its output and errors
// going to a log file.

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

namespace quorvel::testing {

// Starts argv[0] (a path) with the arguments after it; the log is truncated
// first unless `append`. Gives the process id, or -1 with the failure
// in `error` when it could not start (posix_spawn's code).
pid_t spawn_logged(std::vector<std::string> argv, const std::filesystem::path& log, bool append, int& error);

// The servers that tests start (PostgreSQL, PgBouncer) refuse to run as
// root: when the test runs as root they run as the `postgres` user.
// argv, to be run as that user; the files it must own are handed to it.
std::vector<std::string> as_server_user(std::vector<std::string> argv);
void give_to_server_user(const std::string& path);

// A port on 127.0.0.1 that nothing listens on now.
int free_loopback_port();

// Waits until something accepts connections on 127.0.0.1:port; false after `seconds`.
bool wait_for_listener(int port, int seconds);

}  // namespace quorvel::testing
