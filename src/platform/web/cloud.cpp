// The databases the page opens: only those a library provides (the hall's);
// a page holds no database's credentials.
#include <utility>

#include "core/cloud/backend.h"
#include "core/cloud/database.h"

namespace quorvel::cloud {

std::shared_ptr<Database> open_database(const DatabaseConfig& config, engine::MainQueueHandle main) {
  const BackendMaker make = provided_backend(config.backend);
  if (make == nullptr)
    throw DatabaseError("database: the page has no " + config.backend + " backend (its database is the hall's)");
  return std::make_shared<Database>(make(config), config.workers, std::move(main), config.watch);
}

}  // namespace quorvel::cloud
