/*
 * Finds the colour a renderer drew at a point of the scene, for tests to compare. The point goes
 * through a viewport of the renderer's size to a pixel, whose red, green and blue are then picked
 * from the RGBA bytes. That viewport is given no screen size, so at() suits scenes that keep the
 * default one.
 */
#pragma once
// Reading drawn pixels back in tests, in design units like the scene.

#include <cstdint>
#include <cstdlib>
#include <ostream>
#include <span>

#include "platform/linux/present/render/render.h"
#include "platform/linux/present/render/style.h"

namespace quorvel::present::render::testing {

struct Rgb {
  int r = 0;
  int g = 0;
  int b = 0;
  friend bool operator==(const Rgb&, const Rgb&) = default;
  friend std::ostream& operator<<(std::ostream& os, const Rgb& c) {
    return os << "rgb(" << c.r << "," << c.g << "," << c.b << ")";
  }
};

inline Rgb rgb(SDL_Color c) { return {c.r, c.g, c.b}; }

inline bool near(const Rgb& a, const Rgb& b, int tolerance = 6) {
  return std::abs(a.r - b.r) <= tolerance && std::abs(a.g - b.g) <= tolerance && std::abs(a.b - b.b) <= tolerance;
}

// Rows follow each other without padding: with width 540, pixel (2, 1) starts at byte (540 + 2) *
// 4 = 2168. The caller keeps x and y inside the picture.
inline Rgb pixel(std::span<const std::uint8_t> rgba, int width, int x, int y) {
  const std::size_t i =
      (static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)) * 4;
  return {rgba[i], rgba[i + 1], rgba[i + 2]};
}

// The pixel drawn at design point (x, y).
inline Rgb at(const Renderer& r, float x, float y) {
  const Viewport view(r.width(), r.height());
  const PixelBox p = view.to_pixels({x, y, 0.0f, 0.0f});
  return pixel(r.rgba(), r.width(), static_cast<int>(p.x), static_cast<int>(p.y));
}

inline const Rgb kScreen = rgb(style_of(Look::screen).fill);
inline const Rgb kRect = rgb(style_of(Look::bar).fill);

}  // namespace quorvel::present::render::testing
