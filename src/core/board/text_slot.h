#pragma once
// A text slot: a behaviour's field that refers to a text element of the
// scene. The scene wires it; an unwired slot stops the operation that
// touches it (reading or writing it throws UnwiredSlot, which the engine
// catches at the moment's boundary).

#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

#include "core/engine/elements.h"

namespace quorvel::board {

class UnwiredSlot : public std::logic_error {
 public:
  explicit UnwiredSlot(const std::string& name)
      : std::logic_error(name.empty() ? "text slot is not wired" : "text slot " + name + " is not wired") {}
};

class TextSlot {
 public:
  TextSlot() = default;
  // `name`: the behaviour's field, for the report of an unwired slot.
  explicit TextSlot(engine::TextElement* element, std::string name = {}) : element_(element), name_(std::move(name)) {}

  bool wired() const { return element_ != nullptr; }
  const std::string& read() const { return checked().text; }
  void write(std::string_view text) const { checked().text = text; }
  // The element behind the slot, for checks that two slots share one.
  const engine::TextElement* element() const { return element_; }

 private:
  engine::TextElement& checked() const {
    if (element_ == nullptr) throw UnwiredSlot(name_);
    return *element_;
  }
  engine::TextElement* element_ = nullptr;
  std::string name_;
};

}  // namespace quorvel::board
