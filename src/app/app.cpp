#include "app/app.h"

#include <chrono>
#include <iostream>

#include "app/exit_codes.h"
#include "core/camera/camera_engine.h"
#include "core/cloud/database.h"
#include "core/cloud/hall/hall.h"
#include "core/cloud/sdk.h"
#include "core/gate/es.h"
#include "core/player/player.h"
#include "core/room/behaviours.h"
#include "core/room/feed.h"
#include "core/scenes/registry_all.h"
#include "core/speakers/website.h"
#include "core/timeline/now_playing.h"
#include "core/timeline/play_record.h"
#include "platform/linux/ffmpeg/log.h"

namespace quorvel::app {

cloud::DatabaseConfig database_config(const DatabaseSettings& db, const std::string& access_code) {
  cloud::hall::provide();
  cloud::DatabaseConfig config;
  config.backend = db.backend;
  if (db.backend == "hall") {
    config.hall_url = db.url;
    config.hall_ca = db.ca.string();
    config.access_code = access_code;
    return config;
  }
  config.sqlite_path = db.path.string();
  config.postgres_url = db.url;
  config.postgres_read_url = db.read_url;
  // The admin commands say it on their error output; the app on its log.
  config.note = [](const std::string& line) { std::cerr << "quorvel: " << line << '\n'; };
  config.watch = db.watch;
  return config;
}

cloud::DatabaseConfig organiser_config(const DatabaseSettings& db) {
  if (db.backend == "hall")
    throw Refused(
        "database.backend: the organiser's commands need the database's own credentials "
        "(\"sqlite\" or \"postgres\"); the hall carries only the devices' requests");
  return database_config(db);
}

// The platform layers the app has set up, kept alive as long as the engine.
struct App::Services {
  std::shared_ptr<camera::CameraEngine> camera;
  std::shared_ptr<cloud::Database> database;
  std::shared_ptr<cloud::Sdk> sdk;
  std::shared_ptr<room::Feed> feed;  // none when the room is not live
  engine::Subscription ffmpeg_log;
  engine::Subscription players;
  engine::Subscription presenting;
  engine::Subscription plays;
  engine::Subscription room_frames;
};

App::App(AppOptions options) : options_(std::move(options)), services_(std::make_unique<Services>()) {
  engine_ =
      std::make_unique<engine::Engine>(scenes::scene_folder(options_.scenes, scenes::app_registry(), scene_hooks()));
  engine::Engine& e = *engine_;
  services_->ffmpeg_log = ffmpeg::route_log(e.log());
  e.set_frame_time(options_.frame_time);
  e.provide(std::make_shared<gate::AccessCode>(gate::AccessCode{options_.settings.access_code}));
  e.provide(std::make_shared<speakers::Website>(speakers::Website{options_.settings.website}));
  try {
    cloud::DatabaseConfig config = database_config(options_.settings.database, options_.settings.access_code);
    // From a worker thread: the line is logged on the main thread. The
    // database is closed before the engine goes (~App), and with it the
    // workers that could still post.
    config.note = [&e](const std::string& line) { e.main_queue().post([&e, line] { e.log().info(line); }); };
    services_->database = cloud::open_database(config, e.main_queue());
  } catch (const cloud::DatabaseError& error) {
    throw Refused(options_.settings.file.string() + ": database: " + error.what());
  }
  services_->sdk = cloud::Sdk::for_database(services_->database);
  e.provide(services_->database);
  e.provide(services_->sdk);
  e.provide(std::make_shared<timeline::NowPlaying>());
  services_->plays = timeline::record_plays(e, services_->database);
  services_->camera = camera::install(e);
  services_->players = player::install(e);
  if (options_.settings.room.live) {
    services_->feed =
        std::make_shared<room::Feed>(services_->database.get(), room::FeedOptions{options_.settings.room.others});
    e.provide(services_->feed);
    services_->room_frames = e.on_stage(engine::Stage::devices, [feed = services_->feed.get(), &e] {
      feed->advance(static_cast<double>(e.frame_time()), room::shows_room(e.scene()));
    });
  }
  services_->presenting = e.on_stage(engine::Stage::present, [this] { present(); });
}

// A pending request (the SDK's check, say) may hold the database past the
// engine: closed here, its workers finish the request each runs and cancel
// the rest, so none runs on past the app. What they still post finds the
// engine's queue closed, and is dropped. A live room stops listening first,
// so that no new snapshot is asked for while the workers wind down.
App::~App() {
  if (services_->feed) services_->feed->stop_listening();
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
