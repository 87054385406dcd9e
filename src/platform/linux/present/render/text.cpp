/*
 * Turns UTF-8 text into one transparent surface with its lines centred and stacked. paint() sets
 * the font size, splits the text at newlines and optionally wraps it; each piece is then cut into
 * runs that come from either the text font or the emoji font, rendered run by run and joined left
 * to right. The fonts and their current size are shared state, so size_to() has to come before
 * measuring or drawing, and a painter handles one text at a time.
 */
#include "platform/linux/present/render/text.h"

#include <SDL2/SDL_ttf.h>

#include <algorithm>
#include <array>
#include <string>
#include <vector>

namespace quorvel::present::render {
namespace {

// The emoji font holds one bitmap size; other sizes come from scaling it.
constexpr int kEmojiStrike = 109;
constexpr SDL_Color kRim{0, 0, 0, 190};

// Both ends are included.
struct Range {
  char32_t first;
  char32_t last;
};
// Characters drawn from the emoji font when it has them.
constexpr std::array kEmojiRanges{Range{0x1F000, 0x1FAFF}, Range{0x2600, 0x27BF}, Range{0x231A, 0x23FF},
                                  Range{0x2B05, 0x2B55}};
// Characters that join or modify the emoji before them.
constexpr std::array kJoiners{Range{0x200D, 0x200D}, Range{0xFE0E, 0xFE0F}, Range{0xE0020, 0xE007F},
                              Range{0x20E3, 0x20E3}};

bool in(const auto& ranges, char32_t c) {
  return std::any_of(ranges.begin(), ranges.end(), [c](const Range& r) { return c >= r.first && c <= r.last; });
}

// Decodes UTF-8; a malformed sequence reads as U+FFFD, so typed or scene
// text can never make a font read past a string.
std::vector<char32_t> decode(std::string_view s) {
  std::vector<char32_t> out;
  std::size_t i = 0;
  while (i < s.size()) {
    const auto b = static_cast<unsigned char>(s[i]);
    // The lead byte's high bits give the sequence length; 0 marks a stray continuation byte or a
    // byte that cannot start a sequence.
    const int len = b < 0x80 ? 1 : (b >> 5) == 0x6 ? 2 : (b >> 4) == 0xE ? 3 : (b >> 3) == 0x1E ? 4 : 0;
    if (len == 0 || i + static_cast<std::size_t>(len) > s.size()) {
      out.push_back(0xFFFD);
      ++i;
      continue;
    }
    // The mask keeps the lead byte's payload, and each later byte adds six bits. For E2 82 AC it
    // keeps 2, which grows to 0x82 and then to 0x20AC, the euro sign.
    char32_t c = len == 1 ? b : static_cast<char32_t>(b & (0x7F >> len));
    bool ok = true;
    for (int k = 1; k < len; ++k) {
      const auto n = static_cast<unsigned char>(s[i + static_cast<std::size_t>(k)]);
      ok = ok && (n >> 6) == 0x2;
      c = (c << 6) | (n & 0x3F);
    }
    out.push_back(ok && c <= 0x10FFFF ? c : 0xFFFD);
    // After a bad continuation byte only the lead byte is skipped, so E2 41 42 reads as U+FFFD, A,
    // B and the letters are not lost.
    i += ok ? static_cast<std::size_t>(len) : 1;
  }
  return out;
}

void encode(char32_t c, std::string& out) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// Neighbouring characters drawn from the same font, encoded again for SDL_ttf.
struct Run {
  bool emoji = false;
  std::string utf8;
};

Surface blank(int w, int h) {
  Surface s(SDL_CreateRGBSurfaceWithFormat(0, std::max(w, 1), std::max(h, 1), 32, SDL_PIXELFORMAT_ARGB8888));
  if (!s) throw RenderError(std::string("text: cannot make a surface: ") + SDL_GetError());
  SDL_FillRect(s.get(), nullptr, 0);
  return s;
}

// Copies `src` into `dst` at (x, y), `w` x `h` pixels, alpha included.
void place(SDL_Surface* src, SDL_Surface* dst, int x, int y, int w, int h, SDL_BlendMode mode) {
  // BLEND lays the source over what is there; NONE replaces it, alpha included, which keeps soft
  // glyph edges intact on a clear surface.
  SDL_SetSurfaceBlendMode(src, mode);
  SDL_Rect to{x, y, w, h};
  if (w == src->w && h == src->h)
    SDL_BlitSurface(src, nullptr, dst, &to);
  else
    SDL_BlitScaled(src, nullptr, dst, &to);
}

}  // namespace

struct TextPainter::Fonts {
  TTF_Font* text = nullptr;
  TTF_Font* rim = nullptr;  // the same face, drawn as an outline
  TTF_Font* emoji = nullptr;
  int px = 0;
  int rim_px = 0;

  // Fonts are closed before the library is released. Null entries are skipped, so this also cleans
  // up when the constructor throws halfway.
  ~Fonts() {
    for (TTF_Font* f : {text, rim, emoji})
      if (f != nullptr) TTF_CloseFont(f);
    TTF_Quit();
  }

  // The range test keeps digits and other plain characters in the text font even if the emoji font
  // has glyphs for them.
  bool emoji_has(char32_t c) const {
    return emoji != nullptr && in(kEmojiRanges, c) && TTF_GlyphIsProvided32(emoji, c) != 0;
  }

  std::vector<Run> runs(std::string_view line) const {
    std::vector<Run> out;
    for (char32_t c : decode(line)) {
      // A joiner stays in the run of the emoji before it, so the font sees the sequence whole;
      // after ordinary text it is treated as text.
      const bool joins = !out.empty() && out.back().emoji && in(kJoiners, c);
      const bool from_emoji = joins || emoji_has(c);
      if (out.empty() || out.back().emoji != from_emoji) out.push_back({from_emoji, {}});
      encode(c, out.back().utf8);
    }
    return out;
  }

  // The emoji font is left out because it keeps its single bitmap size and is scaled in line().
  void size_to(int size) {
    if (size == px) return;
    TTF_SetFontSize(text, size);
    TTF_SetFontSize(rim, size);
    px = size;
  }

  // The outline makes the rim's picture larger by edge on each side, so the fill goes on top at
  // (edge, edge). If the rim cannot be rendered the plain fill is returned, and if the fill
  // cannot, null.
  Surface text_run(const std::string& s, const Ink& ink, int edge) {
    Surface fill(TTF_RenderUTF8_Blended(text, s.c_str(), ink.fill));
    if (!fill || !ink.outline) return fill;
    if (rim_px != edge) {
      TTF_SetFontOutline(rim, edge);
      rim_px = edge;
    }
    Surface out(TTF_RenderUTF8_Blended(rim, s.c_str(), kRim));
    if (!out) return fill;
    place(fill.get(), out.get(), edge, edge, fill->w, fill->h, SDL_BLENDMODE_BLEND);
    return out;
  }

  // The width of a line as line() draws it.
  int measure(std::string_view s, const Ink& ink) const {
    // The rim grows with the text: 4 pixels at size 56, and never under 1. line() has to use the
    // same formula, or wrapping would measure other widths than are drawn.
    const int edge = ink.outline ? std::max(1, px / 14) : 0;
    const int height = TTF_FontHeight(text) + 2 * edge;
    int width = 0;
    for (const Run& run : runs(s)) {
      int w = 0;
      int h = 0;
      TTF_SizeUTF8(run.emoji ? emoji : text, run.utf8.c_str(), &w, &h);
      width += run.emoji ? w * height / std::max(TTF_FontHeight(emoji), 1) : w + 2 * edge;
    }
    return width;
  }

  // Breaks a line at spaces so that no piece is wider than `max_width`
  // (a single word wider than that stays whole).
  std::vector<std::string> wrap(std::string_view s, const Ink& ink, int max_width) const {
    std::vector<std::string> out;
    std::string current;
    std::size_t start = 0;
    // The <= lets an empty string run once and yield one empty piece, so a blank line keeps its
    // place.
    while (start <= s.size()) {
      const std::size_t end = std::min(s.find(' ', start), s.size());
      const std::string_view word = s.substr(start, end - start);
      std::string longer = current.empty() ? std::string(word) : current + " " + std::string(word);
      // A first word is taken without measuring, which is how an overlong word stays whole instead
      // of leaving an empty piece before it.
      if (!current.empty() && measure(longer, ink) > max_width) {
        out.push_back(std::move(current));
        current = std::string(word);
      } else {
        current = std::move(longer);
      }
      start = end + 1;
    }
    out.push_back(std::move(current));
    return out;
  }

  Surface line(std::string_view s, const Ink& ink) {
    const int edge = ink.outline ? std::max(1, px / 14) : 0;
    const int height = TTF_FontHeight(text) + 2 * edge;
    struct Part {
      Surface surface;
      int w;  // as drawn: emoji bitmaps scale to the line height
      int h;
    };
    std::vector<Part> parts;
    int width = 0;
    for (const Run& run : runs(s)) {
      Surface part = run.emoji ? Surface(TTF_RenderUTF8_Blended(emoji, run.utf8.c_str(), ink.fill))
                               : text_run(run.utf8, ink, edge);
      // A run that fails to render is left out and the rest of the line is still drawn.
      if (!part) continue;
      // Emoji keep their proportions: a bitmap 120 wide and 100 high on a line of 50 is drawn 60
      // wide.
      const int w = run.emoji ? part->w * height / std::max(part->h, 1) : part->w;
      const int h = run.emoji ? height : std::min(part->h, height);
      width += w;
      parts.push_back({std::move(part), w, h});
    }
    if (parts.empty()) return nullptr;
    Surface out = blank(width, height);
    int x = 0;
    for (Part& part : parts) {
      place(part.surface.get(), out.get(), x, (height - part.h) / 2, part.w, part.h, SDL_BLENDMODE_NONE);
      x += part.w;
    }
    return out;
  }
};

TextPainter::TextPainter(const FontFiles& files) {
  // Each painter holds one reference of SDL_ttf, which counts them.
  if (TTF_Init() != 0) throw RenderError(std::string("text: SDL_ttf: ") + TTF_GetError());
  // Made right after TTF_Init succeeds, so that its destructor calls TTF_Quit even when a font
  // below cannot be opened.
  fonts_ = std::make_unique<Fonts>();
  fonts_->text = TTF_OpenFont(files.text.c_str(), 56);
  // The same file is opened twice because an outline is a setting of the font handle; one handle
  // would have to switch back and forth for each rimmed run.
  fonts_->rim = TTF_OpenFont(files.text.c_str(), 56);
  if (fonts_->text == nullptr || fonts_->rim == nullptr)
    throw RenderError("text font " + files.text + ": " + TTF_GetError());
  // Matches the size the fonts were opened at, since size_to() does nothing when the size is
  // unchanged.
  fonts_->px = 56;
  // May stay null without an error: emoji_has() then answers false and the text font draws
  // everything.
  fonts_->emoji = TTF_OpenFont(files.emoji.c_str(), kEmojiStrike);
}

TextPainter::~TextPainter() = default;

Surface TextPainter::paint(std::string_view text, int px, const Ink& ink, int max_width) {
  // Callers get null for empty text or a size below 2 pixels, and have to check for it.
  if (text.empty() || px < 2) return nullptr;
  fonts_->size_to(std::min(px, kLargestPx));
  std::vector<std::string> pieces;
  std::size_t start = 0;
  while (start <= text.size()) {
    const std::size_t end = std::min(text.find('\n', start), text.size());
    const std::string_view line = text.substr(start, end - start);
    if (max_width > 0) {
      for (std::string& piece : fonts_->wrap(line, ink, max_width)) pieces.push_back(std::move(piece));
    } else {
      pieces.emplace_back(line);
    }
    start = end + 1;
  }
  std::vector<Surface> lines;
  int width = 0;
  int height = 0;
  for (const std::string& piece : pieces) {
    Surface line = fonts_->line(piece, ink);
    // A line with nothing to draw still takes up one line's height, so "a\n\nb" keeps its gap.
    if (!line) line = blank(1, TTF_FontHeight(fonts_->text));
    width = std::max(width, line->w);
    height += line->h;
    lines.push_back(std::move(line));
  }
  Surface out = blank(width, height);
  int y = 0;
  for (const Surface& line : lines) {
    place(line.get(), out.get(), (width - line->w) / 2, y, line->w, line->h, SDL_BLENDMODE_NONE);
    y += line->h;
  }
  return out;
}

// Judges by character ranges alone, so the answer does not depend on which fonts are open. Spaces,
// newlines and joiners are passed over but do not count: empty text or a lone joiner gives false.
bool TextPainter::emoji_only(std::string_view text) {
  bool any = false;
  for (char32_t c : decode(text)) {
    if (c == ' ' || c == '\n' || in(kJoiners, c)) continue;
    if (!in(kEmojiRanges, c)) return false;
    any = true;
  }
  return any;
}

}  // namespace quorvel::present::render
