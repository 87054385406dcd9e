/*
 * Copies the feed's state into a scene's text slots. Both behaviours look the feed up anew on
 * every frame and write on a change: the status compares texts, the totals compare the feed's
 * version numbers with those kept in shown_. shows_room tests the types of a scene's behaviours,
 * whatever their slots hold.
 */
#include "core/room/behaviours.h"

#include <algorithm>
#include <string>

#include "core/engine/engine.h"
#include "core/numbers/number_text.h"
#include "core/room/switch.h"

namespace quorvel::room {

void RoomStatus::on_frame() {
  const Feed* feed = engine().find_service<Feed>();
  if (feed == nullptr) return;
  const std::string_view wanted = feed->reactions_on() ? std::string_view() : kReactionsOffText;
  if (message.read() != wanted) message.write(wanted);
}

void RoomTotals::on_frame() {
  const Feed* feed = engine().find_service<Feed>();
  if (feed == nullptr) return;
  // k indexes this array, shown_ and kRoomEmoji alike, so the slots must stand in the table's
  // order.
  const std::array<const board::TextSlot*, Feed::kKinds> slots{&angry, &haha, &heart, &like, &sad};
  for (std::size_t k = 0; k < Feed::kKinds; ++k) {
    const std::string_view reaction = kRoomEmoji[k].reaction;
    const auto total = feed->total(reaction);
    // Versions and shown_ both start at 0; the first total raises its version to 1 and so gets
    // written.
    if (!total || feed->version(reaction) == shown_[k]) continue;
    shown_[k] = feed->version(reaction);
    if (slots[k]->wired()) slots[k]->write(total_text(*total));
  }
}

std::string total_text(std::int32_t total) {
  constexpr std::string_view kGap = "\u202F";
  const std::string digits = numbers::int_text(total);
  const std::size_t first = digits.front() == '-' ? 1 : 0;
  std::string out = digits.substr(0, first);
  for (std::size_t i = first; i < digits.size(); ++i) {
    // The count of digits left decides: in "-12345", i = 3 leaves three, which gives "-12 345".
    // Without i > first, "123456" would begin with a gap.
    if (i > first && (digits.size() - i) % 3 == 0) out += kGap;
    out += digits[i];
  }
  return out;
}

bool shows_room(const engine::Scene& scene) {
  return std::any_of(scene.behaviours().begin(), scene.behaviours().end(), [](const auto& b) {
    return dynamic_cast<const RoomStatus*>(b.get()) != nullptr || dynamic_cast<const RoomTotals*>(b.get()) != nullptr;
  });
}

void register_behaviours(registry::Registry& registry) {
  registry.add<RoomStatus>("roomstatus").slot("message", &RoomStatus::message);
  registry.add<RoomTotals>("roomtotals")
      .slot("angry", &RoomTotals::angry)
      .slot("haha", &RoomTotals::haha)
      .slot("heart", &RoomTotals::heart)
      .slot("like", &RoomTotals::like)
      .slot("sad", &RoomTotals::sad);
}

}  // namespace quorvel::room
