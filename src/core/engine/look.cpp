/*
 * Picks an object's look by testing its elements in a fixed order where the first match wins, and
 * finds click targets.
 */
#include "core/engine/look.h"

#include "core/engine/scene_object.h"

namespace quorvel::engine {

Look look_of(const SceneObject& o, bool focused, bool screen) {
  if (o.text && o.text->input) return focused ? Look::input_focused : Look::input;
  if (o.button) return Look::button;
  if (o.image || screen) return Look::empty_picture;
  const bool worded = o.text && !o.text->text.empty();
  // Without text, a height of 40 gives a bar and 41 a panel; with text, 40 gives a panel too.
  if (o.rect) return !worded && o.rect->height <= kBarHeight ? Look::bar : Look::panel;
  return Look::text;
}

const SceneObject* click_target(const SceneObject* o) {
  for (; o != nullptr; o = o->parent())
    if (o->button || (o->text && o->text->input) || !o->behaviours().empty()) return o;
  return nullptr;
}

}  // namespace quorvel::engine
