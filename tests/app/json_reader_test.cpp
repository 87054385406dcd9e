// Refusals of hostile JSON files: deep nesting is refused while the file is
// read, a syntax error names its line and column, and no refusal shows a
// value where a secret could stand.

#include <gtest/gtest.h>

#include <string>

#include "app/exit_codes.h"
#include "app/session_script.h"
#include "core/scenes/json_reader.h"
#include "core/scenes/registry_all.h"
#include "core/scenes/scene_file.h"
#include "fixture.h"

namespace quorvel::app {
namespace {

using scenes::app_registry;
using scenes::kDeepestNesting;
using scenes::load_scene_file;
using scenes::SceneFileError;

// Balanced, so depth is the one thing a reader can object to before it judges the shape:
// nested_arrays(2) is "[[]]".
std::string nested_arrays(std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); }

// Writes `text` to a fresh folder, loads it as a session script and hands back the refusal with
// the leading path and ": " cut off, so that cases can compare whole messages though the folder
// differs from run to run. An exception of another type is not caught here and fails the calling
// test.
std::string refusal_of_script(const std::string& text) {
  const testing::TempFolder folder;
  const auto file = folder.write("s.json", text);
  try {
    load_session_script(file);
  } catch (const Refused& e) {
    const std::string message = e.what();
    // rfind with position 0 can match only at the very start, so this asks for the path as a
    // prefix, which the substr below then drops.
    EXPECT_EQ(message.rfind(file.string() + ": ", 0), 0u) << message;
    return message.substr(file.string().size() + 2);
  }
  // ADD_FAILURE notes the failure and carries on; the fatal macros cannot stand in a function that
  // returns a value.
  ADD_FAILURE() << "accepted: " << text;
  return "";
}

TEST(DeeplyNestedJson, IsRefusedAtTheFirstBracketTooDeepWhateverFollows) {
  // Unclosed: a parser that read the whole file first would call it a
  // syntax error at its end.
  const std::string unclosed(1'000'000, '[');
  EXPECT_EQ(refusal_of_script(R"({"steps": )" + unclosed), "nested deeper than 64 levels");
  const testing::TempFolder folder;
  // The scene loader has to keep the same bound as the script loader. Its error is a
  // SceneFileError, compared here with the path still in front.
  const auto scene = folder.write("deep.json", R"({"name": "deep", "objects": [)" + unclosed);
  try {
    load_scene_file(scene, app_registry());
    FAIL() << "loaded";
  } catch (const SceneFileError& e) {
    EXPECT_EQ(std::string(e.what()), scene.string() + ": nested deeper than 64 levels");
  }
}

TEST(DeeplyNestedJson, NestingUpToTheBoundIsReadAndJudgedByItsShape) {
  // The steps list and the top-level object are two of the levels.
  EXPECT_EQ(refusal_of_script(R"({"steps": [)" + nested_arrays(kDeepestNesting - 2) + "]}"),
            "steps[0]: expected an object, got an array");
  // With the bound at 64, the case above adds 62 arrays to the two outer levels, reaches exactly
  // 64 and is refused only for its shape. This one adds 63, which makes 65, and the depth refusal
  // comes first.
  EXPECT_EQ(refusal_of_script(R"({"steps": [)" + nested_arrays(kDeepestNesting - 1) + "]}"),
            "nested deeper than 64 levels");
}

TEST(JsonSyntax, AnErrorNamesItsLineAndColumnButNotWhatWasRead) {
  const struct {
    std::string text;
    std::string message;
  } cases[] = {
      {"{\n  \"steps\": [\n    {\"frames\": 1}\n    {\"frames\": 2}\n  ]\n}",
       "line 4, column 5: not valid JSON (syntax error while parsing array - unexpected '{'; expected ']')"},
      {"{\"steps\": [\n  {\"type\": [\"code\", 40917735521x]}]}",
       "line 2, column 32: not valid JSON (syntax error while parsing array - invalid literal)"},
      {"{\"steps\": [], }",
       "line 1, column 15: not valid JSON (syntax error while parsing object key - unexpected '}'; expected string "
       "literal)"},
      {"",
       "line 1, column 1: not valid JSON (syntax error while parsing value - unexpected end of input; expected '[', "
       "'{', or a literal)"},
      {"{\"steps\": [\"\xff\"]}",
       "line 1, column 13: not valid JSON (syntax error while parsing value - invalid string: ill-formed UTF-8 byte)"},
      {"{\"steps\": [{\"frames\": 1e400}]}", "line 1, column 27: not valid JSON (a number out of range)"},
  };
  for (const auto& c : cases) EXPECT_EQ(refusal_of_script(c.text), c.message) << c.text;
}

TEST(JsonSecrets, AWrongTypeOrShapeWhereASecretMayStandNamesNoValue) {
  // Each message gives the path to the value, list positions counted from 0, and the types
  // expected and found, but nothing of the value itself.
  const struct {
    std::string script;
    std::string message;
  } cases[] = {
      {R"({"database": {"url": ["postgresql://quorvel:PASSWORD@h/q"]}, "steps": []})",
       "database.url: expected a text, got an array"},
      {R"({"database": "postgresql://quorvel:PASSWORD@h/q", "steps": []})", "database: expected an object, got a text"},
      {R"({"steps": [{"type": ["code", 40917735521]}]})", "steps[0].type[1]: expected a text, got a number"},
      {R"({"steps": [{"type": ["code", "40917735521", "again"]}]})",
       "steps[0].type: expected [object, text], got an array"},
      {R"({"steps": [{"set": "40917735521"}]})", "steps[0].set: expected [object, text], got a text"},
      // Elsewhere a wrong type is named the same way.
      {R"({"steps": [{"click": ["submit"]}]})", "steps[0].click: expected a text, got an array"},
  };
  for (const auto& c : cases) {
    const std::string message = refusal_of_script(c.script);
    EXPECT_EQ(message, c.message);
    // These two searches hold even if someone changes an expected message above to include a
    // value. The second looks for just the first seven digits of the code, so a shortened code in
    // a message fails as well.
    EXPECT_EQ(message.find("PASSWORD"), std::string::npos);
    EXPECT_EQ(message.find("4091773"), std::string::npos);
  }
}

// The counterpart of the test above: a frame count is no secret, so the message keeps the -3 that
// helps to find the mistake.
TEST(JsonSecrets, AValueErrorOutsideSecretsStillShowsTheValue) {
  EXPECT_EQ(refusal_of_script(R"({"steps": [{"frames": -3}]})"),
            "steps[0].frames: expected a whole number of at least 0, got -3");
}

}  // namespace
}  // namespace quorvel::app
