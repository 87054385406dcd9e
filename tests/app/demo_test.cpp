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
        "angry\t1\nhaha\t2\nheart\t2\nlike\t1\nsad\t1\n",
        "https://event.example.org/#/speaker/09       0       1       1       0       0       2\n"
        "(no video)                                   1       1       1       1       1       5\n"})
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
