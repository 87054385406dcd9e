#pragma once
// The five reaction kinds. Each name is at once the text a button writes for
// the emoji, the id of the reaction's document in the collection below, and
// the name of the field in it that holds the tally.

#include <array>
#include <string_view>

namespace quorvel::reactions {

inline constexpr std::string_view kTallyCollection = "reaction";

// In the order in which tallies are listed to people.
inline constexpr std::array<std::string_view, 5> kReactionNames{"angry", "haha", "heart", "like", "sad"};

}  // namespace quorvel::reactions
