#pragma once
// FFmpeg's headers and the few helpers every file of the camera needs.

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavdevice/avdevice.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libswscale/swscale.h>
}

#include <memory>
#include <string>

namespace quorvel::camera::av {

// FFmpeg's error macros are C casts; spelled once here.
int eof();
int again();

std::string error_text(int code);

// FFmpeg reports its own faults on standard error; the camera reports them
// as one line of its own instead, so FFmpeg is kept quiet.
void quiet();

struct FrameFree {
  void operator()(AVFrame* f) const { av_frame_free(&f); }
};
using Frame = std::unique_ptr<AVFrame, FrameFree>;
inline Frame make_frame() { return Frame(av_frame_alloc()); }

}  // namespace quorvel::camera::av
