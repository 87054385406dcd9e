#pragma once
// Where the design screen lands in a target: scaled uniformly to fit and
// centred, the rest left as bars.

#include <algorithm>

#include "present/render/render.h"

namespace quorvel::present::render {

struct PixelBox {
  float x = 0.0f;  // left, pixels from the target's left edge
  float y = 0.0f;  // top, pixels from the target's top edge
  float w = 0.0f;
  float h = 0.0f;
};

class Viewport {
 public:
  Viewport(int width, int height)
      : scale_(std::min(static_cast<float>(width) / kDesignWidth,
                        static_cast<float>(height) / kDesignHeight)),
        left_((static_cast<float>(width) - kDesignWidth * scale_) / 2.0f),
        top_((static_cast<float>(height) - kDesignHeight * scale_) / 2.0f) {}

  // Pixels per design unit.
  float scale() const { return scale_; }

  PixelBox to_pixels(const Box& b) const {
    return {left_ + b.left * scale_, top_ + (kDesignHeight - b.bottom - b.height) * scale_,
            b.width * scale_, b.height * scale_};
  }
  float design_x(float px) const { return (px - left_) / scale_; }
  float design_y(float py) const { return kDesignHeight - (py - top_) / scale_; }
  PixelBox screen() const { return to_pixels({0.0f, 0.0f, kDesignWidth, kDesignHeight}); }

 private:
  float scale_;
  float left_;
  float top_;
};

}  // namespace quorvel::present::render
