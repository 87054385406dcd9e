#pragma once
// Ties main-thread continuations to the behaviour that attached them. The
// scene may be replaced before the database answers; the continuation of a
// behaviour that has been destroyed since would write into text elements
// that no longer exist, so it is dropped instead. Continuations and
// destruction both run on the main thread, so the check cannot race.
//
//   class Counting : public engine::Behaviour {
//     cloud::Lifetime lifetime_;
//     void counting() { doc.get().continue_on_main(lifetime_.guard([this](const auto& t) { ... })); }
//   };

#include <memory>
#include <utility>

namespace quorvel::cloud {

class Lifetime {
 public:
  Lifetime() = default;
  Lifetime(const Lifetime&) = delete;
  Lifetime& operator=(const Lifetime&) = delete;

  // fn, run only while the owner of this lifetime exists.
  template <class Fn>
  auto guard(Fn fn) const {
    return [alive = std::weak_ptr<const char>(token_), fn = std::move(fn)](const auto& task) {
      if (!alive.expired()) fn(task);
    };
  }

 private:
  std::shared_ptr<const char> token_ = std::make_shared<const char>('\0');
};

}  // namespace quorvel::cloud
