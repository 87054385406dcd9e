#pragma once
// Frame pacing: one frame per display refresh, set by the behaviours that
// open a scene (the gate and the success panel) when they are created.

#include "core/engine/engine.h"

namespace quorvel::startup {

inline void pace_frames(engine::Engine& engine) { engine.set_vsync_count(1); }

}  // namespace quorvel::startup
