#pragma once
// A Session's requests that wait for their answer, by id: what each
// platform's Session keeps alike, on the one thread that owns its
// connection. A request is sent on a joined connection; when that
// connection is lost, what was sent and may not go again fails, the rest
// waits for the next one.

#include <cstdint>
#include <functional>
#include <future>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "core/cloud/hall/protocol.h"

namespace quorvel::cloud::hall {

// Why every request fails once the service refused the access code.
inline constexpr std::string_view kRefusedLine = "the hall refused the event's access code";

// A request's id, to set; an answer's, but for a room's push.
std::int64_t& id_of(Request& request);
std::optional<std::int64_t> id_of(const Answer& answer);

struct Pending {
  Request request;
  bool again = false;  // sent again on the next connection when this one drops
  bool sent = false;   // on the connection of now
  std::promise<Answer> promise;
};

class Requests {
 public:
  using Send = std::function<void(const std::string& text)>;

  // Keeps `p` under `id` (the id its request then carries).
  Pending& add(std::int64_t id, Pending p);
  static void send(Pending& p, const Send& send);
  // Every request not yet sent on this connection.
  void send_all(const Send& send);
  // Its answer, when it comes, is dropped.
  void forget(std::int64_t id) { pending_.erase(id); }

  // The answer to a request (not a room's push) goes to its future, an
  // error as a DatabaseError; an answer that no request waits for is
  // dropped.
  void answer(Answer answer);
  // The connection ended: what was sent and may not go again fails.
  void lost();
  // Every request fails with `why` (a DatabaseError).
  void fail_all(std::string_view why);

 private:
  std::map<std::int64_t, Pending> pending_;
};

}  // namespace quorvel::cloud::hall
