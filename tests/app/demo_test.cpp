// The bundled demonstration, with its session's expectations, on a fresh
// embedded database.
#include <gtest/gtest.h>

#include "fixture.h"

namespace quorvel::testing {
namespace {

TEST(Demo, RunsItsWholeSessionLeavesItsTalliesAndDrawsTheReport) {
  TempFolder dir;
  const auto result = run_quorvel("demo --settings " + source_path("config/quorvel.toml").string() + " --database " +
                                  (dir.path() / "demo.db").string());
  ASSERT_EQ(result.status, 0) << result.output;
  for (const char* line :
       {"scene \"Quorvel\" is showing", "syncResult shows \"ACTIVATE\"", "panelState shows \"wrong\"",
        "heartTally shows \"1\"", "scanned shows \"https://event.example.org/#/speaker/09\"",
        // The session taps 1, 2, 2, 1 and 1 (a laugh and a heart while speaker 09's video plays),
        // the rest of the room 2, 5, 9, 6 and 1 with no video; the report adds up to the tallies.
        "angry\t3\nhaha\t7\nheart\t11\nlike\t7\nsad\t2\n",
        "https://event.example.org/#/speaker/09       0       1       1       0       0       2\n"
        "(no video)                                   3       6      10       7       2      28\n"
        "all                                          3       7      11       7       2      30\n"})
    EXPECT_NE(result.output.find(line), std::string::npos) << line << "\n" << result.output;
  EXPECT_TRUE(std::filesystem::exists(dir.path() / "demo-trace.jsonl"));
  EXPECT_TRUE(std::filesystem::exists(dir.path() / "demo-snapshots" / "frame-000001.png"));
  EXPECT_TRUE(std::filesystem::exists(dir.path() / "demo-sound.wav"));
  EXPECT_TRUE(std::filesystem::exists(dir.path() / "demo-snapshots" / "report.png"));
  EXPECT_TRUE(std::filesystem::exists(dir.path() / "demo-snapshots" / "report.csv"));
  // The projector's display, while the rest of the room reacts.
  EXPECT_TRUE(std::filesystem::exists(dir.path() / "demo-snapshots" / "room" / "frame-000001.png"));
  EXPECT_NE(result.output.find("The projector's display"), std::string::npos) << result.output;
}

}  // namespace
}  // namespace quorvel::testing
