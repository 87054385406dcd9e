/*
 * Registers the gate's behaviour as "es" and ties its text slots and actions to names.
 */
#include "core/gate/register.h"

#include "core/gate/es.h"

namespace quorvel::gate {

void register_behaviours(registry::Registry& registry) {
  registry.add<Es>("es")
      .slot("getkey", &Es::getkey)
      .slot("showkey", &Es::showkey)
      .action("f", &Es::f)
      .action("ff", &Es::ff);
}

}  // namespace quorvel::gate
