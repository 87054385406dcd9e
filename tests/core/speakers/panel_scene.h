/*
 * Runs a real engine around the panels a test asks for and lets the test drive and inspect them.
 * The constructor registers the classes, provides the services, installs the players and starts
 * the scene, whose objects come from build(). A test then writes the shared link, runs frames and
 * reads players, screens, bars and log back by class name. Object names are a prefix plus that
 * class name, so two panels of one class in a scene would clash. A lookup that finds nothing
 * throws std::logic_error instead of returning null.
 */
#pragma once
// A scene of speaker video panels built in code, as the scene file of the
// main scene wires them: one shared link element, and per panel an object
// with a video player of a real clip, a screen below it that carries the
// mesh renderer, and a progress bar.

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/engine/engine.h"
#include "core/player/player.h"
#include "core/registry/registry.h"
#include "core/speakers/panel.h"
#include "core/speakers/register.h"
#include "core/speakers/website.h"
#include "core/timeline/now_playing.h"

namespace quorvel::test {

// Both the provided Website and link_of() use this value, so the links a test writes have the same
// base as the one the panels are given.
inline constexpr const char* kWebsite = "https://event.example.org";

struct PanelSetup {
  std::string class_name;  // "v1", "v2" or "v9"
  std::filesystem::path clip;
  // When false, the bar object is still built but the panel's field for it stays unset, so bar()
  // can be read and keeps the initial width.
  bool bar = true;
};

class PanelScene {
 public:
  explicit PanelScene(std::vector<PanelSetup> panels) : panels_(std::move(panels)) {
    // Registration comes before the engine starts, because build() looks each class up in the
    // registry and throws if it is not there.
    speakers::register_behaviours(registry_);
    engine_.provide(std::make_shared<speakers::Website>(speakers::Website{kWebsite}));
    engine_.provide(now_playing_);
    // A fixed step makes frame counts exact: 60 frames are one second, and a clip of 30 frames a
    // second moves on by one every second frame.
    engine_.set_frame_time(1.0f / 60.0f);
    players_ = player::install(engine_);
    engine_.start("Quorvel");
  }

  engine::Engine& engine() { return engine_; }
  void frames(int n) {
    for (int i = 0; i < n; ++i) engine_.run_frame();
  }
  // The app goes to the background or comes back, in the next frame.
  void background(bool paused) { engine_.queue_input(engine::input::Pause{paused}); }

  engine::TextElement& link() { return *object("link").text; }
  void write_link(const std::string& text) { link().text = text; }
  static std::string link_of(const std::string& class_name) {
    for (const auto& kind : speakers::kPanels)
      if (kind.class_name == class_name) return kWebsite + std::string(kind.path);
    throw std::logic_error("no panel class " + class_name);
  }

  // The cast gives null both for an unknown id and for a behaviour of another type, so one check
  // covers both.
  speakers::SpeakerPanel& panel(const std::string& id) {
    auto* found = dynamic_cast<speakers::SpeakerPanel*>(engine_.scene().find_behaviour(id));
    if (found == nullptr) throw std::logic_error("no panel " + id);
    return *found;
  }
  player::VideoPlayer& player(const std::string& id) {
    auto* found = object("panel-" + id).find_component<player::VideoPlayer>();
    if (found == nullptr) throw std::logic_error("no player on panel-" + id);
    return *found;
  }
  bool playing(const std::string& id) { return player(id).is_playing(); }
  // Reads the mesh of the screen object, not the player, so a test can tell a hidden video from a
  // paused one.
  bool shown(const std::string& id) { return object("screen-" + id).mesh->enabled; }
  // The link that the device's timeline hears is playing.
  std::string on_air() const { return now_playing_->link(); }
  float bar(const std::string& id) { return object("bar-" + id).rect->width; }

  // Takes the lines out of the engine's log, so each call returns what came since the last one.
  // log_texts() goes through here and empties it too.
  std::vector<engine::LogLine> log() { return engine_.log().take_lines(); }
  std::vector<std::string> log_texts() {
    std::vector<std::string> texts;
    for (const auto& line : log()) texts.push_back(line.text);
    return texts;
  }

 private:
  engine::SceneObject& object(const std::string& id) {
    engine::SceneObject* found = engine_.scene().find(id);
    if (found == nullptr) throw std::logic_error("no object " + id);
    return *found;
  }

  // Sets a field through the setter in the class's registered table, so the registration is
  // exercised as well. An unregistered field name makes at() throw.
  void wire(const registry::ClassSpec& class_spec, engine::Behaviour& b, const char* field, engine::SceneObject& o) {
    registry::FieldValue value;
    value.object = &o;
    class_spec.fields.at(field).set(b, value);
  }

  // Makes new objects on each call and ignores the requested scene name, so loading a scene again
  // starts with fresh panels.
  std::unique_ptr<engine::Scene> build() {
    auto scene = std::make_unique<engine::Scene>("Quorvel");
    auto& link_object = scene->add_object("link");
    link_object.text.emplace();
    for (const PanelSetup& setup : panels_) {
      const std::string& id = setup.class_name;
      auto& panel = scene->add_object("panel-" + id);
      player::attach_player(panel, setup.clip);
      scene->add_object("screen-" + id, &panel).mesh.emplace();
      auto& bar = scene->add_object("bar-" + id);
      bar.rect = engine::RectElement{0.0f, 20.0f};
      const registry::ClassSpec* class_spec = registry_.find(id);
      if (class_spec == nullptr) throw std::logic_error("not registered: " + id);
      // The class name is also the behaviour's id, which is what panel() searches for.
      auto& behaviour = scene->attach(panel, class_spec->make(), id, id);
      wire(*class_spec, behaviour, "datav", link_object);
      if (setup.bar) wire(*class_spec, behaviour, "m_ProgressBar", bar);
    }
    return scene;
  }

  // The order of these members matters. They are destroyed from the last to the first, so the
  // player subscription ends before the engine, and the engine goes before the setups and the
  // registry that its scene factory reads.
  std::vector<PanelSetup> panels_;
  registry::Registry registry_;
  std::shared_ptr<timeline::NowPlaying> now_playing_ = std::make_shared<timeline::NowPlaying>();
  engine::Engine engine_{[this](const std::string&) { return build(); }};
  engine::Subscription players_;
};

}  // namespace quorvel::test
