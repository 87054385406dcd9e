#pragma once
// A behaviour: a small object attached to a scene object, called by the
// engine at fixed moments. Each moment's default does nothing ("has nothing
// to do at this moment"); behaviours never call their own moments.

#include <string>

namespace quorvel::engine {

class Engine;
class SceneObject;

class Behaviour {
 public:
  Behaviour() = default;
  Behaviour(const Behaviour&) = delete;
  Behaviour& operator=(const Behaviour&) = delete;
  virtual ~Behaviour() = default;

  // The moments, in the order of a behaviour's life.
  virtual void on_create() {}
  virtual void on_start() {}
  virtual void on_frame() {}
  virtual void on_destroy() {}
  virtual void on_app_pause(bool /*paused*/) {}
  virtual void on_click() {}
  virtual void on_gui() {}

  const std::string& id() const { return id_; }
  const std::string& class_name() const { return class_name_; }
  SceneObject& object() const { return *object_; }
  Engine& engine() const { return *engine_; }

 private:
  friend class Scene;
  std::string id_;
  std::string class_name_;
  SceneObject* object_ = nullptr;
  Engine* engine_ = nullptr;
  bool started_ = false;
  friend class Engine;
};

}  // namespace quorvel::engine
