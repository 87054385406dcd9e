#pragma once
// FFmpeg's headers and the few helpers every file of the camera needs.

extern "C" {
#include <libavdevice/avdevice.h>
}

#include <memory>
#include <string>

#include "platform/linux/ffmpeg/ffmpeg.h"

namespace quorvel::camera::av {

// FFmpeg's error macros are C casts; spelled once here.
int eof();
int again();
int invalid_argument();

using ffmpeg::error_text;

// Before the first use: the device inputs registered, and FFmpeg's own
// messages taken into the engine's log (ffmpeg/log.h) beside the one line
// in which the camera reports a fault of its own.
void prepare();

using ffmpeg::Frame;
using ffmpeg::make_frame;

}  // namespace quorvel::camera::av
