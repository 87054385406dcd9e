/*
 * Turns each text message of a connection into one request and answers it from the database, the
 * copies, the tap batcher or the room. handle() parses it, refuses what is malformed or comes
 * before a join, and passes the rest to one method per request type. Answers that wait on a read,
 * a write or a batch hold the peer weakly, so a peer that has gone is skipped, and carry a token
 * that keeps the request counted until its last copy is dropped. joined_ and codes_held_ are
 * shared between connections, each under its own mutex.
 */
#include "serve/api.h"

#include <variant>

namespace quorvel::serve {

namespace hall = cloud::hall;

namespace {
constexpr auto kCodesHeldFor = std::chrono::seconds(5);

template <class... F>
struct Overload : F... {
  using F::operator()...;
};
template <class... F>
Overload(F...) -> Overload<F...>;
}  // namespace

Api::Api(std::shared_ptr<cloud::Database> db, Batcher& batcher, Room& room, Copies& copies, Devices& devices,
         JoinGuard& guard, std::string access_code, std::size_t message_cap)
    : db_(std::move(db)),
      batcher_(batcher),
      room_(room),
      copies_(copies),
      devices_(devices),
      guard_(guard),
      access_code_(std::move(access_code)),
      message_cap_(message_cap) {}

// A shared_ptr runs its deleter even for a null pointer, so the count drops when the last copy of
// the token goes. The deleter holds the counter itself, which lets a token outlive the Api.
std::shared_ptr<void> Api::taken() {
  ++*counter_;
  return std::shared_ptr<void>(nullptr, [counter = counter_](void*) { --*counter; });
}

void Api::answer(Peer& peer, const Answer& a) { peer.send(hall::write_answer(a)); }

void Api::error(Peer& peer, std::optional<std::int64_t> id, std::string_view line) {
  answer(peer, hall::Error{id, std::string(line)});
}

bool Api::handle(const std::shared_ptr<Peer>& peer, std::string_view text) {
  // An oversized text is refused unparsed, hence without an id; one of exactly message_cap_ bytes
  // is still parsed.
  auto parsed =
      text.size() > message_cap_
          ? std::variant<hall::Request, hall::Refused>(hall::Refused{std::nullopt, std::string(hall::kTooLarge)})
          : hall::parse_request(text);
  if (auto* refused = std::get_if<hall::Refused>(&parsed)) {
    error(*peer, refused->id, refused->error);
    // Seven refusals in a row return true and the eighth false, after its error has been sent; a
    // message that parses starts the count again.
    return ++peer->refused_in_a_row < kRefusalsBeforeClose;
  }
  peer->refused_in_a_row = 0;
  const auto& request = std::get<hall::Request>(parsed);
  const auto id = std::visit([](const auto& m) { return m.id; }, request);
  if (stopping_) {
    error(*peer, id, hall::kUnavailable);
    return true;
  }
  if (auto* j = std::get_if<hall::Join>(&request)) {
    join(peer, *j);
    return true;
  }
  if (!peer->device) {
    error(*peer, id, hall::kNotJoined);
    return true;
  }
  std::visit(
      Overload{[&](const hall::Join&) {}, [&](const hall::Read& m) { read(peer, m); },
               [&](const hall::Check& m) { check(peer, m); }, [&](const hall::Tap& m) { tap(peer, m); },
               [&](const hall::Playing& m) { playing(peer, m); }, [&](const hall::Listen& m) { listen(peer, m); }},
      request);
  return true;
}

// The answer waits as the guard says, so that guessing the code is slow
// from any one address; the code is compared only after the wait.
// A connection carries one device: a join with another device id is
// refused, so that one connection cannot act for many devices (each with a
// pace and tap memory of its own).
void Api::join(const std::shared_ptr<Peer>& peer, const hall::Join& m) {
  if (peer->device && *peer->device != m.device) return error(*peer, m.id, hall::kNotAllowed);
  const auto verdict = guard_.before(peer->address, Clock::now());
  peer->joining = true;
  // `locked` is the verdict from before the wait. A locked address gets the same kRefused as a
  // wrong code, but is not counted as another wrong guess.
  peer->later(verdict.delay, [this, peer, m, locked = verdict.locked, token = taken()] {
    peer->joining = false;
    if (!locked && same_secret(m.code, access_code_)) {
      // Checked again because two joins can wait at once: with devices A and B both pending, both
      // pass the first check, A sets the device and B must be refused here.
      if (peer->device && *peer->device != m.device) return error(*peer, m.id, hall::kNotAllowed);
      if (!peer->device) take_device(peer, m.device);
      peer->device = m.device;
      answer(*peer, hall::Joined{m.id});
      return;
    }
    if (!locked) guard_.wrong(peer->address, Clock::now());
    error(*peer, m.id, hall::kRefused);
  });
}

void Api::read(const std::shared_ptr<Peer>& peer, const hall::Read& m) {
  if (!hall::allowed_reaction(m.reaction)) return error(*peer, m.id, hall::kNotAllowed);
  std::weak_ptr<Peer> to = peer;
  copies_.read(m.reaction, [to, id = m.id, token = taken()](const std::optional<cloud::DocumentSnapshot>& d) {
    auto p = to.lock();
    if (!p) return;
    if (!d) return p->send(hall::write_answer(hall::Error{id, std::string(hall::kUnavailable)}));
    p->send(
        hall::write_answer(hall::Document{id, d->exists() ? std::optional(d->fields()) : std::nullopt, d->revision()}));
  });
}

// One code's existence, and whether there are codes at all: never the list.
void Api::check(const std::shared_ptr<Peer>& peer, const hall::Check& m) {
  std::weak_ptr<Peer> to = peer;
  db_->collection(kCodeCollection)
      .document(m.code)
      .get()
      .continue_with([this, to, id = m.id, token = taken()](const cloud::Task<cloud::DocumentSnapshot>& t) {
        auto p = to.lock();
        if (!p) return;
        bool exists = false;
        try {
          exists = t.result().exists();
        } catch (...) {
          return error(*p, id, hall::kUnavailable);
        }
        if (exists) return answer(*p, hall::Checked{id, true, false});
        {
          // The collection is read below only to tell an unknown code from no codes at all. A
          // reading that found codes is reused for under 5 seconds: at 4.9 s it still answers, at
          // 5 s it is read again. An empty one is not reused.
          std::lock_guard lock(codes_mutex_);
          if (codes_held_ && codes_held_->first && Clock::now() - codes_held_->second < kCodesHeldFor)
            return answer(*p, hall::Checked{id, false, false});
        }
        db_->collection(kCodeCollection)
            .get()
            .continue_with([this, to, id, token](const cloud::Task<cloud::QuerySnapshot>& all) {
              auto again = to.lock();
              if (!again) return;
              try {
                const bool empty = all.result().empty();
                {
                  std::lock_guard lock(codes_mutex_);
                  codes_held_ = {!empty, Clock::now()};
                }
                answer(*again, hall::Checked{id, false, empty});
              } catch (...) {
                error(*again, id, hall::kUnavailable);
              }
            });
      });
}

void Api::tap(const std::shared_ptr<Peer>& peer, const hall::Tap& m) {
  if (!hall::allowed_reaction(m.reaction)) return error(*peer, m.id, hall::kNotAllowed);
  std::weak_ptr<Peer> to = peer;
  auto waiter = [this, to, id = m.id, token = taken()](const TapOutcome& outcome) {
    auto p = to.lock();
    if (!p) return;
    if (!outcome) return error(*p, id, hall::kUnavailable);
    hall::Counted counted = *outcome;
    counted.id = id;
    answer(*p, counted);
  };
  const auto& device = *peer->device;
  switch (devices_.start_tap(device, m.reaction, m.tap, waiter, Clock::now())) {
    case Devices::Start::too_fast:
      return error(*peer, m.id, hall::kTooFast);
    // The waiter has already been handed to devices_; adding the tap to the batcher again would
    // count it twice.
    case Devices::Start::known:
      return;
    case Devices::Start::count:
      break;
  }
  // The outcome goes to devices_, not to this peer, so finish_tap is reached even if the
  // connection has gone.
  batcher_.add(
      m.reaction, cloud::TimedTap{m.bucket, m.speaker},
      [this, device, tap_id = m.tap](const TapOutcome& outcome) { devices_.finish_tap(device, tap_id, outcome); });
}

void Api::playing(const std::shared_ptr<Peer>& peer, const hall::Playing& m) {
  const auto& device = *peer->device;
  if (!devices_.note_play(device, m.bucket, m.speaker, Clock::now())) return answer(*peer, hall::Noted{m.id});
  std::weak_ptr<Peer> to = peer;
  db_->note_playing(m.bucket, m.speaker)
      .continue_with([this, to, device, m, token = taken()](const cloud::Task<void>& t) {
        bool noted = true;
        try {
          t.result();
        } catch (...) {
          noted = false;
          // Taken back before the error goes out, so that a device trying again at once is not
          // answered from a note whose write failed.
          devices_.forget_play(device, m.bucket, m.speaker);
        }
        if (auto p = to.lock()) noted ? answer(*p, hall::Noted{m.id}) : error(*p, m.id, hall::kUnavailable);
      });
}

void Api::listen(const std::shared_ptr<Peer>& peer, const hall::Listen& m) {
  // Answered before the room is joined, so Listening is sent ahead of the first room text; a
  // repeated listen is answered but adds no second listener.
  answer(*peer, hall::Listening{m.id});
  if (peer->listener) return;
  std::weak_ptr<Peer> to = peer;
  peer->listener = room_.listen([to](const std::shared_ptr<const std::string>& room) {
    if (auto p = to.lock()) p->push_room(room);
  });
}

// A device that joins again on a new connection (its Wi-Fi dropped the
// old one, or a copy of it runs twice) is on one connection only: the
// older one is closed.
void Api::take_device(const std::shared_ptr<Peer>& peer, const std::string& device) {
  std::shared_ptr<Peer> older;
  {
    std::lock_guard lock(joined_mutex_);
    auto& on = joined_[device];
    older = on.lock();
    on = peer;
  }
  // Outside the lock, since closing can lead to closed(), which takes the same mutex.
  if (older && older != peer) older->close();
}

void Api::closed(Peer& peer) {
  if (peer.listener) room_.leave(*peer.listener);
  peer.listener.reset();
  if (!peer.device) return;
  std::lock_guard lock(joined_mutex_);
  const auto it = joined_.find(*peer.device);
  if (it == joined_.end()) return;
  const auto on = it->second.lock();
  // When the device has moved to a newer connection, the entry names that one and must stay; it
  // goes only if it is this peer's or has expired.
  if (!on || on.get() == &peer) joined_.erase(it);
}

}  // namespace quorvel::serve
