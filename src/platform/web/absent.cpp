// What the page does not have yet. Each service refuses at its first use
// with one line naming it, the way a broken source or clip is refused, so
// that the behaviours run on and report it in the log.
#include "platform/player/audio_track.h"
#include "platform/player/clip_file.h"

namespace quorvel::player::detail {

struct ClipFile::State {};

ClipFile::ClipFile(const std::filesystem::path& path) {
  throw ClipError(path.string() + ": the page plays no clips yet");
}

ClipFile::~ClipFile() = default;

void ClipFile::prepare() {}

std::shared_ptr<const engine::Texture> ClipFile::picture(std::int64_t) { return nullptr; }

struct AudioTrack::State {};

AudioTrack::AudioTrack(const std::filesystem::path& path, std::uint16_t) {
  throw ClipError(path.string() + ": the page plays no clips yet");
}

AudioTrack::~AudioTrack() = default;

void AudioTrack::mix_into(double, std::span<float>) {}

std::optional<std::string> AudioTrack::take_error() { return std::nullopt; }

}  // namespace quorvel::player::detail
