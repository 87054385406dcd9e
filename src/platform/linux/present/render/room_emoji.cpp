/*
 * Asks the feed for emoji placed on the scene's declared screen size, so the sprites come out in
 * the units that Renderer::draw expects, whatever the target's pixel size.
 */
#include "platform/linux/present/render/room_emoji.h"

#include "core/room/feed.h"

namespace quorvel::present::render {

std::vector<Sprite> room_sprites(const engine::Engine& engine) {
  const auto* feed = engine.find_service<room::Feed>();
  if (feed == nullptr || !engine.has_scene()) return {};
  const engine::ScreenSize screen = engine.scene().screen;
  std::vector<Sprite> sprites;
  for (const room::RoomEmojiAt& e : feed->emoji_at(screen.width, screen.height))
    sprites.push_back({e.glyph, e.x, e.y, e.size, e.alpha});
  return sprites;
}

}  // namespace quorvel::present::render
