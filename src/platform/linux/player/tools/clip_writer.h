#pragma once
// Writes a short clip of our own making with FFmpeg's libraries: MPEG-4
// video in an MP4 file, each picture carrying its frame number as a row of
// ten black or white blocks along the top (bit 0 at the left), over a
// moving colour bar; and one AAC track of a sine tone per audio track
// (track i at 330 x (i + 1) Hz), silent until `tone_start`.
// MP4 by default; Matroska on request.

#include <filesystem>
#include <stdexcept>

namespace quorvel::player {

struct ClipSpec {
  double seconds = 2.0;
  int fps = 30;
  int width = 320;   // even, at least 20
  int height = 240;  // even, at least 16
  int audio_tracks = 0;
  bool video = true;              // false: audio tracks only
  const char* container = "mp4";  // or "matroska", which does not store a frame count
  double tone_start = 0.0;        // seconds of silence before the tones begin
};

inline double tone_pitch(int track) { return 330.0 * (track + 1); }
inline constexpr float kToneLevel = 0.2f;

// Throws std::invalid_argument for a clip that cannot be made as asked and
// std::runtime_error naming the file when FFmpeg refuses.
void write_clip(const std::filesystem::path& path, const ClipSpec& wanted);

// Blocks of the frame-number row: how many, and how high each is.
inline constexpr int kNumberBits = 10;
inline int number_row_height(int picture_height) { return picture_height / 8; }

}  // namespace quorvel::player
