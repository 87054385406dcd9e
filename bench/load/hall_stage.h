#pragma once
// The hall that the load driver plays against: its own PostgreSQL server
// (fsync and synchronous commit on, 127.0.0.1, a free port) with the
// reaction documents and the room's switch, and 1 to 4 `quorvel serve`
// processes sharing one loopback port (SO_REUSEPORT) on settings the
// driver writes. Readings of what the processes spent: CPU from
// /proc/PID/stat, memory from /proc/PID/status, the database's commits.

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "support/pg_server.h"
#include "support/temp_folder.h"

namespace quorvel::load::hall {

struct StageOptions {
  int services = 1;
  int serve_threads = 4;  // [serve] threads of each process
  int batch_ms = 30;      // [serve] batch_ms
  int devices = 1000;     // the [serve] caps are set to let them all in
  std::string watch = "push";
};

class Stage {
 public:
  static constexpr const char* kAccessCode = "40917735521";

  explicit Stage(const StageOptions& options);
  ~Stage();  // the services get SIGTERM and are waited for
  Stage(const Stage&) = delete;
  Stage& operator=(const Stage&) = delete;

  int port() const { return port_; }
  const std::vector<pid_t>& services() const { return services_; }

  struct Reading {
    double services_cpu = 0;   // s, all service processes
    double database_cpu = 0;   // s, the postmaster and every process it started
    double driver_cpu = 0;     // s, this process
    double commits = 0;        // pg_stat_database xact_commit
    double writes = 0;         // transaction ids handed out: the transactions that wrote
    std::vector<long> rss_kb;  // VmRSS of each service process
    std::chrono::steady_clock::time_point at;
  };
  Reading read() const;

  // The tally of each reaction, as the database holds it (kReactions' order).
  std::vector<std::int64_t> totals() const;

 private:
  void start_service(int n);

  StageOptions options_;
  testing::PgServer database_;
  testing::TempFolder folder_;
  int port_ = 0;
  int postmaster_ = 0;
  std::vector<pid_t> services_;
};

// "1.0 2.0 3.0 ..." from /proc/loadavg: the first three.
std::string load_average();

}  // namespace quorvel::load::hall
