#pragma once
// The room emoji of the engine's room feed, as sprites on the loaded
// scene's screen; none without a feed.

#include <vector>

#include "core/engine/engine.h"
#include "platform/linux/present/render/render.h"

namespace quorvel::present::render {

std::vector<Sprite> room_sprites(const engine::Engine& engine);

}  // namespace quorvel::present::render
