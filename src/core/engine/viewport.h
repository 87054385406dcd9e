#pragma once
// Where a scene's screen lands in a target of pixels (the desktop window,
// a snapshot, the page's canvas): scaled uniformly to fit and centred, the
// rest left as bars; and a target's pixel back in the scene's units, for
// what a pointer reaches. Every presenter fits the screen this one way, so
// that a scene lands alike everywhere.

#include <algorithm>

#include "core/engine/math.h"
#include "core/engine/scene.h"

namespace quorvel::engine {

// A point or box in the scene's screen units (origin bottom-left, y up).
struct Box {
  float left = 0.0f;
  float bottom = 0.0f;
  float width = 0.0f;
  float height = 0.0f;
  bool contains(float x, float y) const { return x >= left && x < left + width && y >= bottom && y < bottom + height; }
};

// A box `w` x `h` centred on `at`.
inline Box centred(const Vec3& at, float w, float h) { return {at.x - w / 2.0f, at.y - h / 2.0f, w, h}; }

// A box in a target's pixels (origin top-left, y down).
struct PixelBox {
  float x = 0.0f;  // left, pixels from the target's left edge
  float y = 0.0f;  // top, pixels from the target's top edge
  float w = 0.0f;
  float h = 0.0f;
};

class Viewport {
 public:
  // `design`: the scene's screen, portrait 1080 x 1920 unless it says otherwise.
  Viewport(int width, int height, ScreenSize design = {})
      : design_(design),
        scale_(std::min(static_cast<float>(width) / design.width, static_cast<float>(height) / design.height)),
        left_((static_cast<float>(width) - design.width * scale_) / 2.0f),
        top_((static_cast<float>(height) - design.height * scale_) / 2.0f) {}

  // Pixels per design unit.
  float scale() const { return scale_; }

  PixelBox to_pixels(const Box& b) const {
    return {left_ + b.left * scale_, top_ + (design_.height - b.bottom - b.height) * scale_, b.width * scale_,
            b.height * scale_};
  }
  // A target's pixel in the scene's units; one in a bar falls off the screen.
  float design_x(float px) const { return (px - left_) / scale_; }
  float design_y(float py) const { return design_.height - (py - top_) / scale_; }
  PixelBox screen() const { return to_pixels({0.0f, 0.0f, design_.width, design_.height}); }
  const ScreenSize& design() const { return design_; }

 private:
  ScreenSize design_;
  float scale_;
  float left_;
  float top_;
};

}  // namespace quorvel::engine
