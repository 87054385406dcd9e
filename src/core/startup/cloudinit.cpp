#include "core/startup/cloudinit.h"

#include "core/cloud/sdk.h"
#include "core/engine/engine.h"

namespace quorvel::startup {

void CloudInit::on_start() {
  cloud::Sdk& sdk = engine().service<cloud::Sdk>();
  // The SDK itself, not this behaviour, is kept alive for the continuation:
  // the scene may be gone by the time the check finishes.
  sdk.check_and_fix_dependencies().continue_with(
      [sdk = sdk.shared_from_this()](const cloud::Task<cloud::DependencyStatus>&) {
        sdk->set_analytics_collection_enabled(true);
      });
}

void register_cloudinit(registry::Registry& registry) { registry.add<CloudInit>("cloudinit"); }

}  // namespace quorvel::startup
