#include "fixture.h"

#include "core/cloud/backend.h"
#include "core/cloud/hall/protocol.h"
#include "support/test_databases.h"

namespace quorvel::serve::testing {

namespace {

using Reads = std::shared_ptr<std::atomic<std::int64_t>>;

// A connection that counts the reads it sends.
class CountedConnection final : public cloud::Connection {
 public:
  CountedConnection(std::unique_ptr<cloud::Connection> real, Reads reads)
      : real_(std::move(real)), reads_(std::move(reads)) {}
  void ensure_schema() override { real_->ensure_schema(); }
  void ping() override { real_->ping(); }
  std::vector<cloud::StoredDocument> read_collection(const std::string& collection) override {
    ++*reads_;
    return real_->read_collection(collection);
  }
  std::optional<cloud::StoredDocument> read_document(const std::string& collection, const std::string& id) override {
    ++*reads_;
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
  Reads reads_;
};

class CountedBackend final : public cloud::Backend {
 public:
  CountedBackend(std::unique_ptr<cloud::Backend> real, Reads reads)
      : real_(std::move(real)), reads_(std::move(reads)) {}
  std::unique_ptr<cloud::Connection> connect(const cloud::Interrupt& interrupt) override {
    return std::make_unique<CountedConnection>(real_->connect(interrupt), reads_);
  }
  std::unique_ptr<cloud::ChangeWatch> watch(cloud::WatchMode mode, const cloud::Interrupt& interrupt) override {
    return real_->watch(mode, interrupt);
  }
  const std::string& describe() const override { return real_->describe(); }

 private:
  std::unique_ptr<cloud::Backend> real_;
  Reads reads_;
};

Server::Opener counted(Reads reads) {
  return [reads](const cloud::DatabaseConfig& config, engine::MainQueueHandle main) {
    auto real = config.backend == "sqlite" ? cloud::make_sqlite_backend(config.sqlite_path)
                                           : cloud::make_postgres_backend(config.postgres_url);
    return std::make_shared<cloud::Database>(std::make_unique<CountedBackend>(std::move(real), reads), config.workers,
                                             std::move(main), config.watch);
  };
}

}  // namespace

Config test_config() {
  Config c;
  c.host = "127.0.0.1";
  c.port = 0;
  c.access_code = kCode;
  c.threads = 2;
  return c;
}

ServedHall::ServedHall(const std::string& backend, Config config)
    : ServedHall(quorvel::testing::fresh_database(backend), std::move(config)) {}

ServedHall::ServedHall(const cloud::DatabaseConfig& database, Config config) : database_(database) {
  db_ = cloud::open_database(database_);
  cloud::await(db_->ensure_schema());
  for (auto r : cloud::hall::kReactions)
    cloud::await(db_->collection("reaction").create_missing({std::string(r)}, {{std::string(r), std::string("0")}}));
  config.port = 0;
  if (config.access_code.empty()) config.access_code = kCode;
  server_ = std::make_unique<Server>(config, database_, counted(reads_));
  thread_ = std::thread([this] { server_->run(false); });
}

ServedHall::~ServedHall() {
  server_->stop();
  thread_.join();
  server_.reset();
  db_->close();
}

std::string ServedHall::tally(const std::string& reaction) {
  return cloud::value_text(cloud::await(db_->collection("reaction").document(reaction).get()).fields().at(reaction));
}

}  // namespace quorvel::serve::testing
