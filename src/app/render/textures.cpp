/*
 * Keeps SDL textures for pictures and painted texts from frame to frame, so that unchanged ones
 * are neither uploaded nor painted again. Each lookup stamps its entry with the current frame, and
 * end_frame destroys the entries without that stamp. A returned entry is therefore good for
 * drawing in the same frame, before end_frame.
 */
#include "app/render/textures.h"

namespace quorvel::render {
namespace {

void destroy(CachedTexture& t) {
  if (t.texture != nullptr) SDL_DestroyTexture(t.texture);
  t.texture = nullptr;
}

// A 2 x 3 picture needs 24 bytes; with fewer, the upload would read past the end of the pixels.
bool well_formed(const engine::Texture& t) {
  return t.width > 0 && t.height > 0 &&
         t.rgba.size() >= static_cast<std::size_t>(t.width) * static_cast<std::size_t>(t.height) * 4;
}

// Whatever changes the painted pixels is in the key: "Hi" at 24 px and width 300 gives Hi, a zero
// byte, 24/300, four colour bytes and the outline mark.
std::string text_key(std::string_view words, int px, const Ink& ink, int max_width) {
  std::string key(words);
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
      destroy(it->second);
      it = map.erase(it);
    }
  }
}

}  // namespace

TextureCache::TextureCache(SDL_Renderer* sdl) : sdl_(sdl) {
  white_ = SDL_CreateTexture(sdl_, SDL_PIXELFORMAT_RGBA32, SDL_TEXTUREACCESS_STATIC, 1, 1);
  const Uint32 pixel = 0xFFFFFFFFu;
  if (white_ != nullptr) {
    SDL_UpdateTexture(white_, nullptr, &pixel, 4);
    SDL_SetTextureBlendMode(white_, SDL_BLENDMODE_BLEND);
  }
}

// The renderer must still exist here, because SDL frees a renderer's textures along with it.
TextureCache::~TextureCache() {
  for (auto& [k, t] : pictures_) destroy(t);
  for (auto& [k, t] : texts_) destroy(t);
  if (white_ != nullptr) SDL_DestroyTexture(white_);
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
  if (!same_source || t.w != source->width || t.h != source->height) {
    destroy(t);
    t.texture = SDL_CreateTexture(sdl_, SDL_PIXELFORMAT_RGBA32, SDL_TEXTUREACCESS_STREAMING,
                                  source->width, source->height);
    if (t.texture == nullptr) return nullptr;
    SDL_SetTextureBlendMode(t.texture, SDL_BLENDMODE_BLEND);
    t.w = source->width;
    t.h = source->height;
    t.source = source;
    t.version = source->version + 1;  // forces the upload below
  }
  // Whoever changes the pixels in place must change the version too, or the old picture stays on
  // screen.
  if (t.version != source->version) {
    SDL_UpdateTexture(t.texture, nullptr, source->rgba.data(), source->width * 4);
    t.version = source->version;
  }
  t.used = frame_;
  return &t;
}

const CachedTexture* TextureCache::text(TextPainter& painter, std::string_view words, int px,
                                        const Ink& ink, int max_width) {
  if (words.empty() || px < 2) return nullptr;
  const std::string key = text_key(words, px, ink, max_width);
  auto it = texts_.find(key);
  if (it == texts_.end()) {
    Surface s = painter.paint(words, px, ink, max_width);
    // A failed paint is not stored, so the next call tries again.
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

// SDL multiplies the white pixel by the colour and stretches it over the box, so one texture
// serves every fill. The angle is in degrees, about the box's middle.
void TextureCache::fill(const SDL_FRect& box, SDL_Color color, float angle) {
  if (white_ == nullptr) return;
  SDL_SetTextureColorMod(white_, color.r, color.g, color.b);
  SDL_SetTextureAlphaMod(white_, color.a);
  SDL_RenderCopyExF(sdl_, white_, nullptr, &box, static_cast<double>(angle), nullptr, SDL_FLIP_NONE);
}

}  // namespace quorvel::render
