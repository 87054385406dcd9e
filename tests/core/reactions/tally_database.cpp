/*
 * Gives a reaction test its own database on SQLite or PostgreSQL, with two ways into it. Ordinary
 * reads and writes go through one client, admin_, and block until its task is done, while raw
 * statements, refusal triggers and held transactions open connections of their own to stage faults
 * and competing writers. The constructor settles the configuration and makes the schema first, and
 * clients opened later copy that configuration and so reach the same data. Raw failures become
 * std::runtime_error after the connection is closed. The frame helpers at the end keep an engine
 * running while database workers finish.
 */
#include "core/reactions/tally_database.h"

#include <libpq-fe.h>
#include <sqlite3.h>

#include <stdexcept>
#include <thread>
#include <utility>

#include "core/reactions/reaction_names.h"
#include "support/pg_server.h"

namespace quorvel::reactions::testing {
namespace {

sqlite3* sqlite_open(const std::string& path) {
  sqlite3* db = nullptr;
  if (sqlite3_open(path.c_str(), &db) != SQLITE_OK) {
    // SQLite can hand back a handle even when opening fails, and it has to be closed as well.
    sqlite3_close(db);
    throw std::runtime_error("cannot open " + path);
  }
  // Clients and held writes share one file, so a statement that meets another connection's lock
  // waits up to 10 seconds before it fails as busy.
  sqlite3_busy_timeout(db, 10000);
  return db;
}

void sqlite_run(sqlite3* db, const std::string& statement) {
  char* error = nullptr;
  const int rc = sqlite3_exec(db, statement.c_str(), nullptr, nullptr, &error);
  // Copied before the buffer is freed; on success the pointer is still null.
  const std::string message = error ? error : "";
  sqlite3_free(error);
  if (rc != SQLITE_OK) throw std::runtime_error("sqlite: " + message);
}

void sqlite_exec(const std::string& path, const std::string& statement) {
  sqlite3* db = sqlite_open(path);
  try {
    sqlite_run(db, statement);
  } catch (...) {
    sqlite3_close(db);
    throw;
  }
  sqlite3_close(db);
}

void postgres_run(PGconn* conn, const std::string& statement) {
  PGresult* r = PQexec(conn, statement.c_str());
  // The status is read before PQclear() frees the result, while the error text belongs to the
  // connection and outlives it. A failed connection also ends up here, as libpq reports a null
  // result as a fatal error.
  const ExecStatusType status = PQresultStatus(r);
  PQclear(r);
  if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK)
    throw std::runtime_error("postgres: " + std::string(PQerrorMessage(conn)));
}

void postgres_exec(const std::string& url, const std::string& statement) {
  PGconn* conn = PQconnectdb(url.c_str());
  try {
    postgres_run(conn, statement);
  } catch (...) {
    PQfinish(conn);
    throw;
  }
  PQfinish(conn);
}

}  // namespace

// The source is left with null handles, so its destructor ends nothing and the transaction has one
// owner.
HeldWrite::HeldWrite(HeldWrite&& other) noexcept
    : sqlite_(std::exchange(other.sqlite_, nullptr)), postgres_(std::exchange(other.postgres_, nullptr)) {}

HeldWrite::~HeldWrite() {
  try {
    end("ROLLBACK");
  } catch (...) {
    // Closing the connection rolls back all the same.
  }
}

void HeldWrite::commit() { end("COMMIT"); }

void HeldWrite::end(const char* statement) {
  // Taking the handles first makes a second call do nothing, such as the destructor's after
  // commit(). At most one is set, and both close functions accept null.
  sqlite3* sqlite = std::exchange(sqlite_, nullptr);
  PGconn* postgres = std::exchange(postgres_, nullptr);
  try {
    if (sqlite != nullptr) sqlite_run(sqlite, statement);
    if (postgres != nullptr) postgres_run(postgres, statement);
  } catch (...) {
    sqlite3_close(sqlite);
    PQfinish(postgres);
    throw;
  }
  sqlite3_close(sqlite);
  PQfinish(postgres);
}

TallyDatabase::TallyDatabase(const std::string& backend) {
  config_.backend = backend;
  if (backend == "sqlite") {
    config_.sqlite_path = (sqlite_dir_ / "tallies.db").string();
  } else {
    config_.postgres_url = quorvel::testing::PgServer::shared().create_database();
  }
  // Nothing here runs admin_queue_, so admin results are fetched by waiting on the task and not by
  // a continuation.
  admin_ = open(admin_queue_, 1);
  const cloud::Task<void> schema = admin_->ensure_schema();
  schema.wait();
  schema.result();
}

TallyDatabase::~TallyDatabase() { admin_.reset(); }

std::shared_ptr<cloud::Database> TallyDatabase::open(engine::MainThreadQueue& main, int workers) const {
  cloud::DatabaseConfig config = config_;
  config.workers = workers;
  return cloud::open_database(config, main);
}

void TallyDatabase::set(const std::string& id, cloud::Fields fields) {
  auto task = admin_->collection(std::string(kTallyCollection)).document(id).set(std::move(fields));
  task.wait();
  task.result();
}

std::optional<cloud::Fields> TallyDatabase::get(const std::string& id) {
  auto task = admin_->collection(std::string(kTallyCollection)).document(id).get();
  task.wait();
  const cloud::DocumentSnapshot& snapshot = task.result();
  // A missing document gives nullopt, whereas one without fields gives an empty Fields.
  if (!snapshot.exists()) return std::nullopt;
  return snapshot.fields();
}

void TallyDatabase::sql(const std::string& statement) {
  if (config_.backend == "sqlite")
    sqlite_exec(config_.sqlite_path, statement);
  else
    postgres_exec(config_.postgres_url, statement);
}

// Seed the documents first, since a later change to them is refused.
void TallyDatabase::refuse_updates() {
  // A tally's increment writes its shard rows, not the document.
  if (config_.backend == "sqlite") {
    // A SQLite trigger covers one kind of change, hence three of them. The change is part of the
    // name, as in "refuse UPDATE ON documents", so the quotes are needed and accept_updates() must
    // build the same names.
    for (const char* change : {"UPDATE ON documents", "UPDATE ON tally_shards", "INSERT ON tally_shards"})
      sql(std::string("CREATE TRIGGER \"refuse ") + change + "\" BEFORE " + change +
          " BEGIN SELECT RAISE(ABORT, 'updates refused'); END");
    return;
  }
  sql("CREATE FUNCTION refuse_updates() RETURNS trigger LANGUAGE plpgsql AS "
      "$$ BEGIN RAISE EXCEPTION 'updates refused'; END $$");
  for (const char* table : {"documents", "tally_shards"})
    sql(std::string("CREATE TRIGGER refuse_updates BEFORE INSERT OR UPDATE ON ") + table +
        " FOR EACH ROW EXECUTE FUNCTION refuse_updates()");
}

void TallyDatabase::accept_updates() {
  if (config_.backend == "sqlite") {
    for (const char* change : {"UPDATE ON documents", "UPDATE ON tally_shards", "INSERT ON tally_shards"})
      sql(std::string("DROP TRIGGER \"refuse ") + change + "\"");
    return;
  }
  for (const char* table : {"documents", "tally_shards"}) sql(std::string("DROP TRIGGER refuse_updates ON ") + table);
  // The function goes last, because PostgreSQL will not drop it while triggers depend on it.
  sql("DROP FUNCTION refuse_updates()");
}

HeldWrite TallyDatabase::hold(const std::string& statement) {
  if (config_.backend == "sqlite") {
    // Owned by HeldWrite before the first statement, so a throw below still closes the connection.
    HeldWrite held(sqlite_open(config_.sqlite_path), nullptr);
    // IMMEDIATE takes SQLite's write lock at once, not at the first write.
    sqlite_run(held.sqlite_, "BEGIN IMMEDIATE");
    sqlite_run(held.sqlite_, statement);
    return held;
  }
  HeldWrite held(nullptr, PQconnectdb(config_.postgres_url.c_str()));
  postgres_run(held.postgres_, "BEGIN");
  postgres_run(held.postgres_, statement);
  return held;
}

bool frames_until(engine::Engine& engine, const std::function<bool()>& done, std::chrono::seconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  do {
    // A frame runs before the first check, so input queued just before the call is taken in.
    // `done` is asked once per frame, which lets callers use it to sample state.
    engine.run_frame();
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  } while (std::chrono::steady_clock::now() < deadline);
  return false;
}

bool settle(engine::Engine& engine, std::chrono::seconds limit) {
  return frames_until(
      engine, [&engine] { return engine.main_queue().idle(); }, limit);
}

}  // namespace quorvel::reactions::testing
