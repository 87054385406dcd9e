#include "core/engine/elements.h"

namespace quorvel::engine {

std::string TextElement::shown() const {
  if (!secret) return text;
  std::string bullets;
  for (char c : text)
    if ((static_cast<unsigned char>(c) & 0xC0u) != 0x80u) bullets += "\u2022";  // one per UTF-8 character
  return bullets;
}

}  // namespace quorvel::engine
