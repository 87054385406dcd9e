#pragma once
// What the server and the poolers spent over a phase of a load run: CPU
// seconds of every process the postmaster started and of each PgBouncer
// process, and the transactions the server committed (each statement sent
// through the pooler outside a transaction block is one).

#include <chrono>
#include <string>
#include <vector>

#include "process_cpu.h"
#include "support/pg_bouncer.h"
#include "support/pg_server.h"

namespace quorvel::load {

class ServerMeter {
 public:
  struct Reading {
    CpuTimes server, pooler;
    double driver = 0;  // this process
    double transactions = 0;
    std::chrono::steady_clock::time_point at;
  };

  ServerMeter(const testing::PgServer& server, const testing::PgBouncer& pooler);
  Reading read() const;
  // One line: the phase's CPU seconds per second of wall time, server and
  // poolers, transactions per second, and the load average at its end.
  void print(const std::string& phase, const Reading& before, const Reading& after) const;

 private:
  std::string url_;
  int postmaster_ = 0;
  std::vector<int> pooler_;
};

}  // namespace quorvel::load
