#pragma once
// Drawing a scene to pixels: the screen as a person sees it, at the design
// size of 1080 x 1920 units (origin bottom-left, y up; a scene may declare
// another screen) scaled to a target of any size. The same drawing serves the desktop window and the
// snapshots, so what a snapshot shows is what the window showed.
//
//   render::Renderer renderer(540, 960);
//   renderer.draw(engine.scene());
//   render::write_png("shot.png", renderer.rgba(), renderer.width(), renderer.height());
//
// Layout, for objects whose size the scene does not give:
//   - a rectangle element gives the size of the object's box;
//   - a raw image without one covers the whole screen (the camera picture);
//   - a video surface (an enabled mesh renderer whose object, or an ancestor,
//     carries a video player with a picture) is 960 units wide;
//   - input fields and buttons are boxes around their text, at least
//     720 x 120 and 360 x 120 units;
//   - a text is centred on its position, 56 units high (emoji-only texts 128),
//     and one wider than its element's fit width is drawn smaller to fit;
// every box is centred on the object's position and multiplied by its world
// scale; z rotation turns pictures and texts. Objects draw in scene order,
// later ones on top; inactive objects and zero scales draw nothing.

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>

#include "core/engine/scene.h"
#include "core/engine/viewport.h"

namespace quorvel::present::render {

inline constexpr float kDesignWidth = 1080.0f;
inline constexpr float kDesignHeight = 1920.0f;

struct FontFiles {
  std::string text = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
  // A color bitmap font; when it cannot be opened, emoji come from the text font.
  std::string emoji = "/usr/share/fonts/truetype/noto/NotoColorEmoji.ttf";
};

class RenderError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Boxes in design units and in pixels, and the screen fitted to a target,
// as every presenter has them (engine/viewport.h).
using engine::Box;
using engine::PixelBox;
using engine::Viewport;

// A glyph drawn over the scene after its objects (the room's emoji), in
// the scene's screen units.
struct Sprite {
  std::string_view glyph;
  float x = 0.0f;  // centre
  float y = 0.0f;
  float size = 0.0f;   // height
  float alpha = 1.0f;  // 0 clear .. 1 opaque
};

// What a click at a point reaches.
struct Hit {
  std::string object;  // the id to click
  bool input = false;  // the object takes typing
};

class Renderer {
 public:
  // Throws RenderError when the text font cannot be opened.
  Renderer(int width, int height, FontFiles fonts = {});
  ~Renderer();
  Renderer(const Renderer&) = delete;
  Renderer& operator=(const Renderer&) = delete;

  void resize(int width, int height);
  int width() const;
  int height() const;

  // Draws the scene on the screen it declares, fitted to the target;
  // `focused` names the input element that takes typing, drawn with a
  // caret; `over` goes on top of everything.
  void draw(const engine::Scene& scene, std::string_view focused = {}, std::span<const Sprite> over = {});

  // The pixels of the last draw: RGBA bytes, top row first, width * 4 a row.
  std::span<const std::uint8_t> rgba() const;

  // Target pixels (origin top-left) to design units, and back.
  float design_x(float px) const;
  float design_y(float py) const;

  // The object that a click at target pixel (x, y) reaches in the last
  // drawing: under the point, the topmost drawn object that takes clicks
  // (a button, an input field, an object with behaviours) or whose parent
  // chain holds one, which then takes the click. Labels over a control let
  // the click through to it.
  std::optional<Hit> object_at(float x, float y) const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace quorvel::present::render
