/*
 * Drives one scene at a time: each frame walks the stage table, and the behaviours' moments go
 * through one wrapper that logs an exception, so a failing behaviour does not stop the others.
 * Input events and scene requests are stored when they arrive and taken up by their own stage. A
 * scene must have been started before the first frame, since the stages use scene_ unchecked.
 */
#include "core/engine/engine.h"

#include <exception>
#include <utility>

namespace quorvel::engine {

Engine::Engine(SceneFactory factory) : factory_(std::move(factory)) {}

Engine::~Engine() {
  if (scene_) {
    unloading_listeners_.raise(*scene_);
    for (auto& b : scene_->behaviours()) call(*b, "destroy", [&] { b->on_destroy(); });
  }
  main_queue_.close();
}

void Engine::start(const std::string& scene_name) { replace_scene(scene_name); }

void Engine::queue_input(InputEvent event) { inputs_.push_back(std::move(event)); }

void Engine::run_frame() {
  ++frame_;
  // Counted before the stages run, so it is 1 throughout a scene's first full frame; the load
  // stage sets it back to 0.
  ++scene_frames_;
  for (Stage stage : kFrameOrder) run_stage(stage);
}

void Engine::run_stage(Stage stage) {
  switch (stage) {
    case Stage::input:
      apply_input();
      return;
    case Stage::devices:
      if (!paused_) stage_work_[stage].raise();
      return;
    case Stage::step:
      if (!paused_) step_behaviours();
      return;
    case Stage::main_queue:
      main_queue_.drain([this](const std::exception_ptr& e) {
        const std::string moment = MomentScope::current();
        report(e, moment.empty() ? "main-thread queue" : moment);
      });
      return;
    case Stage::present:
      for (auto& b : scene_->behaviours()) call(*b, "gui", [&] { b->on_gui(); });
      stage_work_[stage].raise();
      return;
    case Stage::load:
      // The request is taken out before the load, so a refused scene is not tried again next
      // frame, and a load requested by a creation moment stays for the next frame.
      if (pending_load_) replace_scene(*std::exchange(pending_load_, std::nullopt));
      return;
  }
}

void Engine::apply_input() {
  // The list is swapped out first: an event queued by a handler waits for the next frame and
  // cannot disturb this loop.
  for (auto& event : std::exchange(inputs_, {})) {
    if (auto* type = std::get_if<input::Type>(&event)) {
      SceneObject* o = scene_->find(type->object);
      if (o != nullptr && o->text && o->text->input) o->text->text = type->text;
    } else if (auto* click = std::get_if<input::Click>(&event)) {
      SceneObject* o = scene_->find(click->object);
      if (o == nullptr) continue;
      for (Behaviour* b : o->behaviours()) call(*b, "click", [&] { b->on_click(); });
      // Actions follow the behaviours' own click moments, and each has its own try, so one that
      // throws is logged and the next still runs.
      if (o->button)
        for (auto& action : o->button->actions) {
          const MomentScope scope(action_label(action.name));
          try {
            action.run();
          } catch (...) {
            report(std::current_exception(), action.name);
          }
        }
    } else {
      set_paused(std::get<input::Pause>(event).paused);
    }
  }
}

void Engine::set_paused(bool paused) {
  if (paused == paused_) return;
  // Set before the moments run, so they already see the new state; the later stages of this frame
  // obey it too.
  paused_ = paused;
  for (auto& b : scene_->behaviours()) call(*b, "pause", [&] { b->on_app_pause(paused); });
  pause_listeners_.raise(paused);
}

void Engine::step_behaviours() {
  // A load requested in this frame does not stop the frame: every behaviour
  // still takes its step.
  for (auto& b : scene_->behaviours()) {
    if (!b->started_) {
      // Marked before the call, so a start that throws is not repeated; the frame step still
      // follows.
      b->started_ = true;
      call(*b, "start", [&] { b->on_start(); });
    }
    call(*b, "frame", [&] { b->on_frame(); });
  }
}

void Engine::replace_scene(const std::string& name) {
  std::unique_ptr<Scene> next = factory_(name);  // refused: the old scene stays
  if (scene_) {
    unloading_listeners_.raise(*scene_);
    for (auto& b : scene_->behaviours()) call(*b, "destroy", [&] { b->on_destroy(); });
  }
  // The old scene is freed here, after its destruction moments have run.
  scene_ = std::move(next);
  scene_->bind(*this);
  scene_frames_ = 0;
  loaded_listeners_.raise(*scene_);
  for (auto& b : scene_->behaviours()) call(*b, "create", [&] { b->on_create(); });
  created_listeners_.raise(*scene_);
}

void Engine::call(Behaviour& b, const char* moment, const std::function<void()>& fn) {
  // Declared outside the try, so the scope still stands when the handler asks for the current
  // moment.
  const MomentScope scope(b.class_name(), b.id(), moment);
  try {
    fn();
  } catch (...) {
    report(std::current_exception(), MomentScope::current());
  }
}

// "<class> <id> <action>" for a bound "<id>.<action>".
std::string Engine::action_label(const std::string& action) const {
  // "door.open" for a behaviour of class Door gives "Door door open"; without a dot or a matching
  // id the name stays as it is.
  const auto dot = action.find('.');
  const Behaviour* b = dot == std::string::npos ? nullptr : scene_->find_behaviour(action.substr(0, dot));
  if (b == nullptr) return action;
  return b->class_name() + " " + b->id() + " " + action.substr(dot + 1);
}

void Engine::report(const std::exception_ptr& error, std::string_view where) {
  try {
    // An exception_ptr cannot be inspected directly, so it is rethrown to reach its message.
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    log_.error(std::string(where) + ": " + e.what());
  } catch (...) {
    log_.error(std::string(where) + ": unknown error");
  }
}

Subscription Engine::on_stage(Stage stage, std::function<void()> work) {
  return stage_work_[stage].add(std::move(work));
}
Subscription Engine::on_scene_loaded(std::function<void(Scene&)> listener) {
  return loaded_listeners_.add(std::move(listener));
}
Subscription Engine::on_scene_created(std::function<void(Scene&)> listener) {
  return created_listeners_.add(std::move(listener));
}
Subscription Engine::on_scene_unloading(std::function<void(Scene&)> listener) {
  return unloading_listeners_.add(std::move(listener));
}
Subscription Engine::on_app_pause(std::function<void(bool)> listener) {
  return pause_listeners_.add(std::move(listener));
}

}  // namespace quorvel::engine
