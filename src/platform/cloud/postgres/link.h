#pragma once
// One libpq connection as the PostgreSQL backend uses it. Every statement
// goes as one unnamed extended-protocol exchange (PQexecParams) with its
// values bound: no named prepared statement and no session state, so that
// the link works through a pooler in transaction mode (PgBouncer), where
// each transaction may run on another server connection.
//
// A link that the server dropped is noticed on its next statement: when
// nothing of the request has run yet it is reopened and the statement sent
// again; otherwise the statement fails.

#include <libpq-fe.h>

#include <initializer_list>
#include <memory>
#include <optional>
#include <string>

namespace quorvel::cloud::pg {

struct ResultDeleter {
  void operator()(PGresult* r) const { PQclear(r); }
};
using Result = std::unique_ptr<PGresult, ResultDeleter>;

class Link {
 public:
  // Throws DatabaseError ("postgres: cannot connect: ...") when it cannot.
  explicit Link(const std::string& url);
  ~Link();
  Link(const Link&) = delete;
  Link& operator=(const Link&) = delete;

  bool broken() const { return PQstatus(conn_) != CONNECTION_OK; }
  // The next statement starts a request: it may reopen the link once.
  void begin_request() { fresh_ = true; }

  Result run(const char* sql, std::initializer_list<const std::string*> params);
  void command(const char* sql);
  void roll_back();

 private:
  template <class Send>
  Result attempt(Send send);
  bool reopened();

  PGconn* conn_ = nullptr;
  bool fresh_ = false;
};

std::string text(const Result& r, int row, int column);
std::optional<std::string> first_text(const Result& r);
bool is_null(const Result& r, int row, int column);
long long number(const Result& r, int row, int column);
bool changed(const Result& r);

}  // namespace quorvel::cloud::pg
