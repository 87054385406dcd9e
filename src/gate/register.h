#pragma once
#include "app/registry.h"

namespace quorvel::gate {
void register_behaviours(app::Registry& registry);
}
