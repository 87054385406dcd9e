#pragma once
// A scene object: a transform, optional elements and components, and the
// behaviours attached to it (which the scene owns).

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/engine/elements.h"
#include "core/engine/math.h"

namespace quorvel::engine {

class Behaviour;

class SceneObject {
 public:
  explicit SceneObject(std::string id) : id_(std::move(id)) {}
  SceneObject(const SceneObject&) = delete;
  SceneObject& operator=(const SceneObject&) = delete;

  const std::string& id() const { return id_; }

  // Screen position (whatever the parent), local scale and rotation.
  Vec3 position;
  Vec3 scale{1.0f, 1.0f, 1.0f};
  Quat rotation;

  bool active = true;
  bool active_in_hierarchy() const;

  SceneObject* parent() const { return parent_; }
  const std::vector<SceneObject*>& children() const { return children_; }
  void set_parent(SceneObject* parent);

  // Scale as drawn: this object's local scale times its parents'.
  Vec3 world_scale() const;

  std::optional<TextElement> text;
  std::optional<RawImage> image;
  std::optional<RectElement> rect;
  std::optional<MeshRenderer> mesh;
  std::optional<Button> button;
  bool ar_camera = false;

  template <class T>
  T& add_component(std::unique_ptr<T> component) {
    T& ref = *component;
    components_.push_back(std::move(component));
    return ref;
  }
  template <class T>
  T* find_component() const {
    for (const auto& c : components_)
      if (auto* t = dynamic_cast<T*>(c.get())) return t;
    return nullptr;
  }

  const std::vector<Behaviour*>& behaviours() const { return behaviours_; }
  void attach(Behaviour* behaviour) { behaviours_.push_back(behaviour); }

 private:
  std::string id_;
  SceneObject* parent_ = nullptr;
  std::vector<SceneObject*> children_;
  std::vector<std::unique_ptr<Component>> components_;
  std::vector<Behaviour*> behaviours_;
};

}  // namespace quorvel::engine
