#pragma once
// The hall's devices for the load driver: N WebSocket connections to the
// hall service, spread over a few Asio threads (each its own io_context,
// so a device's handlers never run at once). Each device joins, listens to
// the room, and, while the fleet taps, plays its reaction's tap runs at the
// cooldown's pace: the read of the reaction's document, then the tap, one
// run in flight, never catching up with bursts.

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "hall_measure.h"

namespace quorvel::load::hall {

struct FleetOptions {
  int devices = 1000;
  int threads = 4;
  int port = 0;         // the service on 127.0.0.1
  int sources = 1;      // client addresses 127.0.0.2 .. 127.0.0.(1 + sources)
  int stride = 1;       // the news delay of every stride-th total of a reaction
  int first = 0;        // the first device's number (a fleet in each of several driver processes)
  std::string code;     // the event's access code
  std::string speaker;  // the link playing on every device
};

class Fleet {
 public:
  Fleet(const FleetOptions& options, std::size_t totals_per_reaction);
  ~Fleet();
  Fleet(const Fleet&) = delete;
  Fleet& operator=(const Fleet&) = delete;

  // Every device connects, joins and listens (at most `in_flight` of them
  // connecting at once).
  void connect(int in_flight);
  int ready() const { return ready_.load(); }
  int failed() const { return failed_.load(); }

  // Tap runs from `start` (phases spread over one cooldown) until `end`;
  // only what is sent within [from, to) counts for the delays.
  void tap(Nanos start, Nanos end, Nanos from, Nanos to);
  // Runs started and not yet answered.
  int in_flight() const { return in_flight_.load(); }
  // Devices whose newest push shows at least `totals` (by reaction).
  int seeing(const std::vector<std::int64_t>& totals) const;

  ThreadStats stats() const;  // merged over the threads

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
  std::atomic<int> ready_{0}, failed_{0}, in_flight_{0};
};

// The reactions, in the protocol's order; device i taps the (i mod 5)th.
int reaction_count();
std::string reaction_name(int reaction);

}  // namespace quorvel::load::hall
