#pragma once
// A scene built in code and run by a real engine, for the reaction tests.

#include <memory>
#include <string>
#include <utility>

#include "core/board/text_slot.h"
#include "core/engine/engine.h"

namespace quorvel::reactions::testing {

class Stage {
 public:
  Stage()
      : scene_(std::make_unique<engine::Scene>("Quorvel")), engine_([this](const std::string& name) {
          // The scene built here first, then an empty one for every later load.
          if (!scene_) return std::make_unique<engine::Scene>(name);
          return std::move(scene_);
        }) {}

  // An object with a text element.
  board::TextSlot text(const std::string& id, std::string initial = "") {
    engine::SceneObject& o = scene_->add_object(id);
    o.text = engine::TextElement{std::move(initial), false};
    return board::TextSlot(&*o.text);
  }
  engine::SceneObject& object(const std::string& id, engine::Vec3 position = {}) {
    engine::SceneObject& o = scene_->add_object(id);
    o.position = position;
    return o;
  }
  template <class B>
  B& attach(engine::SceneObject& o, std::unique_ptr<B> b, const std::string& class_name) {
    B& ref = *b;
    scene_->attach(o, std::move(b), o.id() + "." + class_name, class_name);
    return ref;
  }

  void start() { engine_.start("Quorvel"); }
  void frames(int n) {
    for (int i = 0; i < n; ++i) engine_.run_frame();
  }
  void click(const std::string& id) { queue(engine::input::Click{id}); }

  engine::Engine& engine() { return engine_; }

 private:
  // GCC 12 warns falsely (maybe-uninitialized) about the event's other
  // alternatives when the queue's push is inlined here.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
  void queue(engine::input::Click click) { engine_.queue_input(std::move(click)); }
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

  std::unique_ptr<engine::Scene> scene_;
  engine::Engine engine_;
};

}  // namespace quorvel::reactions::testing
