#pragma once
// Where the organiser's switch for the room's reactions lives: one document
// that every device listens to. No document, or no such field, means on.

#include <string_view>

namespace quorvel::room {

inline constexpr std::string_view kRoomCollection = "room";
inline constexpr std::string_view kSwitchDocument = "switch";
inline constexpr std::string_view kReactionsField = "reactions";  // boolean

// Shown on a device while the organiser has reactions off.
inline constexpr std::string_view kReactionsOffText = "Reactions are paused for this room";

}  // namespace quorvel::room
