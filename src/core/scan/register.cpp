/*
 * Binds the scanner's public fields to the names that scene files use, with pixelFormat given as
 * one of the camera module's format names, not as a number.
 */
#include "core/scan/register.h"

#include "core/scan/main_runtime_behaviour.h"

namespace quorvel::scan {

void register_behaviours(registry::Registry& registry) {
  using M = MainRuntimeBehaviour;
  registry.add<M>("MainRuntimeBehaviour")
      .slot("zeroget", &M::zeroget)
      .slot("secondsPassedText", &M::secondsPassedText)
      .slot("scannedText", &M::scannedText)
      .image("cameraFeed", &M::cameraFeed)
      .name("pixelFormat", &M::pixelFormat, camera::pixel_format_names());
}

}  // namespace quorvel::scan
