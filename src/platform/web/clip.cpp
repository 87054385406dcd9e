// The page's clips: the browser's video element plays them (videos.h), so
// a clip here is its properties alone, read from the clips.json beside it
// (`make web` writes it with ffprobe), and its pictures and sound are the
// element's, never decoded in the module.
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>

#include "core/player/audio_track.h"
#include "core/player/clip_file.h"

namespace quorvel::player::detail {

namespace {

double rate_of(const std::string& text) {
  const auto slash = text.find('/');
  const double num = std::stod(text.substr(0, slash));
  const double den = slash == std::string::npos ? 1.0 : std::stod(text.substr(slash + 1));
  return den > 0.0 ? num / den : 0.0;
}

ClipInfo info_of(const std::filesystem::path& path) {
  const std::filesystem::path table = path.parent_path() / "clips.json";
  std::ifstream in(table);
  const nlohmann::json all = nlohmann::json::parse(in, nullptr, false);
  if (!all.is_object()) throw ClipError(path.string() + ": no clip properties in " + table.string());
  const auto it = all.find(path.filename().string());
  if (it == all.end()) throw ClipError(path.string() + ": not in " + table.string() + " (make web writes it)");
  try {
    ClipInfo info;
    info.name = path.stem().string();
    info.path = path.string();
    info.frame_count = it->at("frame_count").get<std::uint64_t>();
    info.frame_rate = rate_of(it->at("frame_rate").get<std::string>());
    info.width = it->at("width").get<std::uint32_t>();
    info.height = it->at("height").get<std::uint32_t>();
    info.audio_tracks = it->at("audio_tracks").get<std::uint16_t>();
    info.length = info.frame_rate > 0.0 ? static_cast<double>(info.frame_count) / info.frame_rate : 0.0;
    return info;
  } catch (const std::exception& e) {
    throw ClipError(path.string() + ": its properties in " + table.string() + ": " + e.what());
  }
}

}  // namespace

struct ClipFile::State {};

ClipFile::ClipFile(const std::filesystem::path& path) : info_(info_of(path)) {}

ClipFile::~ClipFile() = default;

void ClipFile::prepare() {}

// The element draws itself into the panel (quorvel_display_video).
std::shared_ptr<const engine::Texture> ClipFile::picture(std::int64_t) { return nullptr; }

struct AudioTrack::State {};

AudioTrack::AudioTrack(const std::filesystem::path& path, std::uint16_t) {
  throw ClipError(path.string() + ": on the page a clip's sound is its video element's");
}

AudioTrack::~AudioTrack() = default;

void AudioTrack::mix_into(double, std::span<float>) {}

std::optional<std::string> AudioTrack::take_error() { return std::nullopt; }

}  // namespace quorvel::player::detail
