#pragma once
// The device API, and nothing more: join with the event's access code,
// read one reaction document, check one sync code, count one tap, note a
// playing video, listen to the room (core/cloud/hall/protocol.h). No
// other collection is reached and nothing else is written.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "core/cloud/database.h"
#include "core/cloud/hall/protocol.h"
#include "serve/batcher.h"
#include "serve/copies.h"
#include "serve/devices.h"
#include "serve/guard.h"
#include "serve/room.h"

namespace quorvel::serve {

// One device's connection as the API sees it. The session implements the
// sending; the state is the API's, touched only on the session's strand.
class Peer {
 public:
  virtual ~Peer() = default;
  // Any thread.
  virtual void send(std::string message) = 0;
  virtual void push_room(std::shared_ptr<const std::string> room) = 0;
  // Runs `fn` on the session's strand after `delay`.
  virtual void later(std::chrono::milliseconds delay, std::function<void()> fn) = 0;
  // Closes the connection once what is queued has been written. Any thread.
  virtual void close() = 0;

  std::string address;                // the client's address
  bool joining = false;               // a join waits for its answer
  std::optional<std::string> device;  // set once joined; never another after
  std::optional<std::uint64_t> listener;
  int refused_in_a_row = 0;  // malformed, unknown or oversized messages
};

// The code collection of the sync codes.
inline constexpr const char* kCodeCollection = "Corvanthe";

class Api {
 public:
  // Messages refused in a row after which the connection is closed.
  static constexpr int kRefusalsBeforeClose = 8;

  Api(std::shared_ptr<cloud::Database> db, Batcher& batcher, Room& room, Copies& copies, Devices& devices,
      JoinGuard& guard, std::string access_code, std::size_t message_cap);

  // One message of `peer`, on its strand; false when the connection is to
  // close (too many refusals in a row).
  bool handle(const std::shared_ptr<Peer>& peer, std::string_view text);
  // The connection went: its listener leaves the room, its device is free.
  void closed(Peer& peer);

  // From now on requests are answered "unavailable".
  void stop() { stopping_ = true; }
  // Requests taken and not yet answered.
  int under_way() const { return under_way_.load(); }

 private:
  using Answer = cloud::hall::Answer;
  void answer(Peer& peer, const Answer& a);
  void error(Peer& peer, std::optional<std::int64_t> id, std::string_view line);
  void join(const std::shared_ptr<Peer>& peer, const cloud::hall::Join& m);
  void read(const std::shared_ptr<Peer>& peer, const cloud::hall::Read& m);
  void check(const std::shared_ptr<Peer>& peer, const cloud::hall::Check& m);
  void tap(const std::shared_ptr<Peer>& peer, const cloud::hall::Tap& m);
  void playing(const std::shared_ptr<Peer>& peer, const cloud::hall::Playing& m);
  void listen(const std::shared_ptr<Peer>& peer, const cloud::hall::Listen& m);
  // The device is now on this connection; the one it was on is closed.
  void take_device(const std::shared_ptr<Peer>& peer, const std::string& device);
  // Counts a request under way while the token lives.
  std::shared_ptr<void> taken();

  const std::shared_ptr<cloud::Database> db_;
  Batcher& batcher_;
  Room& room_;
  Copies& copies_;
  Devices& devices_;
  JoinGuard& guard_;
  const std::string access_code_;
  const std::size_t message_cap_;
  std::atomic<bool> stopping_{false};
  std::shared_ptr<std::atomic<int>> counter_ = std::make_shared<std::atomic<int>>(0);
  std::atomic<int>& under_way_ = *counter_;
  // The connection each joined device is on.
  std::mutex joined_mutex_;
  std::unordered_map<std::string, std::weak_ptr<Peer>> joined_;
  // Whether the code collection held a code when last read, and when.
  std::mutex codes_mutex_;
  std::optional<std::pair<bool, Clock::time_point>> codes_held_;
};

}  // namespace quorvel::serve
