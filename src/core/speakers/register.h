#pragma once
#include "core/registry/registry.h"

namespace quorvel::speakers {
// `v1`, `v2` and `v9`, from kPanels.
void register_behaviours(registry::Registry& registry);
}  // namespace quorvel::speakers
