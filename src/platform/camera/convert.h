#pragma once
// Conversion of decoded pictures into camera images and the background
// texture, with libswscale.

#include "platform/camera/av.h"
#include "platform/camera/image.h"
#include "platform/engine/elements.h"

namespace quorvel::camera {

class Converter {
 public:
  Converter() = default;
  Converter(const Converter&) = delete;
  Converter& operator=(const Converter&) = delete;
  ~Converter();

  // Fills `image` with the picture in `format` (a deliverable one), its
  // buffer width and height rounded up to multiples of `alignment`.
  void to_image(const AVFrame& picture, PixelFormat format, int alignment, Image& image);
  // RGBA, exactly the picture's size.
  void to_texture(const AVFrame& picture, engine::Texture& texture);

 private:
  void scale(const AVFrame& picture, int target);
  void copy_plane(int plane, std::uint8_t* to, int to_stride, int row_bytes, int rows) const;
  SwsContext* sws_ = nullptr;
  av::Frame scratch_;
};

}  // namespace quorvel::camera
