// Refusals of hostile JSON files: however deep a value nests, the line that
// refuses it is short and written without walking down every level.

#include <gtest/gtest.h>

#include <string>

#include "app/exit_codes.h"
#include "app/registry_all.h"
#include "app/scene_file.h"
#include "app/session_script.h"
#include "fixture.h"

namespace quorvel::app {
namespace {

// Far deeper than a stack holds frames for.
std::string nested_arrays(std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); }

constexpr std::size_t kDepth = 1'000'000;

void expect_short_refusal(const std::string& message, const std::filesystem::path& file,
                          const std::string& where) {
  EXPECT_EQ(message.rfind(file.string() + ": " + where + ": expected an object", 0), 0u) << message.substr(0, 200);
  EXPECT_LT(message.size(), file.string().size() + 120) << message.substr(0, 200);
}

TEST(DeeplyNestedJson, ASceneFileIsRefusedNamingThePath) {
  const testing::TempFolder folder;
  const auto file = folder.write("deep.json", R"({"name": "deep", "objects": [)" + nested_arrays(kDepth) + "]}");
  try {
    load_scene_file(file, app_registry());
    FAIL() << "loaded";
  } catch (const SceneFileError& e) {
    expect_short_refusal(e.what(), file, "objects[0]");
  }
}

TEST(DeeplyNestedJson, ASessionScriptIsRefusedNamingThePath) {
  const testing::TempFolder folder;
  const auto file = folder.write("deep.json", R"({"steps": [)" + nested_arrays(kDepth) + "]}");
  try {
    load_session_script(file);
    FAIL() << "loaded";
  } catch (const Refused& e) {
    expect_short_refusal(e.what(), file, "steps[0]");
  }
}

}  // namespace
}  // namespace quorvel::app
