#pragma once
// Where the organiser's switch for the room's reactions lives: one document
// that every device listens to. No document, or no such field, means on.

#include <string>
#include <string_view>
#include <variant>

#include "core/cloud/database.h"

namespace quorvel::room {

inline constexpr std::string_view kRoomCollection = "room";
inline constexpr std::string_view kSwitchDocument = "switch";
inline constexpr std::string_view kReactionsField = "reactions";  // boolean

// Shown on a device while the organiser has reactions off.
inline constexpr std::string_view kReactionsOffText = "Reactions are paused for this room";

// What the switch document says: on unless its field holds false.
inline bool reactions_on(const cloud::DocumentSnapshot& document) {
  const auto field = document.fields().find(std::string(kReactionsField));
  const bool* on = field == document.fields().end() ? nullptr : std::get_if<bool>(&field->second);
  return on == nullptr || *on;
}

}  // namespace quorvel::room
