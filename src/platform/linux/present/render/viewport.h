#pragma once
// Where the design screen lands in a target: scaled uniformly to fit and
// centred, the rest left as bars.

#include <algorithm>

#include "platform/linux/present/render/render.h"

namespace quorvel::present::render {

struct PixelBox {
  float x = 0.0f;  // left, pixels from the target's left edge
  float y = 0.0f;  // top, pixels from the target's top edge
  float w = 0.0f;
  float h = 0.0f;
};

class Viewport {
 public:
  // `design`: the scene's screen, portrait 1080 x 1920 unless it says otherwise.
  Viewport(int width, int height, engine::ScreenSize design = {})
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
  float design_x(float px) const { return (px - left_) / scale_; }
  float design_y(float py) const { return design_.height - (py - top_) / scale_; }
  PixelBox screen() const { return to_pixels({0.0f, 0.0f, design_.width, design_.height}); }
  const engine::ScreenSize& design() const { return design_; }

 private:
  engine::ScreenSize design_;
  float scale_;
  float left_;
  float top_;
};

}  // namespace quorvel::present::render
