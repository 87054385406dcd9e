// Starts and stops the PostgreSQL server that a whole test run shares: the
// set-up and clean-up entries of CTest's quorvel_postgres fixture.
//
//   quorvel_test_pg start STATE   # a fresh server; where it is goes into STATE
//   quorvel_test_pg stop STATE    # stops it and removes its folder and STATE

#include <cstdio>
#include <exception>
#include <filesystem>
#include <string_view>

#include "pg_server.h"

namespace {

using quorvel::testing::PgServer;

// Drops the server that STATE names, if any: one left by a run that was
// stopped before its clean-up, or this run's own.
void stop(const char* state) {
  if (!std::filesystem::exists(state)) return;
  PgServer::attach(state, /*take_over=*/true).reset();
  std::filesystem::remove(state);
}

// Test programs each open a few connections; load tests open many.
constexpr int kConnections = 500;

void start(const char* state) {
  try {
    stop(state);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "quorvel_test_pg: the server of an earlier run stays: %s\n", e.what());
    std::filesystem::remove(state);
  }
  PgServer server(PgServer::Durability::throwaway, kConnections);
  server.hand_over(state);
  std::printf("quorvel_test_pg: serving on 127.0.0.1:%d\n", server.port());
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3 || (std::string_view(argv[1]) != "start" && std::string_view(argv[1]) != "stop")) {
    std::fprintf(stderr, "usage: quorvel_test_pg start|stop STATE\n");
    return 2;
  }
  try {
    if (std::string_view(argv[1]) == "start")
      start(argv[2]);
    else
      stop(argv[2]);
    return 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "quorvel_test_pg %s: %s\n", argv[1], e.what());
    return 1;
  }
}
