/*
 * Hands out a separate database per call and runs raw SQL on it through sqlite3 or libpq directly.
 * The backend string in the config decides which of the URL and the file path is filled in and
 * later read. Each SQL helper opens its own connection and closes it before returning, so session
 * state such as an open transaction does not carry over to the next call.
 */
#include "test_databases.h"

#include <libpq-fe.h>
#include <sqlite3.h>
#include <unistd.h>

#include <filesystem>
#include <stdexcept>

#include "pg_server.h"
#include "temp_folder.h"

namespace quorvel::testing {

const std::vector<std::string>& database_backends() {
  static const std::vector<std::string> backends{"sqlite", "postgres"};
  return backends;
}

cloud::DatabaseConfig fresh_database(const std::string& backend) {
  cloud::DatabaseConfig config;
  config.backend = backend;
  if (backend == "sqlite") {
    // One folder per test program, removed at exit.
    static const TempFolder folder("quorvel-sqlite");
    static int files = 0;
    // The counter gives db1.sqlite, db2.sqlite and so on. Only the path is made here; the file
    // appears when something opens it.
    config.sqlite_path = (folder / ("db" + std::to_string(++files) + ".sqlite")).string();
  } else if (backend == "postgres") {
    config.postgres_url = PgServer::shared().create_database();
  } else {
    throw std::invalid_argument("no such test backend: " + backend);
  }
  return config;
}

void run_sql(const cloud::DatabaseConfig& config, const std::string& statement) {
  if (config.backend == "sqlite") {
    sqlite3* db = nullptr;
    const int opened = sqlite3_open(config.sqlite_path.c_str(), &db);
    char* error = nullptr;
    const int rc = opened == SQLITE_OK ? sqlite3_exec(db, statement.c_str(), nullptr, nullptr, &error) : opened;
    // Copied before the close, because sqlite3_errmsg points into memory of the connection. A
    // failed open normally still gives a handle, which holds the message and must be closed too.
    const std::string message = error != nullptr ? error : sqlite3_errmsg(db);
    sqlite3_free(error);
    sqlite3_close(db);
    if (rc != SQLITE_OK) throw std::runtime_error("sqlite: " + message);
    return;
  }
  PGconn* conn = PQconnectdb(config.postgres_url.c_str());
  // A failed connection needs no check of its own: PQexec then gives no good result, and
  // PQresultStatus reports even a null one as a fatal error.
  PGresult* r = PQexec(conn, statement.c_str());
  const ExecStatusType status = PQresultStatus(r);
  const std::string message = PQerrorMessage(conn);
  PQclear(r);
  PQfinish(conn);
  if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) throw std::runtime_error("postgres: " + message);
}

std::string first_cell(const std::string& postgres_url, const std::string& sql) {
  PGconn* conn = PQconnectdb(postgres_url.c_str());
  PGresult* r = PQexec(conn, sql.c_str());
  // The value belongs to the result, so it is copied before PQclear. An SQL NULL also comes out as
  // an empty string.
  std::string cell = PQresultStatus(r) == PGRES_TUPLES_OK && PQntuples(r) > 0 ? PQgetvalue(r, 0, 0) : "";
  PQclear(r);
  PQfinish(conn);
  return cell;
}

}  // namespace quorvel::testing
