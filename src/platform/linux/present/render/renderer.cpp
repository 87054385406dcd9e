#include <SDL2/SDL.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "platform/linux/present/render/render.h"
#include "platform/linux/present/render/style.h"
#include "platform/linux/present/render/text.h"
#include "platform/linux/present/render/textures.h"
#include "platform/linux/present/render/video_picture.h"

namespace quorvel::present::render {
namespace {

// A size in pixels as a whole number; scene files and behaviours may make
// sizes far beyond any screen (or not finite), which no int holds.
int whole_pixels(float size) {
  constexpr float kMost = 16777216.0f;
  return std::isfinite(size) ? static_cast<int>(std::clamp(size, -kMost, kMost)) : 0;
}

using engine::centred;
using engine::click_target;
using engine::look_of;
using engine::z_degrees;

struct Size {
  float w = 0.0f;
  float h = 0.0f;
};

// What an object is drawn from: its look, its picture and its text, with
// the text's size in units before the object's scale.
struct Parts {
  Look look;
  bool screen;  // a video shows here
  const CachedTexture* picture;
  const CachedTexture* label;
  Size text;
  float units;  // the text's line height
  bool input() const { return look == Look::input || look == Look::input_focused; }
};

}  // namespace

struct Renderer::Impl {
  Impl(int w, int h, const FontFiles& fonts) : painter(fonts) { make_target(w, h); }
  ~Impl() { drop_target(); }

  int width = 0;
  int height = 0;
  Surface target;
  SDL_Renderer* sdl = nullptr;
  std::unique_ptr<TextureCache> cache;
  TextPainter painter;
  struct Placed {
    Box box;
    Hit hit;
  };
  std::vector<Placed> placed;
  engine::ScreenSize design;       // of the last scene drawn
  std::vector<std::uint8_t> rgba;  // the last drawing, once asked for
  bool rgba_stale = true;

  void make_target(int w, int h) {
    drop_target();
    width = std::max(w, 1);
    height = std::max(h, 1);
    // The software renderer blends fastest into this format; rgba() converts.
    target.reset(SDL_CreateRGBSurfaceWithFormat(0, width, height, 32, SDL_PIXELFORMAT_ARGB8888));
    if (target) sdl = SDL_CreateSoftwareRenderer(target.get());
    if (sdl == nullptr)
      throw RenderError("renderer: cannot draw " + std::to_string(width) + "x" + std::to_string(height) + ": " +
                        SDL_GetError());
    cache = std::make_unique<TextureCache>(sdl);
    rgba_stale = true;
  }
  void drop_target() {
    cache.reset();
    if (sdl != nullptr) SDL_DestroyRenderer(sdl);
    sdl = nullptr;
    target.reset();
  }

  void draw(const engine::Scene& scene, std::string_view focused, std::span<const Sprite> over);
  void draw_sprite(const Sprite& sprite, const Viewport& view);
  void draw_object(engine::SceneObject& o, const Viewport& view, bool focused);
  Parts parts_of(engine::SceneObject& o, const Viewport& view, bool focused, engine::Vec3 scale);

  // The text painted `px` pixels a line or, when that is wider than
  // `fit_px`, painted smaller until it fits: drawn at its own size, a
  // shrunk text stays as sharp as any other.
  const CachedTexture* fitted_text(std::string_view words, int px, const Ink& ink, int wrap_px, int fit_px) {
    const CachedTexture* t = cache->text(painter, words, px, ink, wrap_px);
    if (t == nullptr || fit_px <= 0 || t->w <= fit_px) return t;
    // Widths grow about in proportion to the size; hinting and the rim
    // can leave a pixel or two over, which a step smaller takes.
    int size = std::min(px, TextPainter::kLargestPx);
    while (t != nullptr && t->w > fit_px) {
      size = std::min(size - 1, static_cast<int>(std::int64_t{size} * fit_px / t->w));
      t = cache->text(painter, words, size, ink, wrap_px);
    }
    return t;
  }
};

namespace {

// One object's drawing: its box, then its picture, then its text.
struct ObjectDraw {
  SDL_Renderer* sdl;
  TextureCache& cache;
  TextPainter& painter;
  const Viewport& view;
  const engine::SceneObject& o;
  engine::Vec3 scale;  // world scale
  float angle;         // SDL turns clockwise in a y-down target
  SDL_RendererFlip flip;

  void fill(const Box& box, SDL_Color c) const {
    if (c.a == 0) return;
    const PixelBox p = view.to_pixels(box);
    const SDL_FRect r{p.x, p.y, p.w, p.h};
    cache.fill(r, c, angle);
  }

  // The fill, and the border around it as four strips, so that a
  // see-through fill does not show the border through it.
  void framed(const Box& box, const Style& s) const {
    const float ex = std::min(s.edge * std::abs(scale.x), box.width / 2.0f);
    const float ey = std::min(s.edge * std::abs(scale.y), box.height / 2.0f);
    const float inner_h = box.height - 2 * ey;
    fill({box.left, box.bottom, box.width, ey}, s.border);
    fill({box.left, box.bottom + box.height - ey, box.width, ey}, s.border);
    fill({box.left, box.bottom + ey, ex, inner_h}, s.border);
    fill({box.left + box.width - ex, box.bottom + ey, ex, inner_h}, s.border);
    fill({box.left + ex, box.bottom + ey, box.width - 2 * ex, inner_h}, s.fill);
  }

  void picture(const Box& box, const CachedTexture& t) const {
    const PixelBox p = view.to_pixels(box);
    SDL_FRect r{p.x, p.y, p.w, p.h};
    // Within a pixel of its own size a picture is copied, not scaled: sharper,
    // and the software renderer's fast path.
    const auto tw = static_cast<float>(t.w);
    const auto th = static_cast<float>(t.h);
    if (std::abs(r.w - tw) < 1.0f && std::abs(r.h - th) < 1.0f)
      r = {std::round(r.x + (r.w - tw) / 2.0f), std::round(r.y + (r.h - th) / 2.0f), tw, th};
    if (angle == 0.0f && flip == SDL_FLIP_NONE)
      SDL_RenderCopyF(sdl, t.texture, nullptr, &r);
    else
      SDL_RenderCopyExF(sdl, t.texture, nullptr, &r, static_cast<double>(angle), nullptr, flip);
  }
};

}  // namespace

void Renderer::Impl::draw(const engine::Scene& scene, std::string_view focused, std::span<const Sprite> over) {
  cache->begin_frame();
  placed.clear();
  design = scene.screen;
  const Viewport view(width, height, design);
  const SDL_Color bars = style_of(Look::bars).fill;
  SDL_SetRenderDrawBlendMode(sdl, SDL_BLENDMODE_NONE);
  SDL_SetRenderDrawColor(sdl, bars.r, bars.g, bars.b, bars.a);
  SDL_RenderClear(sdl);
  const PixelBox screen = view.screen();
  const SDL_Color bg = style_of(Look::screen).fill;
  SDL_SetRenderDrawColor(sdl, bg.r, bg.g, bg.b, bg.a);
  const SDL_FRect sr{screen.x, screen.y, screen.w, screen.h};
  SDL_RenderFillRectF(sdl, &sr);
  for (const auto& o : scene.objects())
    if (o->active_in_hierarchy()) draw_object(*o, view, !focused.empty() && o->id() == focused);
  for (const Sprite& sprite : over) draw_sprite(sprite, view);
  SDL_RenderFlush(sdl);
  cache->end_frame();
  rgba_stale = true;
}

namespace {

// The size of an object's box in units, before its scale.
Size natural_size(const engine::SceneObject& o, const Parts& p, const engine::ScreenSize& screen) {
  const CachedTexture* pic = p.picture;
  if (o.rect) return {o.rect->width, o.rect->height};
  if (pic && o.image) {  // the camera picture: the whole screen
    const float k = std::max(screen.width / static_cast<float>(pic->w), screen.height / static_cast<float>(pic->h));
    return {static_cast<float>(pic->w) * k, static_cast<float>(pic->h) * k};
  }
  if (p.screen) {
    const float aspect = pic ? static_cast<float>(pic->h) / static_cast<float>(pic->w) : 9.0f / 16.0f;
    return {kVideoWidth, kVideoWidth * aspect};
  }
  if (o.image) return {};  // no picture and no size: nothing to show
  if (p.input() || o.button) {
    const Style& s = style_of(p.look);
    return {std::max(p.text.w + 2 * kPadX, s.min_width), std::max(p.text.h + 2 * kPadY, s.min_height)};
  }
  return p.text;
}

}  // namespace

void Renderer::Impl::draw_object(engine::SceneObject& o, const Viewport& view, bool focused) {
  const engine::Vec3 ws = o.world_scale();
  if (ws.x == 0.0f || ws.y == 0.0f) return;
  // A video surface shows only while its renderer is on.
  if (o.mesh && !o.mesh->enabled) return;
  const Parts p = parts_of(o, view, focused, {std::abs(ws.x), std::abs(ws.y)});
  const Size size = natural_size(o, p, view.design());
  const float sx = std::abs(ws.x);
  const float sy = std::abs(ws.y);
  const Box box = centred(o.position, size.w * sx, size.h * sy);
  if (box.width <= 0.0f || box.height <= 0.0f) return;

  const int flips = (ws.x < 0 ? SDL_FLIP_HORIZONTAL : 0) | (ws.y < 0 ? SDL_FLIP_VERTICAL : 0);
  const ObjectDraw d{sdl, *cache, painter, view, o, ws, -z_degrees(o.rotation), static_cast<SDL_RendererFlip>(flips)};
  const Style& style = style_of(p.look);
  if (p.picture)
    d.picture(box, *p.picture);
  else if (p.look == Look::empty_picture)
    d.fill(box, style.fill);
  else if (p.look != Look::text)
    d.framed(box, style);
  // In a rectangle, a text that still does not fit shrinks.
  const float k =
      p.label && o.rect ? std::min({1.0f, box.width / (p.text.w * sx), box.height / (p.text.h * sy)}) : 1.0f;
  if (p.label) d.picture(centred(o.position, p.text.w * sx * k, p.text.h * sy * k), *p.label);
  if (focused) {
    const float caret_x = o.position.x + (p.label ? p.text.w * sx * k / 2.0f : 0.0f) + 6.0f * sx;
    d.fill({caret_x, o.position.y - p.units * sy / 2.0f, 4.0f * sx, p.units * sy}, style.ink);
  }
  if (const engine::SceneObject* taker = click_target(&o))
    placed.push_back({box, {taker->id(), taker->text && taker->text->input}});
}

// Its glyph as a text of its size, see-through as it says.
void Renderer::Impl::draw_sprite(const Sprite& sprite, const Viewport& view) {
  const int px = static_cast<int>(std::lround(sprite.size * view.scale()));
  const CachedTexture* t = cache->text(painter, sprite.glyph, px, Ink{style_of(Look::text).ink, false}, 0);
  if (t == nullptr || sprite.alpha <= 0.0f) return;
  const float w = static_cast<float>(t->w) / view.scale();
  const float h = static_cast<float>(t->h) / view.scale();
  const PixelBox p = view.to_pixels({sprite.x - w / 2.0f, sprite.y - h / 2.0f, w, h});
  const SDL_FRect r{p.x, p.y, p.w, p.h};
  SDL_SetTextureAlphaMod(t->texture, static_cast<Uint8>(std::lround(std::clamp(sprite.alpha, 0.0f, 1.0f) * 255.0f)));
  SDL_RenderCopyF(sdl, t->texture, nullptr, &r);
  SDL_SetTextureAlphaMod(t->texture, 255);
}

Parts Renderer::Impl::parts_of(engine::SceneObject& o, const Viewport& view, bool focused, engine::Vec3 scale) {
  const VideoOnSurface video = o.mesh ? video_on(o) : VideoOnSurface{};
  const Look look = look_of(o, focused, video.screen);
  const Style& style = style_of(look);
  const bool input = look == Look::input || look == Look::input_focused;
  const std::shared_ptr<const engine::Texture> shown = o.image && o.image->texture ? o.image->texture : video.picture;
  // The text: sized by the object's height scale; in a rectangle, broken
  // into lines that fit its width.
  const std::string words = o.text ? o.text->shown() : std::string();
  const float units = TextPainter::emoji_only(words) ? kEmojiUnits : kTextUnits;
  const float per_unit = view.scale() * scale.y;
  const int px = static_cast<int>(std::lround(units * per_unit));
  const int wrap_px = o.rect && !input ? whole_pixels((o.rect->width - 2 * kPadX) * view.scale() * scale.x) : 0;
  const int fit_px = o.text && o.text->fit_width > 0.0f ? whole_pixels(o.text->fit_width * view.scale()) : 0;
  const CachedTexture* label =
      fitted_text(words, px, Ink{style.ink, style.ink_rim}, std::max(wrap_px, 0), std::max(fit_px, 0));
  const Size text = label ? Size{static_cast<float>(label->w) / per_unit, static_cast<float>(label->h) / per_unit}
                          : Size{0.0f, input ? units * 1.2f : 0.0f};
  return {look, video.screen, shown ? cache->picture(shown) : nullptr, label, text, units};
}

Renderer::Renderer(int width, int height, FontFiles fonts) : impl_(std::make_unique<Impl>(width, height, fonts)) {}
Renderer::~Renderer() = default;

void Renderer::resize(int width, int height) {
  if (width != impl_->width || height != impl_->height) impl_->make_target(width, height);
}
int Renderer::width() const { return impl_->width; }
int Renderer::height() const { return impl_->height; }

void Renderer::draw(const engine::Scene& scene, std::string_view focused, std::span<const Sprite> over) {
  impl_->draw(scene, focused, over);
}

std::span<const std::uint8_t> Renderer::rgba() const {
  Impl& i = *impl_;
  if (i.rgba_stale) {
    const SDL_Surface* s = i.target.get();
    i.rgba.resize(static_cast<std::size_t>(s->w) * static_cast<std::size_t>(s->h) * 4);
    SDL_ConvertPixels(s->w, s->h, s->format->format, s->pixels, s->pitch, SDL_PIXELFORMAT_RGBA32, i.rgba.data(),
                      s->w * 4);
    i.rgba_stale = false;
  }
  return i.rgba;
}

float Renderer::design_x(float px) const { return Viewport(width(), height(), impl_->design).design_x(px); }
float Renderer::design_y(float py) const { return Viewport(width(), height(), impl_->design).design_y(py); }

std::optional<Hit> Renderer::object_at(float x, float y) const {
  const float dx = design_x(x);
  const float dy = design_y(y);
  for (auto it = impl_->placed.rbegin(); it != impl_->placed.rend(); ++it)
    if (it->box.contains(dx, dy)) return it->hit;
  return std::nullopt;
}

}  // namespace quorvel::present::render
