// The PostgreSQL server stops answering while copies of the app use it:
// every process of the server is stopped with SIGSTOP (the kernel still
// takes connections and acknowledges data, so only the app's own bounds
// can notice) and kept stopped for longer than any of those bounds. Each
// copy must end by itself, with a clear status, while the server is still
// frozen; the harness only measures, and kills a copy that overstays.

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/fixture.h"
#include "support/pg_server.h"
#include "support/spawn.h"

namespace quorvel::testing {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Longer than the request bound (15 s) plus closing (3 s) and the app's own
// wait for its last continuations, with room for a loaded machine.
constexpr auto kHarnessBound = 40s;

std::string read_all(const std::filesystem::path& file) {
  std::ifstream in(file);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

struct Copy {
  std::string name;
  pid_t pid = -1;
  std::filesystem::path log;
  int status = -1;  // exit status; -1 while running or when killed
  Clock::duration took{};
};

// A phone that taps once while the server answers, says so, and three
// seconds later (the script runs in real time) taps heart and like: by
// then the server is frozen, and their requests go out on connections
// that are open and never answered.
std::string phone_script(const std::filesystem::path& settings, bool settle) {
  std::string steps = R"({"type": ["code", "40917735521"]}, {"click": "submit"}, {"frames": 2},
      {"expect": {"scene": "Quorvel"}}, {"click": "angryButton"}, {"frames": 15}, {"settle": 600},
      {"say": "connected"}, {"frames": 180}, {"click": "heartButton"}, {"click": "likeButton"},
      {"frames": 15})";
  if (settle) steps += R"(, {"settle": 3600})";
  return R"({"settings": ")" + settings.string() + R"(", "steps": [)" + steps + "]}";
}

class FrozenServer : public ::testing::Test {
 protected:
  FrozenServer() {
    settings = folder.write(
        "q.toml", test_settings(source_path("scenes")) + "backend = \"postgres\"\nurl = \"" + server.url() + "\"\n");
    const auto init = run_command(quorvel() + " db init --settings " + settings.string());
    EXPECT_EQ(init.status, 0) << init.output;
  }

  std::string quorvel() const { return std::string(QUORVEL_BINARY_DIR) + "/quorvel"; }

  Copy start(const std::string& name, const std::vector<std::string>& args) {
    Copy copy{name, -1, folder.path() / (name + ".log")};
    std::vector<std::string> argv{quorvel()};
    for (const auto& a : args) argv.push_back(a);
    int error = 0;
    copy.pid = spawn_logged(argv, copy.log, false, error);
    EXPECT_GT(copy.pid, 0) << name << ": " << error;
    return copy;
  }

  // Waits for every copy until `deadline`; one still running then is killed.
  static void reap(std::vector<Copy>& copies, Clock::time_point since, Clock::time_point deadline) {
    for (bool running = true; running;) {
      running = false;
      for (auto& c : copies) {
        if (c.pid <= 0) continue;
        int status = 0;
        if (waitpid(c.pid, &status, WNOHANG) == c.pid) {
          c.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
          c.took = Clock::now() - since;
          c.pid = -1;
        } else if (Clock::now() > deadline) {
          kill(c.pid, SIGKILL);
          waitpid(c.pid, &status, 0);
          c.pid = -1;
        } else {
          running = true;
        }
      }
      if (running) std::this_thread::sleep_for(50ms);
    }
  }

  PgServer server;  // this test's own: it is frozen
  TempFolder folder;
  std::filesystem::path settings;
};

TEST_F(FrozenServer, EveryCopyEndsByItselfWithAClearStatusWhileTheServerIsStillFrozen) {
  const auto settled = folder.write("settled.json", phone_script(settings, true));
  const auto hurried = folder.write("hurried.json", phone_script(settings, false));
  std::vector<Copy> copies{start("settles", {"play", settled.string(), "--realtime"}),
                           start("settles-too", {"play", settled.string(), "--realtime"}),
                           start("leaves", {"play", hurried.string(), "--realtime"})};
  // Frozen as soon as every copy has connected, before any of them taps
  // again.
  const auto connecting = Clock::now() + 60s;
  auto connected = [&] {
    for (const auto& c : copies)
      if (read_all(c.log).find("connected") == std::string::npos) return false;
    return true;
  };
  while (!connected() && Clock::now() < connecting) std::this_thread::sleep_for(20ms);
  ASSERT_TRUE(connected()) << read_all(copies[0].log);
  server.freeze();
  const auto frozen = Clock::now();
  // A new connection now waits on a server that never answers.
  copies.push_back(start("tallies", {"tallies", "--settings", settings.string()}));
  reap(copies, frozen, frozen + kHarnessBound);
  server.thaw();

  for (const auto& c : copies) {
    const std::string log = read_all(c.log);
    EXPECT_NE(c.status, -1) << c.name << " overstayed " << kHarnessBound.count() << " s\n" << log;
    std::cout << c.name << ": exit " << c.status << " after "
              << std::chrono::duration_cast<std::chrono::milliseconds>(c.took).count() << " ms\n";
    if (c.name == "tallies") {
      EXPECT_EQ(c.status, 1) << log;
      EXPECT_NE(log.find("cannot connect: no answer within 5 s"), std::string::npos) << log;
    } else {
      // Their taps failed into their continuations; the session itself ran.
      EXPECT_EQ(c.status, 0) << c.name << "\n" << log;
      EXPECT_GT(c.took, 2s) << c.name << " ended before its taps met the frozen server\n" << log;
    }
    EXPECT_EQ(log.find(server.password()), std::string::npos) << log;
  }
}

}  // namespace
}  // namespace quorvel::testing
