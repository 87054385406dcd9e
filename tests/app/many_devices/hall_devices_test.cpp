// Copies of the app as a hall's phones: each its own `quorvel play`
// process on settings that hold no database credentials, reaching the room
// through a `quorvel serve` process on SQLite and on PostgreSQL. Every
// cooldown of every copy ends up in the tallies exactly, also when a proxy
// between the phones and the service cuts every connection now and then
// (taps and answers lost in flight are sent again and counted once).

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>

#include <fstream>
#include <sstream>
#include <thread>

#include "app/fixture.h"
#include "app/many_devices/cutting_proxy.h"
#include "app/many_devices/tap_session.h"
#include "support/pg_server.h"
#include "support/spawn.h"

namespace quorvel::testing {
namespace {

constexpr int kCopies = 6;
constexpr int kRounds = 20;

std::string settings_head() {
  return "access_code = \"40917735521\"\nwebsite = \"https://event.example.org\"\nscenes = " +
         json_text(source_path("scenes").string()) + "\n";
}

std::vector<TapRound> plan(int copy) {
  std::vector<TapRound> rounds(kRounds);
  for (int r = 0; r < kRounds; ++r)
    for (std::size_t k = 0; k < kReactions.size(); ++k) {
      const int mix = r + copy * 3 + static_cast<int>(k) * 5;
      rounds[static_cast<std::size_t>(r)].tap[k] = mix % 3 != 0;
      rounds[static_cast<std::size_t>(r)].again[k] = mix % 7 == 1;
    }
  return rounds;
}

std::string error_lines(const std::filesystem::path& file) {
  std::ifstream in(file);
  std::string out;
  for (std::string line; std::getline(in, line);)
    for (std::size_t at = line.find("[\"error\""); at != std::string::npos; at = line.find("[\"error\"", at + 1))
      out += line.substr(at, line.find(']', at) - at + 1) + "\n";
  return out;
}

long count_lines(const std::filesystem::path& file, const std::string& text) {
  std::ifstream in(file);
  long n = 0;
  for (std::string line; std::getline(in, line);)
    for (std::size_t at = line.find(text); at != std::string::npos; at = line.find(text, at + 1)) ++n;
  return n;
}

// `quorvel serve` on its own settings, as long as the object lives.
class ServeProcess {
 public:
  ServeProcess(const std::filesystem::path& settings, const std::filesystem::path& log) : port_(free_loopback_port()) {
    std::ofstream(settings, std::ios::app) << "[serve]\nlisten = \"127.0.0.1:" << port_ << "\"\n";
    int error = 0;
    pid_ = spawn_logged({std::string(QUORVEL_BINARY_DIR) + "/quorvel", "--settings", settings.string(), "serve"}, log,
                        false, error);
    ready_ = pid_ > 0 && wait_for_listener(port_, 20);
  }
  ~ServeProcess() {
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    int status = 0;
    waitpid(pid_, &status, 0);
  }
  ServeProcess(const ServeProcess&) = delete;
  ServeProcess& operator=(const ServeProcess&) = delete;

  bool ready() const { return ready_; }
  int port() const { return port_; }

 private:
  int port_;
  pid_t pid_ = -1;
  bool ready_ = false;
};

struct HallCase {
  std::string backend;
  bool cutting;  // through a proxy that cuts every connection every 250 ms
};

class HallDevices : public ::testing::TestWithParam<HallCase> {};

TEST_P(HallDevices, EveryCooldownOfEveryCopyIsCountedOnceThroughTheService) {
  const HallCase& c = GetParam();
  TempFolder dir;
  const std::string database = c.backend == "postgres"
                                   ? "backend = \"postgres\"\nurl = " + json_text(PgServer::shared().create_database())
                                   : std::string("path = \"hall.db\"");
  const auto organiser = dir.write("organiser.toml", settings_head() + "[database]\n" + database + "\n");
  const CommandResult init = run_quorvel("--settings " + organiser.string() + " db init");
  ASSERT_EQ(init.status, 0) << init.output;
  ServeProcess service(organiser, dir.path() / "serve.log");
  ASSERT_TRUE(service.ready()) << "quorvel serve did not listen";
  std::optional<CuttingProxy> proxy;
  if (c.cutting) proxy.emplace(service.port(), std::chrono::milliseconds(250));
  const int port = proxy ? proxy->port() : service.port();
  const auto device = dir.write(
      "device.toml",
      settings_head() + "[database]\nbackend = \"hall\"\nurl = \"ws://127.0.0.1:" + std::to_string(port) + "\"\n");

  std::array<long, 5> expected{};
  std::vector<long> runs(kCopies);
  std::vector<std::thread> copies;
  std::vector<CommandResult> results(kCopies);
  for (int i = 0; i < kCopies; ++i) {
    TapSession session;
    session.settings = device;
    session.backend = "";
    session.rounds = plan(i);
    // Through the cuts a tap can reach the service a reconnection late,
    // and the one after it must still keep the service's pace.
    if (c.cutting) session.frame_time = 1.0 / 30.0;
    const auto per_copy = cooldowns(session.rounds);
    for (std::size_t k = 0; k < expected.size(); ++k) {
      expected[k] += per_copy[k];
      runs[static_cast<std::size_t>(i)] += per_copy[k];
    }
    const auto script = dir.write("copy" + std::to_string(i) + ".json", tap_script(session));
    const std::string args = "play " + script.string() + " --realtime --trace " +
                             (dir.path() / ("copy" + std::to_string(i) + ".jsonl")).string();
    copies.emplace_back([&results, i, args] { results[static_cast<std::size_t>(i)] = run_quorvel(args); });
  }
  for (auto& t : copies) t.join();
  for (int i = 0; i < kCopies; ++i) {
    const auto& r = results[static_cast<std::size_t>(i)];
    ASSERT_EQ(r.status, 0) << "copy " << i << ":\n" << r.output;
    const auto trace = dir.path() / ("copy" + std::to_string(i) + ".jsonl");
    EXPECT_EQ(count_lines(trace, "Updated the Capital field"), runs[static_cast<std::size_t>(i)]) << "copy " << i;
    EXPECT_EQ(count_lines(trace, "[\"error\""), 0) << "copy " << i << ":\n" << error_lines(trace);
    EXPECT_GT(count_lines(trace, "\"room\":"), 0) << "copy " << i << " heard nothing of the room";
  }
  if (proxy) {
    EXPECT_GT(proxy->cuts(), kCopies) << "the proxy cut too little to tell";
  }

  std::ostringstream want;
  for (std::size_t k = 0; k < expected.size(); ++k) want << kReactions[k] << '\t' << expected[k] << '\n';
  const CommandResult tallies = run_quorvel("--settings " + organiser.string() + " tallies");
  EXPECT_EQ(tallies.status, 0) << tallies.output;
  EXPECT_EQ(tallies.output, want.str());
}

INSTANTIATE_TEST_SUITE_P(Backends, HallDevices,
                         ::testing::Values(HallCase{"sqlite", false}, HallCase{"postgres", false},
                                           HallCase{"postgres", true}),
                         [](const ::testing::TestParamInfo<HallCase>& p) {
                           return p.param.backend + (p.param.cutting ? "_cut" : "");
                         });

}  // namespace
}  // namespace quorvel::testing
