#pragma once
// The exit codes of the `quorvel` command and the errors that lead to them.
// main() maps errors to codes in one place (exit_code_for); everything else
// throws one of these, with one line saying where and why.

#include <exception>
#include <stdexcept>

namespace quorvel::app {

enum class ExitCode : int {
  done = 0,          // every step ran, the command did its work
  check_failed = 1,  // an expectation or a check failed, or a wait ran out
  refused = 2,       // a script, scene, settings file or argument was refused
};

// Outside input that we refuse: a script, a scene, settings, an argument.
class Refused : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A check that did not hold: an expectation, a missing document.
class CheckFailed : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The code for an error that left a command; scene refusals count as
// refused input, anything unexpected as a failed check.
ExitCode exit_code_for(const std::exception_ptr& error);

}  // namespace quorvel::app
