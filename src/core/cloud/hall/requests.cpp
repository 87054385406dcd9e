/*
 * Tracks requests in a map by id from add until an answer, a lost connection or fail_all settles
 * their promise and removes them. add writes the map's key into the request, so the text that send
 * hands out carries the id that answer later looks up. Nothing here locks, which leaves it to the
 * caller to keep the calls on one thread.
 */
#include "core/cloud/hall/requests.h"

#include <type_traits>

#include "core/cloud/database.h"

namespace quorvel::cloud::hall {

namespace {

void fail(Pending& p, std::string why) {
  p.promise.set_exception(std::make_exception_ptr(DatabaseError(std::move(why))));
}

}  // namespace

std::int64_t& id_of(Request& request) {
  return std::visit([](auto& m) -> std::int64_t& { return m.id; }, request);
}

std::optional<std::int64_t> id_of(const Answer& answer) {
  return std::visit(
      [](const auto& m) -> std::optional<std::int64_t> {
        if constexpr (std::is_same_v<std::decay_t<decltype(m)>, Room>)
          return std::nullopt;
        else
          return m.id;
      },
      answer);
}

Pending& Requests::add(std::int64_t id, Pending p) {
  id_of(p.request) = id;
  return pending_.emplace(id, std::move(p)).first->second;
}

void Requests::send(Pending& p, const Send& send) {
  send(write_request(p.request));
  p.sent = true;
}

void Requests::send_all(const Send& send) {
  for (auto& [id, p] : pending_) Requests::send(p, send);
}

void Requests::answer(Answer answer) {
  const auto id = id_of(answer);
  const auto it = id ? pending_.find(*id) : pending_.end();
  if (it == pending_.end()) return;  // forgotten, or a listen's answer
  if (const auto* e = std::get_if<Error>(&answer))
    fail(it->second, e->error);
  else
    it->second.promise.set_value(std::move(answer));
  // The promise is settled before its entry goes: destroying it unset would give the future a
  // broken_promise error instead.
  pending_.erase(it);
}

void Requests::lost() {
  for (auto it = pending_.begin(); it != pending_.end();) {
    // An entry sent with again false fails here; one sent with again true and one not yet sent
    // both stay, with sent false for the next connection.
    if (it->second.sent && !it->second.again) {
      fail(it->second, "the connection to the hall was lost before the answer");
      it = pending_.erase(it);
    } else {
      it->second.sent = false;
      ++it;
    }
  }
}

void Requests::fail_all(std::string_view why) {
  for (auto& [id, p] : pending_) fail(p, std::string(why));
  pending_.clear();
}

}  // namespace quorvel::cloud::hall
