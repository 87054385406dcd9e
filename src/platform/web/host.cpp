/*
 * Checks the page's JSON settings and builds the running page from them: engine, services, screen,
 * input and frames, tied together by engine stages and the main queue. Construction goes in order:
 * services are provided and stage handlers subscribed, then the start scene is given, and last the
 * browser's refreshes are hooked up. The present stage moves the videos, draws the scene and lets
 * the typing field follow. The JSON getters read the same parts.
 */
#include "platform/web/host.h"

#include <emscripten/emscripten.h>

#include <nlohmann/json.hpp>

#include "core/camera/camera_engine.h"
#include "core/cloud/database.h"
#include "core/cloud/hall/hall.h"
#include "core/cloud/sdk.h"
#include "core/gate/es.h"
#include "core/player/player.h"
#include "core/room/behaviours.h"
#include "core/room/feed.h"
#include "core/scenes/registry_all.h"
#include "core/scenes/scene_file.h"
#include "core/speakers/website.h"
#include "core/timeline/now_playing.h"
#include "core/timeline/play_record.h"
#include "platform/web/camera.h"
#include "platform/web/display.h"
#include "platform/web/frames.h"
#include "platform/web/hall.h"
#include "platform/web/input.h"
#include "platform/web/quorvel_web.h"
#include "platform/web/videos.h"

namespace quorvel::web {

namespace {

constexpr const char* kScenes = "/scenes";

// A missing optional key gives an empty text, so callers cannot tell it from a key set to "". A
// value of another type throws even when the key is optional.
std::string text_of(const nlohmann::json& j, const char* key, bool required) {
  const auto it = j.find(key);
  if (it == j.end()) {
    if (required) throw SettingsError(std::string("settings: ") + key + ": required");
    return {};
  }
  if (!it->is_string()) throw SettingsError(std::string("settings: ") + key + ": expected a text");
  return it->get<std::string>();
}

// A missing flag counts as true: a room of {"others": false} leaves live on.
bool flag_of(const nlohmann::json& j, const char* key) {
  const auto it = j.find(key);
  if (it == j.end()) return true;
  if (!it->is_boolean()) throw SettingsError(std::string("settings: room.") + key + ": expected true or false");
  return it->get<bool>();
}

}  // namespace

PageSettings read_settings(const std::string& json) {
  // With exceptions off, malformed text parses to a discarded value, which is no object, so it
  // gets the same error as a JSON array.
  const nlohmann::json j = nlohmann::json::parse(json, nullptr, false);
  if (!j.is_object()) throw SettingsError("settings: expected one JSON object");
  // Unknown keys are refused before any value is read, so a misspelt optional key is an error
  // instead of a silent default.
  for (const auto& [key, value] : j.items())
    if (key != "website" && key != "hall" && key != "start_scene" && key != "room")
      throw SettingsError("settings: " + key + ": unknown key");
  PageSettings s;
  s.website = text_of(j, "website", true);
  if (auto why = speakers::check_website(s.website)) throw SettingsError("settings: website: " + *why);
  s.hall = text_of(j, "hall", true);
  // An empty start_scene counts as absent and keeps the default "entry".
  if (const std::string start = text_of(j, "start_scene", false); !start.empty()) s.start_scene = start;
  if (const auto room = j.find("room"); room != j.end()) {
    if (!room->is_object()) throw SettingsError("settings: room: expected an object");
    for (const auto& [key, value] : room->items())
      if (key != "live" && key != "others") throw SettingsError("settings: room." + key + ": unknown key");
    s.room_live = flag_of(*room, "live");
    s.room_others = flag_of(*room, "others");
  }
  return s;
}

// Members are destroyed in reverse order, so the subscriptions, frames and input go before the
// engine and display they refer to. Lambdas hold this struct's address, which stays put because
// Host owns it through a pointer.
struct Host::Parts {
  std::unique_ptr<engine::Engine> engine;
  std::shared_ptr<cloud::Database> database;
  std::shared_ptr<room::Feed> feed;
  std::shared_ptr<camera::CameraEngine> camera;
  Videos videos;
  Display display{[this](engine::SceneObject& surface) { return videos.element_of(surface); }};
  std::unique_ptr<Input> input;
  std::unique_ptr<Frames> frames;
  std::vector<engine::Subscription> subscriptions;
};

Host::Host(const PageSettings& settings) : parts_(std::make_unique<Parts>()) {
  Parts& p = *parts_;
  scenes::SceneHooks hooks;
  hooks.attach_video = [](engine::SceneObject& object, const std::filesystem::path& clip) {
    player::attach_player(object, clip);
  };
  p.engine = std::make_unique<engine::Engine>(scenes::scene_folder(kScenes, scenes::app_registry(), hooks));
  engine::Engine& e = *p.engine;
  // The typed code goes to the hall's join; its answer reaches the gate in
  // the main-queue stage, as any cloud result does.
  e.provide(std::make_shared<gate::AccessCheck>(
      gate::AccessCheck{[&e](const std::string& typed, std::function<void(bool)> answer) {
        hall_join(typed, [handle = engine::MainQueueHandle(e.main_queue()), answer](bool accepted) {
          handle.post([answer, accepted] { answer(accepted); });
        });
      }}));
  e.provide(std::make_shared<speakers::Website>(speakers::Website{settings.website}));

  cloud::hall::provide();
  cloud::DatabaseConfig config;
  config.backend = "hall";
  config.hall_url = settings.hall;
  // Posted, not logged at once, so the log is written from the main queue whichever thread calls
  // note.
  config.note = [&e](const std::string& line) { e.main_queue().post([&e, line] { e.log().info(line); }); };
  p.database = cloud::open_database(config, e.main_queue());
  e.provide(p.database);
  e.provide(cloud::Sdk::for_database(p.database));
  e.provide(std::make_shared<timeline::NowPlaying>());
  p.subscriptions.push_back(timeline::record_plays(e, p.database));
  p.camera = camera::install(e);
  p.camera->device().set_offered_formats(camera_formats());
  p.camera->set_source("camera");  // the page's one camera, asked for once a scene shows it
  p.subscriptions.push_back(release_camera(e, *p.camera));
  p.subscriptions.push_back(player::install(e));
  if (settings.room_live) {
    p.feed = std::make_shared<room::Feed>(p.database.get(), room::FeedOptions{settings.room_others});
    e.provide(p.feed);
    p.subscriptions.push_back(e.on_stage(engine::Stage::devices, [feed = p.feed.get(), &e] {
      feed->advance(static_cast<double>(e.frame_time()), room::shows_room(e.scene()));
    }));
  }
  p.input = std::make_unique<Input>(e, p.display);
  // The order matters: the videos are told of a missing scene before the early return, and
  // follow() comes after draw() because it reads the boxes of that drawing.
  p.subscriptions.push_back(e.on_stage(engine::Stage::present, [&p] {
    p.videos.follow(p.engine->has_scene() ? &p.engine->scene() : nullptr);
    if (!p.engine->has_scene()) return;
    std::vector<Sprite> sprites;
    if (p.feed) {
      const engine::ScreenSize screen = p.engine->scene().screen;
      for (const room::RoomEmojiAt& r : p.feed->emoji_at(screen.width, screen.height))
        sprites.push_back({r.glyph, r.x, r.y, r.size, r.alpha});
    }
    p.display.draw(p.engine->scene(), p.input->focused(), sprites);
    p.input->follow();
    for (const auto& line : p.engine->log().take_lines())
      if (line.output)
        emscripten_log(EM_LOG_CONSOLE, "%s: %s", std::string(engine::level_name(line.level)).c_str(),
                       line.text.c_str());
  }));
  // Comes after the services and stage handlers, so the first frame finds them in place; Frames is
  // built last, as its constructor registers for refreshes.
  e.start(settings.start_scene);
  p.frames = std::make_unique<Frames>(e, [](const std::string& why) { quorvel_page_status(why.c_str()); });
}

// Taking the times empties the store, so a second call with no frame between gives "[]".
std::string Host::frame_times_json() { return nlohmann::json(parts_->frames->take_times()).dump(); }

// Without a scene the name and the collections are empty and room_emoji is 0, so the keys are the
// same in either case.
std::string Host::state_json() const {
  const engine::Engine& e = *parts_->engine;
  nlohmann::json out = {{"scene", e.has_scene() ? e.scene().name() : std::string()},
                        {"texts", nlohmann::json::object()}};
  out["scales"] = nlohmann::json::object();
  out["surfaces"] = nlohmann::json::array();
  if (e.has_scene())
    for (const auto& o : e.scene().objects()) {
      if (o->text) out["texts"][o->id()] = o->text->shown();
      if (o->scale.x != 1.0f) out["scales"][o->id()] = o->scale.x;
      if (o->mesh && o->mesh->enabled && o->active_in_hierarchy()) out["surfaces"].push_back(o->id());
    }
  out["room_emoji"] = parts_->feed && e.has_scene()
                          ? parts_->feed->emoji_at(e.scene().screen.width, e.scene().screen.height).size()
                          : 0;
  // Replaces invalid UTF-8 in the texts with U+FFFD; the default handler would throw from dump.
  return out.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// The body runs while parts_ is still whole: the feed, which was given the database, stops
// listening before the database closes.
Host::~Host() {
  if (parts_->feed) parts_->feed->stop_listening();
  parts_->database->close();
}

}  // namespace quorvel::web
