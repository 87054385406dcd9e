// Eight copies of the app, each its own `quorvel` process, tap reactions
// at once against one PostgreSQL server: every cooldown of every copy ends
// up in the shared tallies, none lost to another copy's increment. Half of
// the copies name the server in their session script; the other half run
// as the README tells: settings on the embedded database, switched with
// --backend postgres to the server at QUORVEL_DATABASE_URL.

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <nlohmann/json.hpp>

#include "app/many_devices/copies.h"
#include "support/pg_server.h"

namespace quorvel::testing {
namespace {

constexpr int kCopies = 8;
constexpr int kRounds = 30;

std::string settings_text(const std::string& database) { return copy_settings_head() + "[database]\n" + database; }

TEST(ManyDevices, EveryCooldownOfEveryCopyIsInTheSharedTallies) {
  TempFolder dir;
  const std::string url = PgServer::shared().create_database();
  const auto settings =
      dir.write("postgres.toml", settings_text("backend = \"postgres\"\nurl = " + json_text(url) + "\n"));
  const auto embedded = dir.write("embedded.toml", settings_text("path = \"embedded.db\"\n"));
  setenv("QUORVEL_DATABASE_URL", url.c_str(), 1);
  const CommandResult init = run_quorvel("--settings " + settings.string() + " db init");
  ASSERT_EQ(init.status, 0) << init.output;

  Copies copies(dir);
  for (int c = 0; c < kCopies; ++c) {
    const bool switched = c % 2 == 1;
    TapSession session;
    session.settings = switched ? embedded : settings;
    session.backend = switched ? "" : "postgres";
    session.url = switched ? "" : url;
    session.rounds = tap_plan(c, kRounds, 4);
    copies.add(session, "--report " + copies.name(c) + ".report.json" + (switched ? " --backend postgres" : ""));
  }
  copies.run();
  ASSERT_NO_FATAL_FAILURE(copies.expect_each_counted());
  for (int c = 0; c < kCopies; ++c) {
    std::ifstream report_file(copies.name(c) + ".report.json");
    const auto report = nlohmann::json::parse(report_file);
    EXPECT_GT(report.at("frames").get<long>(), 2 + kRounds * 12) << "copy " << c;
    EXPECT_LE(report.at("longest_steady_us").get<long>(), report.at("longest_us").get<long>()) << "copy " << c;
  }
  unsetenv("QUORVEL_DATABASE_URL");
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "embedded.db")) << "a copy counted on the embedded database";
  copies.expect_tallies(settings);
}

}  // namespace
}  // namespace quorvel::testing
