/*
 * Runs a small engine frame by frame and checks the order in which its scenes, behaviours and
 * listeners are called. A scene factory builds each scene afresh with two recorders on one object,
 * and the recorders write their moments into a shared journal. The tests queue input, loads or
 * main-queue work, run a frame and compare the journal with the expected order. Taking the journal
 * also empties it, so an expectation covers only what happened since the last take.
 */
#include "core/engine/engine.h"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace quorvel::engine {
namespace {

using Journal = std::vector<std::string>;

// Writes every moment it is called at into a journal.
class Recorder final : public Behaviour {
 public:
  // The failing moment is compared without the object's id, so every recorder built with "frame"
  // throws at its own frame moment. The empty default equals no moment and never throws.
  Recorder(Journal& journal, std::string failing_moment = "")
      : journal_(journal), failing_(std::move(failing_moment)) {}
  void on_create() override { note("create"); }
  void on_start() override { note("start"); }
  void on_frame() override { note("frame"); }
  void on_destroy() override { note("destroy"); }
  void on_app_pause(bool paused) override { note(paused ? "pause" : "resume"); }
  void on_click() override { note("click"); }

 private:
  void note(const std::string& moment) {
    // Written before the throw, so that a moment that fails still appears in the journal.
    journal_.push_back(id() + " " + moment);
    if (moment == failing_) throw std::runtime_error("broken " + moment);
  }
  Journal& journal_;
  std::string failing_;
};

// Scenes "a" and "b", each with two recorders on one object; "bad" is refused.
struct World {
  // Declared ahead of the engine and so destroyed after it: the recorders hold a reference to this
  // journal, and the factory reads both members through the captured pointer.
  Journal journal;
  // Copied into the recorders when the factory runs, so it has to be set before the start or load
  // that builds the scene.
  std::string failing;
  Engine engine{[this](const std::string& name) {
    if (name == "bad") throw SceneError("bad: refused");
    auto scene = std::make_unique<Scene>(name);
    SceneObject& o = scene->add_object("o");
    // Each load makes this text anew, which lets a test tell a fresh object from one that was
    // written to.
    o.text = TextElement{"authored"};
    for (const char* id : {"1", "2"})
      scene->attach(o, std::make_unique<Recorder>(journal, failing), name + id, "recorder");
    return scene;
  }};
  Journal take() { return std::exchange(journal, {}); }
};

TEST(Engine, LifecycleRunsInSceneOrderAndALoadHappensAtTheEndOfTheFrame) {
  World w;
  w.engine.start("a");
  EXPECT_EQ(w.take(), (Journal{"a1 create", "a2 create"}));
  w.engine.run_frame();
  EXPECT_EQ(w.take(), (Journal{"a1 start", "a1 frame", "a2 start", "a2 frame"}));
  // Both scenes have an object "o", so the same lookup after the load reaches the new scene's
  // object with its own text.
  w.engine.scene().find("o")->text->text = "written before the load";
  w.engine.load_scene("b");
  w.engine.run_frame();
  EXPECT_EQ(w.engine.scene().find("o")->text->text, "authored");
  // The frame that asked still runs whole; then old out, new in.
  EXPECT_EQ(w.take(), (Journal{"a1 frame", "a2 frame", "a1 destroy", "a2 destroy", "b1 create", "b2 create"}));
  EXPECT_EQ(w.engine.scene().name(), "b");
  w.engine.run_frame();
  // Still true once the new scene's first frame has run.
  EXPECT_TRUE(w.engine.scene_is_new());
  EXPECT_EQ(w.take(), (Journal{"b1 start", "b1 frame", "b2 start", "b2 frame"}));
}

// Around a load: the loaded listeners before the new scene's creation
// moments, the created listeners after all of them and before its start.
TEST(Engine, SceneListenersStandAroundTheCreationMoments) {
  World w;
  // The subscriptions are kept in named variables because a discarded one would withdraw its
  // listener at once.
  const Subscription loaded = w.engine.on_scene_loaded([&](Scene& s) { w.journal.push_back("loaded " + s.name()); });
  const Subscription created = w.engine.on_scene_created([&](Scene& s) { w.journal.push_back("created " + s.name()); });
  w.engine.start("a");
  EXPECT_EQ(w.take(), (Journal{"loaded a", "a1 create", "a2 create", "created a"}));
  w.engine.load_scene("b");
  w.engine.run_frame();
  EXPECT_EQ(w.take(), (Journal{"a1 start", "a1 frame", "a2 start", "a2 frame", "a1 destroy", "a2 destroy", "loaded b",
                               "b1 create", "b2 create", "created b"}));
}

TEST(Engine, AnExceptionStopsOnlyTheMomentItLeaves) {
  World w;
  // Has to come before the start, which builds the recorders with this value.
  w.failing = "frame";
  w.engine.start("a");
  w.take();
  w.engine.run_frame();
  w.engine.run_frame();
  const auto lines = w.engine.log().take_lines();
  // Two recorders, each failing in two frames, make four lines.
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0], (LogLine{LogLevel::error, "recorder a1 frame: broken frame", true}));
  EXPECT_EQ(lines[1].text, "recorder a2 frame: broken frame");
  // Both behaviours are called again in the next frame.
  EXPECT_EQ(w.take(), (Journal{"a1 start", "a1 frame", "a2 start", "a2 frame", "a1 frame", "a2 frame"}));
}

TEST(Engine, ARefusedLoadKeepsTheSceneThatRuns) {
  World w;
  w.engine.start("a");
  w.engine.load_scene("bad");
  // The refusal comes out of the frame and not out of the request before it, because the factory
  // is only called at the frame's end.
  EXPECT_THROW(w.engine.run_frame(), SceneError);
  EXPECT_EQ(w.engine.scene().name(), "a");
  // Drops what the refused frame recorded, the start moments among it, so that the next frame
  // shows frame moments alone.
  w.take();
  w.engine.run_frame();
  EXPECT_EQ(w.take(), (Journal{"a1 frame", "a2 frame"}));
}

TEST(Engine, InTheBackgroundNoFrameStepsRun) {
  World w;
  w.engine.start("a");
  w.engine.run_frame();
  w.take();
  // Takes effect in the next frame. Of the three frames that follow, the first records the pause,
  // the second nothing, and the third the resume and then its frame moments.
  w.engine.queue_input(input::Pause{true});
  w.engine.run_frame();
  w.engine.run_frame();
  w.engine.queue_input(input::Pause{false});
  w.engine.run_frame();
  EXPECT_EQ(w.take(), (Journal{"a1 pause", "a2 pause", "a1 resume", "a2 resume", "a1 frame", "a2 frame"}));
}

TEST(Engine, InputLandsBeforeTheFrameSteps) {
  World w;
  w.engine.start("a");
  w.take();
  // Stays valid through the test because no other scene is loaded, which would destroy the object.
  SceneObject& o = *w.engine.scene().find("o");
  o.text->input = true;
  bool pressed = false;
  // The click reaches both this action and the recorders attached to the same object.
  o.button = Button{{{"x.y", [&] { pressed = true; }}}};
  w.engine.queue_input(input::Type{"o", "typed"});
  w.engine.queue_input(input::Click{"o"});
  // No object has this name, and the rest of the frame runs on as if the input had not been
  // queued.
  w.engine.queue_input(input::Type{"nowhere", "ignored"});
  w.engine.run_frame();
  EXPECT_EQ(o.text->text, "typed");
  EXPECT_TRUE(pressed);
  // The clicks come even before the start moments, as this is the scene's first frame.
  EXPECT_EQ(w.take(), (Journal{"a1 click", "a2 click", "a1 start", "a1 frame", "a2 start", "a2 frame"}));
}

TEST(Engine, StagesRunInTheWrittenOrder) {
  World w;
  Journal stages;
  const Subscription devices = w.engine.on_stage(Stage::devices, [&] { stages.push_back("devices"); });
  const Subscription present = w.engine.on_stage(Stage::present, [&] { stages.push_back("present"); });
  w.engine.start("a");
  w.take();
  // Posted before the frame but run inside it, between the two listened stages.
  w.engine.main_queue().post([&] { stages.push_back("queue"); });
  w.engine.run_frame();
  EXPECT_EQ(stages, (Journal{"devices", "queue", "present"}));
  EXPECT_EQ(w.take(), (Journal{"a1 start", "a1 frame", "a2 start", "a2 frame"}));
}

// Every kind of engine listener hears its moments until its subscription
// goes; one that outlives the engine does nothing when it goes.
TEST(Engine, ListenersAreWithdrawnWhenTheirSubscriptionGoes) {
  // On the heap so that the engine can be destroyed while a subscription to it is still held.
  auto w = std::make_unique<World>();
  Journal heard;
  std::vector<Subscription> listening;
  listening.push_back(w->engine.on_stage(Stage::devices, [&] { heard.push_back("devices"); }));
  listening.push_back(w->engine.on_stage(Stage::present, [&] { heard.push_back("present"); }));
  listening.push_back(w->engine.on_scene_loaded([&](Scene& s) { heard.push_back("loaded " + s.name()); }));
  listening.push_back(w->engine.on_scene_created([&](Scene& s) { heard.push_back("created " + s.name()); }));
  listening.push_back(w->engine.on_scene_unloading([&](Scene& s) { heard.push_back("unloading " + s.name()); }));
  listening.push_back(w->engine.on_app_pause([&](bool p) { heard.push_back(p ? "pause" : "resume"); }));
  // One round is a plain frame, a paused frame that ends in a load, and a resumed frame. In the
  // paused one the present stage still runs and the load still happens, but the devices stage does
  // not. The load goes to whichever scene is not running, so a second round loads too.
  auto moments = [&] {
    w->engine.run_frame();
    w->engine.queue_input(input::Pause{true});
    w->engine.load_scene(w->engine.scene().name() == "a" ? "b" : "a");
    w->engine.run_frame();
    w->engine.queue_input(input::Pause{false});
    w->engine.run_frame();
    return std::exchange(heard, {});
  };
  w->engine.start("a");
  // Begins with the start's own two entries, since the list is first emptied at the end of the
  // round.
  EXPECT_EQ(moments(), (Journal{"loaded a", "created a", "devices", "present", "pause", "present", "unloading a",
                                "loaded b", "created b", "resume", "devices", "present"}));
  // The last one added is the pause listener. Moving it out leaves an empty subscription in the
  // vector, so clearing withdraws the other five only.
  Subscription outliving = std::move(listening.back());
  listening.clear();
  EXPECT_EQ(moments(), (Journal{"pause", "resume"})) << "only the one still held";
  w.reset();
  outliving.reset();  // under ASan: nothing freed is touched
  EXPECT_TRUE(heard.empty());
}

TEST(Engine, VerticalSyncAndTheLogSwitchOutliveSceneLoads) {
  World w;
  w.engine.start("a");
  w.engine.set_vsync_count(1);
  w.engine.log().set_enabled(false);
  w.engine.load_scene("b");
  w.engine.run_frame();
  EXPECT_EQ(w.engine.vsync_count(), 1);
  w.engine.log().info("quiet");
  // The line is still handed out with the log switched off, its last field false.
  EXPECT_EQ(w.engine.log().take_lines(), (std::vector<LogLine>{{LogLevel::info, "quiet", false}}));
}

}  // namespace
}  // namespace quorvel::engine
