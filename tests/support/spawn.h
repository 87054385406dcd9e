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
pid_t spawn_logged(std::vector<std::string> argv, const std::filesystem::path& log, bool append,
                   int& error);

}  // namespace quorvel::testing
