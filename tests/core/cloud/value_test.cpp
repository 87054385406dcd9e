/*
 * Checks the text that value_text() gives for each kind of value in the table, including the empty
 * one.
 */
#include "core/cloud/value.h"

#include <gtest/gtest.h>

#include <limits>

namespace quorvel::cloud {
namespace {

struct TextCase {
  Value value;
  const char* text;
};

class ValueText : public ::testing::TestWithParam<TextCase> {};

TEST_P(ValueText, IsTheDefaultTextForm) { EXPECT_EQ(value_text(GetParam().value), GetParam().text); }

// Integer 41, double 41.0 and string "41" share one text, so the kind cannot be recovered from it.
// The sum 0.1 + 0.2 is slightly above 0.3 in binary and must be rounded for display, and the
// smallest int64 has no positive counterpart to negate.
INSTANTIATE_TEST_SUITE_P(Kinds, ValueText,
                         ::testing::Values(TextCase{std::monostate{}, ""}, TextCase{true, "True"},
                                           TextCase{false, "False"}, TextCase{std::int64_t{41}, "41"},
                                           TextCase{std::int64_t{-7}, "-7"},
                                           TextCase{std::numeric_limits<std::int64_t>::min(), "-9223372036854775808"},
                                           TextCase{41.0, "41"}, TextCase{4.5, "4.5"}, TextCase{0.1 + 0.2, "0.3"},
                                           TextCase{1e15, "1E+15"}, TextCase{std::string("41"), "41"},
                                           TextCase{std::string(""), ""}));

}  // namespace
}  // namespace quorvel::cloud
