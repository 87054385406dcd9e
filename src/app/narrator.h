#pragma once
// The demo's readable account of a run: scene loads, the texts that change
// (counters left out, they change every frame) and the log lines that were
// output, one line each, with the frame they happened in.

#include <map>
#include <ostream>
#include <string>

#include "core/engine/lifetime.h"
#include "platform/linux/present/presenter.h"

namespace quorvel::app {

class Narrator final : public present::Presenter {
 public:
  // Listens to the engine's scene loads, so that what a scene's first frame
  // changes is told as well.
  Narrator(engine::Engine& engine, std::ostream& out);
  void present(engine::Engine& engine, const std::vector<engine::LogLine>& log) override;

 private:
  std::ostream& out_;
  void remember(const engine::Scene& scene);
  std::map<std::string, std::string> texts_;
  engine::Subscription scene_loads_;
};

}  // namespace quorvel::app
