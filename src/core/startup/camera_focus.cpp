#include "core/startup/camera_focus.h"

#include "core/engine/engine.h"

namespace quorvel::startup {

// Given up, never withdrawn: each registration stays for as long as the
// camera engine, whose own lists hold the only pointer to it.
void CameraFocusController::on_start() {
  camera::CameraEngine* c = &engine().service<camera::CameraEngine>();
  c->register_started([c] { OnCameraEngineStarted(c); }).release();
  c->register_pause([c](bool paused) { OnPaused(c, paused); }).release();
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
