#pragma once
// A hall service of the test's own, in this process, on a fresh database
// of the given backend with the reaction documents made.

#include <sys/types.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <thread>

#include "core/cloud/backend.h"
#include "core/cloud/database.h"
#include "serve/server.h"
#include "support/temp_folder.h"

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

// A connection that hands every call on to a real one: a test's own
// connection overrides only the calls it watches or holds.
class PassedConnection : public cloud::Connection {
 public:
  explicit PassedConnection(std::unique_ptr<cloud::Connection> real) : real_(std::move(real)) {}
  void ensure_schema() override { real_->ensure_schema(); }
  void ping() override { real_->ping(); }
  std::vector<cloud::StoredDocument> read_collection(const std::string& collection) override {
    return real_->read_collection(collection);
  }
  std::optional<cloud::StoredDocument> read_document(const std::string& collection, const std::string& id) override {
    return real_->read_document(collection, id);
  }
  void read_together(const std::function<void()>& reads) override { real_->read_together(reads); }
  cloud::IdCheck check_id(const std::string& collection, const std::optional<std::string>& id) override {
    return real_->check_id(collection, id);
  }
  void write_document(const std::string& c, const std::string& id, const std::string& json) override {
    real_->write_document(c, id, json);
  }
  bool delete_document(const std::string& c, const std::string& id) override { return real_->delete_document(c, id); }
  cloud::Counted increment(const std::string& c, const std::string& id, const std::string& field, std::int64_t count,
                           const std::optional<cloud::TimedTap>& tap) override {
    return real_->increment(c, id, field, count, tap);
  }
  std::vector<cloud::Counted> increment_all(const std::vector<cloud::IncrementOf>& increments) override {
    return real_->increment_all(increments);
  }
  std::vector<cloud::Decided> transact_batch(const std::string& c, const std::string& id,
                                             const std::vector<const cloud::StoredTransaction*>& d) override {
    return real_->transact_batch(c, id, d);
  }
  std::size_t create_missing(const std::string& c, const std::vector<std::string>& ids,
                             const std::string& json) override {
    return real_->create_missing(c, ids, json);
  }
  void note_playing(const cloud::PlayCount& play) override { real_->note_playing(play); }
  cloud::Timeline read_timeline(const cloud::TimeSpan& span) override { return real_->read_timeline(span); }
  bool broken() const override { return real_->broken(); }

 private:
  std::unique_ptr<cloud::Connection> real_;
};

// A backend whose connections are the real ones as `wrap` makes them over;
// its watch is the real one's.
class WrappedBackend final : public cloud::Backend {
 public:
  using Wrap = std::function<std::unique_ptr<cloud::Connection>(std::unique_ptr<cloud::Connection>)>;
  WrappedBackend(std::unique_ptr<cloud::Backend> real, Wrap wrap) : real_(std::move(real)), wrap_(std::move(wrap)) {}
  std::unique_ptr<cloud::Connection> connect(const cloud::Interrupt& interrupt) override {
    return wrap_(real_->connect(interrupt));
  }
  std::unique_ptr<cloud::ChangeWatch> watch(cloud::WatchMode mode, const cloud::Interrupt& interrupt) override {
    return real_->watch(mode, interrupt);
  }
  const std::string& describe() const override { return real_->describe(); }

 private:
  std::unique_ptr<cloud::Backend> real_;
  Wrap wrap_;
};

// The backend that `config` names.
std::unique_ptr<cloud::Backend> real_backend(const cloud::DatabaseConfig& config);

// The service's defaults for tests: loopback, any port, the test's code.
Config test_config();

// `quorvel serve` in a process of its own: `settings` written to q.toml in
// `dir`, ending with its listen address on a free loopback port (so their
// last section is [serve]), the database made with `db init`, the output in
// dir/log. pid is 0 where it did not start (the test is told why).
struct ServeCommand {
  pid_t pid = 0;
  int port = 0;
};
ServeCommand start_serve_command(const quorvel::testing::TempFolder& dir, const std::string& settings);

}  // namespace quorvel::serve::testing
