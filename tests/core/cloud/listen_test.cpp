// Listeners on both backends and both PostgreSQL watches: what another
// client commits reaches this client's main thread, a subscription that
// goes stops its deliveries, and a server that restarts under a listener
// costs it nothing but time.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "core/cloud/backend.h"
#include "core/cloud/database.h"
#include "support/pg_server.h"
#include "support/test_databases.h"

namespace quorvel::cloud {
namespace {

using namespace std::chrono_literals;

struct ListenCase {
  std::string backend;
  std::string watch;
};

void PrintTo(const ListenCase& c, std::ostream* os) { *os << c.backend << " " << c.watch; }

std::string case_name(const ::testing::TestParamInfo<ListenCase>& info) {
  return info.param.backend + "_" + info.param.watch;
}

class ListenTest : public ::testing::TestWithParam<ListenCase> {
 protected:
  void SetUp() override {
    config_ = testing::fresh_database(GetParam().backend);
    config_.watch = GetParam().watch;
    writer_ = open_database(config_, writer_queue_);
    await(writer_->ensure_schema());
    db_ = open_database(config_, queue_);
  }
  void TearDown() override {
    db_->close();
    writer_->close();
    EXPECT_TRUE(errors_.empty()) << errors_.front();
  }

  // Runs the main queue (as the engine's frames do) until `done` holds.
  bool pump_until(const std::function<bool()>& done, std::chrono::milliseconds limit = 10s) {
    const auto until = std::chrono::steady_clock::now() + limit;
    while (!done()) {
      if (std::chrono::steady_clock::now() > until) return false;
      queue_.wait_for_work(5ms);
      queue_.drain([this](const std::exception_ptr& e) {
        try {
          std::rethrow_exception(e);
        } catch (const std::exception& x) {
          errors_.push_back(x.what());
        }
      });
    }
    return true;
  }
  // Runs the main queue for a while, for what must not arrive.
  void pump_for(std::chrono::milliseconds time) {
    pump_until([] { return false; }, time);
  }

  void put(const std::string& id, const std::string& tally) {
    await(writer_->collection("reaction").document(id).set({{id, tally}}));
  }

  static std::string tally_of(const QuerySnapshot& s, const std::string& id) {
    for (const auto& d : s.documents())
      if (d.id() == id) return value_text(d.fields().at(id));
    return "";
  }

  DatabaseConfig config_;
  engine::MainThreadQueue writer_queue_;
  engine::MainThreadQueue queue_;
  std::shared_ptr<Database> writer_;
  std::shared_ptr<Database> db_;
  std::vector<std::string> errors_;  // raised by deliveries
};

TEST_P(ListenTest, FirstSnapshotThenEachChangeUntilTheSubscriptionGoes) {
  put("heart", "4");
  std::vector<std::string> seen;
  std::vector<std::int64_t> revisions;
  auto subscription = db_->collection("reaction").listen([&](const QuerySnapshot& s) {
    seen.push_back(tally_of(s, "heart"));
    revisions.push_back(s.documents().front().revision());
  });
  ASSERT_TRUE(pump_until([&] { return seen.size() == 1; }));
  EXPECT_EQ(seen.back(), "4");
  put("heart", "5");
  ASSERT_TRUE(pump_until([&] { return seen.size() == 2; }));
  EXPECT_EQ(seen.back(), "5");
  // Nothing written, nothing brought (the heartbeat's reads included).
  pump_for(1200ms);
  EXPECT_EQ(seen.size(), 2u);
  // The same text written again is a write all the same: a reset to it
  // must reach a device that has shown more since.
  put("heart", "5");
  ASSERT_TRUE(pump_until([&] { return seen.size() == 3; }));
  EXPECT_LT(revisions[1], revisions[2]);

  subscription.reset();
  put("heart", "6");
  pump_for(300ms);
  EXPECT_EQ(seen, (std::vector<std::string>{"4", "5", "5"}));
}

TEST_P(ListenTest, ADocumentListenerSeesItComeAndGo) {
  std::vector<bool> exists;
  auto subscription = db_->collection("room").document("switch").listen(
      [&](const DocumentSnapshot& s) { exists.push_back(s.exists()); });
  ASSERT_TRUE(pump_until([&] { return exists.size() == 1; }));
  await(writer_->collection("room").document("switch").set({{"reactions", true}}));
  ASSERT_TRUE(pump_until([&] { return exists.size() == 2; }));
  // Another document of the collection is not this listener's business.
  await(writer_->collection("room").document("other").set({{"x", true}}));
  pump_for(200ms);
  await(writer_->collection("room").document("switch").remove());
  ASSERT_TRUE(pump_until([&] { return exists.size() == 3; }));
  EXPECT_EQ(exists, (std::vector<bool>{false, true, false}));
}

TEST_P(ListenTest, ADocumentThatDoesNotReadIsReportedOnTheMainThread) {
  auto subscription = db_->collection("reaction").listen([](const QuerySnapshot&) {});
  put("like", "1");
  auto backend = config_.backend == "sqlite" ? make_sqlite_backend(config_.sqlite_path)
                                             : make_postgres_backend(config_.postgres_url);
  const Interrupt never;
  backend->connect(never)->write_document("reaction", "like", "not json");
  ASSERT_TRUE(pump_until([&] { return !errors_.empty(); }));
  EXPECT_NE(errors_.front().find("reaction/like"), std::string::npos) << errors_.front();
  errors_.clear();
}

INSTANTIATE_TEST_SUITE_P(Watches, ListenTest,
                         ::testing::Values(ListenCase{"sqlite", "push"}, ListenCase{"postgres", "push"},
                                           ListenCase{"postgres", "poll"}),
                         case_name);

// A server of its own, so that stopping it disturbs no other test.
class RestartTest : public ::testing::TestWithParam<std::string> {};

TEST_P(RestartTest, AListenerGetsWhatChangedWhileItsServerWasDown) {
  testing::PgServer server;
  DatabaseConfig config;
  config.backend = "postgres";
  config.postgres_url = server.create_database();
  config.watch = GetParam();
  engine::MainThreadQueue queue, writer_queue;
  auto writer = open_database(config, writer_queue);
  await(writer->ensure_schema());
  await(writer->collection("reaction").document("sad").set({{"sad", "1"}}));
  auto db = open_database(config, queue);
  std::string last;
  auto subscription = db->collection("reaction").document("sad").listen([&](const DocumentSnapshot& s) {
    last = s.exists() ? value_text(s.fields().at("sad")) : "";
  });
  const auto pump_until = [&](const std::string& want) {
    const auto until = std::chrono::steady_clock::now() + 20s;
    while (last != want && std::chrono::steady_clock::now() < until) {
      queue.wait_for_work(5ms);
      queue.drain([](const std::exception_ptr&) {});
    }
    return last == want;
  };
  ASSERT_TRUE(pump_until("1"));
  server.stop();
  server.start();
  await(writer->collection("reaction").document("sad").set({{"sad", "2"}}));
  EXPECT_TRUE(pump_until("2"));
  await(writer->collection("reaction").document("sad").set({{"sad", "3"}}));
  EXPECT_TRUE(pump_until("3"));
  db->close();
  writer->close();
}

INSTANTIATE_TEST_SUITE_P(Watches, RestartTest, ::testing::Values("push", "poll"));

}  // namespace
}  // namespace quorvel::cloud
