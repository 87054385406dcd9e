#pragma once
// The app in a desktop window (SDL2): the loaded scene drawn to fit the
// window, one engine frame per display refresh times the engine's
// vertical-sync count, and the person's mouse and keyboard as engine input.
//
//   engine.start(...);                      // the caller loads the first scene
//   return window::run(engine, {});        // returns 0 when the window is closed
//
// - A click (press and release on the same object) goes to what is under
//   the pointer (render::Renderer::object_at) as input::Click; a click on
//   an input field also gives it the keyboard focus, a click elsewhere
//   takes the focus away.
// - Typing, Backspace and Ctrl+V (pasting, without line breaks) change the
//   focused field: input::Type carries the field's whole new text.
// - Minimising the window sends the app to the background (input::Pause
//   true), restoring it brings it back (false).
// - Full screen (a projector's display): the scene scaled to fit the whole
//   display, its aspect kept, with bars where the shapes differ; clicks map
//   through the same scaling. F11 goes in and out of it, Escape leaves it.
// - The window draws in the engine's present stage, so a frame that asks
//   for a scene load still shows what it wrote.
// - The engine's frame time is the time since the previous frame began
//   (at most 0.1 s, so that a stall is not one huge step).

#include <functional>
#include <optional>
#include <stdexcept>
#include <string>

#include "core/engine/engine.h"
#include "platform/linux/present/render/render.h"

namespace quorvel::present::window {

struct WindowOptions {
  std::string title = "Quorvel";
  // Inner size in pixels; 0 fits a 9:16 window into the display.
  int width = 0;
  int height = 0;
  // Position on the display; unset centres the window.
  std::optional<int> x;
  std::optional<int> y;
  // Starts on the whole display (the desktop's own mode, not a mode
  // change); the size and position above are then the window's on leaving it.
  bool fullscreen = false;
  // Display refreshes per second; 0 asks the display mode (60 when it
  // does not say).
  int refresh_hz = 0;
  render::FontFiles fonts;
};

class WindowError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Runs frames until the window is closed; returns 0 then. Throws
// WindowError when no window can be opened (no display), and lets the
// engine's SceneError through.
int run(engine::Engine& engine, const WindowOptions& options);

}  // namespace quorvel::present::window
