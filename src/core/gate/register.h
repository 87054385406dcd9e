/*
 * Declares the call that adds the gate's behaviour to a registry.
 */
#pragma once
#include "core/registry/registry.h"

namespace quorvel::gate {
void register_behaviours(registry::Registry& registry);
}
