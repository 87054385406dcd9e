#pragma once
// Registers the five reaction buttons and the 25 floating emoji, with
// their scene fields and the emoji's scene-bound actions.

#include "core/registry/registry.h"

namespace quorvel::reactions {
void register_behaviours(registry::Registry& registry);
}
