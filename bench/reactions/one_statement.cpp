/*
 * Two versions of a counter increment done by one prepared UPDATE, for PostgreSQL and SQLite. Each
 * class opens its own connection and prepares the statement in its constructor, so `increment`
 * only binds the id and runs it. The id doubles as the field name. An increment counts only when
 * exactly one row changed; a missing document or text the WHERE clause turns away gives false, not
 * an exception.
 */
#include "one_statement.h"

#include <libpq-fe.h>
#include <sqlite3.h>

#include <stdexcept>

namespace quorvel::bench {
namespace {

// The stored text is parsed as a 32-bit whole number only when it is one;
// anything else is left for the general path (here: counted as not done).
constexpr const char* kPostgres =
    "UPDATE documents SET fields = jsonb_set(fields::jsonb, ARRAY[$2::text],"
    " to_jsonb(LEAST((fields::jsonb ->> $2)::bigint + 1, 2147483647)::text))::text"
    " WHERE collection = 'reaction' AND id = $1"
    " AND CASE WHEN (fields::jsonb ->> $2) ~ '^-?[0-9]{1,10}$'"
    " THEN (fields::jsonb ->> $2)::bigint BETWEEN -2147483648 AND 2147483647 ELSE false END";

// ?1 serves as both document id and JSON key. "41" becomes "42", "2147483647" stays put, and "-3"
// fails the GLOB, so no row changes. The outer CAST keeps the field a JSON string.
constexpr const char* kSqlite =
    "UPDATE documents SET fields = json_set(fields, '$.' || ?1,"
    " CAST(MIN(CAST(json_extract(fields, '$.' || ?1) AS INTEGER) + 1, 2147483647) AS TEXT))"
    " WHERE collection = 'reaction' AND id = ?1"
    " AND json_extract(fields, '$.' || ?1) GLOB '[0-9]*'";

class Postgres final : public OneStatement {
 public:
  explicit Postgres(const std::string& url) : conn_(PQconnectdb(url.c_str())) {
    if (PQstatus(conn_) != CONNECTION_OK) throw std::runtime_error(PQerrorMessage(conn_));
    PGresult* r = PQprepare(conn_, "inc", kPostgres, 2, nullptr);
    const bool ok = PQresultStatus(r) == PGRES_COMMAND_OK;
    PQclear(r);
    // The message belongs to the connection, not the result, so it can still be read after
    // PQclear.
    if (!ok) throw std::runtime_error(PQerrorMessage(conn_));
  }
  ~Postgres() override { PQfinish(conn_); }
  Postgres(const Postgres&) = delete;
  Postgres& operator=(const Postgres&) = delete;

  bool increment(const std::string& id) override {
    const char* values[] = {id.c_str(), id.c_str()};
    PGresult* r = PQexecPrepared(conn_, "inc", 2, values, nullptr, nullptr, 0);
    // PQcmdTuples gives the row count as text, "0" when the WHERE clause matched nothing.
    const bool ok = PQresultStatus(r) == PGRES_COMMAND_OK && std::string(PQcmdTuples(r)) == "1";
    PQclear(r);
    return ok;
  }

 private:
  PGconn* conn_;
};

class Sqlite final : public OneStatement {
 public:
  explicit Sqlite(const std::string& path) {
    if (sqlite3_open(path.c_str(), &db_) != SQLITE_OK) throw std::runtime_error("cannot open " + path);
    // Waits up to 60 s for another connection's write lock instead of failing at once with
    // SQLITE_BUSY.
    sqlite3_busy_timeout(db_, 60000);
    sqlite3_exec(db_, "PRAGMA journal_mode=WAL; PRAGMA synchronous=FULL", nullptr, nullptr, nullptr);
    if (sqlite3_prepare_v2(db_, kSqlite, -1, &statement_, nullptr) != SQLITE_OK)
      throw std::runtime_error(sqlite3_errmsg(db_));
  }
  ~Sqlite() override {
    // Finalized first, because sqlite3_close refuses to close a connection that still has
    // statements.
    sqlite3_finalize(statement_);
    sqlite3_close(db_);
  }
  Sqlite(const Sqlite&) = delete;
  Sqlite& operator=(const Sqlite&) = delete;

  bool increment(const std::string& id) override {
    // A statement that has been stepped must be reset before it takes a new binding.
    sqlite3_reset(statement_);
    sqlite3_bind_text(statement_, 1, id.c_str(), static_cast<int>(id.size()), SQLITE_TRANSIENT);
    // The change count is read only after SQLITE_DONE; after a failed step it could still be that
    // of an earlier update.
    const bool ok = sqlite3_step(statement_) == SQLITE_DONE && sqlite3_changes(db_) == 1;
    return ok;
  }

 private:
  sqlite3* db_ = nullptr;
  sqlite3_stmt* statement_ = nullptr;
};

}  // namespace

// Any backend name other than "postgres" gets SQLite.
std::unique_ptr<OneStatement> one_statement(const cloud::DatabaseConfig& config) {
  if (config.backend == "postgres") return std::make_unique<Postgres>(config.postgres_url);
  return std::make_unique<Sqlite>(config.sqlite_path);
}

}  // namespace quorvel::bench
