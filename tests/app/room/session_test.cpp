// A tap's total in a session of `quorvel play` with the room feed on, on
// both backends, headless and paced on the wall clock: read from the trace
// frame by frame, the count never goes back to a total older than the one
// the tap's run showed, whenever the feed's snapshots arrive.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "app/admin/operations.h"
#include "app/fixture.h"
#include "core/cloud/database.h"
#include "support/test_databases.h"

namespace quorvel::testing {
namespace {

std::string quoted(const std::string& s) { return nlohmann::json(s).dump(); }

struct Stored {
  const char* name;
  const char* text;   // the heart tally before the session
  const char* shown;  // what the tap's run shows at its end
};

void PrintTo(const Stored& s, std::ostream* os) { *os << s.name; }

// The heart count of every frame of a trace, each frame's own.
std::vector<std::string> heart_counts(const std::filesystem::path& trace) {
  std::vector<std::string> counts;
  std::ifstream in(trace);
  std::string shown;
  for (std::string line; std::getline(in, line);) {
    const auto frame = nlohmann::json::parse(line);
    if (frame["texts"].contains("heartTally")) shown = frame["texts"]["heartTally"].get<std::string>();
    counts.push_back(shown);
  }
  return counts;
}

// backend, stored, realtime
class TapSession : public ::testing::TestWithParam<std::tuple<std::string, Stored, bool>> {};

TEST_P(TapSession, TheCountKeepsTheTapsTotalToTheEnd) {
  const auto& [backend, stored, realtime] = GetParam();
  const cloud::DatabaseConfig config = fresh_database(backend);
  {
    engine::MainThreadQueue queue;
    auto db = cloud::open_database(config);
    std::ostringstream quiet;
    app::admin::db_init(*db, quiet);
    cloud::await(db->collection("reaction").document("heart").set({{"heart", cloud::Value(std::string(stored.text))}}));
    db->close();
  }
  TempFolder dir;
  dir.write("q.toml", test_settings(source_path("scenes")));
  const std::string database = backend == "sqlite"
                                   ? R"({"backend": "sqlite", "path": )" + quoted(config.sqlite_path) + "}"
                                   : R"({"backend": "postgres", "url": )" + quoted(config.postgres_url) + "}";
  // The tap at once, before the feed's first snapshot can have come; then
  // a second on the wall clock for the feed's news.
  const std::string shown = quoted(stored.shown);
  const auto script = dir.write("s.json", R"({"settings": "q.toml", "start": "Quorvel", "database": )" + database +
                                              R"(, "steps": [
    {"click": "heartButton"}, {"frames": 10}, {"settle": 600},
    {"expect": {"object": "heartTally", "text": )" +
                                              shown + R"(}},
    {"frames": 60},
    {"expect": {"object": "heartTally", "text": )" +
                                              shown + R"(}}]})");
  const auto trace = dir.path() / "trace.jsonl";
  const auto result =
      run_quorvel("play " + script.string() + " --trace " + trace.string() + (realtime ? " --realtime" : ""));
  EXPECT_EQ(result.status, 0) << result.output;

  const std::vector<std::string> counts = heart_counts(trace);
  const auto first = std::find(counts.begin(), counts.end(), stored.shown);
  ASSERT_NE(first, counts.end()) << ::testing::PrintToString(counts);
  for (auto it = first; it != counts.end(); ++it)
    EXPECT_EQ(*it, stored.shown) << "frame " << (it - counts.begin() + 1) << ": " << ::testing::PrintToString(counts);
}

INSTANTIATE_TEST_SUITE_P(Backends, TapSession,
                         ::testing::Combine(::testing::ValuesIn(database_backends()),
                                            ::testing::Values(Stored{"stored_41", "41", "42"},
                                                              Stored{"beyond_32_bits", "2147483648", "1"}),
                                            ::testing::Bool()),
                         [](const auto& param_info) {
                           return std::get<0>(param_info.param) + "_" + std::get<1>(param_info.param).name +
                                  (std::get<2>(param_info.param) ? "_realtime" : "_headless");
                         });

}  // namespace
}  // namespace quorvel::testing
