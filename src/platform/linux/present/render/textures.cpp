/*
 * Turns engine pictures, painted texts and filled boxes into SDL textures that are reused from
 * frame to frame. A successful lookup stamps its entry with the current frame number, and
 * end_frame destroys entries carrying another stamp, so a drawing runs begin_frame, its lookups,
 * then end_frame. Pictures are keyed by the address of their source, while texts and boxes share
 * one map with string keys. A returned pointer stays good until its entry is swept, because map
 * nodes do not move.
 */
#include "platform/linux/present/render/textures.h"

#include <algorithm>
#include <cmath>

namespace quorvel::present::render {
namespace {

void destroy(CachedTexture& t) {
  if (t.texture != nullptr) SDL_DestroyTexture(t.texture);
  t.texture = nullptr;
}

// The upload reads height rows of width * 4 bytes, so a shorter buffer would be read past its end;
// a longer one is accepted. Widening before the multiplication keeps large sizes from overflowing
// int.
bool well_formed(const engine::Texture& t) {
  return t.width > 0 && t.height > 0 &&
         t.rgba.size() >= static_cast<std::size_t>(t.width) * static_cast<std::size_t>(t.height) * 4;
}

// Looks at each pixel's alpha byte, up to the first that is not 255. It indexes by the stated
// size, so the texture must have passed well_formed.
bool opaque(const engine::Texture& t) {
  const std::size_t n = static_cast<std::size_t>(t.width) * static_cast<std::size_t>(t.height) * 4;
  for (std::size_t i = 3; i < n; i += 4)
    if (t.rgba[i] != 255) return false;
  return true;
}

std::string text_key(std::string_view words, int px, const Ink& ink, int max_width) {
  std::string key(words);
  // Without the separator, "a" at 12 px and "a1" at 2 px would both begin "a12/" and could share a
  // texture.
  key += '\0';
  key += std::to_string(px) + "/" + std::to_string(max_width);
  for (Uint8 c : {ink.fill.r, ink.fill.g, ink.fill.b, ink.fill.a}) key += static_cast<char>(c);
  key += ink.outline ? 'o' : '-';
  return key;
}

template <class Map>
void let_go_unused(Map& map, std::uint64_t frame) {
  for (auto it = map.begin(); it != map.end();) {
    if (it->second.used == frame) {
      ++it;
    } else {
      // The entry has no destructor that frees its texture, so this must come before the erase.
      destroy(it->second);
      it = map.erase(it);
    }
  }
}

}  // namespace

TextureCache::TextureCache(SDL_Renderer* sdl) : sdl_(sdl) {}

// SDL destroys a renderer's textures along with it, so the cache has to go before its renderer.
TextureCache::~TextureCache() {
  for (auto& [k, t] : pictures_) destroy(t);
  for (auto& [k, t] : texts_) destroy(t);
}

void TextureCache::end_frame() {
  let_go_unused(pictures_, frame_);
  let_go_unused(texts_, frame_);
}

const CachedTexture* TextureCache::picture(const std::shared_ptr<const engine::Texture>& source) {
  if (!source || !well_formed(*source)) return nullptr;
  CachedTexture& t = pictures_[source.get()];
  // A texture freed and another made at the same address is a new picture.
  const bool same_source = !t.source.expired() && t.source.lock() == source;
  // The entry holds its source weakly, so caching does not keep the pixels alive. An SDL texture
  // cannot change size, hence a new one when the picture's size differs.
  if (!same_source || t.w != source->width || t.h != source->height) {
    destroy(t);
    t.texture =
        SDL_CreateTexture(sdl_, SDL_PIXELFORMAT_RGBA32, SDL_TEXTUREACCESS_STREAMING, source->width, source->height);
    if (t.texture == nullptr) return nullptr;
    SDL_SetTextureBlendMode(t.texture, SDL_BLENDMODE_BLEND);
    t.w = source->width;
    t.h = source->height;
    t.source = source;
    t.version = source->version + 1;  // forces the upload below
  }
  if (t.version != source->version) {
    SDL_UpdateTexture(t.texture, nullptr, source->rgba.data(), source->width * 4);
    // Camera and video pictures are opaque; copying them without blending
    // takes the software renderer's fast path.
    SDL_SetTextureBlendMode(t.texture, opaque(*source) ? SDL_BLENDMODE_NONE : SDL_BLENDMODE_BLEND);
    t.version = source->version;
  }
  t.used = frame_;
  return &t;
}

const CachedTexture* TextureCache::text(TextPainter& painter, std::string_view words, int px, const Ink& ink,
                                        int max_width) {
  if (words.empty() || px < 2) return nullptr;
  const std::string key = text_key(words, px, ink, max_width);
  auto it = texts_.find(key);
  if (it == texts_.end()) {
    Surface s = painter.paint(words, px, ink, max_width);
    // Failures are not cached: the next call with the same text tries to paint it again.
    if (!s) return nullptr;
    CachedTexture t;
    t.texture = SDL_CreateTextureFromSurface(sdl_, s.get());
    if (t.texture == nullptr) return nullptr;
    SDL_SetTextureBlendMode(t.texture, SDL_BLENDMODE_BLEND);
    t.w = s->w;
    t.h = s->h;
    it = texts_.emplace(key, t).first;
  }
  it->second.used = frame_;
  return &it->second;
}

void TextureCache::fill(const SDL_FRect& box, SDL_Color color, float angle) {
  if (color.a == 0 || box.w <= 0.0f || box.h <= 0.0f) return;
  // The software renderer blends a stretched pixel or a filled rectangle
  // slowly, and copies a picture of the box's own size quickly: see-through
  // boxes are such pictures, kept while they are drawn.
  // Edges rounded, not sizes, so that boxes side by side meet without gaps.
  const int left = static_cast<int>(std::lround(box.x));
  const int top = static_cast<int>(std::lround(box.y));
  // A box at x 10.4 and 5.3 wide spans pixels 10 to 16, and a neighbour starting at 15.7 begins at
  // 16; a rounded width of 5 would leave column 15 bare. Very thin boxes still get one pixel.
  const SDL_Rect r{left, top, std::max(1, static_cast<int>(std::lround(box.x + box.w)) - left),
                   std::max(1, static_cast<int>(std::lround(box.y + box.h)) - top)};
  // A filled rectangle cannot be turned, so an opaque box with an angle takes the texture path
  // too.
  if (color.a == 255 && angle == 0.0f) {
    SDL_SetRenderDrawBlendMode(sdl_, SDL_BLENDMODE_NONE);
    SDL_SetRenderDrawColor(sdl_, color.r, color.g, color.b, color.a);
    SDL_RenderFillRect(sdl_, &r);
    return;
  }
  // Position and angle stay out of the key, so boxes of equal size and colour share one texture.
  std::string key = "fill:" + std::to_string(r.w) + "x" + std::to_string(r.h);
  for (Uint8 c : {color.r, color.g, color.b, color.a}) key += static_cast<char>(c);
  auto it = texts_.find(key);
  if (it == texts_.end()) {
    Surface s(SDL_CreateRGBSurfaceWithFormat(0, r.w, r.h, 32, SDL_PIXELFORMAT_ARGB8888));
    if (!s) return;
    SDL_FillRect(s.get(), nullptr, SDL_MapRGBA(s->format, color.r, color.g, color.b, color.a));
    CachedTexture t;
    t.texture = SDL_CreateTextureFromSurface(sdl_, s.get());
    if (t.texture == nullptr) return;
    SDL_SetTextureBlendMode(t.texture, SDL_BLENDMODE_BLEND);
    t.w = r.w;
    t.h = r.h;
    it = texts_.emplace(std::move(key), t).first;
  }
  it->second.used = frame_;
  if (angle == 0.0f)
    SDL_RenderCopy(sdl_, it->second.texture, nullptr, &r);
  else
    SDL_RenderCopyEx(sdl_, it->second.texture, nullptr, &r, static_cast<double>(angle), nullptr, SDL_FLIP_NONE);
}

}  // namespace quorvel::present::render
