#pragma once
// The engine's video player: a component of a scene object that plays one
// clip file, with one audio source per audio track of the clip.
//
// The player is a timeline, not a decoder: while it plays, its frame index
// advances with the frame time times the clip's frame rate, and a picture
// is decoded only when a presenter asks for one, so headless sessions stay
// cheap. Its events are raised on the main thread, in the main-queue stage
// of the frame in which the player noticed them (after that frame's
// behaviour steps, so handlers registered at start hear the first ones).

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/engine/elements.h"
#include "core/engine/engine.h"
#include "core/engine/lifetime.h"
#include "core/engine/scene_object.h"
#include "core/player/audio_source.h"
#include "core/player/clip.h"

namespace quorvel::player {

namespace detail {
class ClipFile;
struct PlayerSound;
}  // namespace detail

template <class... Args>
class Event {
 public:
  using Handler = std::function<void(Args...)>;
  void add(Handler handler) { handlers_.push_back(std::move(handler)); }
  void raise(Args... args) const {
    for (const auto& handler : handlers_) handler(args...);
  }

 private:
  std::vector<Handler> handlers_;
};

class VideoPlayer;

struct PlayerEvents {
  Event<VideoPlayer&, const std::string&> error_received;  // the message names the file
  Event<VideoPlayer&> started;                             // on each change from not playing to playing
  Event<VideoPlayer&> prepare_completed;
  Event<VideoPlayer&> seek_completed;
  Event<VideoPlayer&> loop_point_reached;  // the end of the clip
};

class VideoPlayer final : public engine::Component {
 public:
  // Probes `clip` now (open); a file that cannot be read leaves the player
  // without a clip and becomes an error event when the player first
  // advances.
  explicit VideoPlayer(const std::filesystem::path& clip);
  // A player whose clip is opened later: by open, at the latest when the
  // player first advances. Until then it has no clip.
  struct OpenLater {};
  VideoPlayer(const std::filesystem::path& clip, OpenLater);
  ~VideoPlayer() override;

  // Probes the clip, once; what the platform's media library says about it
  // goes to the log routed then, under the switch in force then.
  void open();
  bool is_open() const { return opened_; }

  PlayerEvents events;

  // Null when the file could not be read.
  const ClipInfo* clip() const { return clip_ ? &*clip_ : nullptr; }
  // The name of the clip the player was given, read or not.
  const std::string& clip_name() const { return name_; }
  bool is_prepared() const { return prepared_; }

  // A player without a clip, or whose clip failed, does not play.
  void play();
  void pause();
  bool is_playing() const { return playing_; }
  // Moves to frame `index` (clamped to the clip); raises seek completed.
  void seek(std::int64_t index);

  std::int64_t frame_index() const;
  std::uint64_t frame_count() const { return clip_ ? clip_->frame_count : 0; }
  double frame_rate() const { return clip_ ? clip_->frame_rate : 0.0; }

  std::uint16_t audio_track_count() const { return clip_ ? clip_->audio_tracks : 0; }
  void set_target_audio_source(std::uint16_t track, AudioSource* source);
  // Null for a track without a source.
  AudioSource* audio_source(std::uint16_t track) const;

  // The picture at the current frame index, decoded now if need be; null
  // before preparation or when the clip failed. A decoding error keeps the
  // last picture and becomes an error event.
  std::shared_ptr<const engine::Texture> picture();

  // Adds the sound of its tracks whose audio sources play, from `lead`
  // seconds past the timeline's position, into `out` (sound.h); nothing
  // unless playing. A track that cannot be read is reported once as an
  // error event and stays silent; the picture goes on. True when a track
  // sounded.
  bool mix(double lead, std::span<float> out);

  // The devices stage: prepares on the first call, announces a change to
  // playing, moves the timeline by `seconds` while playing, and posts the
  // events noticed to `queue`.
  void advance(double seconds, engine::MainThreadQueue& queue);

 private:
  void prepare();
  void fail(std::string message);
  void move(double seconds);

  std::filesystem::path path_;
  std::string name_;
  bool opened_ = false;
  std::unique_ptr<detail::ClipFile> file_;
  std::optional<ClipInfo> clip_;
  std::optional<std::string> probe_error_;
  std::vector<AudioSource*> audio_sources_;
  bool prepared_ = false;
  bool failed_ = false;
  bool playing_ = false;
  bool announced_playing_ = false;
  bool at_end_ = false;
  bool picture_failed_ = false;
  std::shared_ptr<const engine::Texture> last_picture_;
  double position_ = 0.0;  // seconds from the start of the clip
  std::unique_ptr<detail::PlayerSound> sound_;
  std::vector<std::function<void(VideoPlayer&)>> pending_;
  engine::Liveness liveness_;
};

// Makes the player of `clip` on `object`, with one audio source per audio
// track beside it. Never throws for a bad file: see VideoPlayer.
VideoPlayer& attach_player(engine::SceneObject& object, const std::filesystem::path& clip);

// The same for a scene that is being built: the player opens its clip, and
// gets its audio sources, when the engine has created the scene's
// behaviours (install), as a platform's player prepares after the scene
// has woken. So FFmpeg's words on a bad clip obey the log switch that the
// scene's creation moments set, like every other line of its frames.
VideoPlayer& attach_player_opened_after_creation(engine::SceneObject& object, const std::filesystem::path& clip);

// Until the subscription goes: every player of a scene that the engine has
// just created opens its clip (and gets its audio sources); every player of
// the loaded scene on an active object advances by the frame time in the
// devices stage (which the engine skips in background).
engine::Subscription install(engine::Engine& engine);

}  // namespace quorvel::player
