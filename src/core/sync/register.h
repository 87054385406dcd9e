#pragma once
#include "core/registry/registry.h"

namespace quorvel::sync {
// database, GONE, spawn, forwrong, wr2, bases, cancell.
void register_behaviours(registry::Registry& registry);
}  // namespace quorvel::sync
