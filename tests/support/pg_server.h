#pragma once
// A PostgreSQL server for tests: initdb into a temporary folder, a free port
// on 127.0.0.1, password authentication over TCP, stopped and removed at
// the end. Run as the `postgres` OS user when the test runs as root (the
// server refuses root). A server that cannot start throws: tests never skip
// for want of one.
//
//   auto& pg = quorvel::testing::PgServer::shared();
//   std::string url = pg.create_database();   // a fresh, empty database
//
// Under CTest one server serves the whole test run: a set-up entry starts
// it and writes down where it is (QUORVEL_TEST_PG names that file, see
// pg_fixture.cpp), every test program uses it, a clean-up entry stops it.
// Each test takes databases of its own on it, so tests stay independent. A
// test that stops a server makes one of its own.
//
// A test server is throwaway: it runs without fsync, so that tests of many
// small transactions do not wait on the disk. Benchmarks ask for the
// server's safe durability settings instead (fsync, synchronous commit).

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "temp_folder.h"

namespace quorvel::testing {

class PgServer {
 public:
  enum class Durability { throwaway, safe };
  // initdb, start, and the database "quorvel".
  // `connections`: how many clients the server takes at once (load
  // drivers run many copies of the app, each with a few connections).
  explicit PgServer(Durability durability = Durability::throwaway, int connections = 200);
  ~PgServer();  // stop and remove the folder of a server of one's own
  PgServer(const PgServer&) = delete;
  PgServer& operator=(const PgServer&) = delete;

  // A hot standby of `primary` (pg_basebackup, then streaming replication),
  // on a port of its own, with the same role and password; it answers
  // reads only.
  static std::unique_ptr<PgServer> standby_of(const PgServer& primary);

  // The test run's server when QUORVEL_TEST_PG names one, else one for
  // this program, started on first use. Databases it made here are dropped
  // when the program exits.
  static PgServer& shared();

  // Writes where this server is into `state` (readable by this user only)
  // and leaves it running when this object goes.
  void hand_over(const std::string& state);
  // The server that hand_over() wrote into `state`. `take_over`: stopped
  // and removed when the object goes, as one's own; otherwise only the
  // databases made through it are dropped. Throws when the file is not one.
  static std::unique_ptr<PgServer> attach(const std::string& state, bool take_over);

  // postgresql://quorvel:PASSWORD@127.0.0.1:PORT/quorvel
  const std::string& url() const { return url_; }
  std::string url_for(const std::string& database) const;
  // A new empty database (a name no other test program takes), as a URL.
  std::string create_database();

  const std::string& password() const { return password_; }
  int port() const { return port_; }

  // Fast shutdown (open connections drop) and start again on the same port
  // with the same data.
  void stop();
  void start();
  bool running() const { return running_; }

  // Every process of the server stopped with SIGSTOP (a server that no
  // longer answers, though the kernel still takes its connections), and
  // set going again. The destructor thaws a frozen server first.
  void freeze();
  void thaw();

 private:
  struct Attached {};
  PgServer(Attached, const std::string& state);
  struct StandbyTag {};
  PgServer(const PgServer& primary, StandbyTag);
  void launch();
  void drop_databases() noexcept;
  void run_sql(const std::string& database, const std::vector<std::string>& statements) const;

  Durability durability_;
  int connections_;
  TempFolder folder_;
  std::string dir_;
  std::string bin_;
  std::string password_;
  int port_ = 0;
  std::string url_;
  bool running_ = false;
  bool owned_ = true;
  std::mutex databases_mutex_;
  std::vector<std::string> databases_;
  bool frozen_ = false;
};

}  // namespace quorvel::testing
