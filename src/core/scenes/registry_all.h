#pragma once
// The registry that knows every behaviour class of the app: the one place
// that joins all behaviour folders.

#include "core/registry/registry.h"

namespace quorvel::scenes {

const registry::Registry& app_registry();

}  // namespace quorvel::scenes
