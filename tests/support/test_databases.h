#pragma once
// Databases for tests that run one table of cases on both backends: a
// fresh SQLite file in a temporary folder, or a fresh database on the test
// program's own PostgreSQL server (support/pg_server.h).

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/cloud/database.h"

namespace quorvel::testing {

// "sqlite", "postgres".
const std::vector<std::string>& database_backends();

// An empty database of that backend, its own for the caller.
cloud::DatabaseConfig fresh_database(const std::string& backend);

// One statement on the database itself, past the client (to set up what
// the client would never make, such as a database from an older version).
void run_sql(const cloud::DatabaseConfig& config, const std::string& statement);

// The first column of the first row that `sql` gives on a PostgreSQL
// server, past the client; empty when it gives none or fails.
std::string first_cell(const std::string& postgres_url, const std::string& sql);

// Names parameterised tests after their backend.
inline std::string backend_name(const ::testing::TestParamInfo<std::string>& param) { return param.param; }

}  // namespace quorvel::testing
