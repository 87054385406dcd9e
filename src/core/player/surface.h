#pragma once
// The surface a video is shown on: the first mesh renderer on an object or
// among its active descendants, the object itself first, then depth first
// in child order. Looked up anew by each caller, so a renderer added or
// removed at run time is found at the next lookup.

#include "core/engine/scene_object.h"

namespace quorvel::player {

engine::MeshRenderer* find_mesh_renderer(engine::SceneObject& object);

}  // namespace quorvel::player
