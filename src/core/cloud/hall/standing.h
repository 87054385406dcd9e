#pragma once
// What a Session shows to threads other than the one that owns its
// connection (the hall backend's workers and its watch): the last room the
// service pushed, why the connection is down, and how often it joined;
// each platform's Session keeps it alike, under a lock of its own.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "core/cloud/hall/protocol.h"

namespace quorvel::cloud::hall {

class Standing {
 public:
  // `trouble`: why there is no connection before the first.
  explicit Standing(std::string trouble) : trouble_(std::move(trouble)) {}

  void set_trouble(std::string why);
  // A connection joined: no trouble, one join more.
  void joined();
  // The service pushed `room`: it is the newest, waits for it end.
  void pushed(Room room);
  // From now on a wait for a room ends at once.
  void end_waits();

  // Waits at most `bound` for a room newer than `version`; the room and its
  // version when there is one (the last pushed, however old).
  std::optional<std::pair<Room, std::uint64_t>> room_after(std::uint64_t version, std::chrono::milliseconds bound);
  // Empty while joined.
  std::string trouble() const;
  std::uint64_t joins() const;

 private:
  mutable std::mutex mutex_;
  std::condition_variable room_changed_;
  std::optional<Room> room_;
  std::uint64_t room_version_ = 0;
  bool waits_ended_ = false;
  std::string trouble_;
  std::uint64_t joins_ = 0;
};

}  // namespace quorvel::cloud::hall
