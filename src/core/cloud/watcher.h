#pragma once
// The client's listeners: one thread per client that owns a watch
// connection, asks it whether documents changed, reads what the listeners
// listen to when they may have, and posts a snapshot to the main thread for
// each listener whose data differs from what it last got (and once at the
// start). A lost connection is replaced with growing pauses; the first read
// on the new one brings every listener what it missed.

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/cloud/backend.h"
#include "core/engine/lifetime.h"
#include "core/engine/main_queue.h"

namespace quorvel::cloud {

class Watcher {
 public:
  // What one listener reads, from the stored documents of its collection
  // (or of its one document): its text for comparison, and the delivery
  // that the main thread runs.
  struct Read {
    std::string compared;
    std::function<void()> deliver;
  };
  // The stored documents of the listener's collection, or only its
  // document (none: the document does not exist).
  using Reader = std::function<Read(const std::vector<StoredDocument>& documents)>;

  // `every` above 0: a read round every `every`, the watch never asked
  // (Database::read_listeners_every).
  Watcher(std::shared_ptr<Backend> backend, WatchMode mode, engine::MainQueueHandle main,
          std::chrono::milliseconds every = std::chrono::milliseconds(0));
  ~Watcher();
  Watcher(const Watcher&) = delete;
  Watcher& operator=(const Watcher&) = delete;

  // The listener stays until the subscription goes (on the main thread);
  // no delivery runs after that.
  engine::Subscription add(std::string collection, std::optional<std::string> id, Reader reader);

  // Ends the thread; nothing is posted any more. A wait for the server
  // under way is interrupted, so this never waits on the server.
  void stop();

 private:
  struct Listener;
  struct Shared;
  static void serve(const std::shared_ptr<Shared>& shared);

  std::shared_ptr<Shared> shared_;
  std::thread thread_;
};

}  // namespace quorvel::cloud
