#pragma once
// The hall service: `quorvel serve`. HTTPS and WebSocket (TLS on every
// address but loopback) through Boost.Beast, in front of one database.
//
//   serve::Server server(config, database);   // binds, opens the database
//   std::cout << server.where() << '\n';
//   server.run(true);   // until SIGINT or SIGTERM (or stop())

#include <cstdint>
#include <memory>
#include <string>

#include "platform/cloud/database.h"
#include "serve/config.h"

namespace quorvel::serve {

// How long stopping waits for what is under way to be answered.
inline constexpr std::chrono::seconds kDrainBound{20};

class Server {
 public:
  // Throws ConfigError for a certificate or key that cannot be used or an
  // address that cannot be bound, cloud::DatabaseError for the database.
  Server(Config config, const cloud::DatabaseConfig& database);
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

  class Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace quorvel::serve
