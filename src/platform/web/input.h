#pragma once
// Presses and typing on the page, as the engine's input: a press and a
// release on the same object is its click (a tap or a mouse click alike);
// a click on an input element moves the typing field (input.js: an HTML
// input over the element's box, so that a phone opens its keyboard) there,
// and what is typed in it replaces the element's text. Any other click
// takes the field away.

#include <optional>
#include <string>

#include "core/engine/engine.h"
#include "platform/web/display.h"

namespace quorvel::web {

class Input {
 public:
  Input(engine::Engine& engine, const Display& display);
  Input(const Input&) = delete;
  Input& operator=(const Input&) = delete;

  // The input element that takes typing, while it shows; "" none.
  std::string focused() const;
  // After each present: the typing field follows its element's box.
  void follow();

 private:
  static void on_pointer(void* self, int what, float x, float y);
  static void on_typed(void* self, const char* text);
  void release(float x, float y);

  struct Focus {
    std::string id;
    const engine::Scene* scene = nullptr;
  };

  engine::Engine& engine_;
  const Display& display_;
  std::optional<Hit> pressed_;
  std::optional<Focus> focus_;
  std::optional<PixelBox> shown_at_;
};

}  // namespace quorvel::web
