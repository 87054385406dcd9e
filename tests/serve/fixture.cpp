/*
 * Runs a real hall service on a thread of the test process and gives the test a second client on
 * the same database. The constructor makes the schema and the reaction documents through that
 * client before it builds and starts the server; the destructor stops the server before it closes
 * the client. The server opens its database through an opener that wraps each connection, so its
 * reads add to one atomic count shared with the fixture, while reads by the test's own client stay
 * uncounted. Another path runs the built binary as a child process instead.
 */
#include "fixture.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "core/cloud/backend.h"
#include "core/cloud/hall/protocol.h"
#include "support/spawn.h"
#include "support/test_databases.h"

namespace quorvel::serve::testing {

namespace {

using Reads = std::shared_ptr<std::atomic<std::int64_t>>;

// A connection that counts the reads it sends.
class CountedConnection final : public PassedConnection {
 public:
  CountedConnection(std::unique_ptr<cloud::Connection> real, Reads reads)
      : PassedConnection(std::move(real)), reads_(std::move(reads)) {}
  std::vector<cloud::StoredDocument> read_collection(const std::string& collection) override {
    ++*reads_;
    return PassedConnection::read_collection(collection);
  }
  std::optional<cloud::StoredDocument> read_document(const std::string& collection, const std::string& id) override {
    ++*reads_;
    return PassedConnection::read_document(collection, id);
  }

 private:
  Reads reads_;
};

Server::Opener counted(Reads reads) {
  // Both lambdas hold the shared pointer by value, so connections made at different times still
  // add to the same count.
  return [reads](const cloud::DatabaseConfig& config, engine::MainQueueHandle main) {
    auto backend = std::make_unique<WrappedBackend>(real_backend(config), [reads](auto real) {
      return std::make_unique<CountedConnection>(std::move(real), reads);
    });
    return std::make_shared<cloud::Database>(std::move(backend), config.workers, std::move(main), config.watch);
  };
}

}  // namespace

std::unique_ptr<cloud::Backend> real_backend(const cloud::DatabaseConfig& config) {
  // Every name but "sqlite" selects Postgres, an empty one too.
  return config.backend == "sqlite" ? cloud::make_sqlite_backend(config.sqlite_path)
                                    : cloud::make_postgres_backend(config.postgres_url);
}

Config test_config() {
  Config c;
  c.host = "127.0.0.1";
  // With port 0 the system picks a free port, so a test reads the real one from
  // ServedHall::port().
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
  // Each document has one field, named like the document itself and holding the text "0". tally()
  // looks up that same field, so the two must keep to one naming.
  for (auto r : cloud::hall::kReactions)
    cloud::await(db_->collection("reaction").create_missing({std::string(r)}, {{std::string(r), std::string("0")}}));
  config.port = 0;
  if (config.access_code.empty()) config.access_code = kCode;
  server_ = std::make_unique<Server>(config, database_, counted(reads_));
  thread_ = std::thread([this] { server_->run(false); });
}

ServedHall::~ServedHall() {
  // join() waits for run() to return, so stop() comes first; the server is destroyed last because
  // the thread is inside its run().
  server_->stop();
  thread_.join();
  server_.reset();
  db_->close();
}

std::string ServedHall::tally(const std::string& reaction) {
  return cloud::value_text(cloud::await(db_->collection("reaction").document(reaction).get()).fields().at(reaction));
}

ServeCommand start_serve_command(const quorvel::testing::TempFolder& dir, const std::string& settings) {
  ServeCommand started;
  started.port = quorvel::testing::free_loopback_port();
  const auto file = dir.write("q.toml", settings + "listen = \"127.0.0.1:" + std::to_string(started.port) + "\"\n");
  const std::string quorvel = std::string(QUORVEL_BINARY_DIR) + "/quorvel";
  // The database is made to the end before the service starts. A failure is recorded but not
  // thrown, so the caller has to check pid.
  if (std::system((quorvel + " --settings '" + file.string() + "' db init > /dev/null").c_str()) != 0) {
    ADD_FAILURE() << "quorvel db init failed on " << file;
    return started;
  }
  int error = 0;
  started.pid =
      quorvel::testing::spawn_logged({quorvel, "--settings", file.string(), "serve"}, dir / "log", false, error);
  if (started.pid <= 0) {
    ADD_FAILURE() << "quorvel serve did not start: " << std::strerror(error);
    // A negative pid must not reach the caller: kill() would take it for a group of processes.
    started.pid = 0;
  }
  return started;
}

}  // namespace quorvel::serve::testing
