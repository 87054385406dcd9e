/*
 * Puts video players on scene objects and drives them from the engine's hooks. A player is opened
 * either as it is attached or when the engine reports the scene created; both ways run through one
 * helper that opens the clip and then adds an audio source per track. From then on the devices
 * stage advances the players of the loaded scene by the frame time.
 */
#include "core/player/player.h"

#include <memory>

namespace quorvel::player {

namespace {

void open_with_sources(engine::SceneObject& object, VideoPlayer& player) {
  player.open();
  // The count is 0 until the clip is open, and stays 0 when it could not be read, so that object
  // gets no sources.
  for (std::uint16_t track = 0; track < player.audio_track_count(); ++track)
    player.set_target_audio_source(track, &object.add_component(std::make_unique<AudioSource>(track)));
}

}  // namespace

VideoPlayer& attach_player(engine::SceneObject& object, const std::filesystem::path& clip) {
  auto& player = attach_player_opened_after_creation(object, clip);
  open_with_sources(object, player);
  return player;
}

VideoPlayer& attach_player_opened_after_creation(engine::SceneObject& object, const std::filesystem::path& clip) {
  return object.add_component(std::make_unique<VideoPlayer>(clip, VideoPlayer::OpenLater{}));
}

engine::Subscription install(engine::Engine& engine) {
  // Inactive objects' players open too: their clips are known before the
  // scene starts, whatever the object's state.
  auto opening = engine.on_scene_created([](engine::Scene& scene) {
    // A player that attach_player has already opened is passed over, or it would get its audio
    // sources twice.
    for (const auto& object : scene.objects())
      if (auto* player = object->find_component<VideoPlayer>(); player != nullptr && !player->is_open())
        open_with_sources(*object, *player);
  });
  auto advancing = engine.on_stage(engine::Stage::devices, [&engine] {
    if (!engine.has_scene()) return;
    // Components of inactive objects do not run.
    for (const auto& object : engine.scene().objects()) {
      if (!object->active_in_hierarchy()) continue;
      if (auto* player = object->find_component<VideoPlayer>())
        player->advance(static_cast<double>(engine.frame_time()), engine.main_queue());
    }
  });
  return engine::Subscription([opening = std::make_shared<engine::Subscription>(std::move(opening)),
                               advancing = std::make_shared<engine::Subscription>(std::move(advancing))]() mutable {
    opening.reset();
    advancing.reset();
  });
}

}  // namespace quorvel::player
