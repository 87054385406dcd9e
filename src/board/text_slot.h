#pragma once
// A text slot: a behaviour's field that refers to a text element of the
// scene. The scene wires it; an unwired slot stops the operation that
// touches it (reading or writing it throws UnwiredSlot, which the engine
// catches at the moment's boundary).

#include <stdexcept>
#include <string>
#include <string_view>

#include "platform/engine/elements.h"

namespace quorvel::board {

class UnwiredSlot : public std::logic_error {
 public:
  UnwiredSlot() : std::logic_error("text slot is not wired") {}
};

class TextSlot {
 public:
  TextSlot() = default;
  explicit TextSlot(engine::TextElement* element) : element_(element) {}

  bool wired() const { return element_ != nullptr; }
  const std::string& read() const { return checked().text; }
  void write(std::string_view text) const { checked().text = text; }
  // The element behind the slot, for checks that two slots share one.
  const engine::TextElement* element() const { return element_; }

 private:
  engine::TextElement& checked() const {
    if (element_ == nullptr) throw UnwiredSlot();
    return *element_;
  }
  engine::TextElement* element_ = nullptr;
};

}  // namespace quorvel::board
