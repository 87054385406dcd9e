#pragma once
// The varied picture set of the scanner's measurements: camera pictures of
// three sizes with codes of many sizes, positions, angles, blur, noise and
// contrasts, written as PNG and JPEG and read back through the camera's
// frame sources.

#include <filesystem>
#include <string>
#include <vector>

#include "core/camera/image.h"
#include "support/qr_image.h"

namespace quorvel::bench {

struct SetPicture {
  std::string file;     // where it was written
  std::string payload;  // what the code says
  std::string label;    // how it was drawn
  camera::Image image;  // RGBA8888, as the camera hands it out
};

// `count` pictures (deterministic), written into `folder`.
std::vector<SetPicture> make_picture_set(const std::filesystem::path& folder, int count);

// The picture read back as the camera's RGBA image.
camera::Image camera_image_of(const std::filesystem::path& file);

}  // namespace quorvel::bench
