#include "serve/room.h"

#include <algorithm>
#include <vector>

#include "core/cloud/hall/protocol.h"

namespace quorvel::serve {

namespace {
// The watch reads the room once a push period, in one read transaction,
// and asks the database nothing in between: the room costs the database a
// few reads a second per process, and a push goes out as soon as the read
// that it shows has come.
std::shared_ptr<cloud::Database> paced(std::shared_ptr<cloud::Database> db) {
  db->read_listeners_every(Room::kPeriod);
  return db;
}
}  // namespace

Room::Room(std::shared_ptr<cloud::Database> db, engine::MainThreadQueue& queue, Watched watched,
           std::function<void()> tick)
    : db_(paced(std::move(db))), queue_(queue), watched_(std::move(watched)), tick_(std::move(tick)), thread_([this] {
        serve();
      }) {}

Room::~Room() { stop(); }

void Room::stop() {
  stopping_ = true;
  queue_.post([] {});  // wakes the thread
  if (thread_.joinable()) thread_.join();
}

std::uint64_t Room::listen(Push push) {
  std::shared_ptr<const std::string> now;
  std::uint64_t id = 0;
  {
    std::lock_guard lock(mutex_);
    id = next_++;
    listeners_.emplace(id, push);
    now = current_;
  }
  if (now) push(now);
  return id;
}

void Room::leave(std::uint64_t listener) {
  std::lock_guard lock(mutex_);
  listeners_.erase(listener);
}

// The subscriptions are made, and go, on this thread, as the cloud layer
// asks of its main thread.
void Room::serve() {
  engine::Subscription reactions = db_->collection("reaction").listen([this](const cloud::QuerySnapshot& s) {
    if (watched_) watched_(s);
    std::lock_guard lock(mutex_);
    reactions_ = s;
    changed_ = true;
  });
  engine::Subscription room_switch =
      db_->collection("room").document("switch").listen([this](const cloud::DocumentSnapshot& s) {
        std::lock_guard lock(mutex_);
        switch_ = s;
        changed_ = true;
      });
  using std::chrono::steady_clock;
  auto last_push = steady_clock::now() - kLeast;
  auto last_tick = steady_clock::now();
  // Asleep until the listeners deliver, a push of what changed is due, or
  // the next tick: a quiet room costs nothing.
  while (!stopping_) {
    auto next = last_tick + kTick;
    if (changed()) next = std::min(next, last_push + kLeast);
    const auto before = steady_clock::now();
    if (next > before) queue_.wait_for_posted(std::chrono::ceil<std::chrono::milliseconds>(next - before));
    queue_.drain([](const std::exception_ptr&) {});
    const auto now = steady_clock::now();
    if (now - last_push >= kLeast && changed()) {
      publish();
      last_push = now;
    }
    if (now - last_tick >= kTick) {
      if (tick_) tick_();
      last_tick = now;
    }
  }
}

bool Room::changed() {
  std::lock_guard lock(mutex_);
  return changed_;
}

void Room::publish() {
  std::vector<Push> to;
  std::shared_ptr<const std::string> message;
  {
    std::lock_guard lock(mutex_);
    if (!changed_ || !reactions_ || !switch_) return;
    changed_ = false;
    cloud::hall::Room room;
    for (const auto& d : reactions_->documents()) {
      room.reactions.emplace(d.id(), d.fields());
      room.revisions.emplace(d.id(), d.revision());
    }
    if (switch_->exists()) room.room_switch = switch_->fields();
    room.switch_revision = switch_->revision();
    auto text = std::make_shared<const std::string>(cloud::hall::write_answer(room));
    if (current_ && *current_ == *text) return;
    current_ = message = text;
    for (const auto& [id, push] : listeners_) to.push_back(push);
  }
  for (const auto& push : to) push(message);
}

}  // namespace quorvel::serve
