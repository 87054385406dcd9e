/*
 * Turns running totals into rates for one phase of a load run. The constructor finds the
 * postmaster once; read then collects the totals so far, and print divides the change between two
 * readings by the wall time between them. A caller reads before and after the phase and passes the
 * readings in that order.
 */
#include "server_meter.h"

#include <cstdio>
#include <fstream>

#include "support/test_databases.h"

namespace quorvel::load {

ServerMeter::ServerMeter(const testing::PgServer& server, const testing::PgBouncer& pooler)
    : url_(server.url()), pooler_(pooler.pids().begin(), pooler.pids().end()) {
  // A backend's parent is the postmaster.
  postmaster_ = parent_of(std::stoi(testing::first_cell(url_, "SELECT pg_backend_pid()")));
}

ServerMeter::Reading ServerMeter::read() const {
  Reading r;
  // Listed anew at each reading, since backends come and go. children_of leaves out the parent, so
  // the postmaster is added by hand.
  auto server = children_of(postmaster_);
  server.push_back(postmaster_);
  r.server = cpu_times(server);
  r.pooler = cpu_times(pooler_);
  r.driver = process_seconds(getpid());
  const std::string done = testing::first_cell(
      url_, "SELECT xact_commit + xact_rollback FROM pg_stat_database WHERE datname = current_database()");
  r.transactions = done.empty() ? 0 : std::stod(done);
  r.at = std::chrono::steady_clock::now();
  return r;
}

void ServerMeter::print(const std::string& phase, const Reading& before, const Reading& after) const {
  // For example, 3 CPU seconds spent over 2 s of wall time print as 1.50 s/s.
  const double wall = std::chrono::duration<double>(after.at - before.at).count();
  std::string load;
  std::getline(std::ifstream("/proc/loadavg"), load);
  std::printf(
      "%s, %.1f s: server CPU %.2f s/s (%zu processes), poolers CPU %.2f s/s, this driver %.2f s/s, "
      "server transactions %.0f/s; load average %s\n",
      phase.c_str(), wall, cpu_spent(before.server, after.server) / wall, after.server.size(),
      cpu_spent(before.pooler, after.pooler) / wall, (after.driver - before.driver) / wall,
      (after.transactions - before.transactions) / wall, load.c_str());
}

}  // namespace quorvel::load
