// The entry gate through the engine: a person types a code and presses
// the button; the gate answers in the same frame and opens the main scene
// at its end.

#include "core/gate/es.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/engine/engine.h"

namespace quorvel::gate {
namespace {

constexpr const char* kCode = "40917735521";

struct Wiring {
  bool showkey = true;
  bool access_code = true;
};

// The entry screen: a code field, the message that carries the gate, and
// two buttons bound to its actions, as the scene file wires them.
std::unique_ptr<engine::Scene> entry_scene(const Wiring& wiring) {
  auto scene = std::make_unique<engine::Scene>("entry");
  auto& code = scene->add_object("code");
  code.text = engine::TextElement{"", true};
  auto& message = scene->add_object("message");
  message.text = engine::TextElement{"", false};
  auto es = std::make_unique<Es>();
  es->getkey = board::TextSlot(&*code.text);
  if (wiring.showkey) es->showkey = board::TextSlot(&*message.text);
  Es* gate = es.get();
  scene->attach(message, std::move(es), "gate", "es");
  scene->add_object("submit").button = engine::Button{{{"gate.f", [gate] { gate->f(); }}}};
  scene->add_object("clear").button = engine::Button{{{"gate.ff", [gate] { gate->ff(); }}}};
  return scene;
}

class Gate : public ::testing::Test {
 protected:
  void open(const Wiring& wiring = {}) {
    engine_ = std::make_unique<engine::Engine>([wiring](const std::string& name) {
      if (name == "entry") return entry_scene(wiring);
      if (name == kMainScene) return std::make_unique<engine::Scene>(kMainScene);
      throw engine::SceneError("no scene " + name);
    });
    if (wiring.access_code) engine_->provide(std::make_shared<AccessCode>(AccessCode{kCode}));
    // What the screen shows in each frame: the scene and the message.
    showing_ = engine_->on_stage(engine::Stage::present, [this] {
      const engine::SceneObject* message = engine_->scene().find("message");
      shown_.push_back(engine_->scene().name() + ": " + (message ? message->text->text : ""));
    });
    engine_->start("entry");
  }
  void submit(const std::string& typed) {
    engine_->queue_input(engine::input::Type{"code", typed});
    engine_->queue_input(engine::input::Click{"submit"});
    engine_->run_frame();
  }
  std::unique_ptr<engine::Engine> engine_;
  std::vector<std::string> shown_;
  engine::Subscription showing_;
};

TEST_F(Gate, OnlyTheExactAccessCodeOpensTheMainScene) {
  const struct {
    const char* typed;
    bool opens;
  } cases[] = {
      {kCode, true},
      {"4091773552", false},
      {"409177355211", false},
      {"40917735522", false},
      {" 40917735521", false},
      {"40917735521\n", false},
      {"", false},
      {"4091773552１", false},
  };
  for (const auto& c : cases) {
    shown_.clear();
    open();
    submit(c.typed);
    const std::string answer = std::string("entry: ") + (c.opens ? kAccepted : kRefused);
    EXPECT_EQ(shown_, std::vector<std::string>{answer}) << "typed \"" << c.typed << "\"";
    EXPECT_EQ(engine_->scene().name(), c.opens ? kMainScene : "entry") << "typed \"" << c.typed << "\"";
  }
}

TEST_F(Gate, ARefusalCanBeClearedAndTriedAgainAndTheGatePacesFrames) {
  open();
  EXPECT_EQ(engine_->vsync_count(), 1);
  submit("1234");
  engine_->queue_input(engine::input::Click{"clear"});
  engine_->run_frame();
  submit(kCode);
  EXPECT_EQ(shown_, (std::vector<std::string>{std::string("entry: ") + kRefused,
                                              "entry: ", std::string("entry: ") + kAccepted}));
  EXPECT_EQ(engine_->scene().name(), kMainScene);
}

TEST_F(Gate, AnUnwiredMessageOrAMissingAccessCodeStopsTheGateBeforeItOpensAnything) {
  for (const Wiring wiring : {Wiring{false, true}, Wiring{true, false}}) {
    shown_.clear();
    open(wiring);
    engine_->log().take_lines();
    submit(kCode);
    EXPECT_EQ(shown_, std::vector<std::string>{"entry: "});
    EXPECT_EQ(engine_->scene().name(), "entry");
    const auto lines = engine_->log().take_lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].level, engine::LogLevel::error);
    EXPECT_EQ(lines[0].text.rfind("gate.f: ", 0), 0u) << lines[0].text;
  }
}

// A device without the access code (the page) asks the hall: the message
// stays as it was until the answer, which comes in a later frame's
// main-queue stage; a gate gone by then takes no answer.
TEST_F(Gate, WithoutTheCodeTheGateAnswersWhenTheCheckDoes) {
  for (const bool accepted : {true, false}) {
    shown_.clear();
    open(Wiring{true, false});
    std::vector<std::string> asked;
    std::function<void(bool)> answer;
    engine_->provide(std::make_shared<AccessCheck>(AccessCheck{[&](const std::string& typed, auto reply) {
      asked.push_back(typed);
      answer = std::move(reply);
    }}));
    submit(kCode);
    engine_->run_frame();
    engine_->main_queue().post([&] { answer(accepted); });
    engine_->run_frame();
    engine_->run_frame();
    EXPECT_EQ(asked, std::vector<std::string>{kCode});
    const std::string after = std::string("entry: ") + (accepted ? kAccepted : kRefused);
    EXPECT_EQ(shown_, (std::vector<std::string>{"entry: ", "entry: ", after,
                                                accepted ? std::string(kMainScene) + ": " : after}));
    EXPECT_EQ(engine_->scene().name(), accepted ? kMainScene : "entry");
  }
  open(Wiring{true, false});
  std::function<void(bool)> late;
  engine_->provide(
      std::make_shared<AccessCheck>(AccessCheck{[&](const std::string&, auto reply) { late = std::move(reply); }}));
  submit(kCode);
  open(Wiring{true, false});  // the old gate and its engine are gone
  late(true);
  EXPECT_EQ(engine_->scene().name(), "entry");
}

}  // namespace
}  // namespace quorvel::gate
