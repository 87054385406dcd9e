#pragma once
// Which speaker's video this device is playing, for whoever records what
// the audience did meanwhile. An engine service: the speaker panels say
// when their video plays, the reaction buttons and the play record ask.
//
//   engine::Subscription on_air = now_playing.playing(link);  // until it goes

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/engine/lifetime.h"

namespace quorvel::timeline {

class NowPlaying {
 public:
  // `link` plays until the subscription goes (or this service does).
  engine::Subscription playing(std::string link);
  // The link playing now, or empty; when several play at once, the one that
  // started last.
  std::string link() const;

 private:
  struct Entry {
    int id;
    std::string link;
  };
  struct State {
    int next_id = 0;
    std::vector<Entry> playing;  // in order of starting
  };
  std::shared_ptr<State> state_ = std::make_shared<State>();
};

}  // namespace quorvel::timeline
