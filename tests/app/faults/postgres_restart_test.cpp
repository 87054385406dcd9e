// The PostgreSQL server goes away in the middle of a session and comes back:
// the phone's frames never wait for it, the requests under way fail into
// their continuations, taps after the restart count again, and the final
// tallies hold exactly the increments that the database confirmed.

#include <gtest/gtest.h>

#include <libpq-fe.h>

#include <future>
#include <map>

#include "app/faults/phone.h"
#include "app/faults/tallies.h"
#include "app/many_devices/tap_session.h"
#include "support/pg_server.h"

namespace quorvel::testing {
namespace {

using namespace std::chrono_literals;

// Another client holds the tallies locked, so that the phone's
// increment of it waits on the server: a request under way.
class TallyLock {
 public:
  explicit TallyLock(const std::string& url) : conn_(PQconnectdb(url.c_str())) {
    if (PQstatus(conn_) != CONNECTION_OK) throw std::runtime_error(PQerrorMessage(conn_));
    exec("BEGIN");
    // Increments write the tallies' shard rows, each its own: only a lock
    // on their table holds one back.
    exec("LOCK TABLE tally_shards IN SHARE MODE");
  }
  ~TallyLock() { PQfinish(conn_); }
  TallyLock(const TallyLock&) = delete;
  TallyLock& operator=(const TallyLock&) = delete;

 private:
  void exec(const std::string& sql) {
    PGresult* r = PQexec(conn_, sql.c_str());
    const bool ok = PQresultStatus(r) == PGRES_COMMAND_OK || PQresultStatus(r) == PGRES_TUPLES_OK;
    PQclear(r);
    if (!ok) throw std::runtime_error(PQerrorMessage(conn_));
  }
  PGconn* conn_;
};

class PostgresRestart : public ::testing::Test {
 protected:
  PostgresRestart() { reader.init(); }

  // Runs the phone's frames while `work` runs on another thread; returns how
  // long it took.
  std::chrono::nanoseconds while_running(const std::function<void()>& work) {
    const auto begin = std::chrono::steady_clock::now();
    auto done = std::async(std::launch::async, work);
    while (done.wait_for(0ms) != std::future_status::ready) {
      phone.frame();
      std::this_thread::sleep_for(500us);
    }
    done.get();
    return std::chrono::steady_clock::now() - begin;
  }

  void count(const std::string& reaction, const RunLog& run) {
    if (run.committed()) ++confirmed[reaction];
  }

  PgServer server;  // this test's own: it is stopped and started again
  app::DatabaseSettings settings{"postgres", {}, server.url()};
  TallyReader reader{settings};
  Phone phone{settings};
  std::map<std::string, int> confirmed;
};

TEST_F(PostgresRestart, FramesGoOnAndEveryConfirmedIncrementIsKept) {
  // Before the fault every run counts.
  for (const char* reaction : kReactions) {
    const RunLog run = phone.tally_run(reaction);
    ASSERT_TRUE(run.committed()) << reaction << ": " << ::testing::PrintToString(run.errors());
    count(reaction, run);
  }

  // An increment waits on the server when it stops.
  std::chrono::nanoseconds waited{0}, down{0};
  {
    TallyLock lock(server.url());
    phone.tap_through_cooldown("like");
    // A frame that waited for the increment would last from here until the
    // server has stopped.
    phone.keep_running(1500ms);
    ASSERT_FALSE(phone.engine().main_queue().idle()) << "the increment should be waiting on the lock";
    waited = 1500ms + while_running([&] { server.stop(); });
  }
  const RunLog cut = phone.finish_run(10s);
  ASSERT_TRUE(cut.finished);
  EXPECT_TRUE(cut.has("Document data for like document:"));
  // Stopping the server also ends the lock's holder, so the waiting
  // increment may still commit in that instant; either way its outcome
  // reaches the continuation, and only a commit is counted.
  if (cut.committed())
    EXPECT_TRUE(cut.errors().empty()) << ::testing::PrintToString(cut.errors());
  else
    EXPECT_EQ(cut.errors().size(), 1u) << ::testing::PrintToString(cut.errors());
  count("like", cut);

  // While the server is away every run fails into its continuation, and
  // says so on the log.
  const auto away_begin = std::chrono::steady_clock::now();
  for (const char* reaction : {"angry", "heart", "sad"}) {
    const RunLog run = phone.tally_run(reaction, 10s);
    ASSERT_TRUE(run.finished) << reaction;
    EXPECT_FALSE(run.committed()) << reaction;
    ASSERT_EQ(run.errors().size(), 1u) << reaction;
    EXPECT_NE(run.errors()[0].find("postgres 127.0.0.1:" + std::to_string(server.port())), std::string::npos)
        << run.errors()[0];
    count(reaction, run);
  }
  phone.keep_running(1s);
  down += std::chrono::steady_clock::now() - away_begin;
  down += while_running([&] { server.start(); });

  // After the restart the phone reconnects and counts again, on every
  // reaction, with several runs under way at once.
  for (int round = 0; round < 3; ++round) {
    for (const char* reaction : kReactions) phone.tap(reaction);
    phone.frames(12);
  }
  const RunLog after = phone.finish_run(30s);
  ASSERT_TRUE(after.finished);
  EXPECT_TRUE(after.errors().empty()) << ::testing::PrintToString(after.errors());
  for (const char* reaction : kReactions) confirmed[reaction] += 3;

  for (const char* reaction : kReactions)
    EXPECT_EQ(reader.tally(reaction), std::to_string(confirmed[reaction])) << reaction;
  // No frame waited on the database: one that did would have lasted as
  // long as the increment waited, or as the server was away. The bound
  // leaves room for a busy machine.
  EXPECT_GT(waited, 1500ms);
  EXPECT_GT(down, 1s);
  EXPECT_LT(phone.longest_frame(), 1s) << "frame " << phone.longest_frame_number();
  std::cout << "increment waited " << std::chrono::duration_cast<std::chrono::milliseconds>(waited).count()
            << " ms; server away " << std::chrono::duration_cast<std::chrono::milliseconds>(down).count()
            << " ms; longest frame "
            << std::chrono::duration_cast<std::chrono::microseconds>(phone.longest_frame()).count() << " us (frame "
            << phone.longest_frame_number() << ")\n";
}

}  // namespace
}  // namespace quorvel::testing
