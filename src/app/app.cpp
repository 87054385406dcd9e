#include "app/app.h"

#include <chrono>

#include "app/exit_codes.h"
#include "app/registry_all.h"
#include "gate/es.h"
#include "platform/camera/camera_engine.h"
#include "platform/cloud/database.h"
#include "platform/cloud/sdk.h"
#include "platform/player/player.h"
#include "room/behaviours.h"
#include "room/feed.h"
#include "speakers/website.h"

namespace quorvel::app {

cloud::DatabaseConfig database_config(const DatabaseSettings& db) {
  cloud::DatabaseConfig config;
  config.backend = db.backend;
  config.sqlite_path = db.path.string();
  config.postgres_url = db.url;
  config.watch = db.watch;
  return config;
}

SceneHooks scene_hooks() {
  SceneHooks hooks;
  hooks.attach_video = [](engine::SceneObject& object, const std::filesystem::path& clip) {
    player::attach_player(object, clip);
  };
  return hooks;
}

// The platform layers the app has set up, kept alive as long as the engine.
struct App::Services {
  std::shared_ptr<camera::CameraEngine> camera;
  std::shared_ptr<cloud::Database> database;
  std::shared_ptr<cloud::Sdk> sdk;
  std::shared_ptr<room::Feed> feed;  // none when the room is not live
};

App::App(AppOptions options) : options_(std::move(options)), services_(std::make_unique<Services>()) {
  engine_ = std::make_unique<engine::Engine>(scene_folder(options_.scenes, app_registry(), scene_hooks()));
  engine::Engine& e = *engine_;
  e.set_frame_time(options_.frame_time);
  e.provide(std::make_shared<gate::AccessCode>(gate::AccessCode{options_.settings.access_code}));
  e.provide(std::make_shared<speakers::Website>(speakers::Website{options_.settings.website}));
  try {
    services_->database = cloud::open_database(database_config(options_.settings.database), e.main_queue());
  } catch (const cloud::DatabaseError& error) {
    throw Refused(options_.settings.file.string() + ": database: " + error.what());
  }
  services_->sdk = cloud::Sdk::for_database(services_->database);
  e.provide(services_->database);
  e.provide(services_->sdk);
  services_->camera = camera::install(e);
  player::install(e);
  if (options_.settings.room.live) {
    services_->feed = std::make_shared<room::Feed>(services_->database.get(),
                                                   room::FeedOptions{options_.settings.room.others});
    e.provide(services_->feed);
    e.on_stage(engine::Stage::devices, [feed = services_->feed.get(), &e] {
      feed->advance(e.frame_time(), room::shows_room(e.scene()));
    });
  }
  e.on_stage(engine::Stage::present, [this] { present(); });
}

// Cloud requests still under way finish on worker threads and then use the
// engine's main-thread queue (their continuations are counted on it): they
// must be done before the engine and its queue go. What they post to the
// main thread runs here, as a last main-queue stage; a database that does
// not answer at all is given a few seconds, then closed.
App::~App() {
  // A busy room would keep the queue from ever going quiet.
  if (services_->feed) services_->feed->stop_listening();
  engine::MainThreadQueue& queue = engine_->main_queue();
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (!queue.idle() && std::chrono::steady_clock::now() < deadline) {
    queue.wait_for_work(std::chrono::milliseconds(50));
    queue.drain([](const std::exception_ptr&) {});
  }
  // Past the deadline: the workers finish what they run and drop the rest
  // while the queue is still there.
  services_->database->close();
}

void App::present() {
  const auto lines = engine_->log().take_lines();
  for (present::Presenter* p : presenters_) p->present(*engine_, lines);
}

void App::set_camera_source(const std::optional<std::filesystem::path>& source) {
  try {
    services_->camera->set_source(source);
  } catch (const camera::SourceError& error) {
    throw Refused(std::string("camera: ") + error.what());
  }
}

std::optional<bool> App::playing(const engine::SceneObject& object) const {
  const auto* video = object.find_component<player::VideoPlayer>();
  if (video == nullptr) return std::nullopt;
  return video->is_playing();
}

}  // namespace quorvel::app
