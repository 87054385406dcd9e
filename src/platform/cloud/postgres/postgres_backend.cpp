// The shared backend: PostgreSQL through libpq, one connection per worker.
// Every statement is prepared once per connection and takes its values as
// bound parameters. A connection that the server dropped is noticed on its
// next statement: when nothing of the request has run yet it is reopened
// and the statement sent again; otherwise the request fails and the worker
// opens a fresh connection for its next one.

#include <libpq-fe.h>

#include <array>
#include <memory>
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

// The timeline (timeline.h): buckets are seconds since 1970 UTC.
constexpr const char* kTimelineSchema =
    "CREATE TABLE IF NOT EXISTS tap_buckets ("
    " bucket bigint NOT NULL, speaker text COLLATE \"C\" NOT NULL, reaction text COLLATE \"C\" NOT NULL,"
    " shard integer NOT NULL, taps bigint NOT NULL,"
    " PRIMARY KEY (bucket, speaker, reaction, shard));"
    "CREATE TABLE IF NOT EXISTS play_buckets ("
    " bucket bigint NOT NULL, speaker text COLLATE \"C\" NOT NULL,"
    " shard integer NOT NULL, devices bigint NOT NULL,"
    " PRIMARY KEY (bucket, speaker, shard))";

// Concurrent CREATE TABLE IF NOT EXISTS can still collide in the catalog;
// one advisory lock (an arbitrary constant of ours) orders them.
constexpr const char* kSchemaLock = "SELECT pg_advisory_xact_lock(4711001)";

struct Prepared {
  const char* name;
  const char* sql;
  int params;
};

enum Sql {
  kReadCollection, kReadDocument, kLockDocument, kWrite, kInsertNew, kUpdate, kMerge, kDelete,
  kTapCount, kPlayCount, kTimelineTables, kReadTaps, kReadPlays, kSqlCount
};
constexpr std::size_t kMostParams = 5;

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
    {"tap_count", "INSERT INTO tap_buckets (bucket, speaker, reaction, shard, taps) VALUES ($1, $2, $3, $4, $5)"
                  " ON CONFLICT (bucket, speaker, reaction, shard) DO UPDATE SET taps = tap_buckets.taps + excluded.taps", 5},
    {"play_count", "INSERT INTO play_buckets (bucket, speaker, shard, devices) VALUES ($1, $2, $3, $4)"
                   " ON CONFLICT (bucket, speaker, shard) DO UPDATE SET devices = play_buckets.devices + excluded.devices", 4},
    {"timeline_tables", "SELECT to_regclass('tap_buckets') IS NOT NULL AND to_regclass('play_buckets') IS NOT NULL", 0},
    {"read_taps", "SELECT bucket, speaker, reaction, sum(taps) FROM tap_buckets WHERE bucket >= $1 AND bucket < $2"
                  " GROUP BY bucket, speaker, reaction ORDER BY bucket, speaker, reaction", 2},
    {"read_plays", "SELECT bucket, speaker, sum(devices) FROM play_buckets WHERE bucket >= $1 AND bucket < $2"
                   " GROUP BY bucket, speaker ORDER BY bucket, speaker", 2},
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
  explicit PostgresConnection(const std::string& url) {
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
      command(kTimelineSchema);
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
                                      const std::vector<const StoredTransaction*>& decisions,
                                      const TapsAlongside& alongside) override {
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
        if (alongside) count_taps(alongside(outcomes));
        command("COMMIT");
        return outcomes;
      } catch (...) {
        roll_back();
        throw;
      }
    }
  }

  void note_playing(const PlayCount& play) override {
    begin_request();
    run(kPlayCount, {std::to_string(play.bucket), play.speaker, std::to_string(pick_timeline_shard()),
                     std::to_string(play.devices)});
  }

  Timeline read_timeline(const TimeSpan& span) override {
    begin_request();
    Timeline timeline;
    timeline.recorded = text(run(kTimelineTables, {}), 0, 0) == "t";
    if (!timeline.recorded) return timeline;
    const std::string from = std::to_string(span.from), to = std::to_string(span.to);
    Result taps = run(kReadTaps, {from, to});
    for (int i = 0; i < PQntuples(taps.get()); ++i)
      timeline.taps.push_back({number(taps, i, 0), text(taps, i, 1), text(taps, i, 2), number(taps, i, 3)});
    Result plays = run(kReadPlays, {from, to});
    for (int i = 0; i < PQntuples(plays.get()); ++i)
      timeline.plays.push_back({number(plays, i, 0), text(plays, i, 1), number(plays, i, 2)});
    return timeline;
  }

 private:
  // Inside the open transaction of an increment.
  void count_taps(const std::vector<TapCount>& counts) {
    for (const TapCount& c : counts)
      run(kTapCount, {std::to_string(c.bucket), c.speaker, c.reaction, std::to_string(pick_timeline_shard()),
                      std::to_string(c.taps)});
  }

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

  DatabaseError failure() const { return DatabaseError("postgres: " + trimmed(PQerrorMessage(conn_))); }

  // A statement that failed because the connection is gone, before the
  // request did anything: reopen once and send it again.
  bool reopened() {
    if (!fresh_ || PQstatus(conn_) == CONNECTION_OK) return false;
    fresh_ = false;
    PQreset(conn_);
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
    std::array<const char*, kMostParams> values{};
    std::array<int, kMostParams> lengths{};
    std::size_t i = 0;
    for (const auto& p : params) {
      values[i] = p.c_str();
      lengths[i] = static_cast<int>(p.size());
      ++i;
    }
    const Prepared& p = kStatements[which];
    return attempt(
        [&] {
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
  // Whole numbers come back as decimal text (sums of bigint as numeric).
  static std::int64_t number(const Result& r, int row, int column) { return std::stoll(text(r, row, column)); }
  static std::optional<std::string> first_text(const Result& r) {
    if (PQntuples(r.get()) == 0) return std::nullopt;
    return text(r, 0, 0);
  }
  static bool changed(const Result& r) {
    const char* n = PQcmdTuples(r.get());
    return n != nullptr && n[0] != '\0' && n[0] != '0';
  }

  PGconn* conn_ = nullptr;
  bool fresh_ = false;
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

class PostgresBackend final : public Backend {
 public:
  explicit PostgresBackend(std::string url) : url_(std::move(url)), description_(describe_url(url_)) {}
  std::unique_ptr<Connection> connect() override { return std::make_unique<PostgresConnection>(url_); }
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
