// Tallies in shard rows on both backends: what a read shows, what an
// increment writes (its shard only: the document's text stays byte for
// byte), the folds and writes that take the shards back into the document,
// a database made before the shards, the documents' revisions, and many
// devices at once.

#include <gtest/gtest.h>

#include <libpq-fe.h>
#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <functional>
#include <numeric>
#include <stdexcept>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "core/cloud/database.h"
#include "support/test_databases.h"

namespace quorvel::cloud {
namespace {

// One statement past the client; the first cell of its answer, if any.
std::string raw_sql(const DatabaseConfig& config, const std::string& sql) {
  std::string cell;
  if (config.backend == "sqlite") {
    sqlite3* db = nullptr;
    sqlite3_open(config.sqlite_path.c_str(), &db);
    sqlite3_busy_timeout(db, 10000);
    char* error = nullptr;
    auto first = [](void* out, int columns, char** values, char**) {
      auto& c = *static_cast<std::string*>(out);
      if (c.empty() && columns > 0 && values[0] != nullptr) c = values[0];
      return 0;
    };
    const int rc = sqlite3_exec(db, sql.c_str(), first, &cell, &error);
    const std::string message = error ? error : "";
    sqlite3_free(error);
    sqlite3_close(db);
    if (rc != SQLITE_OK) throw std::runtime_error("sqlite: " + message);
    return cell;
  }
  PGconn* conn = PQconnectdb(config.postgres_url.c_str());
  PGresult* r = PQexec(conn, sql.c_str());
  const bool ok = PQresultStatus(r) == PGRES_COMMAND_OK || PQresultStatus(r) == PGRES_TUPLES_OK;
  if (ok && PQntuples(r) > 0) cell = PQgetvalue(r, 0, 0);
  const std::string message = PQerrorMessage(conn);
  PQclear(r);
  PQfinish(conn);
  if (!ok) throw std::runtime_error("postgres: " + message);
  return cell;
}

// A stored text that a whole-document rewrite would change: spacing, key
// order, an integer beyond 64 bits, escapes.
const std::string kStored =
    R"({ "zeta" : "last first",  "like": "5", "big": 123456789012345678901234567890, "note": "caf\u00e9" })";

class Shards : public ::testing::TestWithParam<std::string> {
 protected:
  void SetUp() override {
    config_ = testing::fresh_database(GetParam());
    db_ = open_database(config_, queue_);
    await(db_->ensure_schema());
  }
  DocumentRef like() { return db_->collection("reaction").document("like"); }
  void store_raw(const std::string& json) {
    raw_sql(config_, "INSERT INTO documents (collection, id, fields) VALUES ('reaction', 'like', '" + json + "')");
  }
  std::string stored_text() {
    return raw_sql(config_, "SELECT fields FROM documents WHERE collection = 'reaction' AND id = 'like'");
  }
  std::string shard_rows() { return raw_sql(config_, "SELECT count(*) FROM tally_shards"); }
  std::string tally() { return value_text(await(like().get()).fields().at("like")); }

  engine::MainThreadQueue queue_;
  DatabaseConfig config_;
  std::shared_ptr<Database> db_;
};

TEST_P(Shards, AnIncrementWritesItsShardOnlyAndReadsShowTheTotal) {
  store_raw(kStored);
  const DocumentSnapshot committed = await(like().increment("like"));
  EXPECT_EQ(committed.fields().at("like"), Value(std::string("6")));
  await(like().increment("like"));
  EXPECT_EQ(stored_text(), kStored) << "the document itself is not written";
  EXPECT_EQ(tally(), "7");
  const QuerySnapshot all = await(db_->collection("reaction").get());
  ASSERT_EQ(all.size(), 1u);
  EXPECT_EQ(all.documents()[0].fields().at("like"), Value(std::string("7")));
  EXPECT_EQ(all.documents()[0].fields().at("zeta"), Value(std::string("last first")));
}

TEST_P(Shards, AnIncrementOfNCountsNInTheTallyAndTheTimelineInOneCommit) {
  store_raw(R"({"like": "5"})");
  const TimedTap tap{1'783'456'780, "https://event.example.org/#/speaker/01"};
  // Queued at once, so that the worker may join them into one commit: each
  // still gets the total as it left it. One worker: increments that several
  // workers commit side by side on shards of their own are each told what
  // had committed before their own, so the last told need not be the tally.
  DatabaseConfig one_worker = config_;
  one_worker.workers = 1;
  const auto db = open_database(one_worker, queue_);
  std::vector<Task<DocumentSnapshot>> tasks;
  for (std::int64_t n : {3, 1, 4})
    tasks.push_back(db->collection("reaction").document("like").increment("like", n, tap));
  std::vector<std::string> totals;
  for (const auto& t : tasks) totals.push_back(value_text(await(t).fields().at("like")));
  std::vector<std::string> sorted = totals;
  std::sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) { return std::stoi(a) < std::stoi(b); });
  EXPECT_EQ(sorted.back(), "13") << "the last total is the committed one";
  EXPECT_EQ(std::adjacent_find(sorted.begin(), sorted.end()), sorted.end()) << "no total is told twice";
  EXPECT_EQ(tally(), "13");
  const Timeline timeline = await(db_->read_timeline());
  ASSERT_EQ(timeline.taps.size(), 1u);
  EXPECT_EQ(timeline.taps[0], (TapCount{tap.bucket, tap.speaker, "like", 8}));
  EXPECT_THROW(await(like().increment("like", 0, tap)), DatabaseError);
}

// Several tallies, buckets and speakers in one transaction: each result
// the document as its increment left it (a later one of the same field
// holds the earlier ones), the timeline by bucket and speaker; a bad one
// fails them all and nothing counts.
TEST_P(Shards, IncrementsOfSeveralTalliesCommitTogether) {
  store_raw(R"({"like": "5"})");
  await(db_->collection("reaction").document("heart").set({{"heart", std::string("0")}}));
  const TimedTap one{1'783'456'780, "https://event.example.org/#/speaker/01"};
  const TimedTap two{1'783'456'790, ""};
  const auto done = await(db_->increment_all({{"reaction", "like", "like", 3, one},
                                              {"reaction", "like", "like", 2, two},
                                              {"reaction", "heart", "heart", 1, one},
                                              {"reaction", "sad", "sad", 4, one}}));
  ASSERT_EQ(done.size(), 4u);
  EXPECT_EQ(value_text(done[0].fields().at("like")), "8");
  EXPECT_EQ(value_text(done[1].fields().at("like")), "10");
  EXPECT_EQ(value_text(done[2].fields().at("heart")), "1");
  EXPECT_GT(done[2].revision(), 0) << "the heart document's, written above";
  EXPECT_FALSE(done[3].exists()) << "no document: nothing counted";
  EXPECT_EQ(tally(), "10");
  auto taps = await(db_->read_timeline()).taps;
  std::sort(taps.begin(), taps.end(), [](const auto& a, const auto& b) {
    return std::tie(a.bucket, a.reaction) < std::tie(b.bucket, b.reaction);
  });
  EXPECT_EQ(taps, (std::vector<TapCount>{{one.bucket, one.speaker, "heart", 1},
                                         {one.bucket, one.speaker, "like", 3},
                                         {two.bucket, two.speaker, "like", 2}}));
  EXPECT_THROW(await(db_->increment_all({{"reaction", "like", "like", 1, one}, {"reaction", "like", "like", 0, one}})),
               DatabaseError);
  EXPECT_EQ(tally(), "10") << "none of them counted";
}

TEST_P(Shards, AWriteFoldsTheShardsAndKeepsEveryOtherFieldsExactText) {
  store_raw(kStored);
  for (int i = 0; i < 3; ++i) await(like().increment("like"));
  // A transaction that changes another field: the tally goes into the
  // text, and only the two changed values are rewritten.
  await(like().transact([](const DocumentSnapshot& current) {
    Fields fields = current.fields();
    fields["zeta"] = std::string("changed");
    return std::optional<Fields>(fields);
  }));
  EXPECT_EQ(stored_text(),
            R"({ "zeta" : "changed",  "like": "8", "big": 123456789012345678901234567890, "note": "caf\u00e9" })");
  EXPECT_EQ(shard_rows(), "0");
  await(like().increment("like"));
  EXPECT_EQ(tally(), "9");
}

TEST_P(Shards, SetAndDeleteTakeTheShardsWithThem) {
  store_raw(R"({"like": "5"})");
  await(like().increment("like"));
  await(like().set({{"like", std::string("100")}}));
  EXPECT_EQ(tally(), "100");
  await(like().increment("like"));
  EXPECT_TRUE(await(like().remove()));
  EXPECT_EQ(shard_rows(), "0");
  await(like().set({{"like", std::string("0")}}));
  EXPECT_EQ(tally(), "0");
}

struct StoredCase {
  const char* name;
  const char* stored_json;  // the document "like" as stored
  int increments;
  const char* shown;  // the field as read afterwards (its value's text)
};

const StoredCase kCases[] = {
    {"text", R"({"like": "41"})", 2, "43"},    {"number_before_any_increment", R"({"like": 41})", 0, "41"},
    {"number", R"({"like": 41})", 1, "42"},    {"letters_count_from_zero", R"({"like": "many"})", 2, "2"},
    {"fraction", R"({"like": 4.5})", 1, "1"},  {"beyond_32_bits", R"({"like": 2147483648})", 1, "1"},
    {"negative", R"({"like": "-2"})", 3, "1"}, {"held_at_the_largest", R"({"like": "2147483645"})", 5, "2147483647"},
    {"null", R"({"like": null})", 1, "1"},
};

class ShardCases : public ::testing::TestWithParam<std::tuple<std::string, StoredCase>> {};

TEST_P(ShardCases, ReadShowsWhatAsManyIncrementsInTurnWouldLeave) {
  const auto& [backend, c] = GetParam();
  engine::MainThreadQueue queue;
  const DatabaseConfig config = testing::fresh_database(backend);
  auto db = open_database(config, queue);
  await(db->ensure_schema());
  raw_sql(config, std::string("INSERT INTO documents (collection, id, fields) VALUES ('reaction', 'like', '") +
                      c.stored_json + "')");
  auto doc = db->collection("reaction").document("like");
  for (int i = 0; i < c.increments; ++i) await(doc.increment("like"));
  EXPECT_EQ(value_text(await(doc.get()).fields().at("like")), c.shown);
}

TEST_P(Shards, NoDocumentOrNoFieldCountsNothing) {
  EXPECT_FALSE(await(like().increment("like")).exists());
  store_raw(R"({"label": "Like"})");
  const DocumentSnapshot as_read = await(like().increment("like"));
  EXPECT_EQ(as_read.fields(), (Fields{{"label", std::string("Like")}}));
  EXPECT_EQ(shard_rows(), "0");
}

// Increments queued in one client share commits; each still gets the total
// as it left it. (One worker: increments in flight on two connections at
// once may each commit before seeing the other.)
TEST_P(Shards, QueuedIncrementsShareACommitAndEachSeesItsOwnTotal) {
  store_raw(R"({"like": "10"})");
  DatabaseConfig one_worker = config_;
  one_worker.workers = 1;
  auto db = open_database(one_worker, queue_);
  std::vector<Task<DocumentSnapshot>> queued;
  for (int i = 0; i < 200; ++i) queued.push_back(db->collection("reaction").document("like").increment("like"));
  std::vector<int> totals;
  for (const auto& t : queued) totals.push_back(std::stoi(value_text(await(t).fields().at("like"))));
  std::sort(totals.begin(), totals.end());
  std::vector<int> expected(200);
  std::iota(expected.begin(), expected.end(), 11);
  EXPECT_EQ(totals, expected);
  EXPECT_EQ(tally(), "210");
}

// A database made before the tallies had shards: the documents' table
// alone, with its tallies.
TEST_P(Shards, ADatabaseMadeBeforeTheShardsKeepsItsTallies) {
  const DatabaseConfig old = testing::fresh_database(GetParam());
  raw_sql(old,
          "CREATE TABLE documents (collection TEXT NOT NULL, id TEXT NOT NULL, fields TEXT NOT NULL,"
          " PRIMARY KEY (collection, id))");
  raw_sql(old, R"(INSERT INTO documents VALUES ('reaction', 'heart', '{"heart":"1234"}'))");
  engine::MainThreadQueue queue;
  auto db = open_database(old, queue);
  auto heart = db->collection("reaction").document("heart");
  EXPECT_EQ(await(heart.get()).fields().at("heart"), Value(std::string("1234")));
  EXPECT_EQ(await(heart.increment("heart")).fields().at("heart"), Value(std::string("1235")));
  await(db->ensure_schema());  // `db init` on it changes nothing
  EXPECT_EQ(await(heart.get()).fields().at("heart"), Value(std::string("1235")));
  EXPECT_EQ(await(heart.get()).revision(), 0) << "not written since the revisions came";
  await(heart.set({{"heart", Value(std::string("0"))}}));
  EXPECT_GT(await(heart.get()).revision(), 0);
}

// Every write of a document's text moves its revision past every one
// before it, in any document; an increment never moves it; a document
// deleted and made again comes after what it was; and a writer that knows
// nothing of revisions (an older device's statement) moves it too.
TEST_P(Shards, RevisionsMoveWithEveryWriteOfADocumentAndNeverWithAnIncrement) {
  auto heart = db_->collection("reaction").document("heart");
  const auto text = [](const char* s) { return Value(std::string(s)); };
  await(heart.set({{"heart", text("5")}}));
  std::vector<std::int64_t> revisions{await(heart.get()).revision()};
  const DocumentSnapshot counted = await(heart.increment("heart"));
  EXPECT_EQ(counted.fields().at("heart"), text("6"));
  EXPECT_EQ(counted.revision(), revisions.back()) << "the increment answers the revision it counted in";
  EXPECT_EQ(await(heart.get()).revision(), revisions.back());
  const auto written = [&](const std::function<void()>& write) {
    write();
    revisions.push_back(await(heart.get()).revision());
  };
  written([&] { await(heart.set({{"heart", text("6")}})); });  // the same text, written anew
  written([&] { await(like().set({{"like", text("1")}})); });
  written([&] { await(heart.set({{"heart", text("6")}})); });
  written([&] {
    await(heart.remove());
    await(db_->collection("reaction").create_missing({"heart"}, {{"heart", text("0")}}));
  });
  written([&] {
    raw_sql(config_, R"(INSERT INTO documents (collection, id, fields) VALUES ('reaction', 'heart', '{"heart":"3"}'))"
                     " ON CONFLICT (collection, id) DO UPDATE SET fields = excluded.fields");
  });
  EXPECT_EQ(revisions[2], revisions[1]) << "another document's write leaves this one's alone";
  revisions.erase(revisions.begin() + 2);
  EXPECT_TRUE(std::is_sorted(revisions.begin(), revisions.end()) &&
              std::adjacent_find(revisions.begin(), revisions.end()) == revisions.end())
      << ::testing::PrintToString(revisions);
  const QuerySnapshot all = await(db_->collection("reaction").get());
  const auto read = std::find_if(all.documents().begin(), all.documents().end(),
                                 [](const DocumentSnapshot& d) { return d.id() == "heart"; });
  ASSERT_NE(read, all.documents().end());
  EXPECT_EQ(read->revision(), revisions.back()) << "a collection's read gives it too";
}

// Devices, each with a client of its own, tap at once; a reset lands
// while they do. Every increment committed after the reset is counted.
TEST_P(Shards, ConcurrentDevicesLoseNothingAcrossAReset) {
  store_raw(R"({"like": "0", "label": "Like"})");
  constexpr int kDevices = 8, kTaps = 60;
  std::atomic<int> after_reset{0};
  std::atomic<bool> reset_done{false};
  std::vector<std::thread> devices;
  for (int d = 0; d < kDevices; ++d)
    devices.emplace_back([&] {
      engine::MainThreadQueue own;
      auto db = open_database(config_, own);
      auto doc = db->collection("reaction").document("like");
      for (int i = 0; i < kTaps; ++i) {
        const bool counts = reset_done.load();  // asked after the reset's commit
        await(doc.increment("like"));
        if (counts) after_reset.fetch_add(1);
      }
    });
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  await(like().transact([](const DocumentSnapshot& current) {
    Fields fields = current.fields();
    fields["like"] = std::string("0");
    return std::optional<Fields>(fields);
  }));
  reset_done.store(true);
  for (auto& t : devices) t.join();
  const int total = std::stoi(tally());
  EXPECT_GE(total, after_reset.load());
  EXPECT_LE(total, kDevices * kTaps);
  // Without a reset every tap counts exactly.
  await(like().set({{"like", std::string("0")}, {"label", std::string("Like")}}));
  devices.clear();
  for (int d = 0; d < kDevices; ++d)
    devices.emplace_back([&] {
      engine::MainThreadQueue own;
      auto db = open_database(config_, own);
      for (int i = 0; i < kTaps; ++i) await(db->collection("reaction").document("like").increment("like"));
    });
  for (auto& t : devices) t.join();
  EXPECT_EQ(tally(), std::to_string(kDevices * kTaps));
  EXPECT_EQ(value_text(await(like().get()).fields().at("label")), "Like");
}

INSTANTIATE_TEST_SUITE_P(Backends, Shards, ::testing::ValuesIn(testing::database_backends()), testing::backend_name);
INSTANTIATE_TEST_SUITE_P(Backends, ShardCases,
                         ::testing::Combine(::testing::ValuesIn(testing::database_backends()),
                                            ::testing::ValuesIn(kCases)),
                         [](const auto& param_info) {
                           return std::get<0>(param_info.param) + "_" + std::get<1>(param_info.param).name;
                         });

// PostgreSQL only: shards beyond what connections would make are folded
// by the read that finds them.
TEST(PostgresShards, AReadFoldsShardsPastTheLimit) {
  engine::MainThreadQueue queue;
  const DatabaseConfig config = testing::fresh_database("postgres");
  auto db = open_database(config, queue);
  await(db->ensure_schema());
  raw_sql(config, R"(INSERT INTO documents VALUES ('reaction', 'like', '{"like": "10", "x": 1.50}'))");
  raw_sql(config, "INSERT INTO tally_shards SELECT 'reaction', 'like', 'like', s, 2 FROM generate_series(1, 300) s");
  auto like = db->collection("reaction").document("like");
  EXPECT_EQ(await(like.get()).fields().at("like"), Value(std::string("610")));
  EXPECT_EQ(raw_sql(config, "SELECT count(*) FROM tally_shards"), "0");
  EXPECT_EQ(raw_sql(config, "SELECT fields FROM documents"), R"({"like": "610", "x": 1.50})");
}

}  // namespace
}  // namespace quorvel::cloud
