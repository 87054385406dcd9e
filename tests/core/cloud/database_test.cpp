/*
 * Puts a document store through one set of checks for every backend that the support code lists,
 * then adds cases tied to a single backend. In the shared cases a fixture opens a database, makes
 * its schema and hands the client a main-thread queue. Requests come back as tasks: a test awaits
 * one to get its value, or only waits on it to look at the error it holds. Contents that the
 * client would not write itself are stored through a separate backend connection and then read
 * through the client. The later tests build their own queue, configuration and client, because
 * they hold locks, stop a server or leave the schema out.
 */
#include "core/cloud/database.h"

#include <gtest/gtest.h>
#include <libpq-fe.h>

#include <sqlite3.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/cloud/backend.h"
#include "core/numbers/number_text.h"
#include "support/pg_server.h"
#include "support/test_databases.h"

namespace quorvel::cloud {
namespace {

// Rethrows the stored exception to reach its message, as an exception_ptr cannot be looked into
// directly. The pointer must not be null, so callers establish first that the task has failed. An
// exception not derived from std::exception passes through to the caller.
std::string error_of(const std::exception_ptr& e) {
  try {
    std::rethrow_exception(e);
  } catch (const std::exception& x) {
    return x.what();
  }
}

class DatabaseTest : public ::testing::TestWithParam<std::string> {
 protected:
  void SetUp() override {
    // The parameter is the backend's name. Tests reuse the same collection names and count what is
    // in them, so each relies on starting from an empty database.
    config_ = testing::fresh_database(GetParam());
    db_ = open_database(config_, queue_);
    await(db_->ensure_schema());
  }

  // The queue outlives the work counted on it: a plain continuation ends
  // its work only after it has run, when the test may already be done.
  void TearDown() override {
    // The limit turns work that never ends into a failed expectation below instead of a test run
    // that hangs.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!queue_.idle() && std::chrono::steady_clock::now() < deadline) {
      // Waiting in short slices lets the loop look at the deadline and at idle() again even when
      // no work arrives.
      queue_.wait_for_work(std::chrono::milliseconds(10));
      // Errors raised by leftover work are dropped here: the test has already made its own
      // assertions, and this loop only has to empty the queue.
      queue_.drain([](const std::exception_ptr&) {});
    }
    EXPECT_TRUE(queue_.idle()) << "work left on the main-thread queue";
  }

  // Writes raw JSON text, past the client's own encoding.
  void store_raw(const std::string& collection, const std::string& id, const std::string& json) {
    // Any name other than "sqlite" is taken as Postgres, so a third backend would need its own
    // branch here.
    auto backend = config_.backend == "sqlite" ? make_sqlite_backend(config_.sqlite_path)
                                               : make_postgres_backend(config_.postgres_url);
    // Nothing triggers this interrupt, so the write runs to its end.
    const Interrupt never;
    backend->connect(never)->write_document(collection, id, json);
  }

  // Members are destroyed in reverse order of declaration, so the queue has to stay ahead of db_:
  // the client then goes first, while the queue it was opened with still exists.
  engine::MainThreadQueue queue_;
  DatabaseConfig config_;
  std::shared_ptr<Database> db_;
};

TEST_P(DatabaseTest, EveryKindOfValueComesBackAsWritten) {
  // Variants compare by alternative as well as by value, so 41.0 must come back as a double and
  // not as the integer 41, and "41" must stay text. 9007199254740993 is 2^53 + 1; read through a
  // double it would become 9007199254740992. The last string is given its length, 3, because a
  // plain literal would end at the NUL.
  const Fields fields{{"null", std::monostate{}},
                      {"yes", true},
                      {"no", false},
                      {"small", std::int64_t{-3}},
                      {"large", std::int64_t{9007199254740993}},  // not exact as a double
                      {"whole double", 41.0},
                      {"fraction", 0.1},
                      {"tiny", 1e-300},
                      {"huge", 1.5e300},
                      {"text", std::string("41")},
                      {"quotes", std::string("a\"b'c\\d\n\te")},
                      {"unicode", std::string("ça 😀")},
                      {"nul inside", std::string("a\0b", 3)}};
  auto doc = db_->collection("reaction").document("angry");
  await(doc.set(fields));
  DocumentSnapshot snap = await(doc.get());
  ASSERT_TRUE(snap.exists());
  EXPECT_EQ(snap.id(), "angry");
  EXPECT_EQ(snap.fields(), fields);
}

TEST_P(DatabaseTest, AfterCloseRequestsAreCancelledAndTheirContinuationsStillRun) {
  const auto before = db_->collection("c").document("d").get();
  db_->close();
  const auto after = db_->collection("c").document("d").get();
  std::promise<bool> continued;
  after.continue_with([&](const Task<DocumentSnapshot>& t) { continued.set_value(t.is_cancelled()); });
  // The earlier request may have been served or cancelled by the time close() returns, so only its
  // completion is checked.
  EXPECT_TRUE(before.is_completed());
  EXPECT_TRUE(after.is_cancelled());
  auto told = continued.get_future();
  // This has to be an assertion that stops the test: get() below would block for ever if the
  // continuation had not run.
  ASSERT_EQ(told.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  EXPECT_TRUE(told.get());
  db_->close();  // a second close changes nothing
  // The continuation's worker is done with the queue (and the promise) only
  // once the queue says so; the fixture's queue must outlive that.
  while (!queue_.idle()) queue_.wait_for_work(std::chrono::milliseconds(10));
}

TEST_P(DatabaseTest, AMissingDocumentReadsAsNotExisting) {
  // Absence is a result and not an error: await returns normally, and the snapshot still carries
  // the id that was asked for.
  DocumentSnapshot snap = await(db_->collection("reaction").document("sad").get());
  EXPECT_FALSE(snap.exists());
  EXPECT_EQ(snap.id(), "sad");
  EXPECT_TRUE(snap.fields().empty());
}

TEST_P(DatabaseTest, UpdateSetsGivenFieldsKeepsOthersAndFailsWhenMissing) {
  auto doc = db_->collection("reaction").document("like");
  Task<void> missing = doc.update({{"like", std::string("1")}});
  // Waiting leaves the error inside the task, where is_faulted() can see it; result() then throws
  // it with its own type.
  missing.wait();
  ASSERT_TRUE(missing.is_faulted());
  EXPECT_THROW(missing.result(), DocumentMissing);
  EXPECT_FALSE(await(doc.get()).exists()) << "an update never creates the document";

  await(doc.set({{"like", std::string("5")}, {"other", std::int64_t{7}}}));
  await(doc.update({{"like", std::string("6")}, {"cleared", std::monostate{}}}));
  // A null given to update is stored as a null value and does not remove the field. "like" is
  // replaced, and "other", which the update did not mention, stays.
  EXPECT_EQ(await(doc.get()).fields(),
            (Fields{{"cleared", std::monostate{}}, {"like", std::string("6")}, {"other", std::int64_t{7}}}));
}

TEST_P(DatabaseTest, CreateMissingLeavesExistingDocumentsAndCountsTheNewOnes) {
  auto codes = db_->collection("Corvanthe");
  await(codes.document("B2").set({{"note", std::string("kept")}}));
  // Four ids are given, but A1 appears twice and B2 already exists, so only A1 and C3 are new and
  // the count is 2.
  EXPECT_EQ(await(codes.create_missing({"A1", "B2", "C3", "A1"})), 2u);
  QuerySnapshot all = await(codes.get());
  ASSERT_EQ(all.size(), 3u);
  // Documents come in order of id, A1, B2, C3, so index 1 is the one written beforehand and index
  // 2 is a newly made one with no fields.
  EXPECT_EQ(all.documents()[1].fields(), (Fields{{"note", std::string("kept")}}));
  EXPECT_TRUE(all.documents()[2].fields().empty());

  // One bad id refuses the whole request.
  auto refused = codes.create_missing({"D4", std::string("E\0", 2)});
  refused.wait();
  EXPECT_TRUE(refused.is_faulted());
  // D4 is valid and stands ahead of the bad id, so its absence shows that nothing was written
  // before the refusal.
  EXPECT_FALSE(await(codes.document("D4").get()).exists());
}

TEST_P(DatabaseTest, RemoveTellsWhetherThereWasADocument) {
  auto doc = db_->collection("Corvanthe").document("A1");
  // A document with no fields still counts as existing, so the first removal finds it and the
  // second does not.
  await(doc.set({}));
  EXPECT_TRUE(await(doc.remove()));
  EXPECT_FALSE(await(doc.remove()));
  EXPECT_FALSE(await(doc.get()).exists());
}

TEST_P(DatabaseTest, ACollectionReadsInByteOrderOfIdsAndOnlyItsOwnDocuments) {
  const std::vector<std::string> ids{"b", "B", "a10", "a9", "a", "_x", "é", "Z", "0"};
  for (const auto& id : ids) await(db_->collection("Corvanthe").document(id).set({}));
  // One name extends "Corvanthe" and the next differs from it only in case; a prefix match or a
  // comparison that ignores case would bring their documents into the read below.
  await(db_->collection("Corvanthe2").document("other").set({}));
  await(db_->collection("corvanthe").document("lower").set({}));

  QuerySnapshot snap = await(db_->collection("Corvanthe").get());
  std::vector<std::string> read;
  for (const auto& d : snap.documents()) read.push_back(d.id());
  // The order is that of the bytes: 0 is 0x30, B 0x42, Z 0x5A, _ 0x5F and a 0x61. a10 precedes a9
  // because 1 sorts before 9, and é comes last because its UTF-8 form starts with 0xC3, above all
  // ASCII. A locale's collation would order these differently.
  EXPECT_EQ(read, (std::vector<std::string>{"0", "B", "Z", "_x", "a", "a10", "a9", "b", "é"}));
  EXPECT_TRUE(await(db_->collection("empty").get()).empty());
}

// Ids that look like SQL are only ever data.
TEST_P(DatabaseTest, HostileIdsAreStoredAndComparedAsText) {
  const std::vector<std::string> ids{"x' OR '1'='1",
                                     "a\"; DROP TABLE documents; --",
                                     "'); DELETE FROM documents;",
                                     "%",
                                     "_",
                                     "\\",
                                     std::string(10 * 1024, 'q'),
                                     "😀"};
  auto codes = db_->collection("Corvanthe");
  await(codes.document("keep").set({{"v", true}}));
  // Each document holds its own id as a field, so a read that reached the wrong row would show in
  // the value.
  for (const auto& id : ids) await(codes.document(id).set({{"id", id}}));
  for (const auto& id : ids) {
    DocumentSnapshot snap = await(codes.document(id).get());
    // Cut to 40 bytes for the failure message, since one of the ids is 10 KiB long.
    ASSERT_TRUE(snap.exists()) << id.substr(0, 40);
    EXPECT_EQ(std::get<std::string>(snap.fields().at("id")), id);
  }
  // The eight ids and "keep" make nine documents: none overwrote another, and none of the SQL-like
  // text removed anything.
  EXPECT_EQ(await(codes.get()).size(), ids.size() + 1);
  EXPECT_FALSE(await(codes.document("x").get()).exists()) << "a LIKE pattern must not match";
}

TEST_P(DatabaseTest, IdsWithNulOrInvalidUtf8AreRefusedNotCut) {
  // In turn: a NUL in the middle, bytes that never occur in UTF-8, a lead byte without its
  // continuation, an encoded surrogate (U+D800) and the empty string. The explicit 5 keeps the
  // part after the NUL.
  for (const std::string& id : {std::string("ab\0cd", 5), std::string("\xff\xfe"), std::string("\xc3"),
                                std::string("\xed\xa0\x80"), std::string()}) {
    Task<void> t = db_->collection("Corvanthe").document(id).set({});
    t.wait();
    ASSERT_TRUE(t.is_faulted());
    EXPECT_NE(error_of(t.error()).find("a document id must be"), std::string::npos);
  }
  // Covers the shortened forms too: a document stored under "ab" would show up here.
  EXPECT_TRUE(await(db_->collection("Corvanthe").get()).empty());
}

TEST_P(DatabaseTest, FieldsThatAreNotValidJsonFailThatReadNamingTheDocument) {
  await(db_->collection("Corvanthe").document("good").set({}));
  store_raw("Corvanthe", "broken", "{not json");
  // The unary plus turns each captureless lambda into a plain function pointer, which gives both
  // the one type that the braced list needs. The first reads the whole collection and the second
  // the single document, and the error must name the document either way.
  for (auto* read : {+[](Database& db) -> std::exception_ptr {
                       auto t = db.collection("Corvanthe").get();
                       t.wait();
                       return t.error();
                     },
                     +[](Database& db) -> std::exception_ptr {
                       auto t = db.collection("Corvanthe").document("broken").get();
                       t.wait();
                       return t.error();
                     }}) {
    std::exception_ptr error = read(*db_);
    ASSERT_TRUE(error);
    EXPECT_NE(error_of(error).find("Corvanthe/broken: fields are not valid JSON"), std::string::npos)
        << error_of(error);
  }
  // Reading the collection fails as a whole, but the intact document can still be read by itself.
  EXPECT_TRUE(await(db_->collection("Corvanthe").document("good").get()).exists());
}

TEST_P(DatabaseTest, NestedFieldsAreRefusedOnRead) {
  // The text is valid JSON, so it passes the parser and is refused for the kind of value it holds.
  store_raw("reaction", "like", R"({"like": [1, 2]})");
  auto t = db_->collection("reaction").document("like").get();
  t.wait();
  ASSERT_TRUE(t.is_faulted());
  EXPECT_NE(error_of(t.error()).find("field \"like\" is not null, boolean, number or text"), std::string::npos);
}

TEST_P(DatabaseTest, TransactionsFromManyClientsLoseNoIncrement) {
  // A second client on the same database, so that transactions compete between clients as well as
  // between the workers of one.
  auto second = open_database(config_, queue_);
  await(db_->collection("reaction").document("heart").set({{"heart", std::string("0")}}));
  // The new value depends on the one read, so two transactions working from the same count would
  // lose an increment. The count is kept as text and is parsed and formatted again each time.
  auto increment = [](const DocumentSnapshot& current) -> std::optional<Fields> {
    if (!current.exists()) return std::nullopt;
    auto n = numbers::parse_int32(value_text(current.fields().at("heart")));
    return Fields{{"heart", numbers::int_text(n + 1)}};
  };
  constexpr int kThreads = 8;
  constexpr int kEach = 40;
  std::vector<std::thread> clients;
  for (int c = 0; c < kThreads; ++c)
    clients.emplace_back([&, c] {
      // Even threads share the fixture's client and odd ones the second, four threads on each.
      auto& db = c % 2 == 0 ? *db_ : *second;
      std::vector<Task<DocumentSnapshot>> tasks;
      // All forty are queued before the first is awaited, so transactions from one thread overlap
      // as well.
      for (int i = 0; i < kEach; ++i) tasks.push_back(db.collection("reaction").document("heart").transact(increment));
      for (auto& t : tasks) await(t);
    });
  for (auto& t : clients) t.join();
  // 8 threads with 40 increments each make 320; any lost update would leave a smaller number.
  EXPECT_EQ(await(db_->collection("reaction").document("heart").get()).fields().at("heart"),
            Value(std::to_string(kThreads * kEach)));
}

TEST_P(DatabaseTest, ATransactionGivesTheCommittedDocument) {
  auto doc = db_->collection("reaction").document("haha");
  // Nothing to write: the document as read.
  EXPECT_FALSE(await(doc.transact([](const DocumentSnapshot&) { return std::nullopt; })).exists());
  // Written on a missing document: created.
  DocumentSnapshot created = await(doc.transact([](const DocumentSnapshot& current) {
    EXPECT_FALSE(current.exists());
    return std::optional<Fields>(Fields{{"haha", std::string("0")}});
  }));
  // The snapshot holds what was written and not what the decision was given, which was a missing
  // document.
  EXPECT_EQ(created.fields(), (Fields{{"haha", std::string("0")}}));
  // A decision that throws writes nothing, and the error is the task's.
  auto failed = doc.transact([](const DocumentSnapshot&) -> std::optional<Fields> { throw std::runtime_error("no"); });
  failed.wait();
  EXPECT_TRUE(failed.is_faulted());
  EXPECT_EQ(await(doc.get()).fields(), (Fields{{"haha", std::string("0")}}));
}

// Queued transactions on one document share a commit; each still sees and
// gives the document as the one before it left it, and one that raises
// fails alone.
TEST_P(DatabaseTest, QueuedTransactionsOnOneDocumentEachGiveTheirOwnOutcome) {
  DatabaseConfig one_worker = config_;
  // With a single worker the transactions below can pile up behind one another instead of being
  // spread over several connections.
  one_worker.workers = 1;
  auto db = open_database(one_worker, queue_);
  auto doc = db->collection("reaction").document("sad");
  await(doc.set({{"sad", std::string("0")}}));
  auto add = [](const DocumentSnapshot& current) {
    auto n = numbers::parse_int32(value_text(current.fields().at("sad")));
    return std::optional<Fields>(Fields{{"sad", numbers::int_text(n + 1)}});
  };
  auto refuse = [](const DocumentSnapshot&) -> std::optional<Fields> { throw std::runtime_error("refused"); };
  auto other = db->collection("reaction").document("other").get();  // keeps the worker busy meanwhile
  std::vector<Task<DocumentSnapshot>> tasks{doc.transact(add), doc.transact(refuse), doc.transact(add),
                                            doc.transact([](const DocumentSnapshot&) { return std::nullopt; })};
  await(other);
  std::vector<std::string> seen;
  for (auto& t : tasks) {
    t.wait();
    // Keeps only what follows the last ": " of the message, so that the expected list need not
    // spell out the context put in front of it.
    seen.push_back(t.is_faulted() ? "failed: " + error_of(t.error()).substr(error_of(t.error()).rfind(": ") + 2)
                                  : value_text(t.result().fields().at("sad")));
  }
  // From "0" the first add gives 1, the refusal leaves it at 1, the second add gives 2, and the
  // last decision writes nothing and gives the 2 it read.
  EXPECT_EQ(seen, (std::vector<std::string>{"1", "failed: refused", "2", "2"}));
  EXPECT_EQ(await(doc.get()).fields().at("sad"), Value(std::string("2")));
}

TEST_P(DatabaseTest, ClosingTheClientCancelsWhatIsStillQueued) {
  std::vector<Task<QuerySnapshot>> tasks;
  for (int i = 0; i < 200; ++i) tasks.push_back(db_->collection("Corvanthe").get());
  // Gives up the fixture's client without calling close() first. TearDown still works afterwards
  // because it uses only the queue.
  db_.reset();
  // Some requests may have been served before the client went, so completion is all that can be
  // asked of every task.
  for (auto& t : tasks) EXPECT_TRUE(t.is_completed());
  queue_.drain([](const std::exception_ptr&) {});
  EXPECT_TRUE(queue_.idle());
}

// Runs every TEST_P of the fixture once per listed backend, with backend_name making the suffix of
// the test's name.
INSTANTIATE_TEST_SUITE_P(Backends, DatabaseTest, ::testing::ValuesIn(testing::database_backends()),
                         testing::backend_name);

// A request that waits on the server (here behind another client's row
// lock) when the client closes: closing gives it kCloseBound, then
// interrupts the wait, and the request fails into its continuation.
TEST(PostgresDatabase, ClosingWhileARequestWaitsOnTheServerEndsItAfterTheCloseBound) {
  auto config = testing::fresh_database("postgres");
  engine::MainThreadQueue queue;
  auto db = open_database(config, queue);
  await(db->ensure_schema());
  auto doc = db->collection("reaction").document("heart");
  await(doc.set({{"heart", std::string("0")}}));
  // A bare libpq connection, so that the lock belongs to a session the client knows nothing of.
  PGconn* holder = PQconnectdb(config.postgres_url.c_str());
  // The BEGIN is needed: without it the SELECT would be a transaction of its own, and the row lock
  // would be gone as soon as it finished.
  for (const char* sql : {"BEGIN", "SELECT fields FROM documents WHERE id = 'heart' FOR UPDATE"})
    PQclear(PQexec(holder, sql));
  // Giving the fields back unchanged is still a write, so this transaction has to wait for the
  // locked row.
  const auto waiting = doc.transact([](const DocumentSnapshot& d) { return std::optional<Fields>(d.fields()); });
  // Leaves a worker time to reach the lock, so that close() meets a request already waiting on the
  // server and not one still queued.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_FALSE(waiting.is_completed());
  const auto begin = std::chrono::steady_clock::now();
  // close() blocks while the request waits, so it runs on another thread and the test watches it
  // from here.
  auto closed = std::async(std::launch::async, [&] { db->close(); });
  ASSERT_EQ(closed.wait_for(kCloseBound + std::chrono::seconds(5)), std::future_status::ready);
  // The lock is held throughout, so the request cannot finish by itself; an earlier return would
  // mean that the bound was not granted.
  EXPECT_GE(std::chrono::steady_clock::now() - begin, kCloseBound);
  ASSERT_TRUE(waiting.is_faulted());
  EXPECT_NE(error_of(waiting.error()).find("the client closed while waiting for the server"), std::string::npos)
      << error_of(waiting.error());
  // Ending the connection makes the server roll back its open transaction and release the row. It
  // must not come before the checks above, or the waiting request could succeed.
  PQfinish(holder);
  queue.drain([](const std::exception_ptr&) {});
}

// Before `db init` a database has no documents' table: to its readers it is
// empty, and a write says what is missing. Once the table is made (by
// another client here), the same client writes.
class UninitialisedDatabase : public ::testing::TestWithParam<std::string> {};

TEST_P(UninitialisedDatabase, ReadsFindNothingAndWritesAskForDbInit) {
  engine::MainThreadQueue queue;
  const DatabaseConfig config = testing::fresh_database(GetParam());
  const auto db = open_database(config, queue);
  const auto codes = db->collection("Corvanthe");
  EXPECT_TRUE(await(codes.get()).empty());
  EXPECT_FALSE(await(codes.document("A1").get()).exists());
  EXPECT_FALSE(await(codes.document("A1").remove()));
  // Generic because the three writes give tasks of different result types; only their errors
  // matter here.
  const auto failure = [](const auto& task) {
    task.wait();
    return task.error();
  };
  const std::exception_ptr errors[] = {
      failure(codes.document("A1").set({{"n", std::int64_t{1}}})),
      failure(codes.create_missing({"A1"})),
      failure(codes.document("A1").transact([](const DocumentSnapshot&) { return std::optional<Fields>(Fields{}); })),
  };
  for (const auto& error : errors) {
    ASSERT_TRUE(error);
    // NotSetUp is tried first; any other std::exception reaches the second handler and is reported
    // as the wrong kind of failure.
    try {
      std::rethrow_exception(error);
    } catch (const NotSetUp& e) {
      EXPECT_NE(std::string(e.what()).find("run `quorvel db init` first"), std::string::npos) << e.what();
    } catch (const std::exception& e) {
      ADD_FAILURE() << "not NotSetUp: " << e.what();
    }
  }
  engine::MainThreadQueue other_queue;
  // The temporary client lives until the end of the full expression, so the schema is complete
  // before it goes.
  await(open_database(config, other_queue)->ensure_schema());
  // The client that failed above is used again without being reopened, so it must not hold on to
  // its finding that the table was missing.
  await(codes.document("A1").set({}));
  EXPECT_EQ(await(codes.get()).size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Backends, UninitialisedDatabase, ::testing::ValuesIn(testing::database_backends()),
                         testing::backend_name);

TEST(SqliteDatabase, TheFileIsInWalMode) {
  auto config = testing::fresh_database("sqlite");
  engine::MainThreadQueue queue;
  auto db = open_database(config, queue);
  await(db->ensure_schema());
  // Asks through a separate SQLite connection. WAL mode is recorded in the database file, so a new
  // connection reports it without setting it.
  sqlite3* raw = nullptr;
  ASSERT_EQ(sqlite3_open(config.sqlite_path.c_str(), &raw), SQLITE_OK);
  sqlite3_stmt* stmt = nullptr;
  sqlite3_prepare_v2(raw, "PRAGMA journal_mode", -1, &stmt, nullptr);
  ASSERT_EQ(sqlite3_step(stmt), SQLITE_ROW);
  // The text belongs to the statement and is gone once that is finalized, so it is compared first.
  EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0)), "wal");
  // The statement has to be finalized before the close, since sqlite3_close refuses a connection
  // that still has one.
  sqlite3_finalize(stmt);
  sqlite3_close(raw);
}

TEST(SqliteDatabase, AFileThatCannotBeOpenedFailsTheRequest) {
  engine::MainThreadQueue queue;
  // Opening the client succeeds even though the folder does not exist; the failure arrives with
  // the first request, inside its task.
  auto db = open_database({"sqlite", "/nonexistent-folder/q.db", "", 1}, queue);
  auto t = db->collection("Corvanthe").get();
  t.wait();
  ASSERT_TRUE(t.is_faulted());
  EXPECT_NE(error_of(t.error()).find("sqlite /nonexistent-folder/q.db: sqlite: cannot open"), std::string::npos)
      << error_of(t.error());
}

TEST(PostgresDatabase, AStoppedServerFailsRequestsWithoutThePasswordAndARestartServesAgain) {
  // A server of this test's own, because stopping the shared one would disturb other tests.
  testing::PgServer server;
  DatabaseConfig config{"postgres", "", server.url(), 2};
  engine::MainThreadQueue queue;
  auto db = open_database(config, queue);
  await(db->ensure_schema());
  await(db->collection("Corvanthe").document("A1").set({}));

  server.stop();
  for (int i = 0; i < 3; ++i) {  // every worker's connection is dead
    auto t = db->collection("Corvanthe").get();
    t.wait();
    ASSERT_TRUE(t.is_faulted());
    std::string message = error_of(t.error());
    EXPECT_EQ(message.find(server.password()), std::string::npos) << message;
    // rfind with position 0 can match only at the start, so this checks that the message begins
    // with the server's address.
    EXPECT_EQ(message.rfind("postgres 127.0.0.1:" + std::to_string(server.port()) + "/quorvel: ", 0), 0u) << message;
  }

  // The client keeps the URL it was opened with, so the server has to come back at the same
  // address and with its data: the reads below expect the one document stored before the stop.
  server.start();
  // The first request on each worker finds its old connection gone and
  // opens a new one.
  for (int i = 0; i < 4; ++i) EXPECT_EQ(await(db->collection("Corvanthe").get()).size(), 1u);
}

TEST(PostgresDatabase, AWrongPasswordIsReportedWithoutIt) {
  auto& server = testing::PgServer::shared();
  std::string url = server.url();
  // Swaps only the password inside the URL, so host, port and user remain valid and the login
  // itself is what fails.
  url.replace(url.find(server.password()), server.password().size(), "wrong-secret-7");
  engine::MainThreadQueue queue;
  auto db = open_database({"postgres", "", url, 1}, queue);
  auto t = db->ping();
  t.wait();
  ASSERT_TRUE(t.is_faulted());
  EXPECT_EQ(error_of(t.error()).find("wrong-secret-7"), std::string::npos) << error_of(t.error());
  EXPECT_NE(error_of(t.error()).find("password authentication failed"), std::string::npos);
}

TEST(Database, AConfigThatNamesNoBackendIsRefused) {
  engine::MainThreadQueue queue;
  // A configuration that cannot work is refused by open_database itself, with an exception and no
  // task: an unknown backend, SQLite without a path, Postgres without a URL, and a URL that does
  // not parse.
  EXPECT_THROW(open_database({"mysql", "", "", 1}, queue), DatabaseError);
  EXPECT_THROW(open_database({"sqlite", "", "", 1}, queue), DatabaseError);
  EXPECT_THROW(open_database({"postgres", "", "", 1}, queue), DatabaseError);
  EXPECT_THROW(open_database({"postgres", "", "not a :// uri = =", 1}, queue), DatabaseError);
}

}  // namespace
}  // namespace quorvel::cloud
