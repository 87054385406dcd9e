/*
 * Turns canvas presses and typed text into engine input, and keeps a typing field over the focused
 * input element. A press remembers what it hit in the last drawing; the release looks again, moves
 * or drops the focus and queues the click. After each drawing the field is moved with its element,
 * or taken away when that no longer shows.
 */
#include "platform/web/input.h"

#include "platform/web/quorvel_web.h"

namespace quorvel::web {

Input::Input(engine::Engine& engine, const Display& display) : engine_(engine), display_(display) {
  quorvel_input_listen(&Input::on_pointer, &Input::on_typed, this);
}

void Input::on_pointer(void* self, int what, float x, float y) {
  auto& input = *static_cast<Input*>(self);
  if (what == 0) input.pressed_ = input.display_.object_at(x, y);
  if (what == 1) input.release(x, y);
  if (what == 2) input.pressed_.reset();
}

void Input::on_typed(void* self, const char* text) {
  auto& input = *static_cast<Input*>(self);
  const std::string id = input.focused();
  if (!id.empty()) input.engine_.queue_input(engine::input::Type{id, text});
}

void Input::release(float x, float y) {
  const std::optional<Hit> up = display_.object_at(x, y);
  // Compared by object id, not by box, so an object that moved between press and release is still
  // clicked.
  const bool same = up && pressed_ && up->object == pressed_->object;
  pressed_.reset();
  if (same && up->input) {
    // The scene's address is kept too, so an object of the same id in another scene does not
    // inherit the focus.
    focus_ = Focus{up->object, &engine_.scene()};
    const engine::SceneObject* o = engine_.scene().find(up->object);
    quorvel_input_focus(up->box.x, up->box.y, up->box.w, up->box.h, o && o->text ? o->text->text.c_str() : "",
                        up->secret ? 1 : 0);
    shown_at_ = up->box;
  } else if (focus_) {
    focus_.reset();
    shown_at_.reset();
    quorvel_input_blur();
  }
  if (same) engine_.queue_input(engine::input::Click{up->object});
}

// Gives "" for an inactive element or one with a zero x or y scale even while focus_ is set;
// follow() then clears it.
std::string Input::focused() const {
  if (!focus_ || !engine_.has_scene() || focus_->scene != &engine_.scene()) return {};
  const engine::SceneObject* o = engine_.scene().find(focus_->id);
  if (o == nullptr || !o->text || !o->text->input || !o->active_in_hierarchy()) return {};
  const engine::Vec3 s = o->world_scale();
  return s.x == 0.0f || s.y == 0.0f ? std::string() : focus_->id;
}

void Input::follow() {
  if (!focus_) return;
  const std::string id = focused();
  const std::optional<PixelBox> box = id.empty() ? std::nullopt : display_.box_of(id);
  if (!box) {
    focus_.reset();
    shown_at_.reset();
    quorvel_input_blur();
    return;
  }
  const bool moved = !shown_at_ || shown_at_->x != box->x || shown_at_->y != box->y || shown_at_->w != box->w ||
                     shown_at_->h != box->h;
  // An unmoved box sends nothing; a moved one places the field anew with the element's current
  // text.
  if (!moved) return;
  shown_at_ = box;
  const engine::SceneObject* o = engine_.scene().find(id);
  quorvel_input_focus(box->x, box->y, box->w, box->h, o->text->text.c_str(), o->text->secret ? 1 : 0);
}

}  // namespace quorvel::web
