/*
 * On each present call, appends to a WAV file the block of samples that the frame clock yields for
 * the engine.
 */
#include "platform/linux/present/sound/sound_out.h"

namespace quorvel::present::sound {

SoundFile::SoundFile(const std::filesystem::path& path) : wav_(path, player::kMixRate, player::kMixChannels) {}

void SoundFile::present(engine::Engine& engine, const std::vector<engine::LogLine>&) {
  wav_.write(clock_.next(engine));
}

}  // namespace quorvel::present::sound
