#include <SDL2/SDL.h>

#include <string>

#include "platform/linux/present/sound/sound_out.h"

namespace quorvel::present::sound {
namespace {

// How much sound the queue is kept ahead: more than the longest usual
// frame, so that a late frame does not leave a gap.
constexpr double kAhead = 0.1;
constexpr int kDeviceFrames = 240;  // 5 ms per device buffer
constexpr std::uint32_t kFrameBytes = sizeof(float) * player::kMixChannels;

}  // namespace

DeviceSound::DeviceSound(engine::Log& log) {
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
    log.info(std::string("No sound device (") + SDL_GetError() + "): the videos play without sound.");
    return;
  }
  SDL_AudioSpec wanted{};
  wanted.freq = player::kMixRate;
  wanted.format = AUDIO_F32SYS;
  wanted.channels = static_cast<Uint8>(player::kMixChannels);
  wanted.samples = kDeviceFrames;
  SDL_AudioSpec got{};
  device_ = SDL_OpenAudioDevice(nullptr, 0, &wanted, &got, 0);
  if (device_ == 0) {
    log.info(std::string("No sound device (") + SDL_GetError() + "): the videos play without sound.");
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    return;
  }
  buffer_frames_ = got.samples;
  SDL_PauseAudioDevice(device_, 0);
}

DeviceSound::~DeviceSound() {
  if (device_ == 0) return;
  SDL_CloseAudioDevice(device_);
  SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

void DeviceSound::present(engine::Engine& engine, const std::vector<engine::LogLine>&) {
  if (device_ == 0) return;
  // The background, a pause and the end of a clip are silent at once; and
  // with nothing to play the queue stays empty, so that a video that
  // starts is heard from its first frame rather than behind a queue.
  if (!player::mix_scene(engine, 0.0, {})) {
    SDL_ClearQueuedAudio(device_);
    return;
  }
  const auto queued = static_cast<double>(SDL_GetQueuedAudioSize(device_) / kFrameBytes);
  const auto frames = static_cast<long>(kAhead * player::kMixRate - queued);
  if (frames <= 0) return;
  // What is queued now is heard after the queue and, on average, half of
  // the device's own buffer.
  const double lead = (queued + buffer_frames_ / 2.0) / player::kMixRate;
  block_.assign(static_cast<std::size_t>(frames) * player::kMixChannels, 0.0f);
  player::mix_scene(engine, lead, block_);
  SDL_QueueAudio(device_, block_.data(), static_cast<Uint32>(block_.size() * sizeof(float)));
}

}  // namespace quorvel::present::sound
