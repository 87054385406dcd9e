#pragma once
// The sync part of the main scene, built in code through the behaviour
// registry (so names, fields and actions are the registered ones) and run
// by a real engine on a real database. Every load of "Quorvel" builds the
// scene anew from the same authored values, as a scene file would.
//
// Objects: code (input; `nom`), message (`nom2`), seen (`nom3`), result
// (the sync result, `nom4` of database, GONE and spawn), state (the panel
// state, `nom5` of database, spawn, forwrong, wr2, bases, cancell), note
// (`nom6`); the panels overlay (GONE), success (spawn), wrong (forwrong),
// wrong2 (wr2), base (bases), cancel (cancell); buttons sync (checker.h),
// dismiss (checker.g), close (success.clear), hide (wrong.g), hide2
// (wrong2.g).

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/cloud/database.h"
#include "core/engine/engine.h"
#include "core/registry/registry.h"
#include "core/sync/register.h"

namespace quorvel::sync::testing {

inline constexpr engine::Vec3 kSuccessAt{300.0f, 400.0f, 5.0f};
inline constexpr engine::Vec3 kAuthoredScale{1.0f, 1.0f, 1.0f};

class SyncStage {
 public:
  SyncStage() : engine_([this](const std::string& name) { return build(name); }) { register_behaviours(registry_); }

  // Before start(): the texts that the scene authors.
  std::map<std::string, std::string> authored{{"code", ""},   {"message", ""}, {"seen", ""},
                                              {"result", ""}, {"state", ""},   {"note", "note"}};

  void start(std::shared_ptr<cloud::Database> db) {
    if (db) engine_.provide<cloud::Database>(std::move(db));
    engine_.start("Quorvel");
  }

  engine::Engine& engine() { return engine_; }
  engine::SceneObject& object(const std::string& id) const {
    engine::SceneObject* o = engine_.scene().find(id);
    if (o == nullptr) throw std::invalid_argument("no object " + id);
    return *o;
  }
  engine::Behaviour& behaviour(const std::string& id) const { return *engine_.scene().find_behaviour(id); }

  std::string text(const std::string& id) const { return object(id).text->text; }
  void set(const std::string& id, const std::string& text) { object(id).text->text = text; }
  engine::Vec3 scale(const std::string& id) const { return object(id).scale; }

  // Lands in the next frame's input stage.
  void click(const std::string& id) { queue(engine::input::Click{id}); }
  void frames(int n = 1) {
    for (int i = 0; i < n; ++i) engine_.run_frame();
  }
  // Frames until every request has finished and its continuation has run.
  void settle() {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    do {
      engine_.run_frame();
      if (engine_.main_queue().idle()) return;
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    } while (std::chrono::steady_clock::now() < deadline);
    FAIL() << "requests still under way after 30 s";
  }
  // `h` now, outside any frame: nothing of its read can arrive before the
  // next frame's main-queue stage.
  void h_now() { act("checker", "h"); }
  // A scene-bound action now, outside any frame.
  void act(const std::string& behaviour_id, const std::string& name) { action(behaviour_id, name); }
  // A fresh "Quorvel" now, outside any frame.
  void reload_now() { engine_.start("Quorvel"); }

  // Lines logged since the last call, "info: ..." / "error: ...".
  std::vector<std::string> log() {
    std::vector<std::string> out;
    for (const auto& l : engine_.log().take_lines())
      out.push_back(std::string(engine::level_name(l.level)) + ": " + l.text);
    return out;
  }

  // Leaves one slot of the database behaviour unwired when the scene loads.
  std::string unwired_slot;
  // Wires a slot of the database behaviour to another object's element.
  std::map<std::string, std::string> rewired;

 private:
  void action(const std::string& behaviour_id, const std::string& name) {
    engine::Behaviour& b = behaviour(behaviour_id);
    registry_.find(b.class_name())->actions.at(name)(b);
  }

  // GCC 12 warns falsely (maybe-uninitialized) about the event's other
  // alternatives when the queue's push is inlined here.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
  void queue(engine::input::Click c) { engine_.queue_input(std::move(c)); }
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

  std::unique_ptr<engine::Scene> build(const std::string& name) {
    auto scene = std::make_unique<engine::Scene>(name);
    for (const auto& [id, text] : authored) scene->add_object(id).text = engine::TextElement{text, id == "code"};
    auto& success = scene->add_object("success");
    success.position = kSuccessAt;
    attach(*scene, "checker", "database",
           {{"nom", "code"}, {"nom2", "message"}, {"nom3", "seen"}, {"nom4", "result"}, {"nom5", "state"}});
    attach(*scene, "overlay", "GONE", {{"nom4", "result"}});
    attach(*scene, "success", "spawn", {{"nom4", "result"}, {"nom5", "state"}, {"nom6", "note"}});
    attach(*scene, "wrong", "forwrong", {{"nom5", "state"}});
    attach(*scene, "wrong2", "wr2", {{"nom5", "state"}});
    attach(*scene, "base", "bases", {{"nom5", "state"}});
    attach(*scene, "cancel", "cancell", {{"nom5", "state"}});
    button(*scene, "sync", "checker", "h");
    button(*scene, "dismiss", "checker", "g");
    button(*scene, "close", "success", "clear");
    button(*scene, "hide", "wrong", "g");
    button(*scene, "hide2", "wrong2", "g");
    return scene;
  }

  void attach(engine::Scene& scene, const std::string& id, const std::string& class_name,
              const std::map<std::string, std::string>& slots) {
    engine::SceneObject* o = scene.find(id);
    if (o == nullptr) o = &scene.add_object(id);
    const registry::ClassSpec* class_spec = registry_.find(class_name);
    if (class_spec == nullptr) throw std::invalid_argument("not registered: " + class_name);
    auto b = class_spec->make();
    for (const auto& [field, target] : slots) {
      if (class_name == "database" && field == unwired_slot) continue;
      registry::FieldValue v;
      auto other = rewired.find(field);
      v.object = scene.find(class_name == "database" && other != rewired.end() ? other->second : target);
      class_spec->fields.at(field).set(*b, v);
    }
    scene.attach(*o, std::move(b), id, class_name);
  }

  void button(engine::Scene& scene, const std::string& id, const std::string& target, const std::string& name) {
    engine::SceneObject& o = scene.add_object(id);
    o.button = engine::Button{};
    o.button->actions.push_back({target + "." + name, [this, target, name] { action(target, name); }});
  }

  registry::Registry registry_;
  engine::Engine engine_;
};

}  // namespace quorvel::sync::testing
