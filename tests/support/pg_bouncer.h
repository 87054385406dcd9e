#pragma once
// PgBouncer of the test's own in front of a PgServer: transaction pooling
// on a free port of 127.0.0.1, the server's role and password, as the
// `postgres` user when the test runs as root; stopped and removed at the
// end. It cannot start: it throws (tests never skip for want of one).
//
//   PgBouncer pooler(server, /*server_connections=*/20);
//   std::string url = pooler.url_for("quorvel");

#include <sys/types.h>

#include <string>
#include <vector>

#include "pg_server.h"
#include "temp_folder.h"

namespace quorvel::testing {

class PgBouncer {
 public:
  // At most `server_connections` connections to the server, shared by up
  // to `clients` clients. PgBouncer runs on one core: `processes` of them
  // share the port (so_reuseport), each with its part of the connections.
  explicit PgBouncer(const PgServer& server, int server_connections = 20, int clients = 10000, int processes = 1);
  ~PgBouncer();
  PgBouncer(const PgBouncer&) = delete;
  PgBouncer& operator=(const PgBouncer&) = delete;

  // The server's database through the pooler.
  std::string url_for(const std::string& database) const;
  int port() const { return port_; }
  // Its processes (load drivers read their CPU time).
  const std::vector<pid_t>& pids() const { return pids_; }

 private:
  void stop();

  const PgServer& server_;
  TempFolder folder_;  // where the server user can reach it
  std::string dir_;
  int port_ = 0;
  std::vector<pid_t> pids_;
};

}  // namespace quorvel::testing
