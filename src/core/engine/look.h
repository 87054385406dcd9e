#pragma once
// How each kind of element looks, and which object takes a press: one
// table and one reading of an object's elements for every presenter (the
// desktop window and its snapshots, the page's canvas), so that they agree
// and a look is changed in one place.

#include <array>
#include <cstdint>

namespace quorvel::engine {

enum class Look { screen, bars, bar, panel, button, input, input_focused, empty_picture, text };

struct Rgba {
  std::uint8_t r, g, b, a;
};

struct Style {
  Look look;
  Rgba fill;
  Rgba border;  // drawn `edge` units wide around the fill
  float edge;
  Rgba ink;         // text drawn on it
  bool ink_rim;     // outline the text so that it reads over pictures
  float min_width;  // boxes that grow around their text
  float min_height;
};

inline constexpr std::array kStyles{
    Style{Look::screen, {24, 26, 32, 255}, {0, 0, 0, 0}, 0, {0, 0, 0, 0}, false, 0, 0},
    Style{Look::bars, {0, 0, 0, 255}, {0, 0, 0, 0}, 0, {0, 0, 0, 0}, false, 0, 0},
    // thin rectangles without text: progress bars
    Style{Look::bar, {64, 160, 255, 255}, {0, 0, 0, 0}, 0, {255, 255, 255, 255}, true, 0, 0},
    // any other rectangle: a plate that pictures show through a little
    Style{Look::panel, {30, 34, 44, 215}, {255, 255, 255, 70}, 3, {255, 255, 255, 255}, true, 0, 0},
    Style{Look::button, {46, 125, 50, 255}, {200, 230, 201, 255}, 4, {255, 255, 255, 255}, false, 360, 120},
    Style{Look::input, {250, 250, 250, 255}, {120, 120, 130, 255}, 4, {20, 20, 24, 255}, false, 720, 120},
    Style{Look::input_focused, {250, 250, 250, 255}, {64, 160, 255, 255}, 8, {20, 20, 24, 255}, false, 720, 120},
    Style{Look::empty_picture, {8, 8, 8, 255}, {0, 0, 0, 0}, 0, {255, 255, 255, 255}, true, 0, 0},
    Style{Look::text, {0, 0, 0, 0}, {0, 0, 0, 0}, 0, {255, 255, 255, 255}, true, 0, 0},
};

constexpr const Style& look_style(Look look) {
  for (const Style& s : kStyles)
    if (s.look == look) return s;
  return kStyles[0];
}

// Text heights in design units, and the room a box leaves around its text.
inline constexpr float kTextUnits = 56.0f;
inline constexpr float kEmojiUnits = 128.0f;
inline constexpr float kPadX = 32.0f;
inline constexpr float kPadY = 12.0f;
// Rectangles up to this high, without text, are bars.
inline constexpr float kBarHeight = 40.0f;
// Widths of pictures that the scene gives no size.
inline constexpr float kVideoWidth = 960.0f;

class SceneObject;

// The look of an object, from the elements it carries: `focused`, it is
// the input that takes typing; `screen`, a video shows on it.
Look look_of(const SceneObject& o, bool focused, bool screen);

// The first object, from `o` up its parents, that does something with a
// click (none: nullptr).
const SceneObject* click_target(const SceneObject* o);

}  // namespace quorvel::engine
