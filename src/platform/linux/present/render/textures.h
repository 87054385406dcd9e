#pragma once
// Textures of one drawing target, kept while they are drawn: pictures
// (re-uploaded when their version changes), texts (painted once per text,
// size and ink) and see-through boxes. What a drawing does not use is let
// go at its end.

#include <SDL2/SDL.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "core/engine/elements.h"
#include "platform/linux/present/render/text.h"

namespace quorvel::present::render {

struct CachedTexture {
  SDL_Texture* texture = nullptr;
  int w = 0;
  int h = 0;
  std::uint64_t version = 0;
  std::weak_ptr<const engine::Texture> source;
  std::uint64_t used = 0;
};

class TextureCache {
 public:
  explicit TextureCache(SDL_Renderer* sdl);
  ~TextureCache();
  TextureCache(const TextureCache&) = delete;
  TextureCache& operator=(const TextureCache&) = delete;

  void begin_frame() { ++frame_; }
  void end_frame();

  // Null for an empty picture or one whose pixels do not match its size.
  const CachedTexture* picture(const std::shared_ptr<const engine::Texture>& source);
  // Null for an empty text or a size too small to read; `max_width` as
  // TextPainter::paint.
  const CachedTexture* text(TextPainter& painter, std::string_view words, int px, const Ink& ink, int max_width);
  // A solid box turned `angle` degrees clockwise about its centre.
  void fill(const SDL_FRect& box, SDL_Color color, float angle);

 private:
  SDL_Renderer* sdl_;
  std::uint64_t frame_ = 0;
  std::map<const engine::Texture*, CachedTexture> pictures_;
  std::map<std::string, CachedTexture, std::less<>> texts_;  // and boxes
};

}  // namespace quorvel::present::render
