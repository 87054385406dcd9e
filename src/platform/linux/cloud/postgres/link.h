#pragma once
// One libpq connection as the PostgreSQL backend uses it. Every statement
// goes as one unnamed extended-protocol exchange with its values bound: no
// named prepared statement and no session state, so that the link works
// through a pooler in transaction mode (PgBouncer), where each transaction
// may run on another server connection.
//
// A link that the server dropped is noticed on its next statement: when
// nothing of the request has run yet it is reopened and the statement sent
// again; otherwise the statement fails.
//
// Every wait for the server is bounded: the connection is made and each
// request runs through libpq's non-blocking calls, polled with a deadline
// and beside the client's interrupt, so that a server that stops answering
// (frozen, or behind a network that drops packets) fails the request
// instead of holding its worker. The server is asked for bounds of its own
// too (a statement timeout), and the kernel for TCP keepalives and a user
// timeout, which notice a peer that has gone away altogether.

#include <libpq-fe.h>

#include <chrono>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>

namespace quorvel::cloud {
class Interrupt;
}

namespace quorvel::cloud::pg {

using Clock = std::chrono::steady_clock;

// The bounds (stated in the README).
constexpr std::chrono::seconds kConnectBound{5};
constexpr std::chrono::seconds kRequestBound{15};

struct ResultDeleter {
  void operator()(PGresult* r) const { PQclear(r); }
};
using Result = std::unique_ptr<PGresult, ResultDeleter>;

class Link {
 public:
  // `connect_bound`: how long making the connection may take (the URL's
  // connect_timeout when it sets one). Throws DatabaseError ("postgres:
  // cannot connect: ...") when it cannot. `interrupt` outlives the link.
  Link(const std::string& url, std::chrono::seconds connect_bound, const Interrupt& interrupt);
  ~Link();
  Link(const Link&) = delete;
  Link& operator=(const Link&) = delete;

  // Also when a request gave up waiting: its answer may still come.
  bool broken() const { return abandoned_ || PQstatus(conn_) != CONNECTION_OK; }
  // The next statement starts a request: it may reopen the link once, and
  // the request's statements share one deadline.
  void begin_request();

  // Throws NotSetUp when the statement names a table not made yet,
  // DatabaseError on every other failure.
  Result run(const char* sql, std::initializer_list<const std::string*> params);
  void command(const char* sql);
  // Called while an error is on its way out: never throws.
  void roll_back() noexcept;

  // How often the link found its session gone and opened another, which
  // forgot what the old one listened to.
  std::uint64_t sessions() const { return sessions_; }
  // Waits at most `slice` for a notice of a channel this session LISTENs
  // to; true when one came. Throws DatabaseError when the link is lost.
  bool notified(std::chrono::milliseconds slice);

 private:
  template <class Send>
  Result attempt(Send send);
  template <class Send>
  Result exchange(Send send);
  bool reopened();
  void await(short events, Clock::time_point deadline, const std::string& late);
  void finish_connecting(PostgresPollingStatusType (*step)(PGconn*), Clock::time_point deadline);
  [[noreturn]] void fail(const PGresult* r) const;
  [[noreturn]] void give_up(const std::string& why);
  bool drain_notices();

  PGconn* conn_ = nullptr;
  const Interrupt& interrupt_;
  const std::chrono::seconds connect_bound_;
  Clock::time_point deadline_{};
  bool fresh_ = false;
  bool abandoned_ = false;  // a wait gave up: the connection may be mid-answer
  std::uint64_t sessions_ = 0;
};

// libpq's reading of a connect_timeout: whole seconds, at least 2; 0 or
// nothing readable waits without end (the close interrupt still ends it).
std::chrono::seconds connect_seconds(const char* text);

std::string text(const Result& r, int row, int column);
std::optional<std::string> first_text(const Result& r);
bool is_null(const Result& r, int row, int column);
long long number(const Result& r, int row, int column);
bool changed(const Result& r);

}  // namespace quorvel::cloud::pg
