// The shared backend: PostgreSQL through libpq, one connection per worker.
// Every statement is prepared once per connection and takes its values as
// bound parameters. A connection that the server dropped is noticed on its
// next statement: when nothing of the request has run yet it is reopened
// and the statement sent again; otherwise the request fails and the worker
// opens a fresh connection for its next one.

#include <libpq-fe.h>

#include <poll.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <memory>
#include <thread>
#include <utility>

#include "platform/cloud/backend.h"
#include "platform/cloud/database.h"

namespace quorvel::cloud {

namespace {

constexpr const char* kSchema =
    "CREATE TABLE IF NOT EXISTS documents ("
    " collection text COLLATE \"C\" NOT NULL,"
    " id text COLLATE \"C\" NOT NULL,"
    " fields text NOT NULL,"
    " PRIMARY KEY (collection, id))";

// Every statement that changes documents tells the listeners of this
// channel; notices of one transaction fold into one.
constexpr const char* kChannel = "quorvel_documents";
constexpr const char* kNotifyFunction =
    "CREATE OR REPLACE FUNCTION quorvel_documents_changed() RETURNS trigger"
    " LANGUAGE plpgsql AS $$ BEGIN PERFORM pg_notify('quorvel_documents', ''); RETURN NULL; END $$";
constexpr const char* kNotifyTrigger =
    "CREATE OR REPLACE TRIGGER quorvel_documents_changed"
    " AFTER INSERT OR UPDATE OR DELETE OR TRUNCATE ON documents"
    " FOR EACH STATEMENT EXECUTE FUNCTION quorvel_documents_changed()";

// Where the server's write-ahead log stands: it moves with every commit,
// on a primary as on a standby that replays it. One statement without
// session state, so that a transaction pooler may hand each to any server
// connection.
constexpr const char* kWalPosition =
    "SELECT (CASE WHEN pg_is_in_recovery() THEN pg_last_wal_replay_lsn()"
    " ELSE pg_current_wal_lsn() END)::text";

// Concurrent CREATE TABLE IF NOT EXISTS can still collide in the catalog;
// one advisory lock (an arbitrary constant of ours) orders them.
constexpr const char* kSchemaLock = "SELECT pg_advisory_xact_lock(4711001)";

struct Prepared {
  const char* name;
  const char* sql;
  int params;
};

enum Sql { kReadCollection, kReadDocument, kLockDocument, kWrite, kInsertNew, kUpdate, kMerge, kDelete, kSqlCount };

constexpr std::array<Prepared, kSqlCount> kStatements{{
    {"read_collection", "SELECT id, fields FROM documents WHERE collection = $1 ORDER BY id", 1},
    {"read_document", "SELECT fields FROM documents WHERE collection = $1 AND id = $2", 2},
    {"lock_document", "SELECT fields FROM documents WHERE collection = $1 AND id = $2 FOR UPDATE", 2},
    {"write", "INSERT INTO documents (collection, id, fields) VALUES ($1, $2, $3)"
              " ON CONFLICT (collection, id) DO UPDATE SET fields = excluded.fields", 3},
    {"insert_new", "INSERT INTO documents (collection, id, fields) VALUES ($1, $2, $3)"
                   " ON CONFLICT (collection, id) DO NOTHING", 3},
    {"update", "UPDATE documents SET fields = $3 WHERE collection = $1 AND id = $2", 3},
    {"merge", "UPDATE documents SET fields = (fields::jsonb || $3::jsonb)::text"
              " WHERE collection = $1 AND id = $2", 3},
    {"delete", "DELETE FROM documents WHERE collection = $1 AND id = $2", 2},
}};

struct ResultDeleter {
  void operator()(PGresult* r) const { PQclear(r); }
};
using Result = std::unique_ptr<PGresult, ResultDeleter>;

std::string trimmed(const char* message) {
  std::string s = message ? message : "";
  while (!s.empty() && (s.back() == '\n' || s.back() == ' ')) s.pop_back();
  return s;
}

void ignore_notice(void* /*unused*/, const char* /*message*/) {}

class PostgresConnection final : public Connection {
 public:
  // `unnamed`: statements are sent whole each time instead of prepared once
  // per session, for a session that a transaction pooler may swap.
  explicit PostgresConnection(const std::string& url, bool unnamed = false) : unnamed_(unnamed) {
    // connect_timeout first, so that one given in the URL wins.
    const char* keys[] = {"connect_timeout", "application_name", "dbname", nullptr};
    const char* values[] = {"10", "quorvel", url.c_str(), nullptr};
    conn_ = PQconnectdbParams(keys, values, 1);
    if (conn_ == nullptr) throw DatabaseError("postgres: out of memory");
    if (PQstatus(conn_) != CONNECTION_OK) {
      std::string message = trimmed(PQerrorMessage(conn_));
      PQfinish(conn_);
      throw DatabaseError("postgres: cannot connect: " + message);
    }
    PQsetNoticeProcessor(conn_, ignore_notice, nullptr);
  }
  ~PostgresConnection() override { PQfinish(conn_); }
  PostgresConnection(const PostgresConnection&) = delete;
  PostgresConnection& operator=(const PostgresConnection&) = delete;

  bool broken() const override { return PQstatus(conn_) != CONNECTION_OK; }

  void ensure_schema() override {
    begin_request();
    command("BEGIN");
    try {
      command(kSchemaLock);
      command(kSchema);
      command(kNotifyFunction);
      command(kNotifyTrigger);
      command("COMMIT");
    } catch (...) {
      roll_back();
      throw;
    }
  }

  void ping() override {
    begin_request();
    command("SELECT 1");
  }

  // Counts the times a request found the session gone and opened another
  // (which forgot what the old one listened to).
  std::uint64_t sessions() const { return sessions_; }

  void listen() {
    begin_request();
    command((std::string("LISTEN ") + kChannel).c_str());
  }

  // Waits at most `slice` for a notice of the channel; true when one came.
  bool notified(std::chrono::milliseconds slice) {
    if (drain_notices()) return true;
    pollfd fd{PQsocket(conn_), POLLIN, 0};
    if (fd.fd < 0) throw failure();
    if (::poll(&fd, 1, static_cast<int>(slice.count())) > 0 &&
        (PQconsumeInput(conn_) == 0 || PQstatus(conn_) != CONNECTION_OK))
      throw failure();
    return drain_notices();
  }

  bool in_recovery() {
    begin_request();
    Result r = attempt([&] { return PQexec(conn_, "SELECT pg_is_in_recovery()"); },
                       [](ExecStatusType st) { return st == PGRES_TUPLES_OK; });
    return first_text(r).value_or("f") == "t";
  }

  std::string wal_position() {
    begin_request();
    Result r = attempt([&] { return PQexecParams(conn_, kWalPosition, 0, nullptr, nullptr, nullptr, nullptr, 0); },
                       [](ExecStatusType s) { return s == PGRES_TUPLES_OK; });
    return first_text(r).value_or("");
  }

  std::vector<StoredDocument> read_collection(const std::string& collection) override {
    begin_request();
    Result r = run(kReadCollection, {collection});
    std::vector<StoredDocument> out;
    int rows = PQntuples(r.get());
    out.reserve(static_cast<std::size_t>(rows));
    for (int i = 0; i < rows; ++i) out.push_back({text(r, i, 0), text(r, i, 1)});
    return out;
  }

  std::optional<std::string> read_document(const std::string& collection, const std::string& id) override {
    begin_request();
    return first_text(run(kReadDocument, {collection, id}));
  }

  void write_document(const std::string& collection, const std::string& id,
                      const std::string& fields_json) override {
    begin_request();
    run(kWrite, {collection, id, fields_json});
  }

  bool delete_document(const std::string& collection, const std::string& id) override {
    begin_request();
    return changed(run(kDelete, {collection, id}));
  }

  bool merge_document(const std::string& collection, const std::string& id,
                      const std::string& patch_json) override {
    begin_request();
    return changed(run(kMerge, {collection, id, patch_json}));
  }

  std::size_t create_missing(const std::string& collection, const std::vector<std::string>& ids,
                             const std::string& fields_json) override {
    begin_request();
    command("BEGIN");
    try {
      std::size_t created = 0;
      for (const auto& id : ids) created += changed(run(kInsertNew, {collection, id, fields_json})) ? 1u : 0u;
      command("COMMIT");
      return created;
    } catch (...) {
      roll_back();
      throw;
    }
  }

  std::vector<Decided> transact_batch(const std::string& collection, const std::string& id,
                                      const std::vector<const StoredTransaction*>& decisions) override {
    begin_request();
    for (;;) {
      command("BEGIN");
      try {
        std::optional<std::string> stored = first_text(run(kLockDocument, {collection, id}));
        std::optional<std::string> document = stored;
        std::vector<Decided> outcomes;
        if (decide_in_turn(document, decisions, outcomes)) {
          if (stored) {
            run(kUpdate, {collection, id, *document});
          } else if (!changed(run(kInsertNew, {collection, id, *document}))) {
            // Another writer created the document since our read: decide
            // again on what it wrote.
            roll_back();
            continue;
          }
        }
        command("COMMIT");
        return outcomes;
      } catch (...) {
        roll_back();
        throw;
      }
    }
  }

 private:
  // Prepared on first use: a statement on the documents' table cannot be
  // prepared before the table exists.
  void prepare(Sql which) {
    if (prepared_[which]) return;
    const Prepared& p = kStatements[which];
    Result r = attempt([&] { return PQprepare(conn_, p.name, p.sql, p.params, nullptr); },
                       [](ExecStatusType s) { return s == PGRES_COMMAND_OK; });
    prepared_[which] = true;
  }

  void begin_request() { fresh_ = true; }

  bool drain_notices() {
    bool any = false;
    while (PGnotify* n = PQnotifies(conn_)) {
      PQfreemem(n);
      any = true;
    }
    return any;
  }

  DatabaseError failure() const { return DatabaseError("postgres: " + trimmed(PQerrorMessage(conn_))); }

  // A statement that failed because the connection is gone, before the
  // request did anything: reopen once and send it again.
  bool reopened() {
    if (!fresh_ || PQstatus(conn_) == CONNECTION_OK) return false;
    fresh_ = false;
    PQreset(conn_);
    ++sessions_;
    prepared_ = {};
    return PQstatus(conn_) == CONNECTION_OK;
  }

  template <class Send, class Ok>
  Result attempt(Send send, Ok ok) {
    for (;;) {
      Result r(send());
      if (ok(PQresultStatus(r.get()))) {
        fresh_ = false;
        return r;
      }
      if (!reopened()) throw failure();
    }
  }

  Result run(Sql which, std::initializer_list<std::string> params) {
    std::array<const char*, 3> values{};
    std::array<int, 3> lengths{};
    std::size_t i = 0;
    for (const auto& p : params) {
      values[i] = p.c_str();
      lengths[i] = static_cast<int>(p.size());
      ++i;
    }
    const Prepared& p = kStatements[which];
    return attempt(
        [&] {
          if (unnamed_) return PQexecParams(conn_, p.sql, p.params, nullptr, values.data(), lengths.data(), nullptr, 0);
          prepare(which);
          return PQexecPrepared(conn_, p.name, p.params, values.data(), lengths.data(), nullptr, 0);
        },
        [](ExecStatusType s) { return s == PGRES_TUPLES_OK || s == PGRES_COMMAND_OK; });
  }

  void command(const char* sql) {
    attempt([&] { return PQexec(conn_, sql); },
            [](ExecStatusType s) { return s == PGRES_TUPLES_OK || s == PGRES_COMMAND_OK; });
  }

  void roll_back() {
    if (PQstatus(conn_) == CONNECTION_OK) Result(PQexec(conn_, "ROLLBACK"));
  }

  static std::string text(const Result& r, int row, int column) {
    return std::string(PQgetvalue(r.get(), row, column),
                       static_cast<std::size_t>(PQgetlength(r.get(), row, column)));
  }
  static std::optional<std::string> first_text(const Result& r) {
    if (PQntuples(r.get()) == 0) return std::nullopt;
    return text(r, 0, 0);
  }
  static bool changed(const Result& r) {
    const char* n = PQcmdTuples(r.get());
    return n != nullptr && n[0] != '\0' && n[0] != '0';
  }

  PGconn* conn_ = nullptr;
  bool unnamed_ = false;
  bool fresh_ = false;
  std::uint64_t sessions_ = 0;
  std::array<bool, kSqlCount> prepared_{};
};

// "postgres host:port/name", from the URI's parts; the password and every
// other option stay out of it.
std::string describe_url(const std::string& url) {
  char* error = nullptr;
  PQconninfoOption* options = PQconninfoParse(url.c_str(), &error);
  if (options == nullptr) {
    PQfreemem(error);
    throw DatabaseError("database: the postgres URL is not a valid libpq URI");
  }
  std::string host = "localhost", port = "5432", name;
  for (PQconninfoOption* o = options; o->keyword != nullptr; ++o) {
    if (o->val == nullptr) continue;
    std::string key = o->keyword;
    if (key == "host" || key == "hostaddr") host = o->val;
    else if (key == "port") port = o->val;
    else if (key == "dbname") name = o->val;
  }
  PQconninfoFree(options);
  return "postgres " + host + ":" + port + "/" + name;
}

// push: a session of its own that LISTENs; every second it says "maybe"
// all the same, so that a database set up before the notices existed is
// still followed, if slowly. poll: the log's position, asked every few
// milliseconds; only when it moved does the client read the documents.
class PostgresWatch final : public ChangeWatch {
 public:
  // A standby cannot LISTEN (and is never notified): there push polls.
  PostgresWatch(const std::string& url, WatchMode mode)
      : mode_(mode), connection_(url, mode == WatchMode::poll) {
    if (mode_ == WatchMode::push && connection_.in_recovery()) mode_ = WatchMode::poll;
    if (mode_ == WatchMode::push) connection_.listen();
  }

  bool changed(std::chrono::milliseconds slice) override {
    const auto now = std::chrono::steady_clock::now();
    if (connection_.sessions() != sessions_) {
      sessions_ = connection_.sessions();
      if (mode_ == WatchMode::push) connection_.listen();
      return read_now(now);
    }
    if (!seen_ || now - last_read_ > kHeartbeat) return read_now(now);
    if (mode_ == WatchMode::push) return connection_.notified(slice) && read_now(now);
    std::this_thread::sleep_for(std::min(slice, kAsking));
    std::string position = connection_.wal_position();
    if (position == position_) return false;
    position_ = std::move(position);
    return read_now(now);
  }
  Connection& reader() override { return connection_; }

 private:
  static constexpr auto kHeartbeat = std::chrono::seconds(1);
  static constexpr auto kAsking = std::chrono::milliseconds(20);

  bool read_now(std::chrono::steady_clock::time_point now) {
    if (mode_ == WatchMode::poll && !seen_) position_ = connection_.wal_position();
    seen_ = true;
    last_read_ = now;
    return true;
  }

  WatchMode mode_;
  PostgresConnection connection_;
  bool seen_ = false;
  std::uint64_t sessions_ = 0;
  std::chrono::steady_clock::time_point last_read_;
  std::string position_;
};

class PostgresBackend final : public Backend {
 public:
  explicit PostgresBackend(std::string url) : url_(std::move(url)), description_(describe_url(url_)) {}
  std::unique_ptr<Connection> connect() override { return std::make_unique<PostgresConnection>(url_); }
  std::unique_ptr<ChangeWatch> watch(WatchMode mode) override {
    return std::make_unique<PostgresWatch>(url_, mode);
  }
  const std::string& describe() const override { return description_; }

 private:
  std::string url_;
  std::string description_;
};

}  // namespace

std::unique_ptr<Backend> make_postgres_backend(std::string url) {
  return std::make_unique<PostgresBackend>(std::move(url));
}

}  // namespace quorvel::cloud
