#pragma once
// The UI elements a scene object may carry. Each is plain data that
// behaviours read and write on the main thread; presenters draw it.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace quorvel::engine {

// A text element: what it shows is the shared state that text slots read.
struct TextElement {
  std::string text;
  bool input = false;   // takes typing
  bool secret = false;  // holds a secret (the access code): never shown as it is
  // Above 0: the widest the drawn text may be, in screen units whatever the
  // object's scale; a wider one is drawn smaller (a total in a column).
  float fit_width = 0.0f;

  // What may be shown of the text: the text itself, or for a secret one
  // bullet per character, for drawing, traces and messages alike.
  std::string shown() const;
};

// Pixels that a raw-image element shows. Whoever produces the picture
// (the camera renderer, a video player) owns the texture and bumps
// `version` when its pixels change.
struct Texture {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> rgba;  // width * height * 4 bytes, top row first
  std::uint64_t version = 0;
};

struct RawImage {
  std::shared_ptr<const Texture> texture;
};

// A rectangle's size relative to its anchors, in screen units.
struct RectElement {
  float width = 0.0f;
  float height = 0.0f;
};

struct MeshRenderer {
  bool enabled = true;
};

// A button runs its actions, in order, when clicked.
struct Button {
  struct Action {
    std::string name;  // "<behaviour id>.<action>", as the scene wrote it
    std::function<void()> run;
  };
  std::vector<Action> actions;
};

// Anything else an object carries (a video player, say). Platform layers
// derive from it; the object owns it.
class Component {
 public:
  virtual ~Component() = default;
};

}  // namespace quorvel::engine
