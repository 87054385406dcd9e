#pragma once
// One device's connection to the hall service: a WebSocket (over TLS but
// on a loopback address) on a thread of its own, joined with the event's
// access code, replaced with growing pauses when it drops. Requests wait
// for a joined connection and are sent again on the next one when their
// answer was lost with the last (a tap under its own tap id, so that the
// service counts it once); pushes of the room are kept for the watch.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "core/cloud/hall/endpoint.h"
#include "core/cloud/hall/protocol.h"

namespace quorvel::cloud::hall {

struct SessionOptions {
  Endpoint endpoint;
  std::string ca_file;      // PEM certificates trusted beyond the system's; may be empty
  std::string access_code;  // a secret: never logged
  std::string device;       // kept across reconnections
};

// The pause before the connection's `attempt`-th try in a row (from 0):
// from 50 ms doubling to kLongestPause, each drawn between half and all of
// it (`unit`: uniform in [0, 1)), so that a hall of devices that lost the
// service at once does not come back at once.
inline constexpr std::chrono::milliseconds kFirstPause{50};
inline constexpr std::chrono::milliseconds kLongestPause{3000};
std::chrono::milliseconds reconnect_pause(int attempt, double unit);

class Standing;

class Session {
 public:
  explicit Session(SessionOptions options);
  ~Session();
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  // Sends `request` (its id is set here) on the joined connection; when the
  // connection drops before the answer, the same request goes again on the
  // next one if `again`, else it fails. The future holds the answer, or a
  // DatabaseError.
  std::future<Answer> ask(Request request, bool again);
  // Gives up on a request: it is not sent again, its answer is dropped.
  void forget(std::int64_t id);

  // From now on the service pushes the room on every joined connection.
  void listen();
  // Waits at most `bound` for a room newer than `version`; the room and its
  // version when there is one (the last pushed, however old).
  std::optional<std::pair<Room, std::uint64_t>> room_after(std::uint64_t version, std::chrono::milliseconds bound);

  // Why the last connection ended or could not be made (never a secret);
  // empty while joined.
  std::string trouble() const;
  // Connections joined so far.
  std::uint64_t joins() const;

 private:
  std::shared_ptr<Standing> standing_;  // before state_, which shares it
  struct State;
  std::shared_ptr<State> state_;
};

}  // namespace quorvel::cloud::hall
