/*
 * Finds the mesh renderer to show a video on by a recursive walk that ends at the first hit.
 */
#include "core/player/surface.h"

namespace quorvel::player {
namespace {

engine::MeshRenderer* search_children(const engine::SceneObject& object) {
  for (engine::SceneObject* child : object.children()) {
    if (!child->active) continue;  // nor anything below it
    if (child->mesh) return &*child->mesh;
    if (engine::MeshRenderer* found = search_children(*child)) return found;
  }
  return nullptr;
}

}  // namespace

// The object's own active flag is not tested, only its descendants'.
engine::MeshRenderer* find_mesh_renderer(engine::SceneObject& object) {
  if (object.mesh) return &*object.mesh;
  return search_children(object);
}

}  // namespace quorvel::player
