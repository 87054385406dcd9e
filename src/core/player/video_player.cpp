/*
 * Keeps a clip's position in seconds and derives the frame index, and from it the picture to
 * decode, from that position. Opening probes the file, the first advance prepares the decoder, and
 * advances move the position while playing. Events are not raised where they are noticed but
 * collected in pending_, which advance hands to the main-thread queue, so one noticed between two
 * advances waits for the next. A player whose clip fails to open or prepare stays failed.
 */
#include <algorithm>
#include <cmath>
#include <utility>

#include "core/player/audio_track.h"
#include "core/player/clip_file.h"
#include "core/player/player.h"

namespace quorvel::player {
namespace {

// Frame times summed in double land a hair below a frame boundary now and
// then (120 x 1/60 s is not exactly 2 s); this keeps such a time on the
// frame it means.
constexpr double kFrameTolerance = 1e-6;

}  // namespace

VideoPlayer::VideoPlayer(const std::filesystem::path& clip) : VideoPlayer(clip, OpenLater{}) { open(); }

VideoPlayer::VideoPlayer(const std::filesystem::path& clip, OpenLater) : path_(clip), name_(clip.stem().string()) {}

void VideoPlayer::open() {
  // Marked before the probe, so a file that failed is not tried again; its error waits in
  // probe_error_ for prepare.
  if (std::exchange(opened_, true)) return;
  try {
    file_ = std::make_unique<detail::ClipFile>(path_);
    clip_ = file_->info();
  } catch (const detail::ClipError& e) {
    probe_error_ = e.what();
  }
}

VideoPlayer::~VideoPlayer() = default;

void VideoPlayer::play() {
  if (!clip_ || failed_) return;
  if (at_end_) {  // playing a finished clip plays it again
    position_ = 0.0;
    at_end_ = false;
  }
  playing_ = true;
}

void VideoPlayer::pause() { playing_ = false; }

void VideoPlayer::seek(std::int64_t index) {
  if (!clip_ || failed_) return;
  // The max keeps a frame count of 0 from wrapping around; the last index is then 0.
  auto last = static_cast<std::int64_t>(std::max<std::uint64_t>(clip_->frame_count, 1) - 1);
  index = std::clamp<std::int64_t>(index, 0, last);
  position_ = clip_->frame_rate > 0.0 ? static_cast<double>(index) / clip_->frame_rate : 0.0;
  at_end_ = false;
  pending_.emplace_back([](VideoPlayer& p) { p.events.seek_completed.raise(p); });
}

std::int64_t VideoPlayer::frame_index() const {
  if (!clip_ || clip_->frame_count == 0) return 0;
  // The tolerance also lets a sought frame come back as itself where index / rate x rate falls a
  // hair short.
  double frames = std::floor(position_ * clip_->frame_rate + kFrameTolerance);
  auto last = static_cast<double>(clip_->frame_count - 1);
  return static_cast<std::int64_t>(std::clamp(frames, 0.0, last));
}

void VideoPlayer::set_target_audio_source(std::uint16_t track, AudioSource* source) {
  if (audio_sources_.size() <= track) audio_sources_.resize(std::size_t{track} + 1, nullptr);
  audio_sources_[track] = source;
}

AudioSource* VideoPlayer::audio_source(std::uint16_t track) const {
  return track < audio_sources_.size() ? audio_sources_[track] : nullptr;
}

std::shared_ptr<const engine::Texture> VideoPlayer::picture() {
  if (!prepared_ || failed_) return nullptr;
  if (picture_failed_) return last_picture_;
  try {
    last_picture_ = file_->picture(frame_index());
  } catch (const detail::ClipError& e) {
    // One report; the timeline plays on over the last good picture.
    picture_failed_ = true;
    std::string message = e.what();
    pending_.emplace_back([message](VideoPlayer& p) { p.events.error_received.raise(p, message); });
  }
  return last_picture_;
}

void VideoPlayer::advance(double seconds, engine::MainThreadQueue& queue) {
  open();
  if (!prepared_ && !failed_) prepare();
  // Queued before move, so a clip that ends within this step still raises started ahead of
  // loop_point_reached. A pause and play between two advances raises nothing.
  if (playing_ && !announced_playing_) pending_.emplace_back([](VideoPlayer& p) { p.events.started.raise(p); });
  announced_playing_ = playing_;
  if (playing_) move(seconds);
  if (pending_.empty()) return;
  // The scene (and this player) may be gone by the time the queue runs.
  queue.post(liveness_.guard([this, events = std::exchange(pending_, {})] {
    for (const auto& raise : events) raise(*this);
  }));
}

void VideoPlayer::prepare() {
  // A failed probe leaves file_ null, so nothing below may run then.
  if (probe_error_) return fail(*probe_error_);
  try {
    file_->prepare();
    prepared_ = true;
    // If this throws, prepared_ stays true beside failed_, so users of the clip must test both.
    last_picture_ = file_->picture(0);
    pending_.emplace_back([](VideoPlayer& p) { p.events.prepare_completed.raise(p); });
  } catch (const detail::ClipError& e) {
    fail(e.what());
  }
}

void VideoPlayer::fail(std::string message) {
  failed_ = true;
  playing_ = false;
  pending_.emplace_back([message = std::move(message)](VideoPlayer& p) { p.events.error_received.raise(p, message); });
}

void VideoPlayer::move(double seconds) {
  position_ += seconds;
  // With 120 frames at 60 per second the end comes at 2 s. clip_ is set here, since only play
  // starts playing and it requires a clip.
  if (position_ * clip_->frame_rate + kFrameTolerance < static_cast<double>(clip_->frame_count)) return;
  at_end_ = true;
  playing_ = false;
  // Cleared at once, so a replay begun before the next advance is announced as a new start.
  announced_playing_ = false;
  pending_.emplace_back([](VideoPlayer& p) { p.events.loop_point_reached.raise(p); });
}

}  // namespace quorvel::player
