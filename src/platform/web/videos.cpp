/*
 * Keeps one browser video element per active player that has a clip, and drives it from that
 * player's frame position. follow() marks the entries still wanted, opening or reopening elements
 * as needed, then closes and erases the unmarked ones, so a null scene closes them all. The map's
 * player pointers are only identities and are not dereferenced from the map.
 */
#include "platform/web/videos.h"

#include <vector>

#include "platform/web/quorvel_web.h"

namespace quorvel::web {

namespace {

constexpr double kPlayingSlack = 0.25;  // seconds

// The page serves the module's /scenes folder as scenes/ beside it.
std::string url_of(const player::ClipInfo& clip) {
  const std::string& path = clip.path;
  return !path.empty() && path.front() == '/' ? path.substr(1) : path;
}

}  // namespace

Videos::~Videos() {
  for (const auto& [player, held] : held_) quorvel_video_close(held.element);
}

void Videos::follow(const engine::Scene* scene) {
  for (auto& [player, held] : held_) held.seen = false;
  if (scene != nullptr)
    for (const auto& object : scene->objects()) {
      if (!object->active_in_hierarchy()) continue;
      const auto* p = object->find_component<player::VideoPlayer>();
      if (p == nullptr || p->clip() == nullptr) continue;
      Held& held = held_[p];
      const std::string url = url_of(*p->clip());
      if (held.element < 0 || held.url != url) {
        if (held.element >= 0) quorvel_video_close(held.element);
        held = {quorvel_video_open(url.c_str()), url};
      }
      // Set after the reopening above, whose assignment resets `seen` to false.
      held.seen = true;
      const double rate = p->frame_rate();
      const double seconds = rate > 0.0 ? static_cast<double>(p->frame_index()) / rate : 0.0;
      // Paused at frame 45 of a 30 fps clip, the position is 1.5 s and the slack about 0.017 s;
      // without a usable rate they are 0 and 0.25 s.
      const double slack = p->is_playing() || rate <= 0.0 ? kPlayingSlack : 0.5 / rate;
      quorvel_video_follow(held.element, p->is_playing() ? 1 : 0, seconds, slack);
    }
  for (auto it = held_.begin(); it != held_.end();) {
    if (it->second.seen) {
      ++it;
    } else {
      quorvel_video_close(it->second.element);
      it = held_.erase(it);
    }
  }
}

int Videos::element_of(engine::SceneObject& surface) const {
  for (engine::SceneObject* o = &surface; o != nullptr; o = o->parent()) {
    const auto* p = o->find_component<player::VideoPlayer>();
    if (p == nullptr) continue;
    // The nearest player decides: if it holds no element, no parent further up is tried.
    const auto it = held_.find(p);
    return it == held_.end() ? -1 : it->second.element;
  }
  return -1;
}

}  // namespace quorvel::web
