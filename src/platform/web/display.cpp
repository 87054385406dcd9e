/*
 * Draws a scene through the page's quorvel_display calls and tells which object lies at a point.
 * draw takes the scene's objects in order, works out look, text layout and box in scene units,
 * turns them into pixels through the Viewport and paints them. It also notes in placed_ the pixel
 * box of each drawn object that has a click target. object_at and box_of read only that list, so
 * they answer for the last draw and find nothing before the first.
 */
#include "platform/web/display.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "core/engine/look.h"
#include "core/player/player.h"
#include "platform/web/quorvel_web.h"

namespace quorvel::web {
namespace {

// The presenters' one table of looks (engine/look.h).
using Colour = engine::Rgba;
using engine::kEmojiUnits;
using engine::kPadX;
using engine::kPadY;
using engine::kTextUnits;
using engine::kVideoWidth;
using engine::Look;
using engine::Style;
constexpr const Style& style_of(Look look) { return engine::look_style(look); }
using engine::Box;
using engine::centred;
using engine::click_target;
using engine::look_of;
using engine::Viewport;
using engine::z_degrees;

// A line's height for its font size (the text font's ascent and descent).
constexpr float kLineHeight = 1.17f;

struct Size {
  float w = 0.0f;
  float h = 0.0f;
};

bool in_ranges(char32_t c, std::initializer_list<std::pair<char32_t, char32_t>> ranges) {
  return std::any_of(ranges.begin(), ranges.end(), [c](const auto& r) { return c >= r.first && c <= r.second; });
}

// Every character an emoji, a joiner or a space: drawn at emoji size.
bool emoji_only(std::string_view s) {
  // Stays false for joiners and spaces alone, so such a text, like an empty one, keeps the text
  // size.
  bool any = false;
  std::size_t i = 0;
  while (i < s.size()) {
    const auto b = static_cast<unsigned char>(s[i]);
    // A stray continuation byte or an invalid lead counts as one byte, so the loop moves on
    // whatever the text holds.
    const int len = b < 0x80 ? 1 : (b >> 5) == 0x6 ? 2 : (b >> 4) == 0xE ? 3 : (b >> 3) == 0x1E ? 4 : 1;
    // Keeps the lead byte's payload, to which each following byte adds six bits: F0 9F 98 80
    // starts as F0 & 07 = 0 and ends as 0x1F600. The loop's bound stops a sequence cut short at
    // the text's end from being read past it.
    char32_t c = len == 1 ? b : b & (0xFF >> (len + 1));
    for (int k = 1; k < len && i + static_cast<std::size_t>(k) < s.size(); ++k)
      c = (c << 6) | (static_cast<unsigned char>(s[i + static_cast<std::size_t>(k)]) & 0x3F);
    i += static_cast<std::size_t>(len);
    if (c == ' ' || c == '\n' ||
        in_ranges(c, {{0x200D, 0x200D}, {0xFE0E, 0xFE0F}, {0xE0020, 0xE007F}, {0x20E3, 0x20E3}}))
      continue;
    if (!in_ranges(c, {{0x1F000, 0x1FAFF}, {0x2600, 0x27BF}, {0x231A, 0x23FF}, {0x2B05, 0x2B55}})) return false;
    any = true;
  }
  return any;
}

// Lines that fit `wrap` pixels (0: no limit), broken between words.
std::vector<std::string> lines_of(const std::string& words, int px, float wrap) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start <= words.size()) {
    const std::size_t end = std::min(words.find('\n', start), words.size());
    std::string line;
    std::size_t at = start;
    while (at < end) {
      std::size_t space = words.find(' ', at);
      if (space == std::string::npos || space > end) space = end;
      const std::string word = words.substr(at, space - at);
      const std::string longer = line.empty() ? word : line + " " + word;
      // An empty line takes any word, so a word wider than wrap gets a line to itself instead of
      // being cut.
      if (wrap > 0.0f && !line.empty() && quorvel_display_measure(longer.c_str(), px) > wrap) {
        lines.push_back(line);
        line = word;
      } else {
        line = longer;
      }
      at = space + 1;
    }
    lines.push_back(line);
    start = end + 1;
  }
  return lines;
}

void fill(const Viewport& view, const Box& box, Colour c, float angle) {
  if (c.a == 0 || box.width <= 0.0f || box.height <= 0.0f) return;
  const PixelBox p = view.to_pixels(box);
  quorvel_display_fill(p.x, p.y, p.w, p.h, angle, c.r, c.g, c.b, c.a);
}

// The fill, and the border around it as four strips.
void framed(const Viewport& view, const Box& box, const Style& s, engine::Vec3 scale, float angle) {
  // At most half the box, so the inner sizes do not go below zero: an edge of 4 at scale 1 on a
  // box 6 wide becomes 3 and leaves 0 inside, which fill skips.
  const float ex = std::min(s.edge * std::abs(scale.x), box.width / 2.0f);
  const float ey = std::min(s.edge * std::abs(scale.y), box.height / 2.0f);
  const float inner_h = box.height - 2 * ey;
  fill(view, {box.left, box.bottom, box.width, ey}, s.border, angle);
  fill(view, {box.left, box.bottom + box.height - ey, box.width, ey}, s.border, angle);
  fill(view, {box.left, box.bottom + ey, ex, inner_h}, s.border, angle);
  fill(view, {box.left + box.width - ex, box.bottom + ey, ex, inner_h}, s.border, angle);
  fill(view, {box.left + ex, box.bottom + ey, box.width - 2 * ex, inner_h}, s.fill, angle);
}

// What one object shows: its picture (camera, video) and its text laid out.
struct Shown {
  Look look = Look::text;
  bool screen = false;
  std::shared_ptr<const engine::Texture> picture;
  int video = -1;
  std::vector<std::string> lines;
  int px = 0;
  Size text;  // in units, before the object's scale
  float units = kTextUnits;
};

}  // namespace

void Display::draw(const engine::Scene& scene, std::string_view focused, std::span<const Sprite> over) {
  placed_.clear();
  int width = 1;
  int height = 1;
  quorvel_display_size(&width, &height);
  const Viewport view(std::max(width, 1), std::max(height, 1), scene.screen);
  const Style& bars = style_of(Look::bars);
  quorvel_display_begin(bars.fill.r, bars.fill.g, bars.fill.b);
  const PixelBox sp = view.screen();
  const Colour bg = style_of(Look::screen).fill;
  quorvel_display_fill(sp.x, sp.y, sp.w, sp.h, 0.0f, bg.r, bg.g, bg.b, bg.a);

  for (const auto& owned : scene.objects()) {
    engine::SceneObject& o = *owned;
    if (!o.active_in_hierarchy()) continue;
    const engine::Vec3 ws = o.world_scale();
    // An object skipped here or further down adds no box to placed_, so it takes no click either.
    if (ws.x == 0.0f || ws.y == 0.0f || (o.mesh && !o.mesh->enabled)) continue;
    const bool is_focused = !focused.empty() && o.id() == focused;
    const float sx = std::abs(ws.x);
    const float sy = std::abs(ws.y);

    Shown s;
    const int video = o.mesh && video_of_ ? video_of_(o) : -1;
    s.screen = video >= 0;
    s.video = video;
    s.look = look_of(o, is_focused, s.screen);
    const Style& style = style_of(s.look);
    const bool input = s.look == Look::input || s.look == Look::input_focused;
    if (o.image && o.image->texture) s.picture = o.image->texture;
    const std::string words = o.text ? o.text->shown() : std::string();
    s.units = emoji_only(words) ? kEmojiUnits : kTextUnits;
    // The vertical scale alone sets the font size; a different horizontal scale changes the box
    // and the wrapping, not the letters.
    const float per_unit = view.scale() * sy;
    s.px = static_cast<int>(std::lround(s.units * per_unit));
    if (!words.empty() && s.px >= 2) {
      // Wrapping is done in pixels, as the page measures in them. Inputs and texts without a
      // rectangle stay unwrapped, and so does a rectangle narrower than its padding, whose
      // negative width becomes 0, the mark for no limit.
      const float wrap = o.rect && !input ? (o.rect->width - 2 * kPadX) * view.scale() * sx : 0.0f;
      s.lines = lines_of(words, s.px, std::max(wrap, 0.0f));
      float widest = 0.0f;
      for (const auto& line : s.lines) widest = std::max(widest, quorvel_display_measure(line.c_str(), s.px));
      s.text = {widest / per_unit,
                static_cast<float>(s.lines.size()) * kLineHeight * static_cast<float>(s.px) / per_unit};
    } else if (input) {
      s.text = {0.0f, s.units * 1.2f};
    }

    // The box's size in units, before the scale.
    Size size = s.text;
    const engine::Texture* pic = s.picture.get();
    if (o.rect) {
      size = {o.rect->width, o.rect->height};
    } else if (pic && o.image && pic->width > 0 && pic->height > 0) {
      // The larger ratio makes the picture cover the screen and overhang on one side: 640x480 on a
      // 1080x1920 screen gives max(1.69, 4) = 4, so 2560x1920.
      const float k = std::max(scene.screen.width / static_cast<float>(pic->width),
                               scene.screen.height / static_cast<float>(pic->height));
      size = {static_cast<float>(pic->width) * k, static_cast<float>(pic->height) * k};
    } else if (s.screen) {
      size = {kVideoWidth, kVideoWidth * 9.0f / 16.0f};
    } else if (o.image) {
      // Without a rectangle or a sized picture an image has no extent, so the object is skipped
      // below until it has one.
      size = {};
    } else if (input || o.button) {
      size = {std::max(s.text.w + 2 * kPadX, style.min_width), std::max(s.text.h + 2 * kPadY, style.min_height)};
    }
    const Box box = centred(o.position, size.w * sx, size.h * sy);
    if (box.width <= 0.0f || box.height <= 0.0f) continue;
    const float angle = -z_degrees(o.rotation);
    const PixelBox pb = view.to_pixels(box);

    // The byte count is checked before the pointer is handed over, so the page is not given a
    // buffer shorter than width and height promise. A picture that fails the test falls through to
    // the looks below.
    if (pic && pic->width > 0 && pic->height > 0 &&
        pic->rgba.size() >= static_cast<std::size_t>(pic->width) * static_cast<std::size_t>(pic->height) * 4)
      quorvel_display_picture(pic, pic->rgba.data(), pic->width, pic->height, static_cast<double>(pic->version), pb.x,
                              pb.y, pb.w, pb.h, angle, ws.x < 0 ? 1 : 0, ws.y < 0 ? 1 : 0);
    else if (s.look == Look::empty_picture)
      fill(view, box, style.fill, angle);
    else if (s.look != Look::text)
      framed(view, box, style, ws, angle);
    if (s.screen) quorvel_display_video(s.video, pb.x, pb.y, pb.w, pb.h, angle);

    // In a rectangle, a text that still does not fit shrinks.
    if (!s.lines.empty()) {
      // Only shrinks: a text 200 by 50 in a box of 100 by 50, at scale 1, gets k = 0.5, and a 40
      // px font becomes 20.
      const float k = o.rect ? std::min({1.0f, box.width / (s.text.w * sx), box.height / (s.text.h * sy)}) : 1.0f;
      const int px = std::max(1, static_cast<int>(std::lround(static_cast<float>(s.px) * k)));
      const float line_px = kLineHeight * static_cast<float>(px);
      const PixelBox centre = view.to_pixels(centred(o.position, 0.0f, 0.0f));
      // Centres the block of lines on the object: three lines of 20 px start 20 px above its
      // centre.
      float y = centre.y - line_px * static_cast<float>(s.lines.size() - 1) / 2.0f;
      for (const auto& line : s.lines) {
        quorvel_display_text(line.c_str(), centre.x, y, px, angle, style.ink.r, style.ink.g, style.ink.b, style.ink.a,
                             style.ink_rim ? 1 : 0);
        y += line_px;
      }
    }
    if (is_focused) {
      const float caret_x = o.position.x + s.text.w * sx / 2.0f + 6.0f * sx;
      fill(view, {caret_x, o.position.y - s.units * sy / 2.0f, 4.0f * sx, s.units * sy}, style.ink, angle);
    }
    // Stored under the drawn object's own id, while the hit names the object that takes the click,
    // which may be another.
    if (const engine::SceneObject* taker = click_target(&o)) {
      const bool takes_typing = taker->text && taker->text->input;
      placed_.push_back({pb, {taker->id(), takes_typing, takes_typing && taker->text->secret, pb}, o.id()});
    }
  }
  // Drawn after the objects and not entered in placed_, so clicks go to what lies beneath.
  for (const Sprite& sprite : over) {
    if (sprite.alpha <= 0.0f) continue;
    const int px = static_cast<int>(std::lround(sprite.size * view.scale()));
    const PixelBox at = view.to_pixels({sprite.x, sprite.y, 0.0f, 0.0f});
    const std::string glyph(sprite.glyph);
    const int alpha = static_cast<int>(std::lround(std::clamp(sprite.alpha, 0.0f, 1.0f) * 255.0f));
    quorvel_display_text(glyph.c_str(), at.x, at.y, px, 0.0f, 255, 255, 255, alpha, 0);
  }
  quorvel_display_end();
}

std::optional<Hit> Display::object_at(float x, float y) const {
  // Backwards, so that of overlapping boxes the one drawn last wins.
  for (auto it = placed_.rbegin(); it != placed_.rend(); ++it) {
    const PixelBox& b = it->box;
    if (x >= b.x && x < b.x + b.w && y >= b.y && y < b.y + b.h) {
      Hit hit = it->hit;
      // The typing field goes over the input's own box.
      if (auto own = box_of(hit.object)) hit.box = *own;
      return hit;
    }
  }
  return std::nullopt;
}

// Empty for an object that the last draw skipped or that has no click target.
std::optional<PixelBox> Display::box_of(std::string_view object) const {
  for (const Placed& p : placed_)
    if (p.id == object) return p.box;
  return std::nullopt;
}

}  // namespace quorvel::web
