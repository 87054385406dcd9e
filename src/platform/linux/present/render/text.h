#pragma once
// Texts as pictures: SDL2_ttf with a text font and a color emoji font. A
// text is cut into runs by which font draws each character, so a label such
// as "like 👍" mixes both; the emoji font's fixed-size bitmaps are scaled to
// the text's line height.

#include <SDL2/SDL.h>

#include <memory>
#include <string_view>

#include "platform/linux/present/render/render.h"

namespace quorvel::present::render {

struct SurfaceDeleter {
  void operator()(SDL_Surface* s) const { SDL_FreeSurface(s); }
};
using Surface = std::unique_ptr<SDL_Surface, SurfaceDeleter>;

struct Ink {
  SDL_Color fill;
  bool outline = false;  // a dark rim keeps light text readable over pictures
};

class TextPainter {
 public:
  // The largest size a text is painted at; a larger one is painted at this.
  static constexpr int kLargestPx = 1024;

  explicit TextPainter(const FontFiles& files);
  ~TextPainter();
  TextPainter(const TextPainter&) = delete;
  TextPainter& operator=(const TextPainter&) = delete;

  // The text, lines split at '\n' and centred, `px` pixels a line; an ARGB
  // surface with transparency, or null for an empty text or a tiny size.
  // With `max_width` (pixels) lines also break at spaces to stay within it.
  Surface paint(std::string_view text, int px, const Ink& ink, int max_width = 0);

  // True when every visible character of the text is an emoji.
  static bool emoji_only(std::string_view text);

 private:
  struct Fonts;
  std::unique_ptr<Fonts> fonts_;
};

}  // namespace quorvel::present::render
