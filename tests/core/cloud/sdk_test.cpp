/*
 * Runs the dependency check against real databases and looks at the status it reports. A database
 * that answers must come out available with its table made, and one that cannot be opened must
 * come out as missing, with no password in the detail. The analytics switch is tested apart from
 * any database, on an Sdk built from a stub check.
 */
#include "core/cloud/sdk.h"

#include <gtest/gtest.h>

#include <thread>

#include "support/pg_server.h"
#include "support/test_databases.h"

namespace quorvel::cloud {
namespace {

// The check's own continuations count on `queue` until they are done.
DependencyStatus check(std::shared_ptr<Database> db, engine::MainThreadQueue& queue) {
  auto task = Sdk::for_database(std::move(db))->check_and_fix_dependencies();
  task.wait();
  while (!queue.idle()) std::this_thread::yield();
  return task.result();
}

class SdkCheck : public ::testing::TestWithParam<std::string> {};

TEST_P(SdkCheck, AnAnsweringDatabaseIsAvailableAndGetsItsTable) {
  engine::MainThreadQueue queue;
  auto db = open_database(testing::fresh_database(GetParam()), queue);
  DependencyStatus status = check(db, queue);
  EXPECT_TRUE(status.available()) << status.detail;
  // The test never calls ensure_schema itself, so this read succeeds only if the check made the
  // table.
  auto read = db->collection("Corvanthe").get();  // the table is there now
  read.wait();
  EXPECT_EQ(read.status(), TaskStatus::succeeded);
}

INSTANTIATE_TEST_SUITE_P(Backends, SdkCheck, ::testing::ValuesIn(testing::database_backends()), testing::backend_name);

TEST(Sdk, ADatabaseThatDoesNotAnswerIsReportedMissingWithoutItsPassword) {
  engine::MainThreadQueue queue;
  std::string url;
  {
    testing::PgServer gone;  // a port that nobody serves once it has stopped
    url = gone.url();
  }
  auto status = check(open_database({"postgres", "", url, 1}, queue), queue);
  EXPECT_EQ(status.code, DependencyStatus::Code::unavailable_missing);
  EXPECT_NE(status.detail.find("cannot connect"), std::string::npos) << status.detail;
  EXPECT_EQ(status.detail.find(url.substr(url.find(':', 12) + 1, 20)), std::string::npos)
      << "the password must not appear: " << status.detail;

  // SQLite can create a missing file but not a missing folder, so this open fails.
  auto sqlite = check(open_database({"sqlite", "/nonexistent-folder/q.db", "", 1}, queue), queue);
  EXPECT_EQ(sqlite.code, DependencyStatus::Code::unavailable_missing);
  EXPECT_EQ(code_name(sqlite.code), "unavailable_missing");
}

TEST(Sdk, TheAnalyticsSwitchTellsItsListener) {
  Sdk sdk([] { return finished_task<DependencyStatus>({}, DependencyStatus{}); });
  std::vector<bool> told;
  sdk.set_analytics_listener([&](bool on) { told.push_back(on); });
  EXPECT_FALSE(sdk.analytics_collection_enabled());
  sdk.set_analytics_collection_enabled(true);
  EXPECT_TRUE(sdk.analytics_collection_enabled());
  sdk.set_analytics_collection_enabled(false);
  // Exactly two entries: installing the listener does not report the initial off state.
  EXPECT_EQ(told, (std::vector<bool>{true, false}));
}

}  // namespace
}  // namespace quorvel::cloud
