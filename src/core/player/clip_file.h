#pragma once
// Inside the player: one clip file opened with FFmpeg. Probing reads the
// properties; pictures are decoded only on request, forward from the last
// one (rewinding to the start when asked for an earlier picture).

#include <cstdint>
#include <filesystem>
#include <memory>
#include <stdexcept>

#include "core/engine/elements.h"
#include "core/player/clip.h"

namespace quorvel::player::detail {

// A clip that cannot be read; the message names the file and says why
// (FFmpeg's own words where FFmpeg refused it).
class ClipError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class ClipFile {
 public:
  // Opens and probes; throws ClipError.
  explicit ClipFile(const std::filesystem::path& path);
  ~ClipFile();
  ClipFile(const ClipFile&) = delete;
  ClipFile& operator=(const ClipFile&) = delete;

  const ClipInfo& info() const { return info_; }

  // Opens the decoder and decodes the first picture, so that a clip whose
  // pictures cannot be decoded fails here; throws ClipError.
  void prepare();

  // The picture of frame `index` (clamped to the last decoded one when the
  // file ends early), as RGBA; throws ClipError.
  std::shared_ptr<const engine::Texture> picture(std::int64_t index);

 private:
  struct State;
  std::unique_ptr<State> state_;
  ClipInfo info_;
};

}  // namespace quorvel::player::detail
