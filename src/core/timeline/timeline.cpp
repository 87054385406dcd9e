#include <algorithm>
#include <map>

#include "core/cloud/database.h"
#include "core/engine/engine.h"
#include "core/timeline/now_playing.h"
#include "core/timeline/play_record.h"
#include "core/timeline/tap_moment.h"

namespace quorvel::timeline {

engine::Subscription NowPlaying::playing(std::string link) {
  const int id = state_->next_id++;
  state_->playing.push_back({id, std::move(link)});
  return engine::Subscription([weak = std::weak_ptr<State>(state_), id] {
    if (auto state = weak.lock()) std::erase_if(state->playing, [id](const Entry& e) { return e.id == id; });
  });
}

std::string NowPlaying::link() const { return state_->playing.empty() ? "" : state_->playing.back().link; }

std::chrono::system_clock::time_point wall_time(const engine::Engine& engine) {
  if (const auto* clock = engine.find_service<WallClock>()) return clock->now();
  return std::chrono::system_clock::now();
}

cloud::TimedTap tap_moment(const engine::Engine& engine) {
  const auto* now = engine.find_service<NowPlaying>();
  return {cloud::bucket_of(wall_time(engine)), now != nullptr ? now->link() : std::string()};
}

engine::Subscription record_plays(engine::Engine& engine, std::shared_ptr<cloud::Database> database) {
  // The last bucket noted for each speaker: a video stopped and started
  // again within ten seconds is still one device in that bucket.
  auto noted = std::make_shared<std::map<std::string, std::int64_t>>();
  return engine.on_stage(engine::Stage::present, [&engine, database = std::move(database), noted] {
    const cloud::TimedTap now = tap_moment(engine);
    if (engine.paused() || now.speaker.empty()) return;
    auto [last, first] = noted->try_emplace(now.speaker, now.bucket);
    if (!first && last->second == now.bucket) return;
    last->second = now.bucket;
    database->note_playing(now.bucket, now.speaker);
  });
}

}  // namespace quorvel::timeline
