// The embedded database file fails under a running app: written by another
// process that keeps it locked past the busy timeout, or not writable at
// all. The app says so on its log, keeps running, and loses no tally that
// the database confirmed.

#include <gtest/gtest.h>

#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>

#include "app/faults/phone.h"
#include "app/faults/tallies.h"
#include "app/many_devices/tap_session.h"

namespace quorvel::testing {
namespace {

using namespace std::chrono_literals;

// Another process that takes the file's write lock on request and keeps it
// until told to let go. Forked before the test starts any thread; it only
// speaks SQLite and its two pipes.
class LockingProcess {
 public:
  explicit LockingProcess(std::filesystem::path file) {
    int to_child[2], to_parent[2];
    if (pipe(to_child) != 0 || pipe(to_parent) != 0) throw std::runtime_error("pipe");
    pid_ = fork();
    if (pid_ == 0) {
      close(to_child[1]);
      close(to_parent[0]);
      serve(file, to_child[0], to_parent[1]);
      _exit(0);
    }
    close(to_child[0]);
    close(to_parent[1]);
    out_ = to_child[1];
    in_ = to_parent[0];
  }
  ~LockingProcess() {
    ask('q');
    close(out_);
    close(in_);
    waitpid(pid_, nullptr, 0);
  }
  LockingProcess(const LockingProcess&) = delete;
  LockingProcess& operator=(const LockingProcess&) = delete;

  // True once the other process holds the lock / has let it go.
  bool lock() { return ask('l') == 'y'; }
  bool unlock() { return ask('u') == 'y'; }

 private:
  char ask(char command) const {
    char answer = 'n';
    if (write(out_, &command, 1) != 1 || read(in_, &answer, 1) != 1) return 'n';
    return answer;
  }

  static void serve(const std::filesystem::path& file, int in, int out) {
    sqlite3* db = nullptr;
    for (char command = 0; read(in, &command, 1) == 1 && command != 'q';) {
      bool ok = false;
      if (command == 'l') {
        ok = sqlite3_open(file.c_str(), &db) == SQLITE_OK &&
             sqlite3_exec(db, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr) == SQLITE_OK;
      } else if (command == 'u') {
        ok = sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr) == SQLITE_OK;
        sqlite3_close(db);
        db = nullptr;
      }
      const char answer = ok ? 'y' : 'n';
      if (write(out, &answer, 1) != 1) break;
    }
    sqlite3_close(db);
  }

  pid_t pid_ = -1;
  int out_ = -1;
  int in_ = -1;
};

TEST(SqliteFaults, AFileLockedPastTheBusyTimeoutIsReportedAndNothingConfirmedIsLost) {
  TempFolder dir;
  const app::DatabaseSettings settings{"sqlite", dir.path() / "tallies.db", {}};
  LockingProcess other(settings.path);
  TallyReader reader(settings);
  reader.init();
  Phone phone(settings);

  ASSERT_TRUE(phone.tally_run("heart").committed());
  ASSERT_TRUE(phone.tally_run("sad").committed());

  ASSERT_TRUE(other.lock());
  const auto locked_at = std::chrono::steady_clock::now();
  const RunLog blocked = phone.tally_run("heart", 60s);
  const auto locked_for = std::chrono::steady_clock::now() - locked_at;
  ASSERT_TRUE(other.unlock());
  ASSERT_TRUE(blocked.finished);
  EXPECT_FALSE(blocked.committed());
  ASSERT_EQ(blocked.errors().size(), 1u) << ::testing::PrintToString(blocked.errors());
  EXPECT_NE(blocked.errors()[0].find("sqlite " + settings.path.string()), std::string::npos) << blocked.errors()[0];
  EXPECT_NE(blocked.errors()[0].find("locked"), std::string::npos) << blocked.errors()[0];
  // The phone waited for the lock on a worker, never in a frame.
  EXPECT_GT(locked_for, 5s);
  EXPECT_LT(phone.longest_frame(), 1s) << "frame " << phone.longest_frame_number();

  ASSERT_TRUE(phone.tally_run("heart").committed());
  EXPECT_EQ(reader.tally("heart"), "2");
  EXPECT_EQ(reader.tally("sad"), "1");
}

// The app as another user when the test runs as root, since root writes
// any file whatever its mode. That user may not reach the build folder, so
// the binary and the scenes are copied into the test's folder.
std::string as_unprivileged(const TempFolder& dir, const std::string& args) {
  namespace fs = std::filesystem;
  const fs::path binary = dir.path() / "quorvel";
  fs::copy_file(fs::path(QUORVEL_BINARY_DIR) / "quorvel", binary, fs::copy_options::overwrite_existing);
  fs::permissions(binary, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                              fs::perms::others_read | fs::perms::others_exec);
  return (geteuid() == 0 ? "/usr/sbin/runuser -u nobody -- " : "") + binary.string() + " " + args;
}

TEST(SqliteFaults, AReadOnlyFileIsReportedOnEveryRunAndItsTalliesStay) {
  const TempFolder dir(temp_parent_for("nobody"), "quorvel-test");
  const app::DatabaseSettings settings{"sqlite", dir.path() / "tallies.db", {}};
  {
    TallyReader reader(settings);
    reader.init();
    Phone phone(settings);
    ASSERT_TRUE(phone.tally_run("like").committed());
  }
  chmod(dir.path().c_str(), 0755);
  chmod(settings.path.c_str(), 0444);
  std::filesystem::copy(source_path("scenes"), dir.path() / "scenes", std::filesystem::copy_options::recursive);
  const std::string toml = "access_code = \"40917735521\"\nwebsite = \"https://event.example.org\"\nscenes = " +
                           json_text((dir.path() / "scenes").string()) +
                           "\n[database]\npath = " + json_text(settings.path.string()) + "\n";
  const auto toml_file = dir.write("settings.toml", toml);
  TapSession session;
  session.settings = toml_file;
  session.backend = "sqlite";
  session.rounds.resize(2);
  session.rounds[0].tap = {true, true, true, true, true};
  session.rounds[1].tap = {false, false, false, true, false};
  session.settle = 400;
  std::string script = tap_script(session);
  // The script's own database table names the same file.
  const std::string key = "{\"backend\": \"sqlite\"}";
  script.replace(script.find(key), key.size(),
                 "{\"backend\": \"sqlite\", \"path\": " + json_text(settings.path.string()) + "}");
  const auto script_file = dir.write("session.json", script);
  chmod(toml_file.c_str(), 0644);
  chmod(script_file.c_str(), 0644);

  const CommandResult run = run_command(as_unprivileged(dir, "play " + script_file.string() + " --trace -"));
  EXPECT_EQ(run.status, 0) << run.output;
  std::size_t errors = 0;
  for (std::size_t at = run.output.find("[\"error\","); at != std::string::npos;
       at = run.output.find("[\"error\",", at + 1)) {
    ++errors;
    const std::string line = run.output.substr(at, run.output.find(']', at) - at);
    EXPECT_NE(line.find("sqlite " + settings.path.string()), std::string::npos) << line;
    EXPECT_NE(line.find("readonly"), std::string::npos) << line;
  }
  EXPECT_EQ(errors, 6u) << run.output.substr(0, 4000);  // one for each of the six runs

  TallyReader reader(settings);
  EXPECT_EQ(reader.tally("like"), "1");
  EXPECT_EQ(reader.tally("angry"), "0");
}

// Descriptors this process holds open on `file`.
int open_descriptors(const std::filesystem::path& file) {
  int n = 0;
  std::error_code ec;
  for (const auto& fd : std::filesystem::directory_iterator("/proc/self/fd", ec))
    if (std::filesystem::read_symlink(fd.path(), ec) == file) ++n;
  return n;
}

TEST(SqliteFaults, AFileThatIsNoDatabaseIsReportedOnEveryRunAndHeldByNone) {
  TempFolder dir;
  const app::DatabaseSettings settings{"sqlite", dir.path() / "tallies.db", {}};
  dir.write("tallies.db", std::string(8192, 'x'));
  Phone phone(settings);
  for (const char* reaction : {"angry", "like", "angry"}) {
    const RunLog run = phone.tally_run(reaction);
    ASSERT_TRUE(run.finished) << reaction;
    ASSERT_EQ(run.errors().size(), 1u) << reaction;
    EXPECT_NE(run.errors()[0].find("sqlite " + settings.path.string()), std::string::npos) << run.errors()[0];
    EXPECT_NE(run.errors()[0].find("not a database"), std::string::npos) << run.errors()[0];
  }
  // Every failed attempt to connect let go of the file again.
  EXPECT_EQ(open_descriptors(settings.path), 0);
}

}  // namespace
}  // namespace quorvel::testing
