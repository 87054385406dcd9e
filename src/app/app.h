#pragma once
// The app: an engine host set up from the settings, with every platform
// service that the behaviours use, and the presenters that show its frames.
// The command line, the session runner and the window all start from here.

#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

#include "app/settings.h"
#include "core/engine/engine.h"
#include "core/scenes/scene_file.h"
#include "platform/linux/present/presenter.h"

namespace quorvel::cloud {
struct DatabaseConfig;
}

namespace quorvel::app {

struct AppOptions {
  Settings settings;
  std::filesystem::path scenes;  // the scenes folder
  float frame_time = 1.0f / 60.0f;
};

// The loader's hooks into the platform layers (video players).
scenes::SceneHooks scene_hooks();

// The cloud layer's view of the database settings; a hall device proves
// itself to the service with the event's `access_code`.
cloud::DatabaseConfig database_config(const DatabaseSettings& db, const std::string& access_code = {});

// The same for the organiser's commands, which need the database's own
// credentials: the hall backend is refused.
cloud::DatabaseConfig organiser_config(const DatabaseSettings& db);

class App {
 public:
  explicit App(AppOptions options);
  ~App();
  App(const App&) = delete;
  App& operator=(const App&) = delete;

  engine::Engine& engine() { return *engine_; }
  const AppOptions& options() const { return options_; }

  // Presenters see every frame after it ran; they must outlive the app's run.
  void add_presenter(present::Presenter& presenter) { presenters_.push_back(&presenter); }

  // What the camera shows from now on (nothing: nullopt).
  void set_camera_source(const std::optional<std::filesystem::path>& source);

  // State beyond the engine's own that sessions can expect.
  std::optional<bool> playing(const engine::SceneObject& object) const;

 private:
  struct Services;
  void present();

  AppOptions options_;
  std::unique_ptr<engine::Engine> engine_;
  std::unique_ptr<Services> services_;
  std::vector<present::Presenter*> presenters_;
};

}  // namespace quorvel::app
