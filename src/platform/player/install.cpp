/*
 * Gives a scene object a video player with an audio source for each of its clip's audio tracks,
 * and advances the players of active objects in the engine's devices stage.
 */
#include "platform/player/player.h"

namespace quorvel::player {

VideoPlayer& attach_player(engine::SceneObject& object, const std::filesystem::path& clip) {
  auto& player = object.add_component(std::make_unique<VideoPlayer>(clip));
  for (std::uint16_t track = 0; track < player.audio_track_count(); ++track)
    player.set_target_audio_source(track, &object.add_component(std::make_unique<AudioSource>(track)));
  return player;
}

void install(engine::Engine& engine) {
  // The callback keeps a reference to the engine, which must therefore outlive it.
  engine.on_stage(engine::Stage::devices, [&engine] {
    if (!engine.has_scene()) return;
    // Components of inactive objects do not run.
    for (const auto& object : engine.scene().objects()) {
      if (!object->active_in_hierarchy()) continue;
      if (auto* player = object->find_component<VideoPlayer>())
        player->advance(static_cast<double>(engine.frame_time()), engine.main_queue());
    }
  });
}

}  // namespace quorvel::player
