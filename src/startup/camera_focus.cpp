#include "startup/camera_focus.h"

#include "platform/engine/engine.h"

namespace quorvel::startup {

using camera::Callback;

void CameraFocusController::on_start() {
  camera::CameraEngine& c = engine().service<camera::CameraEngine>();
  c.register_started(Callback<>::to<&CameraFocusController::OnCameraEngineStarted>(&c));
  c.register_pause(Callback<bool>::to<&CameraFocusController::OnPaused>(&c));
}

// The device's answer is not looked at: a refusal waits for the next start
// or resume.
void CameraFocusController::OnCameraEngineStarted(camera::CameraEngine* camera) {
  camera->device().set_focus_mode(camera::FocusMode::continuous_auto);
}

void CameraFocusController::OnPaused(camera::CameraEngine* camera, bool paused) {
  if (!paused) OnCameraEngineStarted(camera);
}

void register_camera_focus(registry::Registry& registry) {
  registry.add<CameraFocusController>("CameraFocusController");
}

}  // namespace quorvel::startup
