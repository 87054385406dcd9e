#pragma once
// A list of listeners whose registrations are subscriptions: the engine's
// own listeners (stages, scene loads, app pause) and the camera engine's
// callbacks. Main thread only.
//
//   engine::Listeners<bool> paused;
//   engine::Subscription s = paused.add([](bool p) { ... });
//   paused.raise(true);   // calls the listener
//   s.reset();            // or s goes: it is not called any more
//
// A subscription may outlive its list; it then does nothing when it goes.

#include <cstddef>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "core/engine/lifetime.h"

namespace quorvel::engine {

template <class... Args>
class Listeners {
 public:
  using Listener = std::function<void(Args...)>;

  Listeners() = default;
  Listeners(const Listeners&) = delete;
  Listeners& operator=(const Listeners&) = delete;

  // Registered after those already there. One listener may be added more
  // than once and is then called as often.
  Subscription add(Listener listener) {
    auto entry = std::make_shared<Entry>(Entry{std::move(listener), true});
    entries_->push_back(entry);
    return Subscription([list = std::weak_ptr<Entries>(entries_), weak = std::weak_ptr<Entry>(entry)] {
      auto gone = weak.lock();
      if (!gone) return;
      gone->active = false;
      if (auto entries = list.lock()) std::erase(*entries, gone);
    });
  }

  // Calls the listeners registered now, in registration order. One added
  // while it runs waits for the next call; one withdrawn while it runs is
  // not called any more, since its owner may be gone.
  void raise(Args... args) const {
    raise_each([](const auto& call) { call(); }, args...);
  }
  // The same; an exception that leaves a listener is handed to `on_error`
  // and the others still run.
  template <class OnError>
  void raise_reporting(const OnError& on_error, Args... args) const {
    raise_each(
        [&](const auto& call) {
          try {
            call();
          } catch (...) {
            on_error(std::current_exception());
          }
        },
        args...);
  }

  std::size_t size() const { return entries_->size(); }

 private:
  struct Entry {
    Listener listener;
    bool active;
  };
  using Entries = std::vector<std::shared_ptr<Entry>>;

  template <class Wrap>
  void raise_each(const Wrap& wrap, Args... args) const {
    const Entries now = *entries_;
    for (const auto& entry : now)
      if (entry->active) wrap([&] { entry->listener(args...); });
  }

  std::shared_ptr<Entries> entries_ = std::make_shared<Entries>();
};

}  // namespace quorvel::engine
