/*
 * Checks that a slot is a view of its element and not a copy, so a write through one slot shows in
 * another, and that a slot without an element throws on use.
 */
#include "core/board/text_slot.h"

#include <gtest/gtest.h>

namespace quorvel::board {
namespace {

TEST(TextSlot, SlotsOnOneElementSeeEachOthersWrites) {
  engine::TextElement shared{"authored"};
  const TextSlot writer(&shared), reader(&shared);
  EXPECT_EQ(reader.read(), "authored");
  writer.write("ACTIVATE");
  EXPECT_EQ(reader.read(), "ACTIVATE");
  EXPECT_EQ(shared.text, "ACTIVATE");
}

TEST(TextSlot, AnUnwiredSlotThrowsOnReadAndWrite) {
  const TextSlot slot;
  EXPECT_FALSE(slot.wired());
  EXPECT_THROW((void)slot.read(), UnwiredSlot);
  EXPECT_THROW(slot.write("x"), UnwiredSlot);
}

}  // namespace
}  // namespace quorvel::board
