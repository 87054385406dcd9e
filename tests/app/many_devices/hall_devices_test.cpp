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

#include "app/many_devices/copies.h"
#include "app/many_devices/cutting_proxy.h"
#include "support/pg_server.h"
#include "support/spawn.h"

namespace quorvel::testing {
namespace {

constexpr int kCopies = 6;
constexpr int kRounds = 20;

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
  const auto organiser = dir.write("organiser.toml", copy_settings_head() + "[database]\n" + database + "\n");
  const CommandResult init = run_quorvel("--settings " + organiser.string() + " db init");
  ASSERT_EQ(init.status, 0) << init.output;
  ServeProcess service(organiser, dir.path() / "serve.log");
  ASSERT_TRUE(service.ready()) << "quorvel serve did not listen";
  std::optional<CuttingProxy> proxy;
  if (c.cutting) proxy.emplace(service.port(), std::chrono::milliseconds(250));
  const int port = proxy ? proxy->port() : service.port();
  const auto device = dir.write(
      "device.toml",
      copy_settings_head() + "[database]\nbackend = \"hall\"\nurl = \"ws://127.0.0.1:" + std::to_string(port) + "\"\n");

  Copies copies(dir);
  for (int i = 0; i < kCopies; ++i) {
    TapSession session;
    session.settings = device;
    session.backend = "";
    session.rounds = tap_plan(i, kRounds, 3);
    // Through the cuts a tap can reach the service a reconnection late,
    // and the one after it must still keep the service's pace.
    if (c.cutting) session.frame_time = 1.0 / 30.0;
    copies.add(session, "--realtime");
  }
  copies.run();
  ASSERT_NO_FATAL_FAILURE(copies.expect_each_counted());
  for (int i = 0; i < kCopies; ++i)
    EXPECT_GT(count_in(copies.trace(i), "\"room\":"), 0) << "copy " << i << " heard nothing of the room";
  if (proxy) {
    EXPECT_GT(proxy->cuts(), kCopies) << "the proxy cut too little to tell";
  }
  copies.expect_tallies(organiser);
}

INSTANTIATE_TEST_SUITE_P(Backends, HallDevices,
                         ::testing::Values(HallCase{"sqlite", false}, HallCase{"postgres", false},
                                           HallCase{"postgres", true}),
                         [](const ::testing::TestParamInfo<HallCase>& p) {
                           return p.param.backend + (p.param.cutting ? "_cut" : "");
                         });

}  // namespace
}  // namespace quorvel::testing
