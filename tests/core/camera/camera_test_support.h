#pragma once
// A camera engine under test and the pictures it is shown.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/camera/camera_engine.h"
#include "support/qr_image.h"
#include "support/temp_folder.h"

namespace quorvel::camera {

// A fresh folder for each test's files.
inline std::filesystem::path test_folder() { return quorvel::testing::test_case_folder("quorvel-camera"); }

// Counts what the camera engine raises.
struct Recorder {
  std::vector<std::string> events;
  void started() { events.emplace_back("started"); }
  void trackables() { events.emplace_back("trackables"); }
  void texture() { events.emplace_back("texture"); }
  void pause(bool paused) { events.emplace_back(paused ? "pause" : "resume"); }

  void attach(CameraEngine& c) {
    registered.push_back(c.register_started([this] { started(); }));
    registered.push_back(c.register_trackables_updated([this] { trackables(); }));
    registered.push_back(c.register_background_texture_changed([this] { texture(); }));
    registered.push_back(c.register_pause([this](bool paused) { pause(paused); }));
  }
  std::vector<std::string> take() { return std::exchange(events, {}); }
  std::vector<engine::Subscription> registered;
};

}  // namespace quorvel::camera
