// The PostgreSQL client through the servers of a hall: a pooler in
// transaction mode (PgBouncer) in front of the primary, and a streaming
// replica that serves the reads, with the primary behind it when it goes.

#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/cloud/database.h"
#include "support/pg_bouncer.h"
#include "support/pg_server.h"
#include "support/test_databases.h"

namespace quorvel::cloud {
namespace {

using namespace std::chrono_literals;
using quorvel::testing::PgBouncer;
using quorvel::testing::PgServer;

DatabaseConfig postgres(const std::string& url, int workers) {
  DatabaseConfig config;
  config.backend = "postgres";
  config.postgres_url = url;
  config.workers = workers;
  return config;
}

// Many clients, two server connections: every request kind works through
// the pooler, no increment is lost, and the tally's shards are the
// server's connections, not the clients.
TEST(Pooler, ManyClientsShareTwoServerConnectionsAndLoseNothing) {
  PgServer& server = PgServer::shared();
  const std::string direct = server.create_database();
  const std::string database = direct.substr(direct.rfind('/') + 1);
  PgBouncer pooler(server, /*server_connections=*/2);
  const std::string url = pooler.url_for(database);

  engine::MainThreadQueue queue;
  auto admin = open_database(postgres(url, 1), queue);
  await(admin->ensure_schema());
  auto like = admin->collection("reaction").document("like");
  await(like.set({{"like", std::string("0")}, {"label", std::string("Like")}}));

  constexpr int kClients = 24, kTaps = 40;
  std::vector<std::thread> clients;
  for (int c = 0; c < kClients; ++c)
    clients.emplace_back([&] {
      engine::MainThreadQueue own;
      auto db = open_database(postgres(url, 2), own);
      auto doc = db->collection("reaction").document("like");
      for (int i = 0; i < kTaps; ++i) {
        await(doc.get());
        await(doc.increment("like"));
      }
    });
  for (auto& t : clients) t.join();

  EXPECT_EQ(await(like.get()).fields().at("like"), Value(std::to_string(kClients * kTaps)));
  EXPECT_LE(std::stoi(testing::first_cell(direct, "SELECT count(*) FROM tally_shards")), 2);
  // The other requests, each on whichever server connection is free.
  await(like.update({{"label", std::string("Likes")}}));
  EXPECT_EQ(await(admin->collection("Corvanthe").create_missing({"A1", "B2"})), 2u);
  EXPECT_EQ(await(admin->collection("Corvanthe").get()).size(), 2u);
  EXPECT_TRUE(await(admin->collection("Corvanthe").document("A1").remove()));
  EXPECT_EQ(await(like.get()).fields(),
            (Fields{{"label", std::string("Likes")}, {"like", std::to_string(kClients * kTaps)}}));
}

class Replica : public ::testing::Test {
 protected:
  Replica() {
    config_ = postgres(primary_.url(), 1);
    config_.postgres_read_url = standby_->url();
    config_.note = [this](const std::string& line) {
      std::lock_guard lock(mutex_);
      notes_.push_back(line);
    };
    db_ = open_database(config_, queue_);
    await(db_->ensure_schema());
  }

  std::vector<std::string> notes() {
    std::lock_guard lock(mutex_);
    return notes_;
  }
  // The replica is behind the primary by a moment.
  bool replica_shows(const std::string& tally) {
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (std::chrono::steady_clock::now() < deadline) {
      if (testing::first_cell(standby_->url(), "SELECT fields FROM documents WHERE id = 'like'") == tally) return true;
      std::this_thread::sleep_for(20ms);
    }
    return false;
  }

  PgServer primary_;
  std::unique_ptr<PgServer> standby_ = PgServer::standby_of(primary_);
  engine::MainThreadQueue queue_;
  DatabaseConfig config_;
  std::shared_ptr<Database> db_;
  std::mutex mutex_;
  std::vector<std::string> notes_;
};

TEST_F(Replica, ReadsGoToTheReplicaAndToThePrimaryWhenItIsGone) {
  auto like = db_->collection("reaction").document("like");
  await(like.set({{"like", std::string("7")}}));
  ASSERT_TRUE(replica_shows(R"({"like":"7"})"));

  // With the primary away, reads still come, from the replica.
  primary_.stop();
  for (int i = 0; i < 3; ++i) EXPECT_EQ(await(like.get()).fields().at("like"), Value(std::string("7")));
  Task<DocumentSnapshot> write = like.increment("like");
  write.wait();
  EXPECT_TRUE(write.is_faulted()) << "writes go to the primary only";
  primary_.start();

  // With the replica away, reads go to the primary, said once.
  standby_->stop();
  await(like.increment("like"));
  for (int i = 0; i < 3; ++i) EXPECT_EQ(await(like.get()).fields().at("like"), Value(std::string("8")));
  const std::vector<std::string> lines = notes();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("read replica"), std::string::npos) << lines[0];
  EXPECT_EQ(lines[0].find(primary_.password()), std::string::npos) << "no password in the log";
}

}  // namespace
}  // namespace quorvel::cloud
