#include "fixture.h"

#include "platform/cloud/hall/protocol.h"
#include "support/test_databases.h"

namespace quorvel::serve::testing {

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
  server_ = std::make_unique<Server>(config, database_);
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
