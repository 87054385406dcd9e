#pragma once
// FFmpeg's headers and the few helpers every file of the camera needs.

extern "C" {
#include <libavdevice/avdevice.h>
}

#include <memory>
#include <string>

#include "platform/ffmpeg/ffmpeg.h"

namespace quorvel::camera::av {

// FFmpeg's error macros are C casts; spelled once here.
int eof();
int again();
int invalid_argument();

using ffmpeg::error_text;

// FFmpeg reports its own faults on standard error; the camera reports them
// as one line of its own instead, so FFmpeg is kept quiet.
void quiet();

using ffmpeg::Frame;
using ffmpeg::make_frame;

}  // namespace quorvel::camera::av
