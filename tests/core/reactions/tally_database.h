#pragma once
// A reaction database of the test's own on either backend: a fresh SQLite
// file or a fresh database on the shared test PostgreSQL server, with the
// table made, plus the raw access that tests need to set up faults.

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "core/cloud/database.h"
#include "core/engine/engine.h"
#include "support/temp_folder.h"

struct sqlite3;
struct pg_conn;

namespace quorvel::reactions::testing {

// A text value as the database holds it (a bare literal would be a bool).
inline cloud::Value text(const char* s) { return cloud::Value(std::string(s)); }

// A write on a connection of its own whose transaction stays open, holding
// its locks, until commit(); rolled back if it goes first. Tests take one to
// put another device's change between two steps of a run: readers still see
// the value before it, writers wait for it.
class HeldWrite {
 public:
  HeldWrite(HeldWrite&& other) noexcept;
  HeldWrite& operator=(HeldWrite&&) = delete;
  HeldWrite(const HeldWrite&) = delete;
  HeldWrite& operator=(const HeldWrite&) = delete;
  ~HeldWrite();
  void commit();

 private:
  friend class TallyDatabase;
  HeldWrite(sqlite3* sqlite, pg_conn* postgres) : sqlite_(sqlite), postgres_(postgres) {}
  void end(const char* statement);

  sqlite3* sqlite_ = nullptr;
  pg_conn* postgres_ = nullptr;
};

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
  // From now on every change to a stored document fails, until
  // accept_updates().
  void refuse_updates();
  void accept_updates();
  // `statement` in a transaction that stays open (see HeldWrite).
  HeldWrite hold(const std::string& statement);

 private:
  cloud::DatabaseConfig config_;
  quorvel::testing::TempFolder sqlite_dir_{"quorvel-react"};
  engine::MainThreadQueue admin_queue_;
  std::shared_ptr<cloud::Database> admin_;
};

// Runs frames, with a breath between them for the workers, until `done`
// holds; false after `limit`.
bool frames_until(engine::Engine& engine, const std::function<bool()>& done,
                  std::chrono::seconds limit = std::chrono::seconds(30));
// Runs frames until every request the engine's app started has finished
// and its continuations have run; fails the test after `limit`.
bool settle(engine::Engine& engine, std::chrono::seconds limit = std::chrono::seconds(30));

}  // namespace quorvel::reactions::testing
