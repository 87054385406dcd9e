#pragma once
// What the camera engine asks of a source's pictures, whatever decoded
// them: their size, and their conversion into camera images and the
// background texture. Each platform's camera piece defines these
// (convert.h: FFmpeg's pictures through libswscale).

#include <memory>

#include "core/camera/frame_source.h"
#include "core/camera/image.h"
#include "core/camera/pixel_format.h"
#include "core/engine/elements.h"

namespace quorvel::camera {

struct PictureSize {
  int width = 0;
  int height = 0;
};

PictureSize picture_size(const SourceFrame& frame);

// One conversion target's state (a scaler kept between pictures of one
// size); serves one thread.
class Converter {
 public:
  virtual ~Converter() = default;
  // Fills `image` with the picture in `format` (a deliverable one), its
  // buffer width and height rounded up to multiples of `alignment`.
  virtual void to_image(const SourceFrame& frame, PixelFormat format, int alignment, Image& image) = 0;
  // RGBA, exactly the picture's size.
  virtual void to_texture(const SourceFrame& frame, engine::Texture& texture) = 0;
};

std::unique_ptr<Converter> make_converter();

}  // namespace quorvel::camera
