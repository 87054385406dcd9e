// A device of the app through the service (the cloud layer's hall
// backend): the revisions of the documents reach it, so that the room feed
// shows a reset (a lower total) and still passes over a stale snapshot.
// And the service's own sockets and threads: a quiet service sleeps, one at
// its file limit waits before accepting again, its connections send at
// once.

#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <filesystem>

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>
#include <thread>

#include "core/cloud/hall/hall.h"
#include "core/engine/main_queue.h"
#include "core/room/feed.h"
#include "fixture.h"
#include "hall_client.h"
#include "support/test_databases.h"

namespace quorvel::serve::testing {
namespace {

class Device : public ::testing::TestWithParam<std::string> {
 protected:
  Device() {
    cloud::hall::provide();
    cloud::DatabaseConfig config;
    config.backend = "hall";
    config.hall_url = "ws://127.0.0.1:" + std::to_string(hall_.port());
    config.access_code = kCode;
    device_ = cloud::open_database(config, queue_.handle());
  }
  ~Device() override { device_->close(); }

  // Drains the device's main queue until `done`, for at most a few seconds.
  template <class Done>
  bool run_until(Done done) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!done() && std::chrono::steady_clock::now() < until) {
      queue_.drain([](const std::exception_ptr& e) { std::rethrow_exception(e); });
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return done();
  }
  // What `tallies --reset` does to one tally: a write of the document.
  void reset(const std::string& reaction) {
    cloud::await(hall_.db().collection("reaction").document(reaction).transact([reaction](const auto& current) {
      cloud::Fields fields = current.fields();
      fields[reaction] = std::string("0");
      return std::optional<cloud::Fields>(std::move(fields));
    }));
  }
  cloud::DocumentSnapshot tap() {
    return cloud::await(device_->collection("reaction").document("heart").increment("heart"));
  }

  ServedHall hall_{GetParam(), test_config()};
  engine::MainThreadQueue queue_;
  std::shared_ptr<cloud::Database> device_;
};

TEST_P(Device, AResetThroughTheServiceLowersTheCountAndTheFeedAndAStaleSnapshotIsPassedOver) {
  room::Feed feed(nullptr, {});
  std::vector<cloud::QuerySnapshot> pushed;
  auto listening = device_->collection("reaction").listen([&](const cloud::QuerySnapshot& s) {
    pushed.push_back(s);
    feed.take(s);
    feed.advance(0.0);
  });
  const auto heart = [&] { return feed.total("heart").value_or(-1); };
  for (int i = 0; i < 3; ++i) {
    tap();
    std::this_thread::sleep_for(std::chrono::milliseconds(160));  // the cooldown
  }
  const auto before = tap();
  EXPECT_EQ(cloud::value_text(before.fields().at("heart")), "4");
  ASSERT_TRUE(run_until([&] { return heart() == 4; })) << heart();
  const auto stale = pushed.back();

  reset("heart");
  ASSERT_TRUE(run_until([&] { return heart() == 0; })) << "the reset reaches the feed: " << heart();
  EXPECT_GT(feed.stamp("heart")->revision, before.revision());
  const auto read = cloud::await(device_->collection("reaction").document("heart").get());
  EXPECT_EQ(cloud::value_text(read.fields().at("heart")), "0") << "and a read";
  EXPECT_GT(read.revision(), before.revision());

  feed.take(stale);
  feed.advance(0.0);
  EXPECT_EQ(heart(), 0) << "a snapshot from before the reset is older, whatever its total";

  std::this_thread::sleep_for(std::chrono::milliseconds(160));
  const auto after = tap();
  EXPECT_EQ(cloud::value_text(after.fields().at("heart")), "1");
  EXPECT_EQ(after.revision(), read.revision()) << "an increment does not move the revision";
  ASSERT_TRUE(run_until([&] { return heart() == 1; })) << heart();
}

double cpu_seconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// Its room thread waits for the watch's news or its next tick, never in a
// loop that returns at once (which took most of a core per process).
TEST(QuietService, ARoomWithNothingToDoTakesNoProcessorTime) {
  ServedHall hall("sqlite", test_config());
  std::this_thread::sleep_for(std::chrono::milliseconds(300));  // started, the first room read
  const double before = cpu_seconds();
  std::this_thread::sleep_for(std::chrono::seconds(2));
  EXPECT_LT(cpu_seconds() - before, 0.4) << "processor seconds in 2 s of a quiet room";
}

int open_files() {
  int n = -1;  // the iterator's own
  for ([[maybe_unused]] const auto& f : std::filesystem::directory_iterator("/proc/self/fd")) ++n;
  return n;
}

// A connection waits in the backlog while accepting it fails (EMFILE): the
// acceptor tries again after a pause, and takes it once files are free.
TEST(QuietService, AtItsFileLimitItTriesAgainAfterAPauseNotInALoop) {
  ServedHall hall("sqlite", test_config());
  HallClient warm(hall.port());
  warm.join(device_id(1));
  rlimit was{};
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &was), 0);
  rlimit tight = was;
  tight.rlim_cur = static_cast<rlim_t>(open_files() + 1);
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &tight), 0);
  const int waiting = socket(AF_INET, SOCK_STREAM, 0);  // the last file
  sockaddr_in at{};
  at.sin_family = AF_INET;
  at.sin_port = htons(static_cast<std::uint16_t>(hall.port()));
  at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const bool connected = waiting >= 0 && connect(waiting, reinterpret_cast<sockaddr*>(&at), sizeof at) == 0;
  const double before = cpu_seconds();
  std::this_thread::sleep_for(std::chrono::seconds(1));
  const double spent = cpu_seconds() - before;
  setrlimit(RLIMIT_NOFILE, &was);
  ASSERT_TRUE(connected);
  EXPECT_LT(spent, 0.3) << "processor seconds in 1 s at the file limit";
  HallClient c(hall.port());
  c.join(device_id(2));  // accepting again
  close(waiting);
}

// The service's end of each connection has Nagle's delay off.
TEST(QuietService, ItsConnectionsSendWithoutNaglesDelay) {
  ServedHall hall("sqlite", test_config());
  HallClient c(hall.port());
  c.join(device_id(1));
  int accepted = 0;
  for (const auto& f : std::filesystem::directory_iterator("/proc/self/fd")) {
    const int fd = std::stoi(f.path().filename().string());
    sockaddr_in local{}, peer{};
    socklen_t n = sizeof local, m = sizeof peer;
    if (getsockname(fd, reinterpret_cast<sockaddr*>(&local), &n) != 0 || local.sin_family != AF_INET) continue;
    if (ntohs(local.sin_port) != hall.port() || getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &m) != 0) continue;
    int on = 0;
    socklen_t size = sizeof on;
    ASSERT_EQ(getsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, &size), 0);
    EXPECT_NE(on, 0);
    ++accepted;
  }
  EXPECT_EQ(accepted, 1) << "the service's end of the one connection";
}

INSTANTIATE_TEST_SUITE_P(Backends, Device, ::testing::ValuesIn(quorvel::testing::database_backends()),
                         quorvel::testing::backend_name);

}  // namespace
}  // namespace quorvel::serve::testing
