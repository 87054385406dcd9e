#pragma once
// The page's camera (camera.cpp, camera.js): open_source gives the
// browser's camera, the rear one on a phone, whatever path it is handed;
// its pictures come as RGBA and are converted into these formats only.

#include <set>

#include "core/camera/pixel_format.h"

namespace quorvel::web {

// What the page's camera device offers (CameraDevice::set_offered_formats).
std::set<camera::PixelFormat> camera_formats();

}  // namespace quorvel::web
