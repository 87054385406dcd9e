#pragma once
// The page's screen: a scene laid out as the desktop window lays it out
// (present/render/render.h says how: boxes, texts 56 units high and emoji
// 128, inputs and buttons around their text, the camera picture over the
// whole screen, the scene's own screen fitted to the canvas and centred)
// and drawn on the canvas through display.js, which only paints what it is
// told. Texts use the browser's fonts; their widths come from the canvas.

#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/engine/scene.h"
#include "core/engine/viewport.h"

namespace quorvel::web {

// A glyph over the scene (a room emoji), in the scene's screen units.
struct Sprite {
  std::string_view glyph;
  float x = 0.0f;
  float y = 0.0f;
  float size = 0.0f;
  float alpha = 1.0f;
};

// A box in canvas pixels (origin top-left), as the core's viewport gives it.
using engine::PixelBox;

// What a press at a canvas point reaches: the object to click, and
// whether it takes typing (then where its box is).
struct Hit {
  std::string object;
  bool input = false;
  bool secret = false;
  PixelBox box;
};

// Says which player's video shows on a surface: -1 none (a player's
// picture, when it has one, is drawn instead).
using VideoOf = std::function<int(engine::SceneObject& surface)>;

class Display {
 public:
  explicit Display(VideoOf video_of = {}) : video_of_(std::move(video_of)) {}

  // Draws the scene on the canvas; `focused` names the input element that
  // takes typing.
  void draw(const engine::Scene& scene, std::string_view focused, std::span<const Sprite> over);

  // The object that a press at canvas point (x, y) reaches in the last
  // drawing: the topmost drawn one that takes clicks, or whose parent
  // chain holds one.
  std::optional<Hit> object_at(float x, float y) const;
  // Where the last drawing put an object's box (none: not drawn).
  std::optional<PixelBox> box_of(std::string_view object) const;

 private:
  struct Placed {
    PixelBox box;
    Hit hit;
    std::string id;  // the drawn object
  };
  VideoOf video_of_;
  std::vector<Placed> placed_;
};

}  // namespace quorvel::web
