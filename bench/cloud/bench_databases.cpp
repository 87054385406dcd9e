/*
 * Prepares databases for the benchmarks and hands back only their configuration: a client is
 * opened just to create the schema and waited for, and callers then open their own.
 */
#include "bench_databases.h"

#include <cstdio>
#include <vector>

#include "support/pg_server.h"
#include "support/test_databases.h"

namespace quorvel::bench {

cloud::DatabaseConfig fresh_database(const std::string& backend) {
  cloud::DatabaseConfig config = quorvel::testing::fresh_database(backend);
  cloud::await(cloud::open_database(config)->ensure_schema());
  return config;
}

cloud::DatabaseConfig durable_database(const std::string& backend) {
  if (backend != "postgres") return fresh_database(backend);
  // Started by the first PostgreSQL call and shared until exit; each call still asks it for a new
  // database.
  static quorvel::testing::PgServer server(quorvel::testing::PgServer::Durability::safe);
  cloud::DatabaseConfig config{"postgres", "", server.create_database(), 4};
  cloud::await(cloud::open_database(config)->ensure_schema());
  return config;
}

void fill_codes(const cloud::DatabaseConfig& config, int count) {
  auto db = cloud::open_database(config);
  std::vector<std::string> ids;
  ids.reserve(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) {
    char id[16];
    // The zero padding makes text order match number order: 7 gives code000007, which sorts before
    // code000010.
    std::snprintf(id, sizeof id, "code%06d", i);
    ids.emplace_back(id);
  }
  cloud::await(db->collection("Corvanthe").create_missing(std::move(ids)));
}

}  // namespace quorvel::bench
