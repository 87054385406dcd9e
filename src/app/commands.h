#pragma once
// The `quorvel` command line: every subcommand, and the one place where
// errors become exit codes.

#include "app/exit_codes.h"

namespace quorvel::app {

ExitCode run_command_line(int argc, char** argv);

}  // namespace quorvel::app
