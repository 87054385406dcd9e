#pragma once
// FFmpeg's pictures into camera images and the background texture, with
// libswscale: the Linux camera's converter (converter.h).

#include "core/camera/converter.h"
#include "core/camera/image.h"
#include "core/engine/elements.h"
#include "platform/linux/camera/av.h"

namespace quorvel::camera {

class SwsConverter final : public Converter {
 public:
  SwsConverter() = default;
  SwsConverter(const SwsConverter&) = delete;
  SwsConverter& operator=(const SwsConverter&) = delete;
  ~SwsConverter() override;

  void to_image(const SourceFrame& frame, PixelFormat format, int alignment, Image& image) override {
    to_image(*frame.frame, format, alignment, image);
  }
  void to_texture(const SourceFrame& frame, engine::Texture& texture) override { to_texture(*frame.frame, texture); }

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
