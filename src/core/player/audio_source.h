#pragma once
// The audio source that a video player feeds for one audio track: the
// track sounds (sound.h) while its player plays and the source is not
// paused.

#include <cstdint>

#include "core/engine/elements.h"

namespace quorvel::player {

class AudioSource final : public engine::Component {
 public:
  explicit AudioSource(std::uint16_t track) : track_(track) {}

  std::uint16_t track() const { return track_; }
  void pause() { paused_ = true; }
  void unpause() { paused_ = false; }
  bool is_paused() const { return paused_; }

 private:
  std::uint16_t track_;
  bool paused_ = false;
};

}  // namespace quorvel::player
