/*
 * Owns objects and behaviours through lists of unique_ptr, so the references handed out stay valid
 * while the lists grow. Attaching fills in a behaviour's identity and object, and binding gives it
 * the engine.
 */
#include "platform/engine/scene.h"

namespace quorvel::engine {

SceneObject& Scene::add_object(std::string id, SceneObject* parent) {
  auto& object = *objects_.emplace_back(std::make_unique<SceneObject>(std::move(id)));
  object.set_parent(parent);
  return object;
}

Behaviour& Scene::attach(SceneObject& object, std::unique_ptr<Behaviour> behaviour,
                         std::string id, std::string class_name) {
  behaviour->id_ = std::move(id);
  behaviour->class_name_ = std::move(class_name);
  behaviour->object_ = &object;
  object.attach(behaviour.get());
  return *behaviours_.emplace_back(std::move(behaviour));
}

void Scene::bind(Engine& engine) {
  // Reaches only what is attached so far; attach() sets no engine.
  for (auto& b : behaviours_) b->engine_ = &engine;
}

SceneObject* Scene::find(std::string_view id) const {
  // With duplicate ids the one added first wins.
  for (const auto& o : objects_)
    if (o->id() == id) return o.get();
  return nullptr;
}

Behaviour* Scene::find_behaviour(std::string_view id) const {
  for (const auto& b : behaviours_)
    if (b->id() == id) return b.get();
  return nullptr;
}

}  // namespace quorvel::engine
