#pragma once
// A PostgreSQL server of the test's own: initdb into a temporary folder, a
// free port on 127.0.0.1, password authentication over TCP, stopped and
// removed at the end. Run as the `postgres` OS user when the test runs as
// root (the server refuses root). A server that cannot start throws: tests
// never skip for want of one.
//
//   auto& pg = quorvel::testing::PgServer::shared();
//   std::string url = pg.create_database();   // a fresh, empty database
//
// A test server is throwaway: it runs without fsync, so that tests of many
// small transactions do not wait on the disk. Benchmarks ask for the
// server's safe durability settings instead (fsync, synchronous commit).

#include <memory>
#include <string>

namespace quorvel::testing {

class PgServer {
 public:
  enum class Durability { throwaway, safe };
  // initdb, start, and the database "quorvel".
  // `connections`: how many clients the server takes at once (load
  // drivers run many copies of the app, each with a few connections).
  explicit PgServer(Durability durability = Durability::throwaway, int connections = 200);
  ~PgServer();  // stop, remove the folder
  PgServer(const PgServer&) = delete;
  PgServer& operator=(const PgServer&) = delete;

  // A hot standby of `primary` (pg_basebackup, then streaming replication),
  // on a port of its own, with the same role and password; it answers
  // reads only.
  static std::unique_ptr<PgServer> standby_of(const PgServer& primary);

  // One server for the whole test program, started on first use.
  static PgServer& shared();

  // postgresql://quorvel:PASSWORD@127.0.0.1:PORT/quorvel
  const std::string& url() const { return url_; }
  std::string url_for(const std::string& database) const;
  // A new empty database (a unique name), as a URL.
  std::string create_database();

  const std::string& password() const { return password_; }
  int port() const { return port_; }

  // Fast shutdown (open connections drop) and start again on the same port
  // with the same data.
  void stop();
  void start();
  bool running() const { return running_; }

 private:
  struct StandbyTag {};
  PgServer(const PgServer& primary, StandbyTag);
  static std::string make_folder();
  void start_on_a_free_port();
  void run_sql(const std::string& database, const std::string& sql) const;

  Durability durability_;
  int connections_;
  std::string dir_;
  std::string bin_;
  std::string password_;
  int port_ = 0;
  std::string url_;
  bool running_ = false;
  int databases_ = 0;
};

}  // namespace quorvel::testing
