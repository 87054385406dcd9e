#pragma once
// What the service remembers of each device across its connections: its
// pace per reaction (the cooldown), the taps it counted (so that a tap sent
// again after a lost answer is answered, not counted twice) and the plays
// it noted. Keyed by the device's id, which never leaves this memory.

#include <array>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/cloud/hall/protocol.h"
#include "serve/guard.h"

namespace quorvel::serve {

// How a tap ended: its answer (id left 0), or none when it was not counted
// (the commit failed).
using TapOutcome = std::optional<cloud::hall::Counted>;
using TapWaiter = std::function<void(const TapOutcome&)>;

class Devices {
 public:
  // A tap id is remembered at least this long, and at least the last
  // kRemembered of a device.
  static constexpr std::chrono::minutes kMemory{10};
  static constexpr std::size_t kRemembered = 256;

  explicit Devices(std::chrono::milliseconds tap_interval) : interval_(tap_interval) {}

  enum class Start { count, too_fast, known };
  // count: a new tap within the pace, now in flight (finish it); known: a
  // tap id already counted or in flight, whose outcome goes to `waiter`;
  // too_fast: not counted.
  Start start_tap(const std::string& device, const std::string& reaction, const std::string& tap, TapWaiter waiter,
                  Clock::time_point now);
  // Every waiter of the tap gets the outcome; a tap that was not counted
  // is forgotten, so that sending it again counts it.
  void finish_tap(const std::string& device, const std::string& tap, const TapOutcome& outcome);

  // False when the device already noted this play.
  bool note_play(const std::string& device, std::int64_t bucket, const std::string& speaker, Clock::time_point now);

  // A play whose note failed, so that noting it again writes it.
  void forget_play(const std::string& device, std::int64_t bucket, const std::string& speaker);

  // Drops devices silent for kMemory.
  void forget_idle(Clock::time_point now);

 private:
  struct Memo {
    TapOutcome outcome;  // while in flight: none
    bool finished = false;
    std::vector<TapWaiter> waiters;
    Clock::time_point at;
  };
  struct Device {
    Clock::time_point seen;
    int in_flight = 0;                                                              // taps started and not finished
    std::map<std::string, std::pair<double, Clock::time_point>, std::less<>> pace;  // tokens, when
    std::unordered_map<std::string, Memo> taps;
    std::deque<std::string> order;  // tap ids, oldest first
    std::deque<std::pair<std::int64_t, std::string>> plays;
  };
  bool within_pace(Device& d, const std::string& reaction, Clock::time_point now) const;
  void forget_old_taps(Device& d, Clock::time_point now);

  // The devices in parts by their id's hash, each behind a lock of its
  // own: the io threads' taps and the commits' answers seldom meet.
  static constexpr std::size_t kParts = 64;
  struct Part {
    std::mutex mutex;
    std::unordered_map<std::string, Device> devices;
  };
  Part& part_of(const std::string& device);

  const std::chrono::milliseconds interval_;
  std::array<Part, kParts> parts_;
};

}  // namespace quorvel::serve
