// The scenes service of the page: scene files read by the same reader and
// registry as the Linux app's.
#include <emscripten/emscripten.h>

#include <exception>
#include <string>

#include "core/player/player.h"
#include "core/scenes/registry_all.h"
#include "core/scenes/scene_file.h"
#include "platform/web/quorvel_web.h"

namespace {

// Held in a function-local static so that the pointer quorvel_scene_error returns stays usable
// after that call; the next load clears the text, so a caller copies it first.
std::string& scene_error() {
  static std::string text;
  return text;
}

}  // namespace

// Returns the scene's object count, so 0 is a loaded but empty scene and -1 a failure whose reason
// is in scene_error. `name` must not be null, as it is joined into the path.
extern "C" EMSCRIPTEN_KEEPALIVE int quorvel_scene_load(const char* name) {
  scene_error().clear();
  try {
    quorvel::scenes::SceneHooks hooks;
    hooks.attach_video = [](quorvel::engine::SceneObject& object, const std::filesystem::path& clip) {
      quorvel::player::attach_player(object, clip);
    };
    const auto scene = quorvel::scenes::load_scene_file(std::string("/scenes/") + name + ".json",
                                                        quorvel::scenes::app_registry(), hooks);
    return static_cast<int>(scene->objects().size());
  } catch (const std::exception& e) {
    scene_error() = e.what();
    return -1;
  }
}

extern "C" EMSCRIPTEN_KEEPALIVE const char* quorvel_scene_error(void) { return scene_error().c_str(); }
