// The databases the Linux app opens: SQLite embedded, or PostgreSQL.
#include <utility>

#include "platform/cloud/backend.h"
#include "platform/cloud/database.h"

namespace quorvel::cloud {

std::shared_ptr<Database> open_database(const DatabaseConfig& config, engine::MainQueueHandle main) {
  std::unique_ptr<Backend> backend;
  if (config.backend == "sqlite") {
    if (config.sqlite_path.empty()) throw DatabaseError("database: sqlite needs a file path");
    backend = make_sqlite_backend(config.sqlite_path);
  } else if (config.backend == "postgres") {
    if (config.postgres_url.empty()) throw DatabaseError("database: postgres needs a URL");
    backend = make_postgres_backend(config.postgres_url, config.postgres_read_url, config.note);
  } else {
    throw DatabaseError("database: backend must be \"sqlite\" or \"postgres\"");
  }
  return std::make_shared<Database>(std::move(backend), config.workers, std::move(main), config.watch);
}

}  // namespace quorvel::cloud
