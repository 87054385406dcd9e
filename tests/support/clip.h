#pragma once
// Test clips made with FFmpeg's libraries (platform/player/tools), and files
// that look like clips but are not.

#include <cstdint>
#include <filesystem>
#include <string>

#include "platform/engine/elements.h"

namespace quorvel::test {

// A fresh, empty folder under the system's temp folder, removed with it.
class ClipFolder {
 public:
  ClipFolder();
  ~ClipFolder();
  ClipFolder(const ClipFolder&) = delete;
  ClipFolder& operator=(const ClipFolder&) = delete;
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

// MPEG-4 video in MP4, one AAC tone per audio track; each picture shows its
// frame number (read_frame_number). Throws when FFmpeg refuses.
void write_test_clip(const std::filesystem::path& path, double seconds, int fps, int width,
                     int height, int audio_tracks);
// The same in a Matroska file, which keeps no frame count in its header.
void write_matroska_clip(const std::filesystem::path& path, double seconds, int fps, int width,
                         int height, int audio_tracks);
// Audio tracks and no video stream.
void write_audio_only(const std::filesystem::path& path, double seconds, int audio_tracks);

// The first `keep` bytes of `from`, written to `to`.
void write_truncated(const std::filesystem::path& from, const std::filesystem::path& to,
                     std::uintmax_t keep);
// `from` with `count` bytes from `offset` replaced by a fixed noise.
void write_scrambled(const std::filesystem::path& from, const std::filesystem::path& to,
                     std::uintmax_t offset, std::uintmax_t count);
void write_text(const std::filesystem::path& path, const std::string& text);

// The frame number that a test clip's picture shows, or -1 when the picture
// shows none.
std::int64_t read_frame_number(const engine::Texture& picture);

}  // namespace quorvel::test
