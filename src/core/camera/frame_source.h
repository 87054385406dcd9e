#pragma once
// Frame sources over FFmpeg's libraries: a still picture (PNG, JPEG, and the
// other image files FFmpeg reads), a video file, or a camera device (V4L2
// through FFmpeg's device input).

#include <cstdint>
#include <filesystem>
#include <memory>
#include <stdexcept>

struct AVFrame;

namespace quorvel::camera {

// A source that cannot be opened or holds no readable picture; the message
// names the file.
class SourceError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// One decoded picture. `serial` is unique across all sources of the process
// and changes exactly when the pixels do, so conversions can be reused.
struct SourceFrame {
  const AVFrame* frame = nullptr;
  std::uint64_t serial = 0;
};

class FrameSource {
 public:
  virtual ~FrameSource() = default;
  // The picture of this camera frame: a still gives the same one every
  // time, a video its next frame, a device its newest frame. No picture
  // (frame == nullptr) when nothing new has arrived or the source has ended.
  virtual SourceFrame next() = 0;
  virtual bool ended() const = 0;
};

// No camera delivers more: a picture past this is refused before it is
// decoded, since decoding it would take memory and time by the gigabyte
// and the second (stated in the README).
inline constexpr int kLargestPictureSide = 4096;
inline constexpr std::int64_t kLargestPicturePixels = std::int64_t{kLargestPictureSide} * kLargestPictureSide;

// Paths under /dev/ are camera devices; anything else is a file, a still
// picture when it holds one picture (whatever its container), else a video.
// Throws SourceError.
std::unique_ptr<FrameSource> open_source(const std::filesystem::path& path);

}  // namespace quorvel::camera
