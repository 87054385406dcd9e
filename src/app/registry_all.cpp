#include "app/registry.h"
#include "gate/register.h"

namespace quorvel::app {

const Registry& app_registry() {
  static const Registry registry = [] {
    Registry r;
    gate::register_behaviours(r);
    return r;
  }();
  return registry;
}

}  // namespace quorvel::app
