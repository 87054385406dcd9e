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
#include <sstream>
#include <thread>

#include "app/fixture.h"
#include "app/many_devices/tap_session.h"
#include "support/pg_server.h"

namespace quorvel::testing {
namespace {

constexpr int kCopies = 8;
constexpr int kRounds = 30;

std::string settings_text(const std::string& database) {
  return "access_code = \"40917735521\"\nwebsite = \"https://event.example.org\"\nscenes = " +
         json_text(source_path("scenes").string()) + "\n[database]\n" + database;
}

// Copy c taps reaction k in most rounds, each copy in its own pattern, and
// now and then taps again inside the cooldown (which counts nothing more).
std::vector<TapRound> plan(int copy) {
  std::vector<TapRound> rounds(kRounds);
  for (int r = 0; r < kRounds; ++r)
    for (std::size_t k = 0; k < kReactions.size(); ++k) {
      const int mix = r + copy * 3 + static_cast<int>(k) * 5;
      rounds[static_cast<std::size_t>(r)].tap[k] = mix % 4 != 0;
      rounds[static_cast<std::size_t>(r)].again[k] = mix % 7 == 1;
    }
  return rounds;
}

long count_lines(const std::filesystem::path& file, const std::string& text) {
  std::ifstream in(file);
  long n = 0;
  for (std::string line; std::getline(in, line);)
    for (std::size_t at = line.find(text); at != std::string::npos; at = line.find(text, at + 1)) ++n;
  return n;
}

TEST(ManyDevices, EveryCooldownOfEveryCopyIsInTheSharedTallies) {
  TempFolder dir;
  const std::string url = PgServer::shared().create_database();
  const auto settings =
      dir.write("postgres.toml", settings_text("backend = \"postgres\"\nurl = " + json_text(url) + "\n"));
  const auto embedded = dir.write("embedded.toml", settings_text("path = \"embedded.db\"\n"));
  setenv("QUORVEL_DATABASE_URL", url.c_str(), 1);
  const std::string with_settings = "--settings " + settings.string() + " ";
  const CommandResult init = run_quorvel(with_settings + "db init");
  ASSERT_EQ(init.status, 0) << init.output;

  std::array<long, 5> expected{};
  std::vector<std::array<long, 5>> per_copy;
  std::vector<std::thread> copies;
  std::vector<CommandResult> results(kCopies);
  for (int c = 0; c < kCopies; ++c) {
    const bool switched = c % 2 == 1;
    TapSession session;
    session.settings = switched ? embedded : settings;
    session.backend = switched ? "" : "postgres";
    session.url = switched ? "" : url;
    session.rounds = plan(c);
    per_copy.push_back(cooldowns(session.rounds));
    for (std::size_t k = 0; k < expected.size(); ++k) expected[k] += per_copy.back()[k];
    const auto script = dir.write("copy" + std::to_string(c) + ".json", tap_script(session));
    const std::string name = dir.path() / ("copy" + std::to_string(c));
    const std::string args = "play " + script.string() + " --trace " + name + ".jsonl --report " + name +
                             ".report.json" + (switched ? " --backend postgres" : "");
    copies.emplace_back([&results, c, args] { results[static_cast<std::size_t>(c)] = run_quorvel(args); });
  }
  for (auto& t : copies) t.join();
  for (int c = 0; c < kCopies; ++c) {
    ASSERT_EQ(results[static_cast<std::size_t>(c)].status, 0) << "copy " << c << ":\n"
                                                              << results[static_cast<std::size_t>(c)].output;
    long runs = 0;
    for (long n : per_copy[static_cast<std::size_t>(c)]) runs += n;
    const auto trace = dir.path() / ("copy" + std::to_string(c) + ".jsonl");
    EXPECT_EQ(count_lines(trace, "Updated the Capital field"), runs) << "copy " << c;
    EXPECT_EQ(count_lines(trace, "[\"error\""), 0) << "copy " << c;
    std::ifstream report_file(dir.path() / ("copy" + std::to_string(c) + ".report.json"));
    const auto report = nlohmann::json::parse(report_file);
    EXPECT_GT(report.at("frames").get<long>(), 2 + kRounds * 12) << "copy " << c;
    EXPECT_LE(report.at("longest_steady_us").get<long>(), report.at("longest_us").get<long>()) << "copy " << c;
  }
  unsetenv("QUORVEL_DATABASE_URL");
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "embedded.db")) << "a copy counted on the embedded database";

  std::ostringstream want;
  for (std::size_t k = 0; k < expected.size(); ++k) want << kReactions[k] << '\t' << expected[k] << '\n';
  const CommandResult tallies = run_quorvel(with_settings + "tallies");
  EXPECT_EQ(tallies.status, 0);
  EXPECT_EQ(tallies.output, want.str());
}

}  // namespace
}  // namespace quorvel::testing
