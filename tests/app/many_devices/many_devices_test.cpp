// Eight copies of the app, each its own `quorvel` process, tap reactions
// at once against one PostgreSQL server: every cooldown of every copy ends
// up in the shared tallies, none lost to another copy's increment.

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <thread>

#include "app/fixture.h"
#include "app/many_devices/tap_session.h"
#include "support/pg_server.h"

namespace quorvel::testing {
namespace {

constexpr int kCopies = 8;
constexpr int kRounds = 30;

std::string postgres_settings(const std::string& url) {
  return "access_code = \"40917735521\"\nwebsite = \"https://event.example.org\"\nscenes = " +
         json_text(source_path("scenes").string()) + "\n[database]\nbackend = \"postgres\"\nurl = " +
         json_text(url) + "\n";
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
  const auto settings = dir.write("postgres.toml", postgres_settings(url));
  const std::string with_settings = "--settings " + settings.string() + " ";
  const CommandResult init = run_quorvel(with_settings + "db init");
  ASSERT_EQ(init.status, 0) << init.output;

  std::array<long, 5> expected{};
  std::vector<std::array<long, 5>> per_copy;
  std::vector<std::thread> copies;
  std::vector<CommandResult> results(kCopies);
  for (int c = 0; c < kCopies; ++c) {
    TapSession session;
    session.settings = settings;
    session.url = url;
    session.rounds = plan(c);
    per_copy.push_back(cooldowns(session.rounds));
    for (std::size_t k = 0; k < expected.size(); ++k) expected[k] += per_copy.back()[k];
    const auto script = dir.write("copy" + std::to_string(c) + ".json", tap_script(session));
    const auto trace = dir.path() / ("copy" + std::to_string(c) + ".jsonl");
    copies.emplace_back([&results, c, script, trace] {
      results[static_cast<std::size_t>(c)] = run_quorvel("play " + script.string() + " --trace " + trace.string());
    });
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
  }

  std::ostringstream want;
  for (std::size_t k = 0; k < expected.size(); ++k) want << kReactions[k] << '\t' << expected[k] << '\n';
  const CommandResult tallies = run_quorvel(with_settings + "tallies");
  EXPECT_EQ(tallies.status, 0);
  EXPECT_EQ(tallies.output, want.str());
}

}  // namespace
}  // namespace quorvel::testing
