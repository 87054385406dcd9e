// What the page does not have yet. Each service refuses at its first use
// with one line naming it, the way a broken source or clip is refused, so
// that the behaviours run on and report it in the log.
#include "platform/camera/converter.h"
#include "platform/camera/frame_source.h"
#include "platform/decoder/decoder.h"
#include "platform/player/audio_track.h"
#include "platform/player/clip_file.h"

namespace quorvel::camera {

std::unique_ptr<FrameSource> open_source(const std::filesystem::path& path) {
  throw SourceError("camera source " + path.string() + ": the page has no camera yet");
}

// Reached only with a source's picture, which no source here gives.
PictureSize picture_size(const SourceFrame&) { return {}; }

std::unique_ptr<Converter> make_converter() {
  class NoConverter final : public Converter {
   public:
    void to_image(const SourceFrame&, PixelFormat, int, Image&) override {
      throw SourceError("the page has no camera yet");
    }
    void to_texture(const SourceFrame&, engine::Texture&) override { throw SourceError("the page has no camera yet"); }
  };
  return std::make_unique<NoConverter>();
}

}  // namespace quorvel::camera

namespace quorvel::decoder {

std::optional<Result> BarcodeReader::decode(std::span<const std::uint8_t>, int, int, BitmapFormat) const {
  throw DecodeError("the page has no barcode reader yet");
}

}  // namespace quorvel::decoder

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
