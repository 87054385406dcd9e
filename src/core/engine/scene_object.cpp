/*
 * Keeps parent and child links in step, and derives active state and drawn scale by walking up the
 * parents.
 */
#include "core/engine/scene_object.h"

#include <algorithm>

namespace quorvel::engine {

bool SceneObject::active_in_hierarchy() const {
  for (const SceneObject* o = this; o != nullptr; o = o->parent_)
    if (!o->active) return false;
  return true;
}

void SceneObject::set_parent(SceneObject* parent) {
  // Setting the same parent again moves this object to the end of its children.
  if (parent_ != nullptr) std::erase(parent_->children_, this);
  parent_ = parent;
  if (parent_ != nullptr) parent_->children_.push_back(this);
}

Vec3 SceneObject::world_scale() const {
  Vec3 s = scale;
  for (const SceneObject* o = parent_; o != nullptr; o = o->parent_) {
    s.x *= o->scale.x;
    s.y *= o->scale.y;
    s.z *= o->scale.z;
  }
  return s;
}

}  // namespace quorvel::engine
