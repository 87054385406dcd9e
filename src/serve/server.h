#pragma once
// The hall service: `quorvel serve`. HTTPS and WebSocket (TLS on every
// address but loopback) through Boost.Beast, in front of one database.
//
//   serve::Server server(config, database);   // binds, opens the database
//   std::cout << server.where() << '\n';
//   server.run(true);   // until SIGINT or SIGTERM (or stop())

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "core/cloud/database.h"
#include "serve/config.h"

namespace quorvel::serve {

// How long stopping waits for what is under way to be answered.
inline constexpr std::chrono::seconds kDrainBound{20};

class Server {
 public:
  // How the database is opened: the cloud layer's open_database, or one
  // of a test's that sees every request.
  using Opener = std::function<std::shared_ptr<cloud::Database>(const cloud::DatabaseConfig&, engine::MainQueueHandle)>;

  // Throws ConfigError for a certificate or key that cannot be used or an
  // address that cannot be bound, cloud::DatabaseError for the database.
  Server(Config config, const cloud::DatabaseConfig& database, const Opener& open = cloud::open_database);
  ~Server();
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  std::uint16_t port() const;
  // The line said at start: where it listens, and the database (never a
  // password).
  std::string where() const;
  // Serves until stop() (or, with `signals`, SIGINT or SIGTERM); then takes
  // no more devices, answers what is under way (within kDrainBound), and
  // returns.
  void run(bool signals);
  // Any thread.
  void stop();
  // Increments sent to the database (one commit each).
  std::int64_t commits() const;
  // Reads of reaction documents sent to the database for devices.
  std::int64_t reads() const;

  class Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace quorvel::serve
