#pragma once
// Scene files: scenes/NAME.json becomes an engine scene, checked whole
// against the registry before anything runs. A scene that breaks any rule
// is refused with one line naming the file, the JSON path and what was
// expected (SceneFileError, which the engine treats as a refused load).

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "core/engine/engine.h"
#include "core/engine/scene.h"
#include "core/registry/registry.h"

namespace quorvel::scenes {

class SceneFileError : public engine::SceneError {
 public:
  using engine::SceneError::SceneError;
};

// What the loader hands to platform layers for elements it does not build
// itself.
struct SceneHooks {
  // `"video": {"clip": ...}`, with the clip's path resolved against the file.
  std::function<void(engine::SceneObject&, const std::filesystem::path& clip)> attach_video;
};

std::unique_ptr<engine::Scene> load_scene_file(const std::filesystem::path& file, const registry::Registry& registry,
                                               const SceneHooks& hooks = {});

// Scenes by name from one folder, for the engine.
engine::SceneFactory scene_folder(std::filesystem::path folder, const registry::Registry& registry,
                                  SceneHooks hooks = {});

}  // namespace quorvel::scenes
