#pragma once
// The demo's last part: the projector's display of the room while the rest
// of the room reacts, pictured every few frames.

#include <filesystem>
#include <ostream>

#include "app/settings.h"

namespace quorvel::app {

// Runs the room scene on `settings` (its database already set up) and
// writes its pictures into `snapshots`.
void demo_room_display(const Settings& settings, const std::filesystem::path& snapshots, std::ostream& out);

}  // namespace quorvel::app
