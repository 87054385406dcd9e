// How the projector's display writes a total.

#include <gtest/gtest.h>

#include <limits>

#include "core/room/behaviours.h"

namespace quorvel::room {
namespace {

// The sign takes no part in the grouping: -999 stays whole. The lowest value is a case of its own
// because its magnitude, 2147483648, does not fit an int32_t, so it cannot simply be negated in
// that type.
TEST(TotalText, DigitsGoInThreesPartedByANarrowNoBreakSpace) {
  const struct {
    std::int32_t total;
    const char* shown;
  } cases[] = {
      {0, "0"},
      {999, "999"},
      {1000, "1\u202F000"},
      {12345, "12\u202F345"},
      {123456, "123\u202F456"},
      {1234567, "1\u202F234\u202F567"},
      {std::numeric_limits<std::int32_t>::max(), "2\u202F147\u202F483\u202F647"},
      {-999, "-999"},
      {-1000, "-1\u202F000"},
      {std::numeric_limits<std::int32_t>::min(), "-2\u202F147\u202F483\u202F648"},
  };
  for (const auto& c : cases) EXPECT_EQ(total_text(c.total), c.shown) << c.total;
}

}  // namespace
}  // namespace quorvel::room
