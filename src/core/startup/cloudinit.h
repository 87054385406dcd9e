#pragma once
// The cloud bootstrap: at start, the SDK's dependency check-and-fix, with
// one plain continuation that switches analytics collection on whatever the
// check found (it runs on a worker thread and touches no scene object).

#include "core/engine/behaviour.h"
#include "core/registry/registry.h"

namespace quorvel::startup {

class CloudInit final : public engine::Behaviour {
 public:
  void on_start() override;
};

// cloudinit
void register_cloudinit(registry::Registry& registry);

}  // namespace quorvel::startup
