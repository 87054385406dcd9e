#pragma once
// The room's behaviours for scenes:
//   `roomstatus`  writes into `message` what the organiser's switch means
//                 for this device (kReactionsOffText while reactions are
//                 off, else nothing);
//   `roomtotals`  shows the room's five totals in its slots `angry`, `haha`,
//                 `heart`, `like` and `sad` (the projector's display), as
//                 total_text writes them.
// Without a room feed (`[room] live = false`) both leave their slots alone.

#include <array>
#include <cstdint>
#include <string>

#include "core/board/text_slot.h"
#include "core/engine/behaviour.h"
#include "core/engine/scene.h"
#include "core/registry/registry.h"
#include "core/room/feed.h"

namespace quorvel::room {

class RoomStatus final : public engine::Behaviour {
 public:
  board::TextSlot message;
  void on_frame() override;
};

class RoomTotals final : public engine::Behaviour {
 public:
  board::TextSlot angry, haha, heart, like, sad;
  void on_frame() override;

 private:
  std::array<std::uint64_t, Feed::kKinds> shown_{};
};

// A total as a hall reads it from afar: its digits in groups of three,
// parted by a narrow no-break space (U+202F), "2 147 483 647"; unlike a
// comma or a point, no audience takes that gap for a decimal mark.
std::string total_text(std::int32_t total);

// Whether a scene shows the room: it carries one of these behaviours.
// Room emoji fly only there (not over the entry gate, say).
bool shows_room(const engine::Scene& scene);

void register_behaviours(registry::Registry& registry);

}  // namespace quorvel::room
