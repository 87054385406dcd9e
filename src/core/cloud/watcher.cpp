#include "core/cloud/watcher.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <map>
#include <utility>

namespace quorvel::cloud {

namespace {
// How long one question to the watch may wait: also how soon a new listener
// gets its first snapshot and how soon the thread notices that it must end.
constexpr auto kSlice = std::chrono::milliseconds(25);
constexpr auto kFirstPause = std::chrono::milliseconds(50);
constexpr auto kLongestPause = std::chrono::milliseconds(1000);
}  // namespace

struct Watcher::Listener {
  std::string collection;
  std::optional<std::string> id;
  Reader reader;
  std::optional<std::string> last;  // watch thread only: what it last delivered
  std::atomic<bool> active{true};   // false once its subscription went
};

struct Watcher::Shared {
  Shared(std::shared_ptr<Backend> b, WatchMode m, engine::MainQueueHandle q, std::chrono::milliseconds e)
      : backend(std::move(b)), mode(m), main(std::move(q)), every(e) {}
  std::shared_ptr<Backend> backend;
  WatchMode mode;
  engine::MainQueueHandle main;
  const std::chrono::milliseconds every;
  Interrupt interrupt;  // raised by stop()
  std::mutex mutex;
  std::condition_variable wake;
  std::vector<std::shared_ptr<Listener>> listeners;
  bool added = false;  // a listener waits for its first snapshot
  bool stopping = false;
};

namespace {

using Key = std::pair<std::string, std::optional<std::string>>;

// Reads each collection or document once per round, however many listen.
class Round {
 public:
  explicit Round(Connection& c) : c_(c) {}
  const std::vector<StoredDocument>& documents(const Key& key) {
    auto it = read_.find(key);
    if (it != read_.end()) return it->second;
    std::vector<StoredDocument> documents;
    if (!key.second) {
      documents = c_.read_collection(key.first);
    } else if (auto document = c_.read_document(key.first, *key.second)) {
      documents.push_back(std::move(*document));
    }
    return read_.emplace(key, std::move(documents)).first->second;
  }

 private:
  Connection& c_;
  std::map<Key, std::vector<StoredDocument>> read_;
};

}  // namespace

Watcher::Watcher(std::shared_ptr<Backend> backend, WatchMode mode, engine::MainQueueHandle main,
                 std::chrono::milliseconds every)
    : shared_(std::make_shared<Shared>(std::move(backend), mode, std::move(main), every)),
      thread_([shared = shared_] { serve(shared); }) {}

Watcher::~Watcher() { stop(); }

void Watcher::stop() {
  {
    std::lock_guard lock(shared_->mutex);
    shared_->stopping = true;
  }
  shared_->interrupt.raise();
  shared_->wake.notify_all();
  if (thread_.joinable()) thread_.join();
}

engine::Subscription Watcher::add(std::string collection, std::optional<std::string> id, Reader reader) {
  auto listener = std::make_shared<Listener>();
  listener->collection = std::move(collection);
  listener->id = std::move(id);
  listener->reader = std::move(reader);
  {
    std::lock_guard lock(shared_->mutex);
    shared_->listeners.push_back(listener);
    shared_->added = true;
  }
  shared_->wake.notify_all();
  return engine::Subscription([weak = std::weak_ptr<Shared>(shared_), listener] {
    listener->active = false;
    if (auto shared = weak.lock()) {
      std::lock_guard lock(shared->mutex);
      std::erase(shared->listeners, listener);
    }
  });
}

namespace {

// Delivers to each listener whose data differs from what it last got.
template <class Listeners>
void read_round(Connection& connection, const Listeners& listeners, std::mutex& mutex, bool& stopping,
                const engine::MainQueueHandle& main) {
  Round round(connection);
  for (const auto& l : listeners) {
    if (!l->active) continue;
    auto read = l->reader(round.documents({l->collection, l->id}));
    if (l->last == read.compared) continue;
    l->last = std::move(read.compared);
    std::lock_guard lock(mutex);
    if (stopping) return;
    main.post([l, deliver = std::move(read.deliver)] {
      if (l->active) deliver();
    });
  }
}

}  // namespace

void Watcher::serve(const std::shared_ptr<Shared>& shared) {
  std::unique_ptr<ChangeWatch> watch;
  auto pause = kFirstPause;
  const bool paced = shared->every.count() > 0;
  auto next_round = std::chrono::steady_clock::now();
  for (;;) {
    std::vector<std::shared_ptr<Listener>> listeners;
    bool added = false;
    {
      std::unique_lock lock(shared->mutex);
      // Paced: asleep until the round is due (a new listener's first
      // snapshot does not wait for it).
      if (paced) shared->wake.wait_until(lock, next_round, [&] { return shared->stopping || shared->added; });
      if (shared->stopping) return;
      listeners = shared->listeners;
      added = std::exchange(shared->added, false);
    }
    try {
      // Paced, the watch is only the reader's: a polling one, never asked,
      // so that no session listens for notices that nobody takes.
      if (!watch) watch = shared->backend->watch(paced ? WatchMode::poll : shared->mode, shared->interrupt);
      if (paced) {
        if (std::chrono::steady_clock::now() >= next_round) next_round += shared->every;
        if (next_round < std::chrono::steady_clock::now())
          next_round = std::chrono::steady_clock::now() + shared->every;
        Connection& reader = watch->reader();
        reader.read_together([&] { read_round(reader, listeners, shared->mutex, shared->stopping, shared->main); });
      } else if (watch->changed(kSlice) || added) {
        read_round(watch->reader(), listeners, shared->mutex, shared->stopping, shared->main);
      }
      pause = kFirstPause;
    } catch (...) {
      // The connection is gone, or the data cannot be read yet: a new watch
      // after a pause. Listeners added meanwhile still wait for a first read.
      watch.reset();
      std::unique_lock lock(shared->mutex);
      shared->added = shared->added || added;
      shared->wake.wait_for(lock, pause, [&] { return shared->stopping; });
      pause = std::min(pause * 2, kLongestPause);
    }
  }
}

}  // namespace quorvel::cloud
