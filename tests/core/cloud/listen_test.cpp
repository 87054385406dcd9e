// Listeners on both backends and both PostgreSQL watches, and paced (a
// read round every period, Database::read_listeners_every): what another
// client commits reaches this client's main thread, a subscription that
// goes stops its deliveries, and a server that restarts under a listener
// costs it nothing but time.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <ostream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "core/cloud/backend.h"
#include "core/cloud/database.h"
#include "support/pg_server.h"
#include "support/test_databases.h"

namespace quorvel::cloud {
namespace {

using namespace std::chrono_literals;

// Runs listeners against real SQLite and PostgreSQL databases, with one client writing and another
// listening. A committed write is noticed by the listening Database, which queues a snapshot for
// the main thread; callbacks run only while a test drains that queue, so the tests pump it until
// an expected state holds or a time limit passes. The fixture repeats its tests for pairs of
// backend and watch, and a second suite restarts a server of its own under a listener. The last
// test wraps backend, watch and connection in counting forwarders to measure what paced listening
// asks of the database.
struct ListenCase {
  std::string backend;
  std::string watch;  // "push", "poll", or "paced": push, read every kPace
};

// Short enough that the tests' quiet stretches cover several rounds: 1200 ms spans about twelve.
constexpr auto kPace = 100ms;

// Gives an empty text when the collection has no such document, but at() throws if the document is
// there without its field.
std::string tally_of_sad(const QuerySnapshot& s) {
  for (const auto& d : s.documents())
    if (d.id() == "sad") return value_text(d.fields().at("sad"));
  return "";
}

// Opens `config` with its watch, pacing it for "paced".
std::shared_ptr<Database> open_watching(DatabaseConfig config, const std::string& watch,
                                        engine::MainQueueHandle queue) {
  // "paced" is a name of these tests and not a watch the configuration knows: it opens as push,
  // and the period is set before the database is handed out, so no listener can subscribe ahead of
  // it.
  config.watch = watch == "paced" ? "push" : watch;
  auto db = open_database(config, std::move(queue));
  if (watch == "paced") db->read_listeners_every(kPace);
  return db;
}

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// ListenCase.
void PrintTo(const ListenCase& c, std::ostream* os) { *os << c.backend << " " << c.watch; }

// Forms the test's name suffix, such as postgres_poll. GoogleTest accepts only letters, digits and
// underscores there, and the names must be unique within the suite.
std::string case_name(const ::testing::TestParamInfo<ListenCase>& info) {
  return info.param.backend + "_" + info.param.watch;
}

class ListenTest : public ::testing::TestWithParam<ListenCase> {
 protected:
  void SetUp() override {
    config_ = testing::fresh_database(GetParam().backend);
    // Nothing drains writer_queue_; the writer's results are collected with await. The schema is
    // awaited before db_ opens, so the listening side finds its tables in place.
    writer_ = open_database(config_, writer_queue_);
    await(writer_->ensure_schema());
    db_ = open_watching(config_, GetParam().watch, queue_);
  }
  void TearDown() override {
    db_->close();
    writer_->close();
    // The front element is touched only if the check fails, thus only when there is one. A test
    // that provokes an error on purpose has to clear errors_ before it ends.
    EXPECT_TRUE(errors_.empty()) << errors_.front();
  }

  // Runs the main queue (as the engine's frames do) until `done` holds.
  bool pump_until(const std::function<bool()>& done, std::chrono::milliseconds limit = 10s) {
    const auto until = std::chrono::steady_clock::now() + limit;
    // The condition is tested before any draining, so a state that already holds returns at once
    // and leaves queued deliveries for the next call.
    while (!done()) {
      if (std::chrono::steady_clock::now() > until) return false;
      // Sleeps until work arrives, but for 5 ms at most, so that the time limit is still noticed
      // when nothing comes.
      queue_.wait_for_work(5ms);
      queue_.drain([this](const std::exception_ptr& e) {
        try {
          // Rethrowing is the way to get at the message inside an exception_ptr. The texts are
          // kept for the test or for TearDown to judge, and pumping goes on.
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
    // The condition never holds, so this pumps for the full time, and the false it returns is
    // expected.
    pump_until([] { return false; }, time);
  }

  // Stores the tally under a field named like the document, the layout tally_of reads:
  // put("heart", "4") writes {"heart": "4"} to reaction/heart. The write has been committed when
  // this returns.
  void put(const std::string& id, const std::string& tally) {
    await(writer_->collection("reaction").document(id).set({{id, tally}}));
  }

  static std::string tally_of(const QuerySnapshot& s, const std::string& id) {
    for (const auto& d : s.documents())
      if (d.id() == id) return value_text(d.fields().at(id));
    return "";
  }

  DatabaseConfig config_;
  // Both queues are declared before the databases, and members are destroyed in reverse order, so
  // the queues outlive the databases that were given them.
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
  // Declared after the vectors its callback fills, so the subscription is gone before they are,
  // even when an assertion returns early.
  auto subscription = db_->collection("reaction").listen([&](const QuerySnapshot& s) {
    seen.push_back(tally_of(s, "heart"));
    // front() needs a document to be there, which holds because heart is written before the
    // listener starts and is never removed.
    revisions.push_back(s.documents().front().revision());
  });
  // Each write waits for the snapshot before it. Written back to back, two changes could arrive as
  // one snapshot and the counts below would be off.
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
  // Both snapshots show "5", so only the revision tells them apart, and it must have grown.
  EXPECT_LT(revisions[1], revisions[2]);

  subscription.reset();
  put("heart", "6");
  pump_for(300ms);
  // Had the write of "6" been delivered after the reset, a fourth entry would stand here.
  EXPECT_EQ(seen, (std::vector<std::string>{"4", "5", "5"}));
}

TEST_P(ListenTest, ADocumentListenerSeesItComeAndGo) {
  std::vector<bool> exists;
  auto subscription = db_->collection("room").document("switch").listen(
      [&](const DocumentSnapshot& s) { exists.push_back(s.exists()); });
  // A listener on a document that does not exist still gets a first snapshot, with exists() false.
  ASSERT_TRUE(pump_until([&] { return exists.size() == 1; }));
  await(writer_->collection("room").document("switch").set({{"reactions", true}}));
  ASSERT_TRUE(pump_until([&] { return exists.size() == 2; }));
  // Another document of the collection is not this listener's business.
  await(writer_->collection("room").document("other").set({{"x", true}}));
  pump_for(200ms);
  await(writer_->collection("room").document("switch").remove());
  ASSERT_TRUE(pump_until([&] { return exists.size() == 3; }));
  // This also judges the write to the other document: a delivery for it would have put a second
  // true in third place.
  EXPECT_EQ(exists, (std::vector<bool>{false, true, false}));
}

TEST_P(ListenTest, ADocumentThatDoesNotReadIsReportedOnTheMainThread) {
  auto subscription = db_->collection("reaction").listen([](const QuerySnapshot&) {});
  put("like", "1");
  // Database writes fields and so cannot store broken text; the backend's own connection takes the
  // JSON as it is given.
  auto backend = config_.backend == "sqlite" ? make_sqlite_backend(config_.sqlite_path)
                                             : make_postgres_backend(config_.postgres_url);
  const Interrupt never;
  backend->connect(never)->write_document("reaction", "like", "not json");
  ASSERT_TRUE(pump_until([&] { return !errors_.empty(); }));
  EXPECT_NE(errors_.front().find("reaction/like"), std::string::npos) << errors_.front();
  // The error was wanted, and TearDown fails on any that is left.
  errors_.clear();
}

// SQLite is run with push and paced, PostgreSQL with poll as well.
INSTANTIATE_TEST_SUITE_P(Watches, ListenTest,
                         ::testing::Values(ListenCase{"sqlite", "push"}, ListenCase{"postgres", "push"},
                                           ListenCase{"postgres", "poll"}, ListenCase{"sqlite", "paced"},
                                           ListenCase{"postgres", "paced"}),
                         case_name);

// A server of its own, so that stopping it disturbs no other test.
class RestartTest : public ::testing::TestWithParam<std::string> {};

TEST_P(RestartTest, AListenerGetsWhatChangedWhileItsServerWasDown) {
  // Declared first and therefore destroyed last, after the databases that connect to it.
  testing::PgServer server;
  DatabaseConfig config;
  config.backend = "postgres";
  config.postgres_url = server.create_database();
  engine::MainThreadQueue queue, writer_queue;
  auto writer = open_database(config, writer_queue);
  await(writer->ensure_schema());
  await(writer->collection("reaction").document("sad").set({{"sad", "1"}}));
  auto db = open_watching(config, GetParam(), queue);
  std::string last;
  auto subscription = db->collection("reaction").document("sad").listen([&](const DocumentSnapshot& s) {
    last = s.exists() ? value_text(s.fields().at("sad")) : "";
  });
  // Waits for a value and not for a number of deliveries, since a reconnecting listener may see
  // the same state more than once. Errors raised while draining are dropped; what counts is that
  // the wanted value arrives within 20 seconds.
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
  // The writer was opened before the stop too, so this write also needs it to get over the
  // restart.
  await(writer->collection("reaction").document("sad").set({{"sad", "2"}}));
  EXPECT_TRUE(pump_until("2"));
  // A second change shows that the listener keeps following, and did not just read once on
  // reconnecting.
  await(writer->collection("reaction").document("sad").set({{"sad", "3"}}));
  EXPECT_TRUE(pump_until("3"));
  db->close();
  writer->close();
}

INSTANTIATE_TEST_SUITE_P(Watches, RestartTest, ::testing::Values("push", "poll", "paced"));

// What a paced watch asks of its backend: counted. A round holds `round`
// while it reads, so that counts taken under it never see half a round.
struct Asked {
  // Atomic because the counts rise while the test's own thread is pumping and reading them.
  std::atomic<int> changed{0}, rounds{0}, reads{0}, reads_in_rounds{0};
  std::mutex round;
};

// Forwards every call to the real connection and counts only the two reads listeners make and the
// rounds that group them. It holds references, so the connection and the counters must outlive it.
class CountedReader final : public Connection {
 public:
  CountedReader(Connection& real, Asked& asked) : real_(real), asked_(asked) {}
  void read_together(const std::function<void()>& reads) override {
    // Held until the real call returns, so whoever takes this lock sees the counts of complete
    // rounds only.
    std::lock_guard whole(asked_.round);
    ++asked_.rounds;
    // Lets count() credit the reads made by the callback to this round; they reach it because the
    // callback reads through this same wrapper.
    in_round_ = true;
    real_.read_together(reads);
    in_round_ = false;
  }
  std::vector<StoredDocument> read_collection(const std::string& c) override {
    count();
    return real_.read_collection(c);
  }
  std::optional<StoredDocument> read_document(const std::string& c, const std::string& id) override {
    count();
    return real_.read_document(c, id);
  }
  void ensure_schema() override { real_.ensure_schema(); }
  void ping() override { real_.ping(); }
  IdCheck check_id(const std::string& c, const std::optional<std::string>& id) override {
    return real_.check_id(c, id);
  }
  void write_document(const std::string& c, const std::string& id, const std::string& j) override {
    real_.write_document(c, id, j);
  }
  bool delete_document(const std::string& c, const std::string& id) override { return real_.delete_document(c, id); }
  Counted increment(const std::string& c, const std::string& id, const std::string& f, std::int64_t n,
                    const std::optional<TimedTap>& tap) override {
    return real_.increment(c, id, f, n, tap);
  }
  std::vector<Decided> transact_batch(const std::string& c, const std::string& id,
                                      const std::vector<const StoredTransaction*>& d) override {
    return real_.transact_batch(c, id, d);
  }
  std::size_t create_missing(const std::string& c, const std::vector<std::string>& ids, const std::string& j) override {
    return real_.create_missing(c, ids, j);
  }
  void note_playing(const PlayCount& p) override { real_.note_playing(p); }
  Timeline read_timeline(const TimeSpan& span) override { return real_.read_timeline(span); }
  bool broken() const override { return real_.broken(); }

 private:
  void count() {
    ++asked_.reads;
    if (in_round_) ++asked_.reads_in_rounds;
  }
  Connection& real_;
  Asked& asked_;
  bool in_round_ = false;
};

class CountedWatch final : public ChangeWatch {
 public:
  // reader_ is built from real_ and not from the parameter, which has been moved from by then.
  // This relies on real_ being declared before reader_, as members are initialized in the order of
  // their declaration.
  CountedWatch(std::unique_ptr<ChangeWatch> real, Asked& asked)
      : real_(std::move(real)), asked_(asked), reader_(real_->reader(), asked) {}
  bool changed(std::chrono::milliseconds slice) override {
    ++asked_.changed;
    return real_->changed(slice);
  }
  // Handing out the real reader here would let the listeners' reads pass uncounted.
  Connection& reader() override { return reader_; }

 private:
  std::unique_ptr<ChangeWatch> real_;
  Asked& asked_;
  CountedReader reader_;
};

// Only the watch is wrapped. Plain connections pass straight through, so ordinary operations never
// disturb the counts.
class CountedWatchBackend final : public Backend {
 public:
  CountedWatchBackend(std::unique_ptr<Backend> real, Asked& asked) : real_(std::move(real)), asked_(asked) {}
  std::unique_ptr<Connection> connect(const Interrupt& interrupt) override { return real_->connect(interrupt); }
  std::unique_ptr<ChangeWatch> watch(WatchMode mode, const Interrupt& interrupt) override {
    return std::make_unique<CountedWatch>(real_->watch(mode, interrupt), asked_);
  }
  const std::string& describe() const override { return real_->describe(); }

 private:
  std::unique_ptr<Backend> real_;
  Asked& asked_;
};

// Paced, the watch is never asked whether anything changed, and every read
// of the listeners (two here, one collection and one document) is in a
// round of its own period: about as many rounds as periods, whatever the
// tallies' increments (which no notice tells) do meanwhile.
TEST(PacedListeners, ReadEveryPeriodInOneRoundAndAskNothingBetween) {
  const auto config = testing::fresh_database("postgres");
  engine::MainThreadQueue queue, writer_queue;
  auto writer = open_database(config, writer_queue);
  await(writer->ensure_schema());
  await(writer->collection("reaction").document("sad").set({{"sad", "1"}}));
  Asked asked;
  // Built by hand, not by open_database, so that the counting backend can be put in between. asked
  // is declared earlier and so outlives the database that counts into it.
  auto db = std::make_shared<Database>(
      std::make_unique<CountedWatchBackend>(make_postgres_backend(config.postgres_url), asked), 2, queue.handle());
  db->read_listeners_every(kPace);
  std::string last;
  auto room = db->collection("reaction").listen([&](const QuerySnapshot& s) { last = tally_of_sad(s); });
  auto one = db->collection("room").document("switch").listen([](const DocumentSnapshot&) {});
  const auto pump_for = [&](std::chrono::milliseconds time) {
    const auto until = std::chrono::steady_clock::now() + time;
    while (std::chrono::steady_clock::now() < until) {
      queue.wait_for_work(5ms);
      queue.drain([](const std::exception_ptr&) {});
    }
  };
  // Lets the first reads of both listeners happen before the starting counts are taken.
  pump_for(300ms);
  const auto counts = [&] {
    // Without the lock, a round could be counted with only one of its two reads done, and the
    // exact comparison of reads with rounds would fail now and then.
    std::lock_guard between_rounds(asked.round);
    return std::pair(asked.rounds.load(), asked.reads.load());
  };
  const auto [rounds_before, reads_before] = counts();
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < 20; ++i) {
    await(writer->collection("reaction").document("sad").increment("sad"));
    pump_for(50ms);
  }
  pump_for(300ms);
  // Uses the measured time, since the awaited increments add to the pauses. The pauses alone come
  // to 20 x 50 + 300 = 1300 ms, or 13 periods.
  const double periods =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start) / std::chrono::duration<double>(kPace);
  // The tally starts at 1 and is incremented 20 times; the last 300 ms give the listener about
  // three rounds to see the final value.
  EXPECT_EQ(last, "21");
  EXPECT_EQ(asked.changed.load(), 0);
  const auto [rounds_after, reads_after] = counts();
  EXPECT_EQ(asked.reads.load(), asked.reads_in_rounds.load()) << "no read outside a round";
  const int rounds = rounds_after - rounds_before;
  EXPECT_EQ(reads_after - reads_before, 2 * rounds) << "each round reads each listener's data once";
  // The upper bound leaves room for rounds at either end of the measured span, the lower one for a
  // slow machine. With 13.4 periods, anything from 6 to 15 rounds passes.
  EXPECT_LE(rounds, static_cast<int>(periods) + 2);
  EXPECT_GE(rounds, static_cast<int>(periods / 2));
  db->close();
  writer->close();
}

}  // namespace
}  // namespace quorvel::cloud
