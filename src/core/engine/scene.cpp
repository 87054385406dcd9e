/*
 * Fills a scene's owning lists and keeps an id index beside each. The index keys view strings
 * inside the heap-allocated items, so they stay valid when the lists grow.
 */
#include "core/engine/scene.h"

namespace quorvel::engine {

SceneObject& Scene::add_object(std::string id, SceneObject* parent) {
  auto& object = *objects_.emplace_back(std::make_unique<SceneObject>(std::move(id)));
  object.set_parent(parent);
  objects_by_id_.emplace(object.id(), &object);
  return object;
}

Behaviour& Scene::attach(SceneObject& object, std::unique_ptr<Behaviour> behaviour, std::string id,
                         std::string class_name) {
  behaviour->id_ = std::move(id);
  behaviour->class_name_ = std::move(class_name);
  behaviour->object_ = &object;
  object.attach(behaviour.get());
  // Must come before the move below, which leaves `behaviour` null.
  behaviours_by_id_.emplace(behaviour->id(), behaviour.get());
  return *behaviours_.emplace_back(std::move(behaviour));
}

void Scene::bind(Engine& engine) {
  // Reaches just the behaviours attached so far; one attached later is not bound by this call.
  for (auto& b : behaviours_) b->engine_ = &engine;
}

SceneObject* Scene::find(std::string_view id) const {
  const auto it = objects_by_id_.find(id);
  return it == objects_by_id_.end() ? nullptr : it->second;
}

Behaviour* Scene::find_behaviour(std::string_view id) const {
  const auto it = behaviours_by_id_.find(id);
  return it == behaviours_by_id_.end() ? nullptr : it->second;
}

}  // namespace quorvel::engine
