// Files that are not what a user means to give: a FIFO, a device, a
// directory or a file past its bound, as settings, a session script or a
// scene. Each is refused at once with one line; `timeout` in the harness
// turns a hang into a failure instead of a stuck test.

#include "core/scenes/user_file.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "app/exit_codes.h"
#include "app/settings.h"
#include "core/scenes/json_reader.h"
#include "fixture.h"

namespace quorvel::app {
namespace {

using scenes::kLargestJsonFile;
using scenes::read_user_file;

using quorvel::testing::run_command;
using quorvel::testing::TempFolder;

const std::string kQuorvel = "timeout --kill-after=5 20 " + std::string(QUORVEL_BINARY_DIR) + "/quorvel ";

// The way each kind of file reaches the app.
const struct {
  const char* kind;
  std::string (*command)(const std::string& file);
  std::size_t largest;
} kReaders[] = {
    {"settings", [](const std::string& f) { return "codes list --settings " + f; }, kLargestSettingsFile},
    {"script", [](const std::string& f) { return "play " + f; }, kLargestJsonFile},
    {"scene", [](const std::string& f) { return "check-scene " + f; }, kLargestJsonFile},
};

void expect_refused(const std::string& command, const std::string& line) {
  const auto result = run_command(kQuorvel + command);
  EXPECT_EQ(result.status, static_cast<int>(ExitCode::refused)) << command << "\n" << result.output;
  EXPECT_NE(result.output.find(line), std::string::npos) << command << "\n" << result.output;
}

TEST(HostileFiles, AnythingButARegularFileIsRefusedAtOnce) {
  const TempFolder dir;
  const auto fifo = dir.path() / "fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  for (const auto& reader : kReaders)
    for (const std::string& file : {fifo.string(), std::string("/dev/zero"), dir.path().string()})
      expect_refused(reader.command(file), file + ": not a regular file");
}

TEST(HostileFiles, AFilePastItsBoundIsRefusedBeforeItIsRead) {
  const TempFolder dir;
  for (const auto& reader : kReaders) {
    // Sparse: the bound is checked, not the disk filled.
    const auto file = dir.write(std::string(reader.kind) + ".big", "");
    std::filesystem::resize_file(file, reader.largest + 1);
    expect_refused(reader.command(file.string()),
                   file.string() + ": larger than " + std::to_string(reader.largest >> 20) + " MiB");
  }
}

TEST(UserFile, ReadsARegularFileUpToItsBound) {
  const TempFolder dir;
  const auto file = dir.write("f.txt", std::string(100, 'x'));
  EXPECT_EQ(read_user_file(file, 100), std::string(100, 'x'));
  EXPECT_THROW(read_user_file(file, 99), Refused);
  EXPECT_THROW(read_user_file(dir.path() / "missing", 100), Refused);
}

}  // namespace
}  // namespace quorvel::app
