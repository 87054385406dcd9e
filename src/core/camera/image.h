#pragma once
// A camera image as the device hands it out.

#include <cstdint>
#include <vector>

#include "core/camera/pixel_format.h"

namespace quorvel::camera {

// The picture is `width` x `height`; the buffer is `buffer_width` x
// `buffer_height` (larger on devices that pad their buffers) with `stride`
// bytes a row of its first plane. Padding is black. Planar formats keep
// their chroma planes after the luminance plane, at half the buffer's width
// and height (NV21: V and U interleaved; NV12: U and V; YV12: the V plane,
// then the U plane).
struct Image {
  PixelFormat format = PixelFormat::UNKNOWN_FORMAT;
  int width = 0;
  int height = 0;
  int buffer_width = 0;
  int buffer_height = 0;
  int stride = 0;
  std::vector<std::uint8_t> pixels;  // empty: the image has no pixel bytes
};

}  // namespace quorvel::camera
