/*
 * Reads codes from camera images and shows the decoded text for a limited time. The camera engine
 * drives it through four callbacks: start and resume register the pixel format, pause withdraws
 * it, and a trackables update fetches an image and hands it to ReadQRCode. frameFormatRegistered
 * links these paths, since no image is asked for while it is false. on_frame works beside them and
 * shares two slots with the decoder: scannedText, and zeroget, the counter that says when the text
 * is to be emptied.
 */
#include "core/scan/main_runtime_behaviour.h"

#include <array>
#include <stdexcept>
#include <utility>

#include "core/board/counter.h"
#include "core/engine/engine.h"

namespace quorvel::scan {
namespace {

using camera::PixelFormat;
using decoder::BitmapFormat;

// Continuation lines of the multi-line log entries are indented by these
// many blanks, so that they line up under the first line's text.
const std::string kRegisterIndent(17, ' ');
const std::string kDetailsIndent(21, ' ');
const std::string kTextureIndent(23, ' ');

// Pairs the camera's names for pixel formats with the decoder's, for example RGB888 with RGB24.
// CameraToDecoderFormat searches these rows, so a further format needs a row here.
constexpr std::array<std::pair<PixelFormat, BitmapFormat>, 4> kDecoderFormats{{
    {PixelFormat::RGB565, BitmapFormat::RGB565},
    {PixelFormat::RGB888, BitmapFormat::RGB24},
    {PixelFormat::GRAYSCALE, BitmapFormat::Gray8},
    {PixelFormat::RGBA8888, BitmapFormat::RGBA32},
}};

std::string size_text(int width, int height) { return std::to_string(width) + "x" + std::to_string(height); }

}  // namespace

void MainRuntimeBehaviour::on_create() {
  engine().log().set_enabled(false);
  // The reader and camera_ must be set before the subscriptions are made, because the callbacks
  // use both without a check.
  barcodeReader.emplace();
  camera_ = &engine().service<camera::CameraEngine>();
  on_started_ = camera_->register_started([this] { OnCameraEngineStart(); });
  on_trackables_ = camera_->register_trackables_updated([this] { OnTrackablesUpdate(); });
  on_texture_ = camera_->register_background_texture_changed([this] { OnBackgroundTextureChange(); });
  on_pause_ = camera_->register_pause([this](bool paused) { OnPause(paused); });
}

// The subscriptions would go with the behaviour anyway; this withdraws them
// at its destruction moment, in the order they were made.
void MainRuntimeBehaviour::on_destroy() {
  on_started_.reset();
  on_trackables_.reset();
  on_texture_.reset();
  on_pause_.reset();
}

void MainRuntimeBehaviour::on_frame() {
  // With no text showing, the counter stands still.
  if (scannedText.read().empty()) return;
  // The count is kept as text in zeroget. When the step reports the end of the window, both slots
  // go back to their start, so that the next text gets a full window.
  if (board::step_counter(zeroget, kScanStep, kScanWindowEnd).threshold_met) {
    scannedText.write("");
    zeroget.write("0");
  }
}

void MainRuntimeBehaviour::OnCameraEngineStart() { RegisterFrameFormat(); }

void MainRuntimeBehaviour::RegisterFrameFormat() {
  // The flag takes the camera's answer, so after a refusal OnTrackablesUpdate returns early until
  // a later start or resume succeeds.
  frameFormatRegistered = camera_->device().set_frame_format(pixelFormat, true);
  const std::string name = camera::name(pixelFormat);
  if (frameFormatRegistered) {
    engine().log().info("Registered pixel format " + name + ".");
  } else {
    engine().log().error("Pixel format " + name + " could not be registered.\n" + kRegisterIndent +
                         "The format may not be supported by your device.\n" + kRegisterIndent +
                         "Consider using a different pixel format.");
  }
}

void MainRuntimeBehaviour::UnregisterFrameFormat() {
  engine().log().info("Unregistering camera pixel format " + camera::name(pixelFormat) + ".");
  camera_->device().set_frame_format(pixelFormat, false);
  // From here on no image is fetched; RegisterFrameFormat on resume can set the flag again.
  frameFormatRegistered = false;
}

void MainRuntimeBehaviour::OnPause(bool paused) {
  if (paused) {
    engine().log().info("App was paused.");
    UnregisterFrameFormat();
  } else {
    engine().log().info("App was resumed.");
    RegisterFrameFormat();
  }
}

void MainRuntimeBehaviour::OnTrackablesUpdate() {
  if (!frameFormatRegistered) return;
  const camera::Image* image = camera_->device().camera_image(pixelFormat);
  // No image for this update means the frame is skipped, and the shown text and its counter stay
  // as they are.
  if (image == nullptr) return;
  engine().log().info("IMAGE DETAILS\n" + kDetailsIndent + "Format:      " + camera::name(image->format) + "\n" +
                      kDetailsIndent + "Size:        " + size_text(image->width, image->height) + "\n" +
                      kDetailsIndent + "Buffer Size: " + size_text(image->buffer_width, image->buffer_height) + "\n" +
                      kDetailsIndent + "Stride:      " + std::to_string(image->stride));
  ReadQRCode(image);
}

// A frame without a result touches neither slot, so an earlier text stays until its window ends. A
// standard exception from the decoder is logged and costs just this frame.
void MainRuntimeBehaviour::ReadQRCode(const camera::Image* image) {
  if (image == nullptr || image->pixels.empty()) return;
  try {
    // The format comes from pixelFormat, the same field with which OnTrackablesUpdate asked for
    // the image.
    const BitmapFormat format = CameraToDecoderFormat(pixelFormat);
    const auto result = barcodeReader->decode(image->pixels, image->buffer_width, image->buffer_height, format);
    if (result) {
      scannedText.write(result->text);
      engine().log().info("Decoded " + result->text);
      // Each decode starts the window afresh, so a code that stays in view keeps its text on show.
      zeroget.write("0");
    } else {
      engine().log().info("Nothing decoded yet.");
    }
  } catch (const std::exception& e) {
    engine().log().error(e.what());
  }
}

// A format without a row in the table is logged and becomes Unknown, not an exception; ReadQRCode
// still passes that value to the decoder.
BitmapFormat MainRuntimeBehaviour::CameraToDecoderFormat(PixelFormat format) {
  for (const auto& [camera_format, bitmap_format] : kDecoderFormats)
    if (camera_format == format) return bitmap_format;
  engine().log().error("Pixel format " + camera::name(format) +
                       " has no decoder bitmap format. Please use another format type.");
  return BitmapFormat::Unknown;
}

void MainRuntimeBehaviour::OnBackgroundTextureChange() {
  const camera::VideoTextureInfo info = camera_->renderer().video_texture_info();
  engine().log().info("OnBackgroundTextureChange() called with:\n" + kTextureIndent +
                      "Image Size:   " + size_text(info.image_size.width, info.image_size.height) + "\n" +
                      kTextureIndent + "Texture Size: " + size_text(info.texture_size.width, info.texture_size.height));
  // Thrown after the sizes are logged and before the texture is touched. Unlike in ReadQRCode,
  // nothing here catches it, so it leaves the callback.
  if (cameraFeed == nullptr) throw std::logic_error("cameraFeed is not wired");
  cameraFeed->texture = camera_->renderer().video_background_texture();
}

}  // namespace quorvel::scan
