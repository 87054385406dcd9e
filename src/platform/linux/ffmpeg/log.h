#pragma once
// FFmpeg's own messages ("moov atom not found", "partial file", ...) as
// lines of an engine's log, where its switch decides whether they are
// output, instead of on standard error behind the app's back.

#include "core/engine/lifetime.h"
#include "core/engine/log.h"

namespace quorvel::ffmpeg {

// Until the subscription goes, FFmpeg's warnings and errors are lines of
// `log` (the log routed last takes them). Messages from any thread.
engine::Subscription route_log(engine::Log& log);

// Takes FFmpeg's messages over; while no log is routed they are dropped.
// Every layer calls it before it first uses FFmpeg; calls after the first
// do nothing.
void capture_log();

}  // namespace quorvel::ffmpeg
