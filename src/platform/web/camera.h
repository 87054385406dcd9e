#pragma once
// The page's camera (camera.cpp, camera.js): open_source gives the
// browser's camera, the rear one on a phone, whatever path it is handed;
// its pictures come as RGBA and are converted into these formats only.

#include <set>

#include "core/camera/pixel_format.h"
#include "core/engine/lifetime.h"

namespace quorvel::engine {
class Engine;
}
namespace quorvel::camera {
class CameraEngine;
}

namespace quorvel::web {

// What the page's camera device offers (CameraDevice::set_offered_formats).
std::set<camera::PixelFormat> camera_formats();

// Lets the browser's camera go (its stream stopped) at the end of a frame
// in which the camera engine is stopped or paused: a scene without the
// camera, the page hidden. A scene reloaded within one frame keeps it. The
// next camera frame asks for it again.
engine::Subscription release_camera(engine::Engine& engine, const camera::CameraEngine& camera);

}  // namespace quorvel::web
