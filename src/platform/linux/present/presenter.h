#pragma once
// Presenters show a frame once it has run: the trace, the demo's narration,
// snapshots, the window. The app takes the frame's log lines once and hands
// them to every presenter, in the present stage of the frame.

#include <vector>

#include "core/engine/engine.h"

namespace quorvel::present {

class Presenter {
 public:
  virtual ~Presenter() = default;
  virtual void present(engine::Engine& engine, const std::vector<engine::LogLine>& log) = 0;
};

}  // namespace quorvel::present
