/*
 * Mixes the sound of the scene's players into one buffer and cuts a run's sound into a block per
 * frame.
 */
#include "core/player/sound.h"

#include <cmath>

#include "core/player/player.h"

namespace quorvel::player {

bool mix_scene(engine::Engine& engine, double lead, std::span<float> out) {
  if (!engine.has_scene() || engine.paused()) return false;
  bool sounded = false;
  for (const auto& object : engine.scene().objects()) {
    if (!object->active_in_hierarchy()) continue;
    // The call stands left of the ||, so one player's sound does not keep later players from being
    // mixed.
    if (auto* player = object->find_component<VideoPlayer>()) sounded = player->mix(lead, out) || sounded;
  }
  return sounded;
}

std::span<const float> FrameSound::next(engine::Engine& engine) {
  elapsed_ += static_cast<double>(engine.frame_time());
  // Rounding the running total keeps errors from adding up: at 1/144 s a frame the blocks are 333,
  // 334, 333 sample pairs.
  const std::int64_t end = std::llround(elapsed_ * kMixRate);
  block_.assign(static_cast<std::size_t>(end - written_) * kMixChannels, 0.0f);
  written_ = end;
  mix_scene(engine, 0.0, block_);
  return block_;
}

}  // namespace quorvel::player
