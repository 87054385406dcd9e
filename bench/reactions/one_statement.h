#pragma once
// The increment as one statement that reads, parses and writes the field
// inside the database, on a connection of its own (libpq, or SQLite with
// synchronous FULL). Not used by the app: it measures what moving the
// increment into the database client's backends would give, beside the
// app's form in the same run. Assumes the field holds decimal text, as the
// app always writes it.

#include <memory>
#include <string>

#include "core/cloud/database.h"

namespace quorvel::bench {

class OneStatement {
 public:
  virtual ~OneStatement() = default;
  // True when a row was changed.
  virtual bool increment(const std::string& id) = 0;
};

std::unique_ptr<OneStatement> one_statement(const cloud::DatabaseConfig& config);

}  // namespace quorvel::bench
