#pragma once
// A hall service of the test's own, in this process, on a fresh database
// of the given backend with the reaction documents made.

#include <atomic>
#include <cstdint>
#include <memory>
#include <thread>

#include "core/cloud/database.h"
#include "serve/server.h"

namespace quorvel::serve::testing {

inline const std::string kCode = "40917735521";

class ServedHall {
 public:
  // `config` as the test wants it; its listen port is taken afresh.
  ServedHall(const std::string& backend, Config config = {});
  // Its own database, on `database`.
  ServedHall(const cloud::DatabaseConfig& database, Config config);
  ~ServedHall();

  int port() const { return static_cast<int>(server_->port()); }
  Server& server() { return *server_; }
  // A client of the test's own on the same database (past the service).
  cloud::Database& db() { return *db_; }
  std::string tally(const std::string& reaction);
  const cloud::DatabaseConfig& database() const { return database_; }
  // Reads of documents or collections that the service's database client
  // has sent to the database so far (its one watch aside).
  std::int64_t database_reads() const { return reads_->load(); }

 private:
  cloud::DatabaseConfig database_;
  std::shared_ptr<std::atomic<std::int64_t>> reads_ = std::make_shared<std::atomic<std::int64_t>>(0);
  std::shared_ptr<cloud::Database> db_;
  std::unique_ptr<Server> server_;
  std::thread thread_;
};

// The service's defaults for tests: loopback, any port, the test's code.
Config test_config();

}  // namespace quorvel::serve::testing
