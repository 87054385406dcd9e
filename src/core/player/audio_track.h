#pragma once
// Inside the player: one audio track of a clip file, decoded with FFmpeg
// and converted by libswresample to the mix format. It hands out its sound
// from a clip time on: asked for the time where its last delivery ended, it
// goes on seamlessly; asked for a time further off (a seek, a replay, a
// source that was paused while the picture went on), it seeks there first.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace quorvel::player::detail {

class AudioTrack {
 public:
  // Opens the file's `track`-th audio stream (counted among its audio
  // streams) and its decoder; throws ClipError naming the file and track.
  AudioTrack(const std::filesystem::path& path, std::uint16_t track);
  ~AudioTrack();
  AudioTrack(const AudioTrack&) = delete;
  AudioTrack& operator=(const AudioTrack&) = delete;

  // Adds the track's sound from clip time `start` on into `out`
  // (interleaved, in the mix format). Past the stream's end it adds nothing.
  void mix_into(double start, std::span<float> out);

  // The first damage met in the stream, once. Packets that cannot be read
  // or decoded are left out and the sound goes on after them.
  std::optional<std::string> take_error();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// A player's tracks, each opened when it first sounds; one that cannot be
// opened stays closed.
struct PlayerSound {
  explicit PlayerSound(std::size_t count) : tracks(count), refused(count, false) {}
  std::vector<std::unique_ptr<AudioTrack>> tracks;
  std::vector<bool> refused;
};

}  // namespace quorvel::player::detail
