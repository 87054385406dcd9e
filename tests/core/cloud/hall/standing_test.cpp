// What other threads read of a Session: a wait for a newer room ends when
// one is pushed (with that room) or when the waits are ended (with the
// last room, however old), and the trouble clears on a join.

#include "core/cloud/hall/standing.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>

namespace quorvel::cloud::hall {
namespace {

using std::chrono::milliseconds;

// A wait's bound, far beyond kWoken: a wait still running after kWoken was
// not woken.
constexpr milliseconds kLong{60000};
constexpr std::chrono::seconds kWoken{20};

Room room_with(std::int64_t revision) {
  Room room;
  room.revisions["heart"] = revision;
  return room;
}

TEST(Standing, AWaitEndsWithTheRoomPushedMeanwhile) {
  Standing standing("not connected yet");
  EXPECT_EQ(standing.room_after(0, milliseconds(0)), std::nullopt) << "no room before the first push";
  auto waited = std::async(std::launch::async, [&] { return standing.room_after(0, kLong); });
  standing.pushed(room_with(7));
  ASSERT_EQ(waited.wait_for(kWoken), std::future_status::ready) << "the push woke the wait";
  const auto got = waited.get();
  ASSERT_TRUE(got);
  EXPECT_EQ(got->first, room_with(7));
  EXPECT_EQ(got->second, 1u);
  standing.pushed(room_with(8));
  EXPECT_EQ(standing.room_after(0, milliseconds(0))->second, 2u) << "the newest room";
}

TEST(Standing, EndedWaitsGiveTheLastRoomAtOnce) {
  Standing standing("not connected yet");
  standing.pushed(room_with(3));
  auto waited = std::async(std::launch::async, [&] { return standing.room_after(1, kLong); });
  standing.end_waits();
  ASSERT_EQ(waited.wait_for(kWoken), std::future_status::ready) << "the end woke the wait";
  const auto got = waited.get();
  ASSERT_TRUE(got);
  EXPECT_EQ(got->second, 1u);
  auto later = std::async(std::launch::async, [&] { return standing.room_after(1, kLong); });
  ASSERT_EQ(later.wait_for(kWoken), std::future_status::ready) << "a wait after the end ends at once too";
  EXPECT_EQ(later.get()->first, room_with(3));
}

TEST(Standing, AJoinClearsTheTroubleAndCounts) {
  Standing standing("not connected yet");
  EXPECT_EQ(standing.trouble(), "not connected yet");
  EXPECT_EQ(standing.joins(), 0u);
  standing.joined();
  EXPECT_EQ(standing.trouble(), "");
  standing.set_trouble("the hall ended the connection");
  standing.joined();
  EXPECT_EQ(standing.trouble(), "");
  EXPECT_EQ(standing.joins(), 2u);
}

}  // namespace
}  // namespace quorvel::cloud::hall
