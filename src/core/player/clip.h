#pragma once
// The properties of a video clip, as read from its file when a player is
// made for it.

#include <cstdint>
#include <string>

namespace quorvel::player {

struct ClipInfo {
  std::string name;  // the file's base name without extension
  std::uint16_t audio_tracks = 0;
  std::uint64_t frame_count = 0;
  double frame_rate = 0.0;   // frames per second
  std::uint32_t height = 0;  // pixels
  std::uint32_t width = 0;
  double length = 0.0;  // seconds: frame_count / frame_rate
  std::string path;     // as the player was given it
};

}  // namespace quorvel::player
