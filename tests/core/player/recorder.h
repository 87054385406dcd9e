/*
 * Turns a player's events into a list of words that a test can take and compare, with an error's
 * message kept after "error: ".
 */
#pragma once
// Writes down the events a player raises, as short words in order.

#include <string>
#include <vector>

#include "core/player/player.h"

namespace quorvel::test {

struct EventRecorder {
  std::vector<std::string> seen;

  // The handlers keep a pointer to this recorder, so it must stay at its address while the player
  // can raise events.
  explicit EventRecorder(player::VideoPlayer& p) {
    p.events.error_received.add([this](player::VideoPlayer&, const std::string& m) { seen.push_back("error: " + m); });
    p.events.started.add([this](player::VideoPlayer&) { seen.push_back("started"); });
    p.events.prepare_completed.add([this](player::VideoPlayer&) { seen.push_back("prepared"); });
    p.events.seek_completed.add([this](player::VideoPlayer&) { seen.push_back("seeked"); });
    p.events.loop_point_reached.add([this](player::VideoPlayer&) { seen.push_back("end"); });
  }
  // Leaves seen empty, so the next take() returns only later events.
  std::vector<std::string> take() { return std::exchange(seen, {}); }
};

}  // namespace quorvel::test
