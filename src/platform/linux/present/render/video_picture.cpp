#include "platform/linux/present/render/video_picture.h"

#include "core/player/player.h"
#include "core/player/surface.h"

namespace quorvel::present::render {

VideoOnSurface video_on(engine::SceneObject& surface) {
  if (!surface.mesh) return {};
  for (engine::SceneObject* o = &surface; o != nullptr; o = o->parent()) {
    auto* player = o->find_component<player::VideoPlayer>();
    if (player == nullptr) continue;
    // A player shows on its own surface only; other meshes below it are not screens.
    if (player::find_mesh_renderer(*o) != &*surface.mesh) return {};
    return {true, player->picture()};
  }
  return {};
}

}  // namespace quorvel::present::render
