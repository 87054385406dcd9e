// Every error that can leave a command, and the code and line it becomes.
#include "app/exit_codes.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <system_error>

#include "core/cloud/database.h"
#include "core/engine/engine.h"
#include "fixture.h"

namespace quorvel::app {
namespace {

// Errors are handed over as exception pointers, so the mapping is checked without running a
// command. The table holds bare errors first and then some of the same kinds wrapped as a
// command's failure.
TEST(ExitCodes, EachKindOfErrorHasItsCode) {
  // The outer message is the same for every wrapped row, so only the cause can decide the code:
  // Refused gives refused, DatabaseError gives check_failed and bad_alloc gives unexpected.
  const auto wrapped = [](std::exception_ptr cause) {
    return std::make_exception_ptr(CommandError("quorvel db get: it failed", std::move(cause)));
  };
  const struct {
    // Printed only when a row fails, to tell which one it was.
    const char* what;
    std::exception_ptr error;
    ExitCode code;
  } cases[] = {
      {"refused input", std::make_exception_ptr(Refused("settings: access_code")), ExitCode::refused},
      {"a refused scene", std::make_exception_ptr(engine::SceneError("entry.json: objects")), ExitCode::refused},
      {"a failed check", std::make_exception_ptr(CheckFailed("step 3")), ExitCode::check_failed},
      {"a database failure", std::make_exception_ptr(cloud::DatabaseError("database: gone")), ExitCode::check_failed},
      {"a command's refusal", wrapped(std::make_exception_ptr(Refused("JSON"))), ExitCode::refused},
      {"a command's database failure", wrapped(std::make_exception_ptr(cloud::DatabaseError("gone"))),
       ExitCode::check_failed},
      {"a command's unexpected error", wrapped(std::make_exception_ptr(std::bad_alloc())), ExitCode::unexpected},
      {"a standard error", std::make_exception_ptr(std::runtime_error("x")), ExitCode::unexpected},
      {"a file system error",
       std::make_exception_ptr(std::filesystem::filesystem_error("mkdir", std::make_error_code(std::errc::io_error))),
       ExitCode::unexpected},
      {"something that is not an exception", std::make_exception_ptr(42), ExitCode::unexpected},
  };
  // EXPECT rather than ASSERT, so one wrong row does not hide the rows after it.
  for (const auto& c : cases) EXPECT_EQ(exit_code_for(c.error), c.code) << c.what;
}

// A CommandError's text already begins with its command, so it is printed unchanged; other errors
// get "quorvel: " in front.
TEST(ExitCodes, ACommandErrorIsReportedByItsOwnLineAndOthersNameTheCommand) {
  // The comparison is exact, so the cause's own text must not be appended to the line.
  EXPECT_EQ(error_line(std::make_exception_ptr(
                CommandError("quorvel tallies: no table", std::make_exception_ptr(Refused("no table"))))),
            "quorvel tallies: no table");
  EXPECT_EQ(error_line(std::make_exception_ptr(Refused("settings: website: expected a URL"))),
            "quorvel: settings: website: expected a URL");
  // A thrown int has no what() to quote, so fixed words follow the prefix.
  EXPECT_EQ(error_line(std::make_exception_ptr(42)), "quorvel: an error that names no reason");
}

TEST(ExitCodes, AnUnexpectedErrorOfTheBinaryExitsWithThree) {
  // The demo's database folder cannot be made: a plain file stands in its way.
  testing::TempFolder dir;
  // A path below a regular file cannot be created even by root, whereas a folder without write
  // permission would not stop root.
  const auto in_the_way = dir.write("plain", "not a folder");
  const auto result = testing::run_quorvel("demo --settings " + testing::source_path("config/quorvel.toml").string() +
                                           " --database " + (in_the_way / "demo.db").string());
  // The bare number pins the status that the calling shell sees, not just the enumerator's name.
  EXPECT_EQ(result.status, 3) << result.output;
  EXPECT_NE(result.output.find("quorvel: "), std::string::npos) << result.output;
}

// What a user mistypes: each is refused with one line on standard error
// that names the command and where its usage is told.
TEST(ExitCodes, AUsageErrorIsOneLineNamingTheCommand) {
  testing::TempFolder dir;
  // The trailing space separates the settings path from each row's arguments, which are appended
  // directly.
  const std::string settings = "--settings " + dir.write("q.toml", testing::test_settings(dir.path())).string() + " ";
  // Nested commands are named in full, as in "quorvel db get". An unknown word such as "dance"
  // gets the same line as no command at all.
  const struct {
    const char* args;
    const char* line;
  } cases[] = {
      {"room maybe", "quorvel room: STATE: maybe not in {on,off} (see quorvel room --help)"},
      {"room on off", "quorvel room: The following argument was not expected: off (see quorvel room --help)"},
      {"tallies --bogus",
       "quorvel tallies: The following argument was not expected: --bogus (see quorvel tallies --help)"},
      {"report --from", "quorvel report: --from: 1 required T missing (see quorvel report --help)"},
      {"play", "quorvel play: script is required (see quorvel play --help)"},
      {"db get reaction", "quorvel db get: DOCUMENT is required (see quorvel db get --help)"},
      {"codes", "quorvel codes: A subcommand is required (see quorvel codes --help)"},
      {"", "quorvel: A subcommand is required (see quorvel --help)"},
      {"dance", "quorvel: A subcommand is required (see quorvel --help)"},
  };
  for (const auto& c : cases) {
    const auto result = testing::run_quorvel_errors(settings + c.args);
    EXPECT_EQ(result.status, 2) << c.args << ": " << result.output;
    // Equality with a single newline also rejects extra output, such as a usage text after the
    // error.
    EXPECT_EQ(result.output, std::string(c.line) + "\n") << c.args;
  }
}

}  // namespace
}  // namespace quorvel::app
