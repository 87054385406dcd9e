#pragma once
// What a person does to the tests' window, as SDL events pushed into the
// window's own queue (between frames), at points of the scene's design
// screen as the window fits it.

#include <SDL2/SDL.h>

#include <string>

#include "platform/linux/present/render/render.h"

namespace quorvel::present::window::testing {

// The tests' window, pixels.
inline constexpr int kW = 270;
inline constexpr int kH = 480;

// Window pixels of a design point, in a window of that size.
inline SDL_Point window_point(float x, float y, int width = kW, int height = kH) {
  const render::PixelBox p = render::Viewport(width, height).to_pixels({x, y, 0, 0});
  return {static_cast<int>(p.x), static_cast<int>(p.y)};
}

// A left click, pressed and released, at a design point.
inline void push_click(float x, float y, int width = kW, int height = kH) {
  const SDL_Point p = window_point(x, y, width, height);
  for (Uint32 type : {SDL_MOUSEBUTTONDOWN, SDL_MOUSEBUTTONUP}) {
    SDL_Event e{};
    e.type = type;
    e.button.button = SDL_BUTTON_LEFT;
    e.button.state = type == SDL_MOUSEBUTTONDOWN ? SDL_PRESSED : SDL_RELEASED;
    e.button.x = p.x;
    e.button.y = p.y;
    SDL_PushEvent(&e);
  }
}

inline void push_text(const std::string& text) {
  SDL_Event e{};
  e.type = SDL_TEXTINPUT;
  SDL_strlcpy(e.text.text, text.c_str(), sizeof e.text.text);
  SDL_PushEvent(&e);
}

inline void push_key(SDL_Keycode key) {
  SDL_Event e{};
  e.type = SDL_KEYDOWN;
  e.key.keysym.sym = key;
  SDL_PushEvent(&e);
}

inline void push_window(SDL_WindowEventID what) {
  SDL_Event e{};
  e.type = SDL_WINDOWEVENT;
  e.window.event = static_cast<Uint8>(what);
  SDL_PushEvent(&e);
}

inline void push_quit() {
  SDL_Event e{};
  e.type = SDL_QUIT;
  SDL_PushEvent(&e);
}

}  // namespace quorvel::present::window::testing
