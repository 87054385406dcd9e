#include "test_databases.h"

#include <stdexcept>

#include "pg_server.h"
#include "temp_folder.h"

namespace quorvel::testing {

const std::vector<std::string>& database_backends() {
  static const std::vector<std::string> backends{"sqlite", "postgres"};
  return backends;
}

cloud::DatabaseConfig fresh_database(const std::string& backend) {
  cloud::DatabaseConfig config;
  config.backend = backend;
  if (backend == "sqlite") {
    // One folder per test program, removed at exit.
    static const TempFolder folder("quorvel-sqlite");
    static int files = 0;
    config.sqlite_path = (folder / ("db" + std::to_string(++files) + ".sqlite")).string();
  } else if (backend == "postgres") {
    config.postgres_url = PgServer::shared().create_database();
  } else {
    throw std::invalid_argument("no such test backend: " + backend);
  }
  return config;
}

}  // namespace quorvel::testing
