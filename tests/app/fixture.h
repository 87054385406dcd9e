#pragma once
// Files for one test in a fresh folder, and the `quorvel` binary run on them.

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "support/temp_folder.h"

namespace quorvel::testing {

struct CommandResult {
  int status = -1;
  std::string output;  // standard output and error together
};

// Runs a shell command, its standard error with its output.
inline CommandResult run_command(const std::string& command_line) {
  const std::string command = command_line + " 2>&1";
  CommandResult result;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return result;
  std::array<char, 4096> buf{};
  while (std::fgets(buf.data(), buf.size(), pipe) != nullptr) result.output += buf.data();
  const int status = pclose(pipe);
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

// Runs `quorvel ARGS` from the build folder.
inline CommandResult run_quorvel(const std::string& args) {
  return run_command(std::string(QUORVEL_BINARY_DIR) + "/quorvel " + args);
}

// Runs `quorvel ARGS` from the build folder; `output` is its standard error
// alone (its standard output is dropped).
inline CommandResult run_quorvel_errors(const std::string& args) {
  return run_command("{ " + std::string(QUORVEL_BINARY_DIR) + "/quorvel " + args + " 2>&1 >/dev/null; }");
}

// The settings of the tests: the committed scenes, the demo access code.
inline std::string test_settings(const std::filesystem::path& scenes) {
  return "access_code = \"40917735521\"\nwebsite = \"https://event.example.org\"\nscenes = \"" + scenes.string() +
         "\"\n[database]\npath = \"test.db\"\n";
}

inline std::filesystem::path source_path(const std::string& relative) {
  return std::filesystem::path(QUORVEL_SOURCE_DIR) / relative;
}

}  // namespace quorvel::testing
