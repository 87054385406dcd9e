/*
 * Runs statements over one libpq connection in non-blocking mode, polling the socket beside the
 * client's interrupt so that closing the client ends a wait. begin_request() comes before a
 * request's statements: it sets the deadline they share and allows one reconnect. run() and
 * command() go through attempt(), which sends with exchange() and sends again if reopened()
 * brought the connection back. A wait that is given up marks the link abandoned, since an answer
 * may still be under way; such a link neither reopens nor rolls back.
 */
#include "platform/linux/cloud/postgres/link.h"

#include <poll.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <string_view>
#include <tuple>
#include <utility>

#include "core/cloud/backend.h"
#include "core/cloud/database.h"

namespace quorvel::cloud::pg {
namespace {

// Each is a libpq parameter given before the URL's own, so that one the
// URL sets wins.
constexpr std::array<std::pair<const char*, const char*>, 8> kBounds{{
    {"connect_timeout", "5"},
    {"keepalives", "1"},
    {"keepalives_idle", "5"},
    {"keepalives_interval", "2"},
    {"keepalives_count", "3"},
    {"tcp_user_timeout", "10000"},              // ms unacknowledged before the kernel gives up
    {"options", "-c statement_timeout=10000"},  // ms, on the server: below the request bound
    {"application_name", "quorvel"},
}};

// undefined_table: a table of ours has not been made yet.
constexpr std::string_view kUndefinedTable = "42P01";

// libpq ends its messages with a newline; null becomes an empty string.
std::string trimmed(const char* message) {
  std::string s = message ? message : "";
  while (!s.empty() && (s.back() == '\n' || s.back() == ' ')) s.pop_back();
  return s;
}

// Takes the place of libpq's default, which prints notices to stderr.
void ignore_notice(void* /*unused*/, const char* /*message*/) {}

bool succeeded(const PGresult* r) {
  const ExecStatusType s = PQresultStatus(r);
  return s == PGRES_TUPLES_OK || s == PGRES_COMMAND_OK;
}

}  // namespace

// `text` must not be null. "5" gives 5 s and "1" is raised to 2 s; "0", a negative number or "abc"
// means no bound, for which a year stands in.
std::chrono::seconds connect_seconds(const char* text) {
  char* end = nullptr;
  const long n = std::strtol(text, &end, 10);
  if (end == text || n <= 0) return std::chrono::hours(24 * 365);
  return std::chrono::seconds(std::max(n, 2L));
}

Link::Link(const std::string& url, std::chrono::seconds connect_bound, const Interrupt& interrupt)
    : interrupt_(interrupt), connect_bound_(connect_bound) {
  // Two slots beyond the bounds: of the ten, 0 to 7 hold the bounds, 8 the URL, and 9 stays null
  // to end the list.
  std::array<const char*, kBounds.size() + 2> keys{};
  std::array<const char*, kBounds.size() + 2> values{};
  for (std::size_t i = 0; i < kBounds.size(); ++i) std::tie(keys[i], values[i]) = kBounds[i];
  keys[kBounds.size()] = "dbname";
  values[kBounds.size()] = url.c_str();
  // The final 1 lets libpq expand "dbname" as a whole URL; otherwise it would be taken for a
  // database's name.
  conn_ = PQconnectStartParams(keys.data(), values.data(), 1);
  if (conn_ == nullptr) throw DatabaseError("postgres: out of memory");
  try {
    finish_connecting(PQconnectPoll, Clock::now() + connect_bound_);
  } catch (...) {
    // The destructor does not run when the constructor throws, so the connection is freed here.
    PQfinish(conn_);
    throw;
  }
  PQsetNoticeProcessor(conn_, ignore_notice, nullptr);
}

Link::~Link() { PQfinish(conn_); }

void Link::begin_request() {
  fresh_ = true;
  deadline_ = Clock::now() + kRequestBound;
}

void Link::fail(const PGresult* r) const {
  // There is no result when sending or reading failed; the connection's own message then has to
  // do.
  const char* state = r != nullptr ? PQresultErrorField(r, PG_DIAG_SQLSTATE) : nullptr;
  if (state != nullptr && state == kUndefinedTable) throw NotSetUp();
  throw DatabaseError("postgres: " + trimmed(PQerrorMessage(conn_)));
}

void Link::give_up(const std::string& why) {
  abandoned_ = true;
  throw DatabaseError("postgres: " + why);
}

// Waits until the socket is ready for `events`, the deadline passes or the
// client closes.
void Link::await(short events, Clock::time_point deadline, const std::string& late) {
  std::array<pollfd, 2> fds{{{PQsocket(conn_), events, 0}, {interrupt_.fd(), POLLIN, 0}}};
  if (fds[0].fd < 0) return;  // no socket: libpq reports why
  for (;;) {
    if (interrupt_.raised()) give_up("the client closed while waiting for the server");
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) give_up(late);
    // poll() takes an int, and the year that stands for no bound is 31,536,000,000 ms, too many
    // for it. Waits are cut to a minute and the time left is measured again: 90 s become 60 and
    // 30.
    const int n = ::poll(fds.data(), fds.size(), static_cast<int>(std::min<long long>(left, 60'000)));
    if (n < 0 && errno != EINTR) give_up("cannot wait for the server");
    // If the interrupt stirred as well, the loop goes round and raised() decides.
    if (n > 0 && fds[0].revents != 0 && fds[1].revents == 0) return;
  }
}

// Drives a connection attempt (PQconnectPoll, PQresetPoll) to its end.
void Link::finish_connecting(PostgresPollingStatusType (*step)(PGconn*), Clock::time_point deadline) {
  const std::string late = "cannot connect: no answer within " + std::to_string(connect_bound_.count()) + " s";
  // libpq asks that a new attempt be treated as if the last step had said WRITING, so the first
  // wait is for output.
  PostgresPollingStatusType status = PGRES_POLLING_WRITING;
  while (PQstatus(conn_) != CONNECTION_BAD && status != PGRES_POLLING_OK && status != PGRES_POLLING_FAILED) {
    await(status == PGRES_POLLING_READING ? POLLIN : POLLOUT, deadline, late);
    status = step(conn_);
  }
  if (status != PGRES_POLLING_OK) throw DatabaseError("postgres: cannot connect: " + trimmed(PQerrorMessage(conn_)));
  // Connecting and reopening both end here, so a reopened connection is non-blocking too.
  PQsetnonblocking(conn_, 1);
}

// Sends one query and collects its last result, as PQexec would, within
// the request's deadline; none when it could not be sent.
template <class Send>
Result Link::exchange(Send send) {
  const std::string late = "no answer within " + std::to_string(kRequestBound.count()) + " s";
  if (send() == 0) return Result(nullptr);
  for (int left; (left = PQflush(conn_)) != 0;) {
    if (left < 0) return Result(nullptr);
    // Waits for input as well: a server blocked on sending to us may not read the rest of the
    // query until we take its data.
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
    // Null marks the query's end, and libpq accepts no new query before it has been read, so the
    // loop goes on past the first result.
    if (r == nullptr) return last;
    last.reset(r);
  }
}

// A statement that failed because the connection is gone, before the
// request did anything: reopen once and send it again.
bool Link::reopened() {
  // fresh_ holds until the request's first success or first reopening, so nothing is repeated once
  // a statement has taken effect and attempt() cannot loop for ever. An ordinary SQL error leaves
  // the connection OK and is not sent again.
  if (!fresh_ || abandoned_ || PQstatus(conn_) == CONNECTION_OK) return false;
  fresh_ = false;
  if (PQresetStart(conn_) == 0) return false;
  // The earlier bound wins: with 3 s left of the request and 5 s to connect, reopening gets 3 s.
  finish_connecting(PQresetPoll, std::min(deadline_, Clock::now() + connect_bound_));
  // What belonged to the old server session, such as its LISTENs, is gone; the count shows that a
  // new one began.
  ++sessions_;
  return true;
}

bool Link::drain_notices() {
  bool any = false;
  while (PGnotify* n = PQnotifies(conn_)) {
    PQfreemem(n);
    any = true;
  }
  return any;
}

bool Link::notified(std::chrono::milliseconds slice) {
  // Notifications may have arrived with an earlier answer; polling first could wait out the slice
  // on a quiet socket.
  if (drain_notices()) return true;
  std::array<pollfd, 2> fds{{{PQsocket(conn_), POLLIN, 0}, {interrupt_.fd(), POLLIN, 0}}};
  if (fds[0].fd < 0) throw DatabaseError("postgres: " + trimmed(PQerrorMessage(conn_)));
  const int n = ::poll(fds.data(), fds.size(), static_cast<int>(slice.count()));
  if (interrupt_.raised()) give_up("the client closed while waiting for the server");
  if (n > 0 && fds[0].revents != 0 && (PQconsumeInput(conn_) == 0 || PQstatus(conn_) != CONNECTION_OK))
    throw DatabaseError("postgres: " + trimmed(PQerrorMessage(conn_)));
  return drain_notices();
}

template <class Send>
Result Link::attempt(Send send) {
  for (;;) {
    Result r = exchange(send);
    if (r != nullptr && succeeded(r.get())) {
      fresh_ = false;
      return r;
    }
    if (!reopened()) fail(r.get());
  }
}

Result Link::run(const char* sql, std::initializer_list<const std::string*> params) {
  std::array<const char*, 6> values{};  // the most any statement takes: a timed increment's
  std::array<int, 6> lengths{};
  std::size_t n = 0;
  for (const std::string* p : params) {
    // Sent as text, with the types left to the server. An empty string stays an empty string, not
    // NULL, and a seventh parameter makes at() throw.
    values.at(n) = p->c_str();
    lengths.at(n) = static_cast<int>(p->size());
    ++n;
  }
  return attempt([&] {
    return PQsendQueryParams(conn_, sql, static_cast<int>(n), nullptr, values.data(), lengths.data(), nullptr, 0);
  });
}

void Link::command(const char* sql) {
  attempt([&] { return PQsendQuery(conn_, sql); });
}

void Link::roll_back() noexcept {
  // A lost connection needs no ROLLBACK, as the server undoes an open transaction when its session
  // ends. exchange() is called directly so that this never reopens one.
  if (abandoned_ || PQstatus(conn_) != CONNECTION_OK) return;
  try {
    exchange([&] { return PQsendQuery(conn_, "ROLLBACK"); });
  } catch (...) {
    // The link is abandoned; the worker drops it.
  }
}

// NULL also comes out as an empty string; is_null() tells the two apart.
std::string text(const Result& r, int row, int column) {
  return std::string(PQgetvalue(r.get(), row, column), static_cast<std::size_t>(PQgetlength(r.get(), row, column)));
}

std::optional<std::string> first_text(const Result& r) {
  if (PQntuples(r.get()) == 0) return std::nullopt;
  return text(r, 0, 0);
}

bool is_null(const Result& r, int row, int column) { return PQgetisnull(r.get(), row, column) == 1; }

long long number(const Result& r, int row, int column) {
  return std::strtoll(PQgetvalue(r.get(), row, column), nullptr, 10);
}

// libpq gives the count as text: "3" is true, "0" is false, and so is the empty string of a
// statement that counts no rows. A count has no leading zeros, so its first character is enough.
bool changed(const Result& r) {
  const char* n = PQcmdTuples(r.get());
  return n != nullptr && n[0] != '\0' && n[0] != '0';
}

}  // namespace quorvel::cloud::pg
