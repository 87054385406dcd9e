#pragma once
// The speaker panels' clips in the browser's video elements (video.js):
// the player in the module stays the timeline (play, pause, seek, its
// events), and each frame its element follows it: plays or pauses with it
// and is moved to its position when it is off (more than a quarter second
// while playing, half a frame while paused). The element plays the clip's
// sound, and the display draws its picture into the panel's surface.

#include <map>
#include <string>

#include "core/engine/scene.h"
#include "core/player/player.h"

namespace quorvel::web {

class Videos {
 public:
  Videos() = default;
  ~Videos();
  Videos(const Videos&) = delete;
  Videos& operator=(const Videos&) = delete;

  // Every player of the scene on an active object gets its element, which
  // follows it; elements of players gone (or inactive) are closed.
  void follow(const engine::Scene* scene);
  // The element that shows on `surface` (its own player's, else its
  // nearest parent's); -1 none.
  int element_of(engine::SceneObject& surface) const;

 private:
  struct Held {
    int element = -1;
    std::string url;
    bool seen = false;
  };
  std::map<const player::VideoPlayer*, Held> held_;
};

}  // namespace quorvel::web
