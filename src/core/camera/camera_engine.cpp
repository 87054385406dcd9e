/*
 * Runs the camera inside the engine's frame. install ties a CameraEngine to the scene, pause and
 * stage events; process_frame then takes a picture from the source, converts it for the device's
 * enabled formats and the background texture, and raises the callbacks. Device and renderer both
 * remember the serial of the picture they last converted, so a repeated one costs no conversion,
 * and 0 stands for none. Stopping resets both but keeps the source for the next start.
 */
#include "core/camera/camera_engine.h"

#include <utility>

#include "core/camera/converter.h"
#include "core/engine/engine.h"

namespace quorvel::camera {

// ---- device

struct CameraDevice::Slot {
  Image image;
  std::uint64_t serial = 0;  // of the picture the image holds; 0: none
  // The alignment the image was made with; together with the serial it tells whether the image is
  // current.
  int alignment = 0;
  std::unique_ptr<Converter> converter = make_converter();
};

namespace {
std::set<PixelFormat> every_deliverable_format() {
  std::set<PixelFormat> formats;
  for (const auto& [n, f] : pixel_format_names())
    if (deliverable(f)) formats.insert(f);
  return formats;
}
}  // namespace

CameraDevice::CameraDevice() : offered_(every_deliverable_format()) {}
CameraDevice::~CameraDevice() = default;

// Refused unless the camera is running. Since reset drops every enabled format, they have to be
// enabled again after each start.
bool CameraDevice::set_frame_format(PixelFormat format, bool enabled) {
  if (!running_ || !offered_.contains(format)) return false;
  // try_emplace leaves an existing slot alone, so enabling a format twice does not lose its
  // picture.
  if (enabled)
    enabled_.try_emplace(format, std::make_unique<Slot>());
  else
    enabled_.erase(format);
  return true;
}

const Image* CameraDevice::camera_image(PixelFormat format) const {
  auto it = enabled_.find(format);
  // Serial 0 covers both a slot just enabled and one that was cleared. The pointer handed out
  // leads into the slot, so it ends when the format is disabled or the device is reset.
  if (it == enabled_.end() || it->second->serial == 0) return nullptr;
  return &it->second->image;
}

bool CameraDevice::set_focus_mode(FocusMode mode) {
  if (!running_) return false;
  focus_ = mode;
  return true;
}

void CameraDevice::update(const SourceFrame& frame) {
  for (auto& [format, slot] : enabled_) {
    if (slot->serial == frame.serial && slot->alignment == alignment_) continue;
    slot->converter->to_image(frame, format, alignment_, slot->image);
    // Recorded only after the conversion, so a slot whose conversion threw is not taken for
    // current.
    slot->serial = frame.serial;
    slot->alignment = alignment_;
  }
}

void CameraDevice::clear_images() {
  // Marks the images as absent but keeps the slots, with their buffers and converters, for the
  // next picture.
  for (auto& [format, slot] : enabled_) slot->serial = 0;
}

void CameraDevice::reset() {
  running_ = false;
  enabled_.clear();
  focus_ = FocusMode::normal;
}

// ---- renderer

BackgroundRenderer::BackgroundRenderer() : converter_(make_converter()) {}
BackgroundRenderer::~BackgroundRenderer() = default;

bool BackgroundRenderer::update(const SourceFrame& frame) {
  if (frame.serial == serial_) return false;
  const PictureSize picture = picture_size(frame);
  const Size size{picture.width, picture.height};
  // A new texture object is made only at first or when the size changes, say from 640x480 to
  // 1280x720; otherwise the same one is refilled. The result tells process_frame whether to
  // announce it.
  const bool fresh = texture_ == nullptr || texture_->width != size.width || texture_->height != size.height;
  if (fresh) {
    texture_ = std::make_shared<engine::Texture>();
    info_ = {size, size};
  }
  converter_->to_texture(frame, *texture_);
  serial_ = frame.serial;
  return fresh;
}

void BackgroundRenderer::reset() {
  texture_.reset();
  info_ = {};
  serial_ = 0;
}

// ---- engine

CameraEngine::CameraEngine(engine::Log* log) : log_(log) {}
CameraEngine::~CameraEngine() = default;

engine::Subscription CameraEngine::register_started(Callback callback) {
  // Copied before the move below empties `callback`. One registered after the start is called at
  // once, as it has missed the event.
  const Callback now = started_ ? callback : nullptr;
  engine::Subscription registered = started_callbacks_.add(std::move(callback));
  if (now) now();
  return registered;
}

void CameraEngine::set_source(const std::optional<std::filesystem::path>& source) {
  // Opened before anything is replaced: if this throws, the old source and its path stay in place.
  std::unique_ptr<FrameSource> next = source ? open_source(*source) : nullptr;
  source_ = std::move(next);
  source_path_ = source;
}

void CameraEngine::start() {
  if (started_) return;
  started_ = true;
  // Set before the callbacks are raised, so that they can already enable frame formats.
  device_.running_ = true;
  started_callbacks_.raise_reporting(report());
}

void CameraEngine::stop() {
  if (!started_) return;
  started_ = false;
  device_.reset();
  renderer_.reset();
}

void CameraEngine::set_paused(bool paused) {
  if (paused == paused_) return;
  paused_ = paused;
  // A pause while stopped is remembered, which holds back process_frame later, but it is not
  // announced.
  if (started_) pause_callbacks_.raise_reporting(report(), paused);
}

void CameraEngine::process_frame() {
  if (!started_ || paused_) return;
  SourceFrame frame;
  bool fresh_texture = false;
  try {
    if (source_) frame = source_->next();
    if (frame.frame != nullptr) {
      device_.update(frame);
      fresh_texture = renderer_.update(frame);
    }
  } catch (const SourceError& e) {
    drop_source(e.what());
    return;
  } catch (const std::exception& e) {
    // The path is set whenever a source is, and without a source there is no frame to convert, so
    // the dereference holds.
    drop_source("camera source " + source_path_->string() + ": " + e.what());
    return;
  }
  if (frame.frame == nullptr) {
    // No frame from a source that has not ended means nothing to deliver this time, and the last
    // images stay available.
    if (!source_ || source_->ended()) device_.clear_images();
    return;
  }
  // Raised outside the try block, so a callback's failure goes to report() and does not drop the
  // source.
  if (fresh_texture) texture_callbacks_.raise_reporting(report());
  trackables_callbacks_.raise_reporting(report());
}

void CameraEngine::drop_source(const std::string& why) {
  error(why);
  source_.reset();
  source_path_.reset();
  device_.clear_images();
}

std::function<void(const std::exception_ptr&)> CameraEngine::report() {
  return [this](const std::exception_ptr& failure) {
    try {
      std::rethrow_exception(failure);
    } catch (const std::exception& e) {
      error(std::string("camera callback: ") + e.what());
    } catch (...) {
      error("camera callback: unknown error");
    }
  };
}

void CameraEngine::error(const std::string& text) {
  if (log_ != nullptr) log_->error(text);
}

std::shared_ptr<CameraEngine> install(engine::Engine& engine) {
  auto camera = std::make_shared<CameraEngine>(&engine.log());
  engine.provide<CameraEngine>(camera);
  // The hooks capture a raw pointer, so they do not keep the camera alive; their subscriptions are
  // stored in the camera itself.
  CameraEngine* c = camera.get();
  auto& hooks = camera->engine_hooks_;
  hooks.push_back(engine.on_scene_loaded([c](engine::Scene& scene) {
    // The first object with an ar_camera is enough; a scene without one leaves the camera stopped.
    for (const auto& object : scene.objects())
      if (object->ar_camera) return c->start();
  }));
  hooks.push_back(engine.on_scene_unloading([c](engine::Scene&) { c->stop(); }));
  hooks.push_back(engine.on_app_pause([c](bool paused) { c->set_paused(paused); }));
  hooks.push_back(engine.on_stage(engine::Stage::devices, [c] { c->process_frame(); }));
  return camera;
}

}  // namespace quorvel::camera
