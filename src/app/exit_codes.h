#pragma once
// The exit codes of the `quorvel` command and the errors that lead to them.
// Commands throw one of these, with one line saying where and why; only
// exit_code_for turns an error into a code and error_line into its line.

#include <exception>
#include <stdexcept>
#include <string>
#include <utility>

#include "core/scenes/refused.h"

namespace quorvel::app {

enum class ExitCode : int {
  done = 0,          // every step ran, the command did its work
  check_failed = 1,  // an expectation or a check failed, a wait ran out, the database failed
  refused = 2,       // a script, scene, settings file or argument was refused
  unexpected = 3,    // anything else: a fault of the app or of the machine it runs on
};

// Outside input that we refuse, the scene files' reader's and the command's
// own alike.
using scenes::Refused;

// A check that did not hold: an expectation, a missing document.
class CheckFailed : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// An error that left one of the subcommands, with the line the subcommand
// reports it by ("quorvel db get: no document ..."); its exit code is the
// code of the error it carries.
class CommandError : public std::runtime_error {
 public:
  CommandError(const std::string& line, std::exception_ptr cause)
      : std::runtime_error(line), cause_(std::move(cause)) {}
  const std::exception_ptr& cause() const { return cause_; }

 private:
  std::exception_ptr cause_;
};

// Refusals (scene refusals too) give `refused`; failed checks and database
// failures `check_failed`; anything else `unexpected`.
ExitCode exit_code_for(const std::exception_ptr& error);

// The one line (without its newline) that reports an error on the
// standard error stream.
std::string error_line(const std::exception_ptr& error);

}  // namespace quorvel::app
