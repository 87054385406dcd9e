#pragma once
// A reaction database of the test's own on either backend: a fresh SQLite
// file or a fresh database on the shared test PostgreSQL server, with the
// table made, plus the raw access that tests need to set up faults.

#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "platform/cloud/database.h"
#include "platform/engine/engine.h"

namespace quorvel::reactions::testing {

class TallyDatabase {
 public:
  explicit TallyDatabase(const std::string& backend);
  ~TallyDatabase();
  TallyDatabase(const TallyDatabase&) = delete;
  TallyDatabase& operator=(const TallyDatabase&) = delete;

  const cloud::DatabaseConfig& config() const { return config_; }
  // A client of its own, as a running app would open.
  std::shared_ptr<cloud::Database> open(engine::MainThreadQueue& main, int workers = 2) const;

  // Direct reads and writes in the collection "reaction", waited for.
  void set(const std::string& id, cloud::Fields fields);
  std::optional<cloud::Fields> get(const std::string& id);
  // One statement on the backend itself, outside the client.
  void sql(const std::string& statement);
  // From now on every change to a stored document fails.
  void refuse_updates();

 private:
  cloud::DatabaseConfig config_;
  std::string sqlite_dir_;
  engine::MainThreadQueue admin_queue_;
  std::shared_ptr<cloud::Database> admin_;
};

// Runs frames until every request the engine's app started has finished
// and its continuations have run; fails the test after `limit`.
bool settle(engine::Engine& engine, std::chrono::seconds limit = std::chrono::seconds(30));

}  // namespace quorvel::reactions::testing
