/*
 * Gives a test its own tally database on SQLite or PostgreSQL. The constructor chooses the storage
 * and makes the schema through an admin client, which set and get then use, blocking until each
 * request is done. sql goes round that client with a raw connection per statement, and
 * refuse_updates uses it to plant triggers that make later writes fail. Apart from the database,
 * settle drives an engine's frames until its main queue is idle.
 */
#include "reactions/tally_database.h"

#include <libpq-fe.h>
#include <sqlite3.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <stdexcept>
#include <thread>

#include "reactions/reaction_names.h"
#include "support/pg_server.h"

namespace quorvel::reactions::testing {
namespace {

namespace fs = std::filesystem;

std::string fresh_dir() {
  // The process id keeps parallel test programs apart, the serial the databases within one.
  static std::atomic<int> serial{0};
  fs::path dir = fs::temp_directory_path() /
                 ("quorvel-react-" + std::to_string(getpid()) + "-" + std::to_string(serial++));
  // A process id can come round again, so files left under the same name are cleared first.
  fs::remove_all(dir);
  fs::create_directories(dir);
  return dir.string();
}

void sqlite_exec(const std::string& path, const std::string& statement) {
  sqlite3* db = nullptr;
  if (sqlite3_open(path.c_str(), &db) != SQLITE_OK) {
    // sqlite3_open usually hands back a handle even when it fails, and that has to be closed too.
    sqlite3_close(db);
    throw std::runtime_error("cannot open " + path);
  }
  // Waits up to 10 s for another connection's lock, such as the admin client's, before giving up
  // as busy.
  sqlite3_busy_timeout(db, 10000);
  char* error = nullptr;
  const int rc = sqlite3_exec(db, statement.c_str(), nullptr, nullptr, &error);
  // Copied before the buffer is freed; the pointer stays null on success.
  const std::string message = error ? error : "";
  sqlite3_free(error);
  sqlite3_close(db);
  if (rc != SQLITE_OK) throw std::runtime_error("sqlite: " + message);
}

void postgres_exec(const std::string& url, const std::string& statement) {
  PGconn* conn = PQconnectdb(url.c_str());
  PGresult* r = PQexec(conn, statement.c_str());
  const ExecStatusType status = PQresultStatus(r);
  // The text belongs to the connection, so it is copied before PQfinish.
  const std::string message = PQerrorMessage(conn);
  PQclear(r);
  PQfinish(conn);
  if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK)
    throw std::runtime_error("postgres: " + message);
}

}  // namespace

TallyDatabase::TallyDatabase(const std::string& backend) {
  config_.backend = backend;
  if (backend == "sqlite") {
    sqlite_dir_ = fresh_dir();
    config_.sqlite_path = sqlite_dir_ + "/tallies.db";
  } else {
    config_.postgres_url = quorvel::testing::PgServer::shared().create_database();
  }
  // The schema is waited for, so the tables exist before a test opens a client or adds triggers.
  admin_ = open(admin_queue_, 1);
  const cloud::Task<void> schema = admin_->ensure_schema();
  schema.wait();
  schema.result();
}

TallyDatabase::~TallyDatabase() {
  // The client is let go before the directory holding its file is removed.
  admin_.reset();
  if (!sqlite_dir_.empty()) fs::remove_all(sqlite_dir_);
}

std::shared_ptr<cloud::Database> TallyDatabase::open(engine::MainThreadQueue& main,
                                                     int workers) const {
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
  if (!snapshot.exists()) return std::nullopt;
  return snapshot.fields();
}

void TallyDatabase::sql(const std::string& statement) {
  if (config_.backend == "sqlite") sqlite_exec(config_.sqlite_path, statement);
  else postgres_exec(config_.postgres_url, statement);
}

void TallyDatabase::refuse_updates() {
  // A tally's increment writes its shard rows, not the document.
  if (config_.backend == "sqlite") {
    for (const char* change : {"UPDATE ON documents", "UPDATE ON tally_shards", "INSERT ON tally_shards"})
      sql(std::string("CREATE TRIGGER \"refuse ") + change + "\" BEFORE " + change +
          " BEGIN SELECT RAISE(ABORT, 'updates refused'); END");
    return;
  }
  // A PostgreSQL trigger needs a function to call, so this comes first and serves both tables.
  sql("CREATE FUNCTION refuse_updates() RETURNS trigger LANGUAGE plpgsql AS "
      "$$ BEGIN RAISE EXCEPTION 'updates refused'; END $$");
  for (const char* table : {"documents", "tally_shards"})
    sql(std::string("CREATE TRIGGER refuse_updates BEFORE INSERT OR UPDATE ON ") + table +
        " FOR EACH ROW EXECUTE FUNCTION refuse_updates()");
}

bool settle(engine::Engine& engine, std::chrono::seconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  // The queue is checked after a frame, so even a zero limit runs one.
  do {
    engine.run_frame();
    if (engine.main_queue().idle()) return true;
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  } while (std::chrono::steady_clock::now() < deadline);
  return false;
}

}  // namespace quorvel::reactions::testing
