#pragma once
// The engine's one lifetime scheme.
//
// Whatever may outlive the moment that made it (a continuation, a listener,
// a camera callback, an engine listener) holds either
//   - a Subscription: the registration itself, undone when it goes, or
//   - an Alive watch of its owner's Liveness, checked before it touches the
//     owner; once the owner is gone the watch is quiet.
//
//   class Counting : public engine::Behaviour {
//     engine::Liveness liveness_;
//     engine::Subscription on_pause_;
//     void counting() {
//       doc.get().continue_on_main(liveness_.guard([this](const auto& t) { ... }));
//     }
//   };
//
// A Liveness is checked on the thread that destroys its owner (the main
// thread for behaviours), so the check and the destruction cannot race.
// Work handed to the main thread from elsewhere goes through a
// MainQueueHandle (main_queue.h), which goes quiet when the engine goes.

#include <functional>
#include <memory>
#include <utility>

namespace quorvel::engine {

// A registration that undoes itself when it goes (or on reset()).
class [[nodiscard]] Subscription {
 public:
  Subscription() = default;
  explicit Subscription(std::function<void()> cancel) : cancel_(std::move(cancel)) {}
  Subscription(Subscription&& other) noexcept : cancel_(std::exchange(other.cancel_, nullptr)) {}
  Subscription& operator=(Subscription&& other) noexcept {
    if (this != &other) {
      reset();
      cancel_ = std::exchange(other.cancel_, nullptr);
    }
    return *this;
  }
  Subscription(const Subscription&) = delete;
  Subscription& operator=(const Subscription&) = delete;
  ~Subscription() { reset(); }

  void reset() {
    if (auto cancel = std::exchange(cancel_, nullptr)) cancel();
  }
  // Gives the registration up without undoing it: it then stays for as
  // long as what it was made with (for registrations never withdrawn).
  void release() { cancel_ = nullptr; }
  bool active() const { return static_cast<bool>(cancel_); }

 private:
  std::function<void()> cancel_;
};

// A watch of an owner's liveness: true while the owner exists.
class Alive {
 public:
  Alive() = default;
  explicit operator bool() const { return !token_.expired(); }

 private:
  friend class Liveness;
  explicit Alive(std::weak_ptr<const char> token) : token_(std::move(token)) {}
  std::weak_ptr<const char> token_;
};

// A part of an owner, reached only while the owner exists.
template <class T>
class Watched {
 public:
  Watched() = default;
  Watched(Alive alive, T& part) : alive_(std::move(alive)), part_(&part) {}
  // Null once the owner is gone.
  T* get() const { return alive_ ? part_ : nullptr; }

 private:
  Alive alive_;
  T* part_ = nullptr;
};

// Held by an owner; its watches go quiet when it goes.
class Liveness {
 public:
  Liveness() = default;
  Liveness(const Liveness&) = delete;
  Liveness& operator=(const Liveness&) = delete;

  Alive watch() const { return Alive(token_); }
  // `part` (a member of the owner, say), reached through a watch.
  template <class T>
  Watched<T> watch(T& part) const {
    return Watched<T>(watch(), part);
  }

  // fn, called only while the owner of this liveness exists.
  template <class Fn>
  auto guard(Fn fn) const {
    return [alive = watch(), fn = std::move(fn)](auto&&... args) {
      if (alive) fn(std::forward<decltype(args)>(args)...);
    };
  }

 private:
  std::shared_ptr<const char> token_ = std::make_shared<const char>('\0');
};

}  // namespace quorvel::engine
