// A phone whose read replica is gone: its tally runs read from the primary
// and count as ever, and its log says so once.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "app/faults/phone.h"
#include "app/faults/tallies.h"
#include "support/pg_server.h"
#include "support/spawn.h"

namespace quorvel::testing {
namespace {

TEST(ReplicaGone, RunsReadFromThePrimaryAndTheLogSaysSoOnce) {
  PgServer& server = PgServer::shared();
  app::DatabaseSettings settings{"postgres", {}, server.create_database()};
  // Nothing listens there: a replica that has gone away.
  settings.read_url =
      "postgresql://quorvel:" + server.password() + "@127.0.0.1:" + std::to_string(free_loopback_port()) + "/quorvel";
  TallyReader reader(settings);
  reader.init();
  Phone phone(settings);
  // The room feed may be the first to read, while the phone starts.
  std::vector<engine::LogLine> lines = phone.log();
  for (int run = 0; run < 3; ++run) {
    const RunLog log = phone.tally_run("heart");
    ASSERT_TRUE(log.committed()) << ::testing::PrintToString(log.errors());
    lines.insert(lines.end(), log.lines.begin(), log.lines.end());
  }
  EXPECT_EQ(reader.tally("heart"), "3");
  const auto said = std::count_if(lines.begin(), lines.end(), [](const engine::LogLine& l) {
    return l.text.find("the read replica cannot be reached") != std::string::npos;
  });
  EXPECT_EQ(said, 1);
  for (const auto& l : lines) EXPECT_EQ(l.text.find(server.password()), std::string::npos) << l.text;
}

}  // namespace
}  // namespace quorvel::testing
