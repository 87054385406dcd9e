#pragma once
#include "app/registry.h"

namespace quorvel::sync {
// database, GONE, spawn, forwrong, wr2, bases, cancell.
void register_behaviours(app::Registry& registry);
}
