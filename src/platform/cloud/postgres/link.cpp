/*
 * Sends statements over one libpq connection and throws DatabaseError with the trimmed libpq
 * message when one fails. run() and command() both go through attempt(), which may reopen a
 * dropped link, but only while nothing has succeeded since begin_request(). The free functions at
 * the end read values out of a Result.
 */
#include "platform/cloud/postgres/link.h"

#include <array>
#include <cstdlib>
#include <vector>

#include "platform/cloud/database.h"

namespace quorvel::cloud::pg {
namespace {

std::string trimmed(const char* message) {
  std::string s = message ? message : "";
  while (!s.empty() && (s.back() == '\n' || s.back() == ' ')) s.pop_back();
  return s;
}

void ignore_notice(void* /*unused*/, const char* /*message*/) {}

bool succeeded(const Result& r) {
  const ExecStatusType s = PQresultStatus(r.get());
  return s == PGRES_TUPLES_OK || s == PGRES_COMMAND_OK;
}

}  // namespace

Link::Link(const std::string& url) {
  // connect_timeout first, so that one given in the URL wins.
  const char* keys[] = {"connect_timeout", "application_name", "dbname", nullptr};
  const char* values[] = {"10", "quorvel", url.c_str(), nullptr};
  // The final 1 makes libpq expand dbname as a connection string, whose settings override the
  // entries before it.
  conn_ = PQconnectdbParams(keys, values, 1);
  if (conn_ == nullptr) throw DatabaseError("postgres: out of memory");
  if (PQstatus(conn_) != CONNECTION_OK) {
    // Copied before PQfinish frees the buffer it lives in. The destructor does not run when a
    // constructor throws, hence the explicit PQfinish.
    std::string message = trimmed(PQerrorMessage(conn_));
    PQfinish(conn_);
    throw DatabaseError("postgres: cannot connect: " + message);
  }
  PQsetNoticeProcessor(conn_, ignore_notice, nullptr);
}

Link::~Link() { PQfinish(conn_); }

bool Link::reopened() {
  if (!fresh_ || PQstatus(conn_) == CONNECTION_OK) return false;
  // Cleared before the reset, so attempt() sends a statement at most twice.
  fresh_ = false;
  PQreset(conn_);
  return PQstatus(conn_) == CONNECTION_OK;
}

template <class Send>
Result Link::attempt(Send send) {
  for (;;) {
    Result r(send());
    if (succeeded(r)) {
      fresh_ = false;
      return r;
    }
    if (!reopened()) throw DatabaseError("postgres: " + trimmed(PQerrorMessage(conn_)));
  }
}

Result Link::run(const char* sql, std::initializer_list<const std::string*> params) {
  std::array<const char*, 5> values{};  // the most any statement takes: a timed increment's
  std::array<int, 5> lengths{};
  std::size_t n = 0;
  for (const std::string* p : params) {
    // Only pointers are kept: the strings must outlive the call. A sixth value makes at() throw.
    values.at(n) = p->c_str();
    lengths.at(n) = static_cast<int>(p->size());
    ++n;
  }
  return attempt([&] {
    return PQexecParams(conn_, sql, static_cast<int>(n), nullptr, values.data(), lengths.data(), nullptr, 0);
  });
}

void Link::command(const char* sql) {
  attempt([&] { return PQexec(conn_, sql); });
}

void Link::roll_back() {
  // Bypasses attempt(), so a failed ROLLBACK neither throws nor reopens the link.
  if (PQstatus(conn_) == CONNECTION_OK) Result(PQexec(conn_, "ROLLBACK"));
}

std::string text(const Result& r, int row, int column) {
  return std::string(PQgetvalue(r.get(), row, column), static_cast<std::size_t>(PQgetlength(r.get(), row, column)));
}

std::optional<std::string> first_text(const Result& r) {
  if (PQntuples(r.get()) == 0) return std::nullopt;
  return text(r, 0, 0);
}

bool is_null(const Result& r, int row, int column) { return PQgetisnull(r.get(), row, column) == 1; }

long long number(const Result& r, int row, int column) {
  // SQL NULL reads as an empty string and so gives 0; is_null() tells the two apart.
  return std::strtoll(PQgetvalue(r.get(), row, column), nullptr, 10);
}

bool changed(const Result& r) {
  // The affected row count as text: "12" counts as changed, "0" does not, nor does the empty
  // string of a command without a count.
  const char* n = PQcmdTuples(r.get());
  return n != nullptr && n[0] != '\0' && n[0] != '0';
}

}  // namespace quorvel::cloud::pg
