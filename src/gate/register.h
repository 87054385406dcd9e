#pragma once
#include "registry/registry.h"

namespace quorvel::gate {
void register_behaviours(app::Registry& registry);
}
