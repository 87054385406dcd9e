#pragma once
// The QR scanner of the main scene: asks the camera engine for images in
// one pixel format, decodes every processed camera frame, writes the text
// it finds into `scannedText`, and empties it again 300 frame steps after
// the last decode. It also switches the engine's log off at its creation,
// so everything it logs goes to a log that is switched off.

#include <optional>
#include <string>

#include "core/board/text_slot.h"
#include "core/camera/camera_engine.h"
#include "core/decoder/decoder.h"
#include "core/engine/behaviour.h"
#include "core/engine/elements.h"

namespace quorvel::scan {

inline constexpr double kScanStep = 0.55;
inline constexpr const char* kScanWindowEnd = "300";

class MainRuntimeBehaviour final : public engine::Behaviour {
 public:
  board::TextSlot zeroget;  // the scan-window counter

 private:
  std::string QrCode;  // kept empty; nothing reads it

 public:
  board::TextSlot secondsPassedText;  // nothing reads or writes it
  board::TextSlot scannedText;
  engine::RawImage* cameraFeed = nullptr;
  camera::PixelFormat pixelFormat = camera::PixelFormat::RGBA8888;

  void on_create() override;
  void on_destroy() override;
  void on_frame() override;
  void on_gui() override {}

  // Camera-engine callbacks.
  void OnCameraEngineStart();
  void OnTrackablesUpdate();
  void OnBackgroundTextureChange();
  void OnPause(bool paused);

  void RegisterFrameFormat();
  void UnregisterFrameFormat();
  void ReadQRCode(const camera::Image* image);
  decoder::BitmapFormat CameraToDecoderFormat(camera::PixelFormat format);

 private:
  std::optional<decoder::BarcodeReader> barcodeReader;
  bool frameFormatRegistered = false;
  camera::CameraEngine* camera_ = nullptr;  // the app's one camera engine
  engine::Subscription on_started_;
  engine::Subscription on_trackables_;
  engine::Subscription on_texture_;
  engine::Subscription on_pause_;
};

}  // namespace quorvel::scan
