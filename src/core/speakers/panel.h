#pragma once
// The speaker video panels: a panel shows and plays its video exactly while
// its link slot holds its speaker link (the website followed by the
// speaker's path), shows the progress as a bar's width, and logs the clip's
// properties and the player's events. `v1`, `v2` and `v9` are one design
// that differ by the rows of kPanels.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/board/text_slot.h"
#include "core/engine/behaviour.h"
#include "core/engine/elements.h"
#include "core/engine/lifetime.h"
#include "core/player/player.h"

namespace quorvel::speakers {

struct PanelKind {
  std::string_view class_name;
  std::string_view path;    // appended to the website
  bool pause_stops_player;  // `Pause` pauses the player at once
  bool has_zeroget;         // carries an unused `zeroget` slot
};

inline constexpr std::array<PanelKind, 3> kPanels{{
    {"v1", "/#/speaker/01", false, true},
    {"v2", "/#/speaker/02", true, false},
    {"v9", "/#/speaker/09", true, false},
}};

// The progress bar's width while playing: frame index / frame count x 100
// in single precision, 0 for a clip without frames.
float progress_percent(std::int64_t frame_index, std::uint64_t frame_count);

class SpeakerPanel final : public engine::Behaviour {
 public:
  explicit SpeakerPanel(const PanelKind& kind) : kind_(kind) {}

  engine::RectElement* m_ProgressBar = nullptr;  // may be absent
  board::TextSlot datav;                         // compared with the link
  board::TextSlot zeroget;                       // v1's, never used

  void on_start() override;
  void on_frame() override;
  void on_app_pause(bool pause) override;

  void Play();
  void Pause();
  void PauseAudio(bool pause);
  void LogClipInfo();

  void HandleVideoError(player::VideoPlayer& video, const std::string& errorMsg);
  void HandleStartedEvent(player::VideoPlayer& video);
  void HandlePrepareCompleted(player::VideoPlayer& video);
  void HandleSeekCompleted(player::VideoPlayer& video);
  void HandleLoopPointReached(player::VideoPlayer& video);

  // The website setting followed by this panel's path.
  std::string link() const;
  player::VideoPlayer* video_player() const { return videoPlayer; }

 private:
  void show(bool on);
  void info(const std::string& text) const;
  // Tells the device's timeline (timeline/now_playing.h) that this link plays.
  void on_air(bool on);

  const PanelKind& kind_;
  player::VideoPlayer* videoPlayer = nullptr;
  engine::Subscription on_air_;  // while the link matches
};

}  // namespace quorvel::speakers
