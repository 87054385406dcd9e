#pragma once
// The decoded picture that a video surface shows.

#include <memory>

#include "platform/engine/elements.h"
#include "platform/engine/scene_object.h"

namespace quorvel::render {

// The picture of the video player that shows on `surface`: the player on
// the surface's object or on the nearest ancestor that has one, when
// `surface` carries that player's surface (its first mesh renderer). Null
// when no video shows here or no picture is decoded yet.
std::shared_ptr<const engine::Texture> video_picture(engine::SceneObject& surface);

}  // namespace quorvel::render
