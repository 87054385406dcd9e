#pragma once
// Outside input that we refuse: a scene, a script, settings, an argument.
// The line says which file and where; the command line turns it into its
// exit code (app/exit_codes.h), the page into its scene error.

#include <stdexcept>

namespace quorvel::scenes {

class Refused : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

}  // namespace quorvel::scenes
