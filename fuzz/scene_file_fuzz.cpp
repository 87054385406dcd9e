// Scene files: any bytes either load as a scene or are refused whole with
// one line naming the file; nothing else may leave the loader.

#include <nlohmann/json.hpp>

#include "app/app.h"
#include "core/scenes/registry_all.h"
#include "core/scenes/scene_file.h"
#include "platform/linux/present/render/render.h"
#include "support.h"

namespace {

using namespace quorvel;

// The loader wants `name` to be the file's base name, so the file is named
// after the input's own name when that can be a file name; inputs then get
// past the first check as often as real scene files do.
std::string file_name_for(std::string_view text) {
  const auto json = nlohmann::json::parse(text, nullptr, false);
  if (json.is_object() && json.contains("name") && json["name"].is_string()) {
    const auto name = json["name"].get<std::string>();
    bool plain = !name.empty() && name.size() < 64 && name.find("..") == std::string::npos;
    for (char c : name)
      plain = plain && ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
                        c == '-' || c == '.');
    if (plain) return name + ".json";
  }
  return "fuzz.json";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto file = fuzz::input_file(file_name_for(fuzz::as_text(data, size)), data, size);
  try {
    auto scene = scenes::load_scene_file(file, scenes::app_registry(), app::scene_hooks());
    fuzz::check(scene != nullptr, "a scene file loaded as nothing");
    // Whatever a scene file may hold, its first picture draws (small, to
    // keep runs quick; the sizes scale with it).
    static present::render::Renderer renderer(54, 96);
    renderer.draw(*scene);
  } catch (const scenes::SceneFileError& refused) {
    fuzz::check_refusal_line(refused.what(), file);
  } catch (const std::exception& e) {
    fuzz::finding("the scene loader let another error out", e.what());
  }
  return 0;
}
