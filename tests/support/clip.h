#pragma once
// Test clips made with FFmpeg's libraries (platform/linux/player/tools), and files
// that look like clips but are not.

#include <cstdint>
#include <filesystem>
#include <string>

#include "core/engine/elements.h"
#include "temp_folder.h"

namespace quorvel::test {

// Where a test's clips are written, removed with them.
struct ClipFolder : testing::TempFolder {
  ClipFolder() : TempFolder("quorvel-clips") {}
};

// MPEG-4 video in MP4, one AAC tone per audio track; each picture shows its
// frame number (read_frame_number). Throws when FFmpeg refuses.
void write_test_clip(const std::filesystem::path& path, double seconds, int fps, int width, int height,
                     int audio_tracks);
// The same in a Matroska file, which keeps no frame count in its header.
void write_matroska_clip(const std::filesystem::path& path, double seconds, int fps, int width, int height,
                         int audio_tracks);
// 80 x 64 pictures and `audio_tracks` tones (track i at
// player::tone_pitch(i)) that begin `tone_start` seconds into the clip.
void write_tone_clip(const std::filesystem::path& path, double seconds, int fps, int audio_tracks, double tone_start);
// Audio tracks and no video stream.
void write_audio_only(const std::filesystem::path& path, double seconds, int audio_tracks);

// The first `keep` bytes of `from`, written to `to`.
void write_truncated(const std::filesystem::path& from, const std::filesystem::path& to, std::uintmax_t keep);
// `from` with `count` bytes from `offset` replaced by a fixed noise.
void write_scrambled(const std::filesystem::path& from, const std::filesystem::path& to, std::uintmax_t offset,
                     std::uintmax_t count);
// `from` with the payload of every audio packet from `after` seconds on
// replaced by a fixed noise; the pictures are left whole.
void write_damaged_audio(const std::filesystem::path& from, const std::filesystem::path& to, double after);
void write_text(const std::filesystem::path& path, const std::string& text);

// The frame number that a test clip's picture shows, or -1 when the picture
// shows none.
std::int64_t read_frame_number(const engine::Texture& picture);

}  // namespace quorvel::test
