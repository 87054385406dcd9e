#pragma once
// The decoded picture that a video surface shows.

#include <memory>

#include "core/engine/elements.h"
#include "core/engine/scene_object.h"

namespace quorvel::present::render {

struct VideoOnSurface {
  bool screen = false;                             // a player shows here
  std::shared_ptr<const engine::Texture> picture;  // null until one is decoded
};

// What shows on the mesh renderer of `surface`: the video of the player on
// the surface's object or on the nearest ancestor that has one, when
// `surface` carries that player's surface (its first mesh renderer).
VideoOnSurface video_on(engine::SceneObject& surface);

}  // namespace quorvel::present::render
