#pragma once
// Camera-engine callbacks, identified by their owner and their handler.
//
// A behaviour that registers a callback keeps no handle of it: to withdraw
// it, it builds the same callback anew (same owner, same handler) and the
// list finds the registered one by that identity.
//
//   camera.register_pause(Callback<bool>::to<&Scanner::OnPause>(this));
//   camera.unregister_pause(Callback<bool>::to<&Scanner::OnPause>(this));
//
// A handler is a member function of the owner, or a free function that
// takes the owner as its first argument.

#include <algorithm>
#include <exception>
#include <functional>
#include <vector>

namespace quorvel::camera {

template <class... Args>
class Callback {
 public:
  template <auto Handler, class Owner>
  static Callback to(Owner* owner) {
    return Callback(const_cast<void*>(static_cast<const void*>(owner)), &thunk<Handler, Owner>);
  }

  void operator()(Args... args) const { thunk_(owner_, args...); }

  friend bool operator==(const Callback& a, const Callback& b) {
    return a.owner_ == b.owner_ && a.thunk_ == b.thunk_;
  }

 private:
  using Thunk = void (*)(void*, Args...);
  Callback(void* owner, Thunk call) : owner_(owner), thunk_(call) {}

  // One function per handler and owner type: its address is the handler's
  // identity.
  template <auto Handler, class Owner>
  static void thunk(void* owner, Args... args) {
    std::invoke(Handler, static_cast<Owner*>(owner), args...);
  }

  void* owner_;
  Thunk thunk_;
};

// Registered callbacks, in registration order; one callback may be
// registered more than once and is then called as often.
template <class... Args>
class CallbackList {
 public:
  void add(const Callback<Args...>& callback) { callbacks_.push_back(callback); }

  // Withdraws the latest registration of that callback; false if none.
  bool remove(const Callback<Args...>& callback) {
    auto it = std::find(callbacks_.rbegin(), callbacks_.rend(), callback);
    if (it == callbacks_.rend()) return false;
    callbacks_.erase(std::next(it).base());
    return true;
  }

  // Calls what is registered now; a callback that registers or withdraws
  // others changes the next call, not this one. A callback that throws is
  // handed to `on_error` and the others still run.
  template <class OnError>
  void raise(const OnError& on_error, Args... args) const {
    const std::vector<Callback<Args...>> now = callbacks_;
    for (const auto& callback : now) {
      try {
        callback(args...);
      } catch (...) {
        on_error(std::current_exception());
      }
    }
  }

  std::size_t size() const { return callbacks_.size(); }

 private:
  std::vector<Callback<Args...>> callbacks_;
};

}  // namespace quorvel::camera
