/*
 * Wraps FFmpeg's error macros as functions and does its process-wide setup.
 */
#include "platform/linux/camera/av.h"

#include "platform/linux/ffmpeg/log.h"

#include <mutex>

namespace quorvel::camera::av {

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wold-style-cast"
int eof() { return AVERROR_EOF; }
int again() { return AVERROR(EAGAIN); }
int invalid_argument() { return AVERROR(EINVAL); }
#pragma GCC diagnostic pop

void prepare() {
  static std::once_flag once;
  // A second thread arriving during the setup waits until it is finished.
  std::call_once(once, [] {
    ffmpeg::capture_log();
    avdevice_register_all();
  });
}

}  // namespace quorvel::camera::av
