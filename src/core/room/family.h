#pragma once
// The room emoji: the family that shows other devices' reactions. They are
// not scene objects and follow none of the scene's emoji rules; the feed
// launches them and the renderer draws them over the scene. One table for
// the whole family, so that a look or a limit is changed in one place.

#include <array>
#include <string_view>

namespace quorvel::room {

struct RoomEmojiKind {
  std::string_view reaction;  // as in reactions/reaction_names.h
  std::string_view glyph;     // what is drawn
};

inline constexpr std::array<RoomEmojiKind, 5> kRoomEmoji{{
    {"angry", "😠"},
    {"haha", "😆"},
    {"heart", "❤️"},
    {"like", "👍"},
    {"sad", "😢"},
}};

struct RoomEmojiLimits {
  // Reactions that arrive within one window launch together: a room of
  // hundreds tapping at once sends a few bursts a second, not a storm.
  double window_seconds;
  // At most this many launch in one window, however many arrived (the
  // rest count in the totals only).
  int per_burst;
  // At most this many fly at once.
  int on_screen;
  // From launch to gone.
  double flight_seconds;
  // Height of a glyph, in screen units, and how far a flight sways sideways.
  float size_units;
  float sway_units;
};

inline constexpr RoomEmojiLimits kRoomEmojiLimits{0.2, 8, 40, 2.4, 96.0f, 40.0f};

}  // namespace quorvel::room
