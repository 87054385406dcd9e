#pragma once
// The camera's pixel formats, with the values of the camera engine's
// enumeration, and the buffer layout of each format that the device can
// deliver.

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quorvel::camera {

enum class PixelFormat : int {
  UNKNOWN_FORMAT = 0,
  RGB565 = 1,
  RGB888 = 2,
  GRAYSCALE = 4,
  RGBA8888 = 16,
  NV21 = 32,
  NV12 = 64,
  YV12 = 128,
  YUV420P = 256,
  YUYV = 512,
};

// Every named format, in enumeration order (for scene fields that take a name).
const std::vector<std::pair<std::string, PixelFormat>>& pixel_format_names();

// The format's name; a value outside the enumeration as its decimal number.
std::string name(PixelFormat format);

// The formats the device delivers camera images in.
bool deliverable(PixelFormat format);

// The size of an image buffer of `width` x `height` (buffer sizes) pixels,
// and the stride of its first plane; 0 for formats the device cannot deliver.
std::size_t buffer_bytes(PixelFormat format, int width, int height);
int stride_of(PixelFormat format, int width);

}  // namespace quorvel::camera
