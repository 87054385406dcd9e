/*
 * Mixes the sound of a playing clip's tracks into an output buffer, with one reader a track,
 * opened at the first mix that needs it. A track that cannot be opened, or an error a reader
 * gives, is queued in pending_ as a callback that raises error_received when it is run with the
 * player.
 */
#include "platform/player/audio_track.h"
#include "platform/player/clip_file.h"
#include "platform/player/player.h"

namespace quorvel::player {
namespace {

using Pending = std::vector<std::function<void(VideoPlayer&)>>;

void report(Pending& pending, std::string message) {
  pending.emplace_back([message = std::move(message)](VideoPlayer& p) { p.events.error_received.raise(p, message); });
}

// The track, opened now if it has not been; null when it cannot be.
detail::AudioTrack* track_of(detail::PlayerSound& sound, const ClipInfo& clip, std::uint16_t track,
                             Pending& pending) {
  if (sound.refused[track]) return nullptr;
  if (!sound.tracks[track]) {
    try {
      sound.tracks[track] = std::make_unique<detail::AudioTrack>(clip.path, track);
    } catch (const detail::ClipError& e) {
      // Remembered, so that a track that cannot be opened is reported once and not tried again at
      // each mix.
      sound.refused[track] = true;
      report(pending, e.what());
      return nullptr;
    }
  }
  return sound.tracks[track].get();
}

}  // namespace

bool VideoPlayer::mix(double lead, std::span<float> out) {
  if (!playing_ || !prepared_ || failed_) return false;
  if (!sound_) {
    sound_ = std::make_unique<detail::PlayerSound>();
    sound_->tracks.resize(audio_track_count());
    sound_->refused.resize(audio_track_count(), false);
  }
  bool sounded = false;
  for (std::uint16_t track = 0; track < audio_track_count(); ++track) {
    const AudioSource* source = audio_source(track);
    if (source == nullptr || source->is_paused()) continue;
    detail::AudioTrack* reader = track_of(*sound_, *clip_, track, pending_);
    if (reader == nullptr) continue;
    reader->mix_into(position_ + lead, out);
    sounded = true;
    if (auto error = reader->take_error()) report(pending_, std::move(*error));
  }
  // True once a track had a reader, even if that reader then gave an error.
  return sounded;
}

}  // namespace quorvel::player
