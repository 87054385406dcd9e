#include "app/app.h"

#include "app/registry.h"
#include "app/scene_file.h"
#include "gate/es.h"

namespace quorvel::app {

// The platform layers the app has set up, kept alive as long as the engine.
struct App::Services {};

SceneHooks scene_hooks() { return {}; }

App::App(AppOptions options) : options_(std::move(options)), services_(std::make_unique<Services>()) {
  engine_ = std::make_unique<engine::Engine>(scene_folder(options_.scenes, app_registry(), scene_hooks()));
  engine_->set_frame_time(options_.frame_time);
  engine_->provide(std::make_shared<gate::AccessCode>(gate::AccessCode{options_.settings.access_code}));
  engine_->on_stage(engine::Stage::present, [this] { present(); });
}

App::~App() = default;

void App::present() {
  const auto lines = engine_->log().take_lines();
  for (Presenter* p : presenters_) p->present(*engine_, lines);
}

void App::set_camera_source(const std::optional<std::filesystem::path>&) {}

std::optional<bool> App::playing(const engine::SceneObject&) const { return std::nullopt; }

}  // namespace quorvel::app
