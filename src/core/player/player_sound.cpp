#include "core/player/audio_track.h"
#include "core/player/clip_file.h"
#include "core/player/player.h"

namespace quorvel::player {
namespace {

using Pending = std::vector<std::function<void(VideoPlayer&)>>;

void report(Pending& pending, std::string message) {
  pending.emplace_back([message = std::move(message)](VideoPlayer& p) { p.events.error_received.raise(p, message); });
}

// The track, opened now if it has not been; null when it cannot be.
detail::AudioTrack* track_of(detail::PlayerSound& sound, const ClipInfo& clip, std::uint16_t track, Pending& pending) {
  if (sound.refused[track]) return nullptr;
  if (!sound.tracks[track]) {
    try {
      sound.tracks[track] = std::make_unique<detail::AudioTrack>(clip.path, track);
    } catch (const detail::ClipError& e) {
      sound.refused[track] = true;
      report(pending, e.what());
      return nullptr;
    }
  }
  return sound.tracks[track].get();
}

// Adds the track's sound from `start` into `out`; false when it is silent
// for good.
bool mix_track(detail::PlayerSound& sound, const ClipInfo& clip, std::uint16_t track, double start,
               std::span<float> out, Pending& pending) {
  detail::AudioTrack* reader = track_of(sound, clip, track, pending);
  if (reader == nullptr) return false;
  try {
    reader->mix_into(start, out);
  } catch (const detail::ClipError& e) {  // a stream whose sound cannot be converted
    sound.tracks[track].reset();
    sound.refused[track] = true;
    report(pending, e.what());
    return false;
  }
  if (auto error = reader->take_error()) report(pending, std::move(*error));
  return true;
}

}  // namespace

bool VideoPlayer::mix(double lead, std::span<float> out) {
  if (!playing_ || !prepared_ || failed_) return false;
  if (!sound_) sound_ = std::make_unique<detail::PlayerSound>(audio_track_count());
  bool sounded = false;
  for (std::uint16_t track = 0; track < audio_track_count(); ++track) {
    const AudioSource* source = audio_source(track);
    if (source != nullptr && !source->is_paused())
      sounded = mix_track(*sound_, *clip_, track, position_ + lead, out, pending_) || sounded;
  }
  return sounded;
}

}  // namespace quorvel::player
