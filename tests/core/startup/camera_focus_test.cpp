/*
 * Checks when the controller asks the camera for continuous autofocus: at its own start, when the
 * camera starts later, and on resume. Each test starts one of the fixture's scenes, moves it on
 * with frames, queued pauses or a camera start, and reads the mode back from the device. Where
 * autofocus is already set, a test first picks another mode, so that a new request can be seen.
 */
#include "core/startup/camera_focus.h"

#include <gtest/gtest.h>

#include "core/engine/engine.h"

namespace quorvel::startup {
namespace {

using camera::FocusMode;

// Scenes: "focus" (AR camera and the controller), "ar" (AR camera only),
// "controller" (the controller without an AR camera).
class Focus : public ::testing::Test {
 protected:
  Focus()
      : engine([](const std::string& name) {
          auto scene = std::make_unique<engine::Scene>(name);
          auto& object = scene->add_object("camera");
          // The two conditions overlap: any name but "controller" gets the camera and any name but
          // "ar" gets the controller, so "focus" gets both.
          object.ar_camera = name != "controller";
          if (name != "ar")
            scene->attach(object, std::make_unique<CameraFocusController>(), "focus", "CameraFocusController");
          return scene;
        }),
        camera(camera::install(engine)) {}

  FocusMode focus() const { return camera->device().focus_mode(); }

  // Declared before the camera because the camera is installed into it, and members are
  // initialized in this order.
  engine::Engine engine;
  std::shared_ptr<camera::CameraEngine> camera;
};

TEST_F(Focus, IsRequestedAtOnceWhenTheCameraAlreadyRuns) {
  engine.start("focus");
  ASSERT_TRUE(camera->started());
  // The camera is running by now, but the controller's start waits for the first frame.
  EXPECT_EQ(focus(), FocusMode::normal) << "the controller registers at its start";
  engine.run_frame();
  EXPECT_EQ(focus(), FocusMode::continuous_auto);
}

TEST_F(Focus, IsRequestedWhenTheCameraStartsLater) {
  engine.start("controller");
  engine.run_frame();
  EXPECT_FALSE(camera->started());
  camera->start();
  // No frame runs in between, so the request is made within the start() call itself.
  EXPECT_EQ(focus(), FocusMode::continuous_auto);
}

TEST_F(Focus, IsRequestedOnResumeAndNotOnPause) {
  engine.start("focus");
  engine.run_frame();
  // Macro is neither the initial mode nor the requested one, so it shows both that the pause
  // leaves the mode alone and that the resume changes it.
  camera->device().set_focus_mode(FocusMode::macro);
  engine.queue_input(engine::input::Pause{true});
  engine.run_frame();
  EXPECT_EQ(focus(), FocusMode::macro);
  engine.queue_input(engine::input::Pause{false});
  engine.run_frame();
  EXPECT_EQ(focus(), FocusMode::continuous_auto);
}

// The registrations outlive the controller: a later scene's camera start
// still gets continuous autofocus.
TEST_F(Focus, KeepsBeingRequestedAfterTheControllerIsDestroyed) {
  engine.start("focus");
  engine.run_frame();
  engine.load_scene("ar");
  engine.run_frame();
  ASSERT_TRUE(camera->started());
  EXPECT_EQ(focus(), FocusMode::continuous_auto);
  // Without this, the mode could simply be left over from before. No controller exists in this
  // scene, so the change back comes from the earlier registration.
  camera->device().set_focus_mode(FocusMode::normal);
  // Both events are queued before one frame, which handles the pause and the resume together.
  engine.queue_input(engine::input::Pause{true});
  engine.queue_input(engine::input::Pause{false});
  engine.run_frame();
  EXPECT_EQ(focus(), FocusMode::continuous_auto);
}

TEST(FocusRegistry, TheControllerIsKnownByItsName) {
  registry::Registry registry;
  register_camera_focus(registry);
  const registry::ClassSpec* class_spec = registry.find("CameraFocusController");
  ASSERT_NE(class_spec, nullptr);
  EXPECT_TRUE(class_spec->fields.empty());
  EXPECT_NE(dynamic_cast<CameraFocusController*>(class_spec->make().get()), nullptr);
}

}  // namespace
}  // namespace quorvel::startup
