// Stored fields as the backends keep them: malformed stored text is a
// DatabaseError naming the document, never a crash, however it is built.

#include <gtest/gtest.h>

#include <string>

#include "core/cloud/database.h"
#include "core/cloud/json_fields.h"

namespace quorvel::cloud {
namespace {

std::string nested_arrays(std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); }

const std::string kMalformed[] = {
    "",
    "not json",
    "[1, 2]",
    R"("text")",
    R"({"like": [1]})",
    R"({"like": {"count": 1}})",
    R"({"like": "1")",
    // Far deeper than a stack holds frames for.
    R"({"like": )" + nested_arrays(1'000'000) + "}",
};

TEST(StoredFields, MalformedTextIsAnErrorNamingTheDocument) {
  for (const auto& stored : kMalformed) {
    const auto shown = stored.substr(0, 40);
    try {
      fields_from_json(stored, "reaction/like");
      ADD_FAILURE() << "read: " << shown;
    } catch (const DatabaseError& e) {
      EXPECT_NE(std::string(e.what()).find("reaction/like"), std::string::npos) << e.what();
    }
  }
}

TEST(StoredFields, AMergeWithMalformedStoredTextOrPatchIsAnErrorNamingTheDocument) {
  for (const auto& bad : kMalformed) {
    const auto shown = bad.substr(0, 40);
    for (const auto& [stored, patch] : {std::pair<std::string, std::string>{bad, R"({"like": "2"})"},
                                        std::pair<std::string, std::string>{R"({"like": "1"})", bad}}) {
      try {
        merge_json(stored, patch, "reaction/like");
        ADD_FAILURE() << "merged: " << shown;
      } catch (const DatabaseError& e) {
        EXPECT_NE(std::string(e.what()).find("reaction/like"), std::string::npos) << e.what();
      }
    }
  }
}

TEST(StoredFields, EveryKindOfValueReadsBackAndAMergeKeepsWhatThePatchLeavesOut) {
  const Fields fields{
      {"a", std::monostate{}}, {"b", true}, {"c", std::int64_t{-9}}, {"d", 2.5}, {"e", std::string{"x\u00e9"}}};
  EXPECT_EQ(fields_from_json(fields_to_json(fields), "t/1"), fields);
  const Fields merged = fields_from_json(merge_json(fields_to_json(fields), R"({"b": false, "f": 1})", "t/1"), "t/1");
  Fields expected = fields;
  expected["b"] = false;
  expected["f"] = std::int64_t{1};
  EXPECT_EQ(merged, expected);
}

struct Edit {
  const char* stored;
  Fields wanted;
  const char* edited;
};

TEST(StoredFields, AnEditRewritesOnlyWhatChanged) {
  const Edit edits[] = {
      // Unchanged: not a byte moves, an integer beyond 64 bits included.
      {R"({ "b" : 1.50, "a": 99999999999999999999999 })",
       {{"a", 1e23}, {"b", 1.5}},
       R"({ "b" : 1.50, "a": 99999999999999999999999 })"},
      {R"({ "b" : 1.50, "like": "5" })", {{"b", 1.5}, {"like", std::string("6")}}, R"({ "b" : 1.50, "like": "6" })"},
      // A dropped member takes one comma with it, wherever it stands.
      {R"({"a": 1, "b": 2, "c": 3})", {{"a", std::int64_t{1}}, {"c", std::int64_t{3}}}, R"({"a": 1, "c": 3})"},
      {R"({"a": 1, "b": 2})", {{"a", std::int64_t{1}}}, R"({"a": 1})"},
      {R"({"a": 1, "b": 2})", {{"b", std::int64_t{2}}}, R"({"b": 2})"},
      {R"({"a": 1})", {}, R"({})"},
      // Text the member scanner does not follow is written whole.
      {"\xEF\xBB\xBF{\"a\": 1, \"b\": 2}", {{"a", std::int64_t{2}}}, R"({"a":2})"},
      // New members join at the end.
      {R"({ })", {{"like", std::string("0")}}, R"({ "like":"0"})"},
      {R"({"z": "\u00e9\"x"})", {{"z", std::string("\u00e9\"x")}, {"a", true}}, R"({"z": "\u00e9\"x","a":true})"},
  };
  for (const Edit& e : edits) {
    const std::string edited = edit_json(e.stored, e.wanted, "t/1");
    EXPECT_EQ(edited, e.edited) << e.stored;
    EXPECT_EQ(fields_from_json(edited, "t/1"), e.wanted) << e.stored;
  }
}

}  // namespace
}  // namespace quorvel::cloud
