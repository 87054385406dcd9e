#pragma once
// The registry that knows every behaviour class of the app: the one place
// that joins all behaviour folders.

#include "registry/registry.h"

namespace quorvel::app {

const registry::Registry& app_registry();

}  // namespace quorvel::app
