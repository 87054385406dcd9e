// The shared backend: PostgreSQL through libpq, one connection per worker.
// Every statement is prepared once per connection and takes its values as
// bound parameters. A connection that the server dropped is noticed on its
// next statement: when nothing of the request has run yet it is reopened
// and the statement sent again; otherwise the request fails and the worker
// opens a fresh connection for its next one.
//
// Every wait for the server is bounded: the connection is made and each
// request runs through libpq's non-blocking calls, polled with a deadline
// and beside the client's interrupt, so that a server that stops answering
// (frozen, or behind a network that drops packets) fails the request
// instead of holding its worker. The server is asked for bounds of its own
// too (a statement timeout), and the kernel for TCP keepalives and a user
// timeout, which notice a peer that has gone away altogether.

#include <libpq-fe.h>
#include <poll.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <tuple>
#include <memory>
#include <string_view>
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

// Concurrent CREATE TABLE IF NOT EXISTS can still collide in the catalog;
// one advisory lock (an arbitrary constant of ours) orders them.
constexpr const char* kSchemaLock = "SELECT pg_advisory_xact_lock(4711001)";

using Clock = std::chrono::steady_clock;

// The bounds (stated in the README). Each is a libpq parameter given before
// the URL's own, so that one the URL sets wins.
constexpr int kConnectSeconds = 5;
constexpr auto kRequestBound = std::chrono::seconds(15);
constexpr std::array<std::pair<const char*, const char*>, 8> kBounds{{
    {"connect_timeout", "5"},
    {"keepalives", "1"},
    {"keepalives_idle", "5"},
    {"keepalives_interval", "2"},
    {"keepalives_count", "3"},
    {"tcp_user_timeout", "10000"},                 // ms unacknowledged before the kernel gives up
    {"options", "-c statement_timeout=10000"},     // ms, on the server: below the request bound
    {"application_name", "quorvel"},
}};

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

// libpq's reading of connect_timeout: whole seconds, at least 2; 0 or
// nothing readable waits without end (the close interrupt still ends it).
std::chrono::seconds connect_seconds(const char* text) {
  char* end = nullptr;
  const long n = std::strtol(text, &end, 10);
  if (end == text || n <= 0) return std::chrono::hours(24 * 365);
  return std::chrono::seconds(std::max(n, 2L));
}

class PostgresConnection final : public Connection {
 public:
  PostgresConnection(const std::string& url, std::chrono::seconds connect_bound, const Interrupt& interrupt)
      : interrupt_(interrupt), connect_bound_(connect_bound) {
    std::array<const char*, kBounds.size() + 2> keys{};
    std::array<const char*, kBounds.size() + 2> values{};
    for (std::size_t i = 0; i < kBounds.size(); ++i) std::tie(keys[i], values[i]) = kBounds[i];
    keys[kBounds.size()] = "dbname";
    values[kBounds.size()] = url.c_str();
    conn_ = PQconnectStartParams(keys.data(), values.data(), 1);
    if (conn_ == nullptr) throw DatabaseError("postgres: out of memory");
    try {
      finish_connecting(PQconnectPoll, Clock::now() + connect_bound_);
    } catch (...) {
      PQfinish(conn_);
      throw;
    }
    PQsetNoticeProcessor(conn_, ignore_notice, nullptr);
  }
  ~PostgresConnection() override { PQfinish(conn_); }
  PostgresConnection(const PostgresConnection&) = delete;
  PostgresConnection& operator=(const PostgresConnection&) = delete;

  // Also when a request gave up waiting: its answer may still come.
  bool broken() const override { return abandoned_ || PQstatus(conn_) != CONNECTION_OK; }

  void ensure_schema() override {
    begin_request();
    command("BEGIN");
    try {
      command(kSchemaLock);
      command(kSchema);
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
    std::vector<StoredDocument> out;
    Result r;
    try {
      r = run(kReadCollection, {collection});
    } catch (const NotSetUp&) {
      return out;
    }
    int rows = PQntuples(r.get());
    out.reserve(static_cast<std::size_t>(rows));
    for (int i = 0; i < rows; ++i) out.push_back({text(r, i, 0), text(r, i, 1)});
    return out;
  }

  std::optional<std::string> read_document(const std::string& collection, const std::string& id) override {
    begin_request();
    try {
      return first_text(run(kReadDocument, {collection, id}));
    } catch (const NotSetUp&) {
      return std::nullopt;
    }
  }

  void write_document(const std::string& collection, const std::string& id,
                      const std::string& fields_json) override {
    begin_request();
    run(kWrite, {collection, id, fields_json});
  }

  bool delete_document(const std::string& collection, const std::string& id) override {
    begin_request();
    try {
      return changed(run(kDelete, {collection, id}));
    } catch (const NotSetUp&) {
      return false;
    }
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
    attempt([&] { return exchange([&] { return PQsendPrepare(conn_, p.name, p.sql, p.params, nullptr); }); },
            [](ExecStatusType s) { return s == PGRES_COMMAND_OK; });
    prepared_[which] = true;
  }

  void begin_request() {
    fresh_ = true;
    deadline_ = Clock::now() + kRequestBound;
  }

  // undefined_table: the documents' table has not been made yet.
  static constexpr std::string_view kUndefinedTable = "42P01";

  [[noreturn]] void fail(const PGresult* r) const {
    const char* state = r != nullptr ? PQresultErrorField(r, PG_DIAG_SQLSTATE) : nullptr;
    if (state != nullptr && state == kUndefinedTable) throw NotSetUp();
    throw DatabaseError("postgres: " + trimmed(PQerrorMessage(conn_)));
  }

  [[noreturn]] void give_up(const std::string& why) {
    abandoned_ = true;
    throw DatabaseError("postgres: " + why);
  }

  // Waits until the socket is ready for `events`, the deadline passes or the
  // client closes.
  void await(short events, Clock::time_point deadline, const std::string& late) {
    std::array<pollfd, 2> fds{{{PQsocket(conn_), events, 0}, {interrupt_.fd(), POLLIN, 0}}};
    if (fds[0].fd < 0) return;  // no socket: libpq reports why
    for (;;) {
      if (interrupt_.raised()) give_up("the client closed while waiting for the server");
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
      if (left <= 0) give_up(late);
      const int n = ::poll(fds.data(), fds.size(), static_cast<int>(std::min<long long>(left, 60'000)));
      if (n < 0 && errno != EINTR) give_up("cannot wait for the server");
      if (n > 0 && fds[0].revents != 0 && fds[1].revents == 0) return;
    }
  }

  // Drives a connection attempt (PQconnectPoll, PQresetPoll) to its end.
  void finish_connecting(PostgresPollingStatusType (*step)(PGconn*), Clock::time_point deadline) {
    const std::string late = "cannot connect: no answer within " + std::to_string(connect_bound_.count()) + " s";
    PostgresPollingStatusType status = PGRES_POLLING_WRITING;
    while (PQstatus(conn_) != CONNECTION_BAD && status != PGRES_POLLING_OK && status != PGRES_POLLING_FAILED) {
      await(status == PGRES_POLLING_READING ? POLLIN : POLLOUT, deadline, late);
      status = step(conn_);
    }
    if (status != PGRES_POLLING_OK) throw DatabaseError("postgres: cannot connect: " + trimmed(PQerrorMessage(conn_)));
    PQsetnonblocking(conn_, 1);
  }

  // Sends one query and collects its last result, as PQexec would, within
  // the request's deadline; none when it could not be sent.
  template <class Send>
  Result exchange(Send send) {
    const std::string late = "no answer within " + std::to_string(kRequestBound.count()) + " s";
    if (send() == 0) return Result(nullptr);
    for (int left; (left = PQflush(conn_)) != 0;) {
      if (left < 0) return Result(nullptr);
      await(POLLOUT | POLLIN, deadline_, late);
      if (PQconsumeInput(conn_) == 0) return Result(nullptr);
    }
    Result last;
    for (;;) {
      while (PQisBusy(conn_) != 0) {
        await(POLLIN, deadline_, late);
        if (PQconsumeInput(conn_) == 0) return Result(nullptr);
      }
      PGresult* r = PQgetResult(conn_);
      if (r == nullptr) return last;
      last.reset(r);
    }
  }

  // A statement that failed because the connection is gone, before the
  // request did anything: reopen once and send it again.
  bool reopened() {
    if (!fresh_ || abandoned_ || PQstatus(conn_) == CONNECTION_OK) return false;
    fresh_ = false;
    prepared_ = {};
    if (PQresetStart(conn_) == 0) return false;
    finish_connecting(PQresetPoll, std::min(deadline_, Clock::now() + connect_bound_));
    return true;
  }

  template <class Send, class Ok>
  Result attempt(Send send, Ok ok) {
    for (;;) {
      Result r = send();
      if (ok(PQresultStatus(r.get()))) {
        fresh_ = false;
        return r;
      }
      if (!reopened()) fail(r.get());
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
          prepare(which);
          return exchange([&] {
            return PQsendQueryPrepared(conn_, p.name, p.params, values.data(), lengths.data(), nullptr, 0);
          });
        },
        [](ExecStatusType s) { return s == PGRES_TUPLES_OK || s == PGRES_COMMAND_OK; });
  }

  void command(const char* sql) {
    attempt([&] { return exchange([&] { return PQsendQuery(conn_, sql); }); },
            [](ExecStatusType s) { return s == PGRES_TUPLES_OK || s == PGRES_COMMAND_OK; });
  }

  // Called while an error is on its way out: never throws.
  void roll_back() noexcept {
    if (abandoned_ || PQstatus(conn_) != CONNECTION_OK) return;
    try {
      exchange([&] { return PQsendQuery(conn_, "ROLLBACK"); });
    } catch (...) {
      // The connection is abandoned; the worker drops it.
    }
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
  const Interrupt& interrupt_;
  const std::chrono::seconds connect_bound_;
  Clock::time_point deadline_{};
  bool fresh_ = false;
  bool abandoned_ = false;  // a wait gave up: the connection may be mid-answer
  std::array<bool, kSqlCount> prepared_{};
};

// What the URI says that matters here: "postgres host:port/name" for
// messages (the password and every other option stay out of it), and the
// connect timeout when it sets its own.
struct UrlFacts {
  std::string description;
  std::chrono::seconds connect_bound{kConnectSeconds};
};

UrlFacts url_facts(const std::string& url) {
  char* error = nullptr;
  PQconninfoOption* options = PQconninfoParse(url.c_str(), &error);
  if (options == nullptr) {
    PQfreemem(error);
    throw DatabaseError("database: the postgres URL is not a valid libpq URI");
  }
  std::string host = "localhost", port = "5432", name;
  UrlFacts facts;
  for (PQconninfoOption* o = options; o->keyword != nullptr; ++o) {
    if (o->val == nullptr) continue;
    std::string key = o->keyword;
    if (key == "host" || key == "hostaddr") host = o->val;
    else if (key == "port") port = o->val;
    else if (key == "dbname") name = o->val;
    else if (key == "connect_timeout") facts.connect_bound = connect_seconds(o->val);
  }
  PQconninfoFree(options);
  facts.description = "postgres " + host + ":" + port + "/" + name;
  return facts;
}

class PostgresBackend final : public Backend {
 public:
  explicit PostgresBackend(std::string url) : url_(std::move(url)), facts_(url_facts(url_)) {}
  std::unique_ptr<Connection> connect(const Interrupt& interrupt) override {
    return std::make_unique<PostgresConnection>(url_, facts_.connect_bound, interrupt);
  }
  const std::string& describe() const override { return facts_.description; }

 private:
  std::string url_;
  UrlFacts facts_;
};

}  // namespace

bool valid_postgres_url(const std::string& url) {
  char* error = nullptr;
  PQconninfoOption* options = PQconninfoParse(url.c_str(), &error);
  const bool valid = options != nullptr;
  PQfreemem(error);
  PQconninfoFree(options);
  return valid;
}

std::unique_ptr<Backend> make_postgres_backend(std::string url) {
  return std::make_unique<PostgresBackend>(std::move(url));
}

}  // namespace quorvel::cloud
