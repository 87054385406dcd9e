#pragma once
// The two scenes of a person's first minute, built in code: the entry
// screen (code field, submit button wired to the real gate, message) and a
// small main scene. Shared by the snapshot and window tests.

#include <memory>
#include <string>

#include "core/engine/engine.h"
#include "core/gate/es.h"

namespace quorvel::present::render::testing {

inline constexpr const char* kAccessCode = "40917735521";

// Design positions of the entry screen's objects.
inline constexpr float kCodeY = 1100, kSubmitY = 900, kMessageY = 700, kMiddleX = 540;

inline std::unique_ptr<engine::Scene> entry_scene() {
  auto scene = std::make_unique<engine::Scene>("entry");
  auto& code = scene->add_object("code");
  code.position = {kMiddleX, kCodeY, 0};
  code.text = engine::TextElement{"", true};
  auto& message = scene->add_object("message");
  message.position = {kMiddleX, kMessageY, 0};
  message.text = engine::TextElement{"", false};
  auto& submit = scene->add_object("submit");
  submit.position = {kMiddleX, kSubmitY, 0};
  submit.text = engine::TextElement{"Submit", false};
  auto es = std::make_unique<gate::Es>();
  es->getkey = board::TextSlot(&*code.text);
  es->showkey = board::TextSlot(&*message.text);
  gate::Es* gate = es.get();
  scene->attach(submit, std::move(es), "gate", "es");
  submit.button = engine::Button{{{"gate.f", [gate] { gate->f(); }}}};
  return scene;
}

inline std::unique_ptr<engine::Scene> main_scene() {
  auto scene = std::make_unique<engine::Scene>(gate::kMainScene);
  auto& title = scene->add_object("scanned");
  title.position = {kMiddleX, 1500, 0};
  title.text = engine::TextElement{"Point the camera at a code", false};
  auto& bar = scene->add_object("bar");
  bar.position = {kMiddleX, 300, 0};
  bar.rect = engine::RectElement{600, 40};
  return scene;
}

inline engine::SceneFactory entry_factory() {
  return [](const std::string& name) -> std::unique_ptr<engine::Scene> {
    if (name == "entry") return entry_scene();
    if (name == gate::kMainScene) return main_scene();
    throw engine::SceneError("no scene " + name);
  };
}

inline void provide_access_code(engine::Engine& engine) {
  engine.provide(std::make_shared<gate::AccessCode>(gate::AccessCode{kAccessCode}));
}

}  // namespace quorvel::present::render::testing
