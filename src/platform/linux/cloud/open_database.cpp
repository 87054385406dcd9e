// The databases the Linux app opens: SQLite embedded, PostgreSQL, or a
// backend that a library of its own provides (the hall).
#include <utility>

#include "core/cloud/backend.h"
#include "core/cloud/database.h"

namespace quorvel::cloud {

// Turns the settings into a Database: picks the backend by name, checks the one setting it cannot
// do without and throws DatabaseError before anything is built.
std::shared_ptr<Database> open_database(const DatabaseConfig& config, engine::MainQueueHandle main) {
  std::unique_ptr<Backend> backend;
  // Looked up first but used only after the built-in names, so a provided maker cannot take the
  // place of "sqlite" or "postgres".
  const BackendMaker provided_maker = provided_backend(config.backend);
  if (config.backend == "sqlite") {
    if (config.sqlite_path.empty()) throw DatabaseError("database: sqlite needs a file path");
    backend = make_sqlite_backend(config.sqlite_path);
  } else if (config.backend == "postgres") {
    if (config.postgres_url.empty()) throw DatabaseError("database: postgres needs a URL");
    backend = make_postgres_backend(config.postgres_url, config.postgres_read_url, config.note);
  } else if (provided_maker != nullptr) {
    backend = provided_maker(config);
  } else if (config.backend == "hall") {
    // Reached when the name is right but has no maker; a misspelt name such as "sqllite" gets the
    // message below.
    throw DatabaseError("database: the hall backend is not part of this program");
  } else {
    throw DatabaseError("database: backend must be \"sqlite\", \"postgres\" or \"hall\"");
  }
  return std::make_shared<Database>(std::move(backend), config.workers, std::move(main), config.watch);
}

}  // namespace quorvel::cloud
