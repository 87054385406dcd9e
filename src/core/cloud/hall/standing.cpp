/*
 * Guards one snapshot of the connection with a mutex: set_trouble, joined and pushed write it, and
 * readers on other threads get copies. room_version_ grows by one with each push, and room_after
 * sleeps on room_changed_ until it passes the caller's number.
 */
#include "core/cloud/hall/standing.h"

namespace quorvel::cloud::hall {

void Standing::set_trouble(std::string why) {
  std::lock_guard lock(mutex_);
  trouble_ = std::move(why);
}

void Standing::joined() {
  std::lock_guard lock(mutex_);
  trouble_.clear();
  ++joins_;
}

void Standing::pushed(Room room) {
  {
    std::lock_guard lock(mutex_);
    room_ = std::move(room);
    ++room_version_;
  }
  room_changed_.notify_all();
}

void Standing::end_waits() {
  {
    std::lock_guard lock(mutex_);
    waits_ended_ = true;
  }
  room_changed_.notify_all();
}

std::optional<std::pair<Room, std::uint64_t>> Standing::room_after(std::uint64_t version,
                                                                   std::chrono::milliseconds bound) {
  std::unique_lock lock(mutex_);
  room_changed_.wait_for(lock, bound, [&] { return room_version_ > version || waits_ended_; });
  // Running out of time is no failure: with version 4 and nothing newer, the caller gets room 4
  // again and can tell by the number. nullopt means that no room was pushed yet.
  if (!room_) return std::nullopt;
  return std::make_pair(*room_, room_version_);
}

std::string Standing::trouble() const {
  std::lock_guard lock(mutex_);
  return trouble_;
}

std::uint64_t Standing::joins() const {
  std::lock_guard lock(mutex_);
  return joins_;
}

}  // namespace quorvel::cloud::hall
