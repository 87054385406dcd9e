#pragma once
// Continuous autofocus for the AR camera: requested whenever the camera
// engine starts (at once if it already runs) and whenever it resumes.

#include "core/camera/camera_engine.h"
#include "core/engine/behaviour.h"
#include "core/registry/registry.h"

namespace quorvel::startup {

class CameraFocusController final : public engine::Behaviour {
 public:
  void on_start() override;

  // The callbacks capture nothing of the behaviour, so they stay valid after
  // it is destroyed; they are never withdrawn.
  static void OnCameraEngineStarted(camera::CameraEngine* camera);
  static void OnPaused(camera::CameraEngine* camera, bool paused);
};

void register_camera_focus(registry::Registry& registry);

}  // namespace quorvel::startup
