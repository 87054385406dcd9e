/*
 * Stores and loads 8-bit RGBA pixels, top row first, through libpng's simplified png_image
 * interface. Both directions zero the struct and set its version before the first call, and both
 * turn a zero result into a RenderError with the path and libpng's message.
 */
#include <png.h>

#include <cstring>

#include "platform/linux/present/render/snapshot.h"

namespace quorvel::present::render {

void write_png(const std::filesystem::path& path, std::span<const std::uint8_t> rgba, int width, int height) {
  // The signs are tested before the casts, since a negative int would become a huge size_t. 540 x
  // 960 needs 2,073,600 bytes; a longer span passes and its tail is not written.
  if (width <= 0 || height <= 0 || rgba.size() < static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4)
    throw RenderError("png " + path.string() + ": pixels do not match the size");
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  image.width = static_cast<png_uint_32>(width);
  image.height = static_cast<png_uint_32>(height);
  image.format = PNG_FORMAT_RGBA;
  // Snapshots are many and looked at once: quick to write beats smallest.
  image.flags = PNG_IMAGE_FLAG_FAST;
  if (png_image_write_to_file(&image, path.c_str(), 0, rgba.data(), width * 4, nullptr) == 0)
    throw RenderError("png " + path.string() + ": cannot write: " + image.message);
}

Picture read_png(const std::filesystem::path& path) {
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  if (png_image_begin_read_from_file(&image, path.c_str()) == 0)
    throw RenderError("png " + path.string() + ": cannot read: " + image.message);
  image.format = PNG_FORMAT_RGBA;
  Picture p;
  p.width = static_cast<int>(image.width);
  p.height = static_cast<int>(image.height);
  // The byte count depends on format, so that is set first. The zero stride given below means rows
  // packed without gaps.
  p.rgba.resize(PNG_IMAGE_SIZE(image));
  if (png_image_finish_read(&image, nullptr, p.rgba.data(), 0, nullptr) == 0) {
    const std::string why = image.message;
    png_image_free(&image);
    throw RenderError("png " + path.string() + ": cannot read: " + why);
  }
  return p;
}

}  // namespace quorvel::present::render
