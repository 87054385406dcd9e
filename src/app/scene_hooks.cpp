/*
 * Fills the scene hooks with a video hook that hands the object and its clip to the player.
 */
#include "app/app.h"
#include "core/player/player.h"

namespace quorvel::app {

scenes::SceneHooks scene_hooks() {
  scenes::SceneHooks hooks;
  hooks.attach_video = [](engine::SceneObject& object, const std::filesystem::path& clip) {
    player::attach_player_opened_after_creation(object, clip);
  };
  return hooks;
}

}  // namespace quorvel::app
