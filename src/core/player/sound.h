#pragma once
// The sound of the video players, on the players' own clock.
//
// A player's timeline (its frame index, advancing by frame time x frame
// rate) is the one clock for picture and sound: what a frame shows is the
// timeline's position, and the sound that starts with the frame is the
// clip's sound from that same position on. A seek, a clip's end or a replay
// from the start moves both; a source or a player that is paused, an
// inactive object and the app in the background are silent.
//
// The mix is interleaved stereo float at kMixRate: mono tracks sound on
// both sides, every playing track is added in.

#include <cstdint>
#include <span>
#include <vector>

#include "core/engine/engine.h"

namespace quorvel::player {

inline constexpr int kMixRate = 48000;
inline constexpr int kMixChannels = 2;

// Adds into `out` the sound of every playing player of the loaded scene
// (on active objects, each track whose audio source plays), starting
// `lead` seconds past each player's timeline position: the time until
// what is mixed now is heard. Nothing while the app is in the background.
// True when any track sounded; with an empty `out`, whether any would.
bool mix_scene(engine::Engine& engine, double lead, std::span<float> out);

// The sound of a run on its frame clock, the same in every run of a
// session: frame N starts at (N - 1) x frame time, so the frame whose
// frame time has summed to T ends at sample round(T x kMixRate). Taken
// once per frame in the present stage.
class FrameSound {
 public:
  // This frame's part of the mix (interleaved), valid until the next call.
  std::span<const float> next(engine::Engine& engine);
  // Frames (sample pairs) handed out so far.
  std::int64_t frames() const { return written_; }

 private:
  double elapsed_ = 0.0;
  std::int64_t written_ = 0;
  std::vector<float> block_;
};

}  // namespace quorvel::player
