#pragma once
// Where the players' sound goes: a WAV file on the frame clock for
// `quorvel play --audio`, or the sound device that SDL finds for
// `quorvel run`. Both take the mix in the present stage, where the frame's
// picture is shown, so sound and picture leave together.

#include <cstdint>
#include <filesystem>
#include <vector>

#include "core/player/sound.h"
#include "platform/linux/present/presenter.h"
#include "platform/linux/present/sound/wav_file.h"

namespace quorvel::present::sound {

// Writes what the speakers would play: 16-bit stereo at the mix rate,
// sample 0 at the start of the first frame, frame N from (N - 1) x frame
// time on, so that a headless run writes the same file every time. Frames
// in the background are silent.
class SoundFile final : public Presenter {
 public:
  // Throws WavError naming the file.
  explicit SoundFile(const std::filesystem::path& path);
  void present(engine::Engine& engine, const std::vector<engine::LogLine>& log) override;
  // Finishes the file; throws WavError.
  void close() { wav_.close(); }

 private:
  WavFile wav_;
  player::FrameSound clock_;
};

// The sound device: SDL's default output, fed a few frames ahead. What is
// mixed now is heard once what is queued before it has played, so it is
// taken from that far along the players' timelines. Without a device the
// app plays silently and says so once on the engine's log.
class DeviceSound final : public Presenter {
 public:
  explicit DeviceSound(engine::Log& log);
  ~DeviceSound() override;
  DeviceSound(const DeviceSound&) = delete;
  DeviceSound& operator=(const DeviceSound&) = delete;

  bool has_device() const { return device_ != 0; }
  void present(engine::Engine& engine, const std::vector<engine::LogLine>& log) override;

 private:
  std::uint32_t device_ = 0;
  int buffer_frames_ = 0;  // what the device itself holds while it plays
  std::vector<float> block_;
};

}  // namespace quorvel::present::sound
