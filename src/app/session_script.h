#pragma once
// Session scripts: a scripted run of the app (QA, CI, the demo). The file
// is checked whole before the first frame; a refusal names the file, the
// JSON path and what was expected.

#include <array>
#include <filesystem>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "app/settings.h"

namespace quorvel::app {

namespace step {
struct Frames {
  int count = 1;
};
struct Settle {
  int limit = 1;
};
struct Type {
  std::string object, text;
};
struct Click {
  std::string object;
};
struct Camera {
  std::optional<std::filesystem::path> source;
};
struct Pause {
  bool paused = false;
};
struct Set {
  std::string object, text;
};
struct Say {
  std::string text;
};  // a line for whoever watches the run

// An expectation: the scene, or some of an object's state.
struct Expect {
  std::optional<std::string> scene;
  std::optional<std::string> object;
  std::optional<std::string> text;
  std::optional<std::array<float, 3>> position, scale;
  std::optional<bool> active, mesh, playing;
  std::optional<std::array<float, 2>> rect;
};
}  // namespace step

using StepAction = std::variant<step::Frames, step::Settle, step::Type, step::Click, step::Camera, step::Pause,
                                step::Set, step::Say, step::Expect>;

struct Step {
  std::string where;  // "steps[4]", for messages
  StepAction action;
};

struct SessionScript {
  std::filesystem::path file;
  std::optional<std::filesystem::path> settings;
  std::optional<std::filesystem::path> scenes;
  std::optional<std::string> start;
  float frame_time = 1.0f / 60.0f;
  std::optional<DatabaseSettings> database;
  std::vector<Step> steps;
};

// Refused when the file breaks the format.
SessionScript load_session_script(const std::filesystem::path& file);

}  // namespace quorvel::app
