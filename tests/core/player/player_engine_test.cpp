// Players in a running engine: they advance in the devices stage, only on
// active objects and not in the background, and their events reach
// handlers that behaviours register at start.

// GCC 12 takes the moved-from text of another alternative of the engine's
// input event for uninitialized when a pause is queued (a false alarm).
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"

#include <gtest/gtest.h>

#include "core/engine/engine.h"
#include "core/player/player.h"
#include "support/clip.h"

namespace quorvel::player {
namespace {

// Registers at start, as a video panel does, and notes what it hears.
class Listener final : public engine::Behaviour {
 public:
  std::vector<std::string>* heard = nullptr;
  void on_start() override {
    VideoPlayer* player = object().find_component<VideoPlayer>();
    if (player == nullptr) throw std::logic_error("no player");
    auto& events = player->events;
    events.prepare_completed.add([this](VideoPlayer& p) { heard->push_back("prepared " + p.clip_name()); });
    events.error_received.add([this](VideoPlayer&, const std::string&) { heard->push_back("error"); });
  }
  void on_frame() override { heard->push_back("frame"); }
};

class PlayersInEngine : public ::testing::Test {
 protected:
  PlayersInEngine() {
    test::write_test_clip(folder_ / "talk.mp4", 2.0, 30, 64, 48, 0);
    engine_.set_frame_time(1.0f / 60.0f);
    players_ = install(engine_);
    engine_.start("s");
  }

  std::unique_ptr<engine::Scene> build() {
    auto scene = std::make_unique<engine::Scene>("s");
    auto& shown = scene->add_object("shown");
    attach_player(shown, folder_ / "talk.mp4");
    auto& listener = static_cast<Listener&>(scene->attach(shown, std::make_unique<Listener>(), "l", "Listener"));
    listener.heard = &heard_;
    auto& off = scene->add_object("off");
    off.active = false;
    attach_player(scene->add_object("hidden", &off), folder_ / "talk.mp4");
    return scene;
  }
  VideoPlayer& player(const char* id) {
    engine::SceneObject* object = engine_.scene().find(id);
    VideoPlayer* found = object != nullptr ? object->find_component<VideoPlayer>() : nullptr;
    if (found == nullptr) throw std::logic_error(std::string("no player on ") + id);
    return *found;
  }
  void background(bool paused) { engine_.queue_input(engine::input::Pause{paused}); }

  test::ClipFolder folder_;
  std::vector<std::string> heard_;
  engine::Engine engine_{[this](const std::string&) { return build(); }};
  engine::Subscription players_;
};

TEST_F(PlayersInEngine, EventsOfTheFirstFrameReachHandlersRegisteredAtStart) {
  engine_.run_frame();
  EXPECT_EQ(heard_, (std::vector<std::string>{"frame", "prepared talk"}));
}

TEST_F(PlayersInEngine, OnlyPlayersOfActiveObjectsAdvance) {
  engine_.run_frame();
  player("shown").play();
  player("hidden").play();
  for (int i = 0; i < 20; ++i) engine_.run_frame();
  EXPECT_EQ(player("shown").frame_index(), 10);
  EXPECT_FALSE(player("hidden").is_prepared());
  EXPECT_EQ(player("hidden").frame_index(), 0);
}

TEST_F(PlayersInEngine, TimeDoesNotPassForPlayersInTheBackground) {
  engine_.run_frame();
  player("shown").play();
  for (int i = 0; i < 10; ++i) engine_.run_frame();
  background(true);
  for (int i = 0; i < 30; ++i) engine_.run_frame();
  EXPECT_EQ(player("shown").frame_index(), 5);
  background(false);
  for (int i = 0; i < 2; ++i) engine_.run_frame();
  EXPECT_EQ(player("shown").frame_index(), 6);
}

}  // namespace
}  // namespace quorvel::player
