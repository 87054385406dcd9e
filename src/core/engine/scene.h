#pragma once
// A loaded scene: its objects and behaviours, both in scene order.

#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/engine/behaviour.h"
#include "core/engine/scene_object.h"

namespace quorvel::engine {

class Engine;

// The screen a scene is laid out for, in screen units (origin bottom-left,
// y up): a phone's portrait screen unless the scene says otherwise (the
// projector's landscape display).
struct ScreenSize {
  float width = 1080.0f;
  float height = 1920.0f;
};

class Scene {
 public:
  explicit Scene(std::string name) : name_(std::move(name)) {}

  const std::string& name() const { return name_; }

  ScreenSize screen;

  SceneObject& add_object(std::string id, SceneObject* parent = nullptr);
  // Attaches a behaviour to an object of this scene; scene order is the
  // order of these calls.
  Behaviour& attach(SceneObject& object, std::unique_ptr<Behaviour> behaviour, std::string id, std::string class_name);
  // Binds behaviours to the engine that will run them.
  void bind(Engine& engine);

  const std::vector<std::unique_ptr<SceneObject>>& objects() const { return objects_; }
  const std::vector<std::unique_ptr<Behaviour>>& behaviours() const { return behaviours_; }

  // By id, at once (a scene may hold many thousand objects); the first of
  // several with one id.
  SceneObject* find(std::string_view id) const;
  Behaviour* find_behaviour(std::string_view id) const;

 private:
  std::string name_;
  std::vector<std::unique_ptr<SceneObject>> objects_;
  std::vector<std::unique_ptr<Behaviour>> behaviours_;
  // Keys view the ids that the objects and behaviours own; both live as
  // long as the scene.
  std::unordered_map<std::string_view, SceneObject*> objects_by_id_;
  std::unordered_map<std::string_view, Behaviour*> behaviours_by_id_;
};

}  // namespace quorvel::engine
