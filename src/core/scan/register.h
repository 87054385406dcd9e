#pragma once
#include "core/registry/registry.h"

namespace quorvel::scan {
// MainRuntimeBehaviour, with its fields as scene files name them.
void register_behaviours(registry::Registry& registry);
}  // namespace quorvel::scan
