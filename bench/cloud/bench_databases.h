#pragma once
// Databases for the benchmarks: a fresh SQLite file, or a fresh database
// on a PostgreSQL server of the benchmark's own (tests/support), with the
// table made and, if asked, filled with codes.

#include <memory>
#include <string>

#include "core/cloud/database.h"

namespace quorvel::bench {

cloud::DatabaseConfig fresh_database(const std::string& backend);

// The same with the databases' safe durability settings: PostgreSQL with
// fsync and synchronous commit (a server of its own), SQLite as the client
// always runs it.
cloud::DatabaseConfig durable_database(const std::string& backend);

// Fills the code collection with `count` codes ("code000000", ...).
void fill_codes(const cloud::DatabaseConfig& config, int count);

}  // namespace quorvel::bench
