// The page's camera behind the camera engine's interfaces: the browser's
// camera as a frame source (camera.js), its RGBA pictures converted into
// the camera images and the background texture.
#include <algorithm>
#include <atomic>
#include <cstring>
#include <vector>

#include "core/camera/camera_engine.h"
#include "core/camera/converter.h"
#include "core/camera/frame_source.h"
#include "core/engine/engine.h"
#include "platform/web/camera.h"
#include "platform/web/quorvel_web.h"

// On the page a source's picture is the browser's, copied out as RGBA; the
// core holds it only through this name, which the Linux side gives
// FFmpeg's frames.
struct AVFrame {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> rgba;  // width * height * 4, top row first
};

namespace quorvel::camera {

namespace {

std::uint64_t next_serial() {
  static std::atomic<std::uint64_t> serial{0};
  return ++serial;
}

// Whether the page has asked the browser for its camera since it last let
// it go (the page has one camera, whichever source holds it).
bool& camera_held() {
  static bool held = false;
  return held;
}

// The newest picture of the browser's camera in every camera frame (a new
// serial only when the camera presented a new one). The camera is asked
// for at the first camera frame, so the browser asks the attendee only
// once a scene shows the camera, and again after it was let go.
class PageCamera final : public FrameSource {
 public:
  SourceFrame next() override {
    // Cheap while open; after the page was left and shown again (the
    // browser's back-forward cache) it asks anew.
    quorvel_camera_open();
    camera_held() = true;
    int width = 0;
    int height = 0;
    const int shown = quorvel_camera_frame(&width, &height);
    if (shown < 0) throw SourceError(std::string("camera: ") + quorvel_camera_error());
    if (shown == 0) return {};
    if (shown != shown_ || width != picture_.width || height != picture_.height) take(shown, width, height);
    return {&picture_, serial_};
  }
  bool ended() const override { return false; }

 private:
  void take(int shown, int width, int height) {
    if (width > kLargestPictureSide || height > kLargestPictureSide)
      throw SourceError("camera: a picture of " + std::to_string(width) + "x" + std::to_string(height) +
                        " is larger than any camera gives");
    picture_.width = width;
    picture_.height = height;
    picture_.rgba.resize(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4);
    quorvel_camera_pixels(picture_.rgba.data(), width, height);
    shown_ = shown;
    serial_ = next_serial();
  }

  int shown_ = 0;
  std::uint64_t serial_ = 0;
  AVFrame picture_;
};

// Bytes a pixel of the formats the page's camera delivers, 0 for others.
int page_bytes(PixelFormat format) {
  switch (format) {
    case PixelFormat::RGBA8888:
      return 4;
    case PixelFormat::RGB888:
      return 3;
    case PixelFormat::RGB565:
      return 2;
    case PixelFormat::GRAYSCALE:
      return 1;
    default:
      return 0;
  }
}

void put_pixel(PixelFormat format, const std::uint8_t* rgba, std::uint8_t* to) {
  switch (format) {
    case PixelFormat::RGBA8888:
      std::memcpy(to, rgba, 4);
      break;
    case PixelFormat::RGB888:
      std::memcpy(to, rgba, 3);
      break;
    case PixelFormat::RGB565: {
      const unsigned r = rgba[0], g = rgba[1], b = rgba[2];
      const unsigned word = ((r >> 3u) << 11u) | ((g >> 2u) << 5u) | (b >> 3u);
      to[0] = static_cast<std::uint8_t>(word & 0xffu);
      to[1] = static_cast<std::uint8_t>(word >> 8u);
      break;
    }
    default:  // GRAYSCALE: full-range luminance with BT.601's weights
      to[0] = static_cast<std::uint8_t>((306u * rgba[0] + 601u * rgba[1] + 117u * rgba[2] + 512u) >> 10u);
      break;
  }
}

class PageConverter final : public Converter {
 public:
  void to_image(const SourceFrame& frame, PixelFormat format, int alignment, Image& image) override {
    const int bytes = page_bytes(format);
    if (bytes == 0) throw SourceError("the page's camera gives no " + name(format) + " images");
    const AVFrame& p = *frame.frame;
    const int align = std::max(alignment, 1);
    image.format = format;
    image.width = p.width;
    image.height = p.height;
    image.buffer_width = (p.width + align - 1) / align * align;
    image.buffer_height = (p.height + align - 1) / align * align;
    image.stride = image.buffer_width * bytes;
    // Unpadded RGBA is the picture as it is: one pass, not a clear and a copy.
    if (format == PixelFormat::RGBA8888 && image.buffer_width == p.width && image.buffer_height == p.height) {
      image.pixels.assign(p.rgba.begin(), p.rgba.end());
      return;
    }
    image.pixels.assign(static_cast<std::size_t>(image.stride) * static_cast<std::size_t>(image.buffer_height), 0);
    for (int y = 0; y < p.height; ++y) {
      const std::uint8_t* from = p.rgba.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(p.width) * 4;
      std::uint8_t* to = image.pixels.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(image.stride);
      if (format == PixelFormat::RGBA8888)
        std::memcpy(to, from, static_cast<std::size_t>(p.width) * 4);
      else
        for (int x = 0; x < p.width; ++x) put_pixel(format, from + x * 4, to + x * bytes);
    }
  }

  void to_texture(const SourceFrame& frame, engine::Texture& texture) override {
    texture.width = frame.frame->width;
    texture.height = frame.frame->height;
    texture.rgba = frame.frame->rgba;
    ++texture.version;
  }
};

}  // namespace

// Every path names the browser's camera: the page has no other.
std::unique_ptr<FrameSource> open_source(const std::filesystem::path&) { return std::make_unique<PageCamera>(); }

PictureSize picture_size(const SourceFrame& frame) { return {frame.frame->width, frame.frame->height}; }

std::unique_ptr<Converter> make_converter() { return std::make_unique<PageConverter>(); }

}  // namespace quorvel::camera

namespace quorvel::web {

engine::Subscription release_camera(engine::Engine& engine, const camera::CameraEngine& camera) {
  return engine.on_stage(engine::Stage::present, [&camera] {
    if (camera::camera_held() && (!camera.started() || camera.paused())) {
      quorvel_camera_close();
      camera::camera_held() = false;
    }
  });
}

std::set<camera::PixelFormat> camera_formats() {
  using camera::PixelFormat;
  return {PixelFormat::RGB565, PixelFormat::RGB888, PixelFormat::GRAYSCALE, PixelFormat::RGBA8888};
}

}  // namespace quorvel::web
