#pragma once
// How each kind of element looks, in SDL's terms.

#include <SDL2/SDL.h>

#include "core/engine/look.h"

namespace quorvel::present::render {

// The table itself is the core's (engine/look.h); SDL takes its colours as
// SDL_Color.
using engine::kEmojiUnits;
using engine::kPadX;
using engine::kPadY;
using engine::kTextUnits;
using engine::kVideoWidth;
using engine::Look;

constexpr SDL_Color sdl(engine::Rgba c) { return {c.r, c.g, c.b, c.a}; }

struct Style {
  Look look;
  SDL_Color fill;
  SDL_Color border;
  float edge;
  SDL_Color ink;
  bool ink_rim;
  float min_width;
  float min_height;
};

constexpr Style style_of(Look look) {
  const engine::Style& s = engine::look_style(look);
  return {s.look, sdl(s.fill), sdl(s.border), s.edge, sdl(s.ink), s.ink_rim, s.min_width, s.min_height};
}

}  // namespace quorvel::present::render
