#pragma once
// The AR camera engine: one for the app, provided to behaviours as an
// engine service. It runs while a scene with an `ar_camera` object is
// loaded, pauses and resumes with the app, and in the devices stage of each
// frame processes one camera frame from its source, then raises its
// callbacks (background texture changed when the texture is new, then
// trackables updated).
//
//   auto camera = camera::install(engine);      // once, by the app
//   camera->set_source("codes/sync.png");       // session step or settings
//   auto& c = engine.service<camera::CameraEngine>();   // behaviours

#include <exception>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/camera/frame_source.h"
#include "core/camera/image.h"
#include "core/camera/pixel_format.h"
#include "core/engine/elements.h"
#include "core/engine/listeners.h"

namespace quorvel::engine {
class Engine;
class Log;
}  // namespace quorvel::engine

namespace quorvel::camera {

class Converter;

enum class FocusMode : int { normal = 0, trigger_auto = 1, continuous_auto = 2, infinity = 3, macro = 4 };

struct Size {
  int width = 0;
  int height = 0;
};

class CameraDevice {
 public:
  CameraDevice();
  ~CameraDevice();

  // Enables or disables camera images in `format`: true for the formats
  // the device delivers, false for the others and while the camera is off.
  bool set_frame_format(PixelFormat format, bool enabled);
  // The image of the current camera frame in that format; nullptr while the
  // format is not enabled or no camera frame is there. Valid until the
  // next camera frame.
  const Image* camera_image(PixelFormat format) const;

  // All five modes are accepted while the camera runs.
  bool set_focus_mode(FocusMode mode);
  FocusMode focus_mode() const { return focus_; }

  // Device model: the formats this device delivers (by default every
  // deliverable one) and the multiple its buffers are padded to (1: none).
  void set_offered_formats(std::set<PixelFormat> formats) { offered_ = std::move(formats); }
  void set_buffer_alignment(int pixels) { alignment_ = pixels < 1 ? 1 : pixels; }

 private:
  friend class CameraEngine;
  struct Slot;
  void update(const SourceFrame& frame);
  void clear_images();
  void reset();

  bool running_ = false;
  FocusMode focus_ = FocusMode::normal;
  std::set<PixelFormat> offered_;
  int alignment_ = 1;
  std::map<PixelFormat, std::unique_ptr<Slot>> enabled_;
};

struct VideoTextureInfo {
  Size image_size;    // the camera picture
  Size texture_size;  // the background texture (here: the picture's size)
};

// Turns camera frames into the background texture the scene draws behind
// everything else.
class BackgroundRenderer {
 public:
  BackgroundRenderer();
  ~BackgroundRenderer();
  VideoTextureInfo video_texture_info() const { return info_; }
  // The texture that carries the camera picture (RGBA); nullptr before the
  // first camera frame. Its pixels change in place, with its version.
  std::shared_ptr<const engine::Texture> video_background_texture() const { return texture_; }

 private:
  friend class CameraEngine;
  // True when a new texture was made (first frame, or another size).
  bool update(const SourceFrame& frame);
  void reset();

  VideoTextureInfo info_;
  std::shared_ptr<engine::Texture> texture_;
  std::uint64_t serial_ = 0;
  std::unique_ptr<Converter> converter_;
};

class CameraEngine {
 public:
  explicit CameraEngine(engine::Log* log = nullptr);
  ~CameraEngine();
  CameraEngine(const CameraEngine&) = delete;
  CameraEngine& operator=(const CameraEngine&) = delete;

  // ---- callbacks, in registration order on the main thread, until their
  // subscription goes. A started callback registered while the camera runs
  // is called at once, during the registration.
  using Callback = std::function<void()>;
  engine::Subscription register_started(Callback callback);
  engine::Subscription register_trackables_updated(Callback c) { return trackables_callbacks_.add(std::move(c)); }
  engine::Subscription register_background_texture_changed(Callback c) { return texture_callbacks_.add(std::move(c)); }
  // Called with true when the camera pauses and false when it resumes.
  engine::Subscription register_pause(std::function<void(bool)> c) { return pause_callbacks_.add(std::move(c)); }

  CameraDevice& device() { return device_; }
  const BackgroundRenderer& renderer() const { return renderer_; }

  // ---- what the camera shows: an image file (the same picture in every
  // camera frame), a video file (one frame per camera frame, then nothing),
  // a camera device (/dev/video*), or nothing. Paths are already resolved.
  // Throws SourceError naming the file, and then keeps the old source.
  void set_source(const std::optional<std::filesystem::path>& source);

  // ---- driven by the engine (install) or by a host
  void start();
  void stop();
  void set_paused(bool paused);
  // One camera frame: nothing while stopped or paused, or when the source
  // has nothing new. A source that fails is dropped with one error line.
  void process_frame();

  bool started() const { return started_; }
  bool paused() const { return paused_; }

 private:
  std::function<void(const std::exception_ptr&)> report();
  void error(const std::string& text);
  // A source that failed while it ran: one error line, then nothing shown.
  void drop_source(const std::string& why);

  engine::Log* log_;
  std::unique_ptr<FrameSource> source_;
  std::optional<std::filesystem::path> source_path_;
  CameraDevice device_;
  BackgroundRenderer renderer_;
  bool started_ = false;
  bool paused_ = false;
  engine::Listeners<> started_callbacks_;
  engine::Listeners<> trackables_callbacks_;
  engine::Listeners<> texture_callbacks_;
  engine::Listeners<bool> pause_callbacks_;
  // Its hooks into the engine (install), which go with it.
  std::vector<engine::Subscription> engine_hooks_;
  friend std::shared_ptr<CameraEngine> install(engine::Engine& engine);
};

// Makes the app's camera engine and hooks it to the engine: started when a
// loaded scene has an `ar_camera` object, stopped when that scene unloads,
// paused and resumed with the app, camera frames in Stage::devices.
std::shared_ptr<CameraEngine> install(engine::Engine& engine);

}  // namespace quorvel::camera
