#pragma once
// The engine host: owns the current scene, runs frames in the order of
// frame_order.h, and offers behaviours the engine's services (log, frame
// time, vertical sync, scene loading, main-thread queue, platform services).

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <typeindex>
#include <variant>
#include <vector>

#include "core/engine/frame_order.h"
#include "core/engine/lifetime.h"
#include "core/engine/listeners.h"
#include "core/engine/log.h"
#include "core/engine/main_queue.h"
#include "core/engine/scene.h"

namespace quorvel::engine {

// Builds a scene by name; throws SceneError when it cannot.
using SceneFactory = std::function<std::unique_ptr<Scene>(const std::string& name)>;

class SceneError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

namespace input {
struct Type {
  std::string object;
  std::string text;
};
struct Click {
  std::string object;
};
struct Pause {
  bool paused = false;
};
}  // namespace input
using InputEvent = std::variant<input::Type, input::Click, input::Pause>;

class Engine {
 public:
  explicit Engine(SceneFactory factory);
  // Runs the destruction moments of the scene, then closes the main-thread
  // queue: what workers post after that is dropped.
  ~Engine();
  Engine(const Engine&) = delete;
  Engine& operator=(const Engine&) = delete;

  // Loads the first scene (its creation moments run now) before frame 1.
  void start(const std::string& scene_name);
  // Runs one frame; throws SceneError when a requested scene is refused.
  void run_frame();

  // ---- for behaviours
  Log& log() { return log_; }
  float frame_time() const { return frame_time_; }
  int vsync_count() const { return vsync_count_; }
  void set_vsync_count(int count) { vsync_count_ = count; }
  // Carried out at the end of this frame.
  void load_scene(std::string name) { pending_load_ = std::move(name); }
  // Tasks and the database keep a handle of it (MainQueueHandle).
  MainThreadQueue& main_queue() { return main_queue_; }

  // Platform services, one per type, provided by the app.
  template <class T>
  void provide(std::shared_ptr<T> service) {
    services_[typeid(T)] = std::move(service);
  }
  template <class T>
  T* find_service() const {
    auto it = services_.find(typeid(T));
    return it == services_.end() ? nullptr : static_cast<T*>(it->second.get());
  }
  template <class T>
  T& service() const {
    if (T* s = find_service<T>()) return *s;
    throw std::logic_error(std::string("engine service not provided: ") + typeid(T).name());
  }

  // ---- for hosts (session runner, window) and platform layers
  void set_frame_time(float seconds) { frame_time_ = seconds; }
  void queue_input(InputEvent event);
  Scene& scene() const { return *scene_; }
  bool has_scene() const { return scene_ != nullptr; }
  bool paused() const { return paused_; }
  std::uint64_t frame() const { return frame_; }
  // True during the first frame of a freshly loaded scene.
  bool scene_is_new() const { return scene_frames_ == 1; }

  // Work that a platform layer runs in a stage (devices, present), in
  // registration order, until the subscription goes.
  Subscription on_stage(Stage stage, std::function<void()> work);
  // After a scene's objects exist and before its creation moments; after
  // its creation moments (still in the load stage, before it starts); and
  // before a scene's destruction moments.
  Subscription on_scene_loaded(std::function<void(Scene&)> listener);
  Subscription on_scene_created(std::function<void(Scene&)> listener);
  Subscription on_scene_unloading(std::function<void(Scene&)> listener);
  Subscription on_app_pause(std::function<void(bool)> listener);

 private:
  void run_stage(Stage stage);
  void apply_input();
  void step_behaviours();
  void replace_scene(const std::string& name);
  void set_paused(bool paused);
  // Runs one moment of one behaviour; an exception is logged, not thrown.
  void call(Behaviour& b, const char* moment, const std::function<void()>& fn);
  void report(const std::exception_ptr& error, std::string_view where);
  std::string action_label(const std::string& action) const;

  SceneFactory factory_;
  std::unique_ptr<Scene> scene_;
  std::optional<std::string> pending_load_;
  std::vector<InputEvent> inputs_;
  Log log_;
  MainThreadQueue main_queue_;
  float frame_time_ = 1.0f / 60.0f;
  int vsync_count_ = 0;
  bool paused_ = false;
  std::uint64_t frame_ = 0;
  std::uint64_t scene_frames_ = 0;
  std::map<Stage, Listeners<>> stage_work_;
  Listeners<Scene&> loaded_listeners_;
  Listeners<Scene&> created_listeners_;
  Listeners<Scene&> unloading_listeners_;
  Listeners<bool> pause_listeners_;
  std::map<std::type_index, std::shared_ptr<void>> services_;
};

}  // namespace quorvel::engine
