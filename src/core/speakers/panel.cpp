/*
 * Drives a speaker's video panel from its link slot. Each frame first pauses the player and hides
 * the surface, then Play compares the slot with the panel's link and undoes both on a match. The
 * now-playing subscription follows the same comparison. on_start has to find the player before
 * frames can do anything; the player's events are only logged.
 */
#include "core/speakers/panel.h"

#include <stdexcept>

#include "core/engine/engine.h"
#include "core/engine/scene_object.h"
#include "core/numbers/number_text.h"
#include "core/player/surface.h"
#include "core/speakers/website.h"
#include "core/timeline/now_playing.h"

namespace quorvel::speakers {

// Frame 50 of 200 gives 25. Both values are converted before dividing, as an integer division
// would give 0 until the last frame.
float progress_percent(std::int64_t frame_index, std::uint64_t frame_count) {
  auto index = static_cast<float>(frame_index);
  auto count = static_cast<float>(frame_count);
  return count > 0.0f ? index / count * 100.0f : 0.0f;
}

void SpeakerPanel::on_start() {
  videoPlayer = object().find_component<player::VideoPlayer>();
  if (videoPlayer == nullptr) throw std::logic_error("no video player on object \"" + object().id() + "\"");
  player::PlayerEvents& events = videoPlayer->events;
  // The handlers capture this, so the panel must still exist whenever the player raises an event.
  events.error_received.add([this](player::VideoPlayer& v, const std::string& m) { HandleVideoError(v, m); });
  events.started.add([this](player::VideoPlayer& v) { HandleStartedEvent(v); });
  events.prepare_completed.add([this](player::VideoPlayer& v) { HandlePrepareCompleted(v); });
  events.seek_completed.add([this](player::VideoPlayer& v) { HandleSeekCompleted(v); });
  events.loop_point_reached.add([this](player::VideoPlayer& v) { HandleLoopPointReached(v); });
  LogClipInfo();
}

void SpeakerPanel::on_frame() {
  if (videoPlayer == nullptr) return;  // start has reported it
  videoPlayer->pause();
  show(false);
  Play();
  // Checked after Play, which may just have resumed the player; when nothing plays, the bar keeps
  // its last width.
  if (videoPlayer->is_playing() && m_ProgressBar != nullptr)
    m_ProgressBar->width = progress_percent(videoPlayer->frame_index(), videoPlayer->frame_count());
}

// Also registered as a button action, yet it cannot force playback: a slot that does not match
// hides and pauses instead. With a match, on_frame repeats the log line every frame.
void SpeakerPanel::Play() {
  if (datav.read() == link()) {
    show(true);
    info("Play Video");
    if (videoPlayer != nullptr) videoPlayer->play();
    on_air(true);
  } else {
    show(false);
    if (videoPlayer != nullptr) videoPlayer->pause();
    on_air(false);
  }
}

// Overwriting the slot makes the pause last, since on_frame compares it again and would otherwise
// resume the video.
void SpeakerPanel::Pause() {
  datav.write("");
  show(false);
  on_air(false);
  // v1 leaves the player to its next frame step, which pauses it because
  // the link slot no longer matches.
  if (kind_.pause_stops_player && videoPlayer != nullptr) videoPlayer->pause();
}

void SpeakerPanel::on_app_pause(bool pause) {
  info(std::string("OnApplicationPause(") + (pause ? "True" : "False") + ") called.");
  // Coming back to the app restores nothing: the slot stays cleared until the link is written
  // again.
  if (pause) Pause();
}

// Acts on the audio sources alone and leaves the player's own state as it is.
void SpeakerPanel::PauseAudio(bool pause) {
  if (videoPlayer == nullptr) return;
  for (std::uint16_t track = 0; track < videoPlayer->audio_track_count(); ++track) {
    player::AudioSource* source = videoPlayer->audio_source(track);
    if (source == nullptr) continue;
    if (pause)
      source->pause();
    else
      source->unpause();
  }
}

void SpeakerPanel::LogClipInfo() {
  const player::ClipInfo* clip = videoPlayer != nullptr ? videoPlayer->clip() : nullptr;
  if (clip == nullptr) return;
  info("\nName: " + clip->name + "\nAudioTracks: " + std::to_string(clip->audio_tracks) +
       "\nFrames: " + std::to_string(clip->frame_count) + "\nFPS: " + numbers::double_text(clip->frame_rate) +
       "\nHeight: " + std::to_string(clip->height) + "\nWidth: " + std::to_string(clip->width) +
       "\nLength: " + numbers::double_text(clip->length) + "\nPath: " + clip->path);
}

void SpeakerPanel::HandleVideoError(player::VideoPlayer& video, const std::string& errorMsg) {
  engine().log().error("Error: " + video.clip_name() + "\nError Message: " + errorMsg);
}
void SpeakerPanel::HandleStartedEvent(player::VideoPlayer& video) { info("Started: " + video.clip_name()); }
void SpeakerPanel::HandlePrepareCompleted(player::VideoPlayer& video) {
  info("Prepare Completed: " + video.clip_name());
}
void SpeakerPanel::HandleSeekCompleted(player::VideoPlayer& video) { info("Seek Completed: " + video.clip_name()); }
void SpeakerPanel::HandleLoopPointReached(player::VideoPlayer& video) {
  info("Loop Point Reached: " + video.clip_name());
}

// Joined without a separator: the path brings the leading slash, so the base must not end with
// one, or the result would not equal the expected link.
std::string SpeakerPanel::link() const { return engine().service<Website>().base + std::string(kind_.path); }

// A panel without a renderer on its object or below it has nothing to hide.
void SpeakerPanel::show(bool on) {
  if (engine::MeshRenderer* surface = player::find_mesh_renderer(object())) surface->enabled = on;
}

void SpeakerPanel::on_air(bool on) {
  if (!on) {
    // Dropping the subscription ends the now-playing entry.
    on_air_.reset();
  } else if (!on_air_.active()) {
    // Reached only while no subscription is active, so the call in every frame does not start a
    // second one. Without the service nothing is taken, and the next matching frame asks again.
    if (auto* now = engine().find_service<timeline::NowPlaying>()) on_air_ = now->playing(link());
  }
}

void SpeakerPanel::info(const std::string& text) const { engine().log().info(text); }

}  // namespace quorvel::speakers
