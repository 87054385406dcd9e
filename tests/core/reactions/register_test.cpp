// The 30 classes as scene files see them: names, fields and actions, and a
// button and its emoji wired through the registry as a scene would be.

#include "core/reactions/register.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "core/reactions/clicker.h"
#include "core/reactions/emoji.h"
#include "core/reactions/stage.h"
#include "core/reactions/tally_database.h"

namespace quorvel::reactions {
namespace {

using Names = std::set<std::string>;

// The names come back as a set, so a comparison ignores the order of registration, and a field too
// many fails just as a missing one does.
Names field_names(const registry::ClassSpec& class_spec) {
  Names names;
  for (const auto& [name, field] : class_spec.fields) names.insert(name);
  return names;
}
Names action_names(const registry::ClassSpec& class_spec) {
  Names names;
  for (const auto& [name, action] : class_spec.actions) names.insert(name);
  return names;
}

// Each test fills a registry of its own and keeps it as a local, since the specs that find()
// points to are used until the test ends.
registry::Registry registered() {
  registry::Registry r;
  register_behaviours(r);
  return r;
}

TEST(Register, ButtonsWithTheirFields) {
  const registry::Registry r = registered();
  const std::pair<const char*, Names> expected[] = {
      {"angryclicker", {"count", "getkey", "nom4", "zeroget"}}, {"hahaclicker", {"count", "getkey", "zeroget"}},
      {"heartclicker", {"count", "getkey", "zeroget"}},         {"likeclicker", {"count", "getkey", "zeroget"}},
      {"sadclicker", {"count", "getkey", "nom4", "zeroget"}},
  };
  for (const auto& [name, fields] : expected) {
    const registry::ClassSpec* class_spec = r.find(name);
    // ASSERT rather than EXPECT, because the lines below dereference the pointer.
    ASSERT_NE(class_spec, nullptr) << name;
    EXPECT_EQ(field_names(*class_spec), fields) << name;
    EXPECT_TRUE(class_spec->actions.empty()) << name;
    // This covers nom4 too, the fourth field that just the angry and sad buttons have.
    for (const auto& [field, f] : class_spec->fields) EXPECT_EQ(f.kind, registry::FieldKind::text) << field;
  }
}

TEST(Register, EveryEmojiWithItsFieldsAndActions) {
  const registry::Registry r = registered();
  for (const char* reaction : {"angry", "haha", "heart", "like", "sad"}) {
    for (int member = 1; member <= 5; ++member) {
      const std::string name = reaction + std::to_string(member);
      const registry::ClassSpec* class_spec = r.find(name);
      ASSERT_NE(class_spec, nullptr) << name;
      EXPECT_EQ(field_names(*class_spec), (Names{"datatransfer", "startText", "timeLeft", "zeroget", "zeroget1"}));
      EXPECT_EQ(class_spec->fields.at("timeLeft").kind, registry::FieldKind::single);
      EXPECT_EQ(action_names(*class_spec), (Names{"rot", "scal1", "scal2", "timingd"}));
      auto made = class_spec->make();
      // The cast proves that the name makes an Emoji, and the checks after it that it is the right
      // one: haha3 must carry the reaction haha and the member 3. `made` keeps the ownership, so
      // the bare pointer holds until the end of this round.
      auto* emoji = dynamic_cast<Emoji*>(made.get());
      ASSERT_NE(emoji, nullptr) << name;
      EXPECT_EQ(emoji->kind().reaction, reaction);
      EXPECT_EQ(emoji->kind().member, member);
    }
  }
  // Five buttons and 25 emoji make 30. The lookups by name would not notice a surplus class; this
  // count does.
  EXPECT_EQ(r.class_names().size(), 30u);
}

// Wires one field the way the scene loader does.
void wire(const registry::ClassSpec& class_spec, engine::Behaviour& b, const std::string& field,
          engine::SceneObject& target) {
  // The setter stored in the spec does the assignment, through the base type, so the test takes
  // the registry's path and not the members of Clicker or Emoji.
  registry::FieldValue value;
  value.object = &target;
  class_spec.fields.at(field).set(b, value);
}

TEST(Register, TapMakesTheSharedTriggerFlyItsEmojiOnly) {
  const registry::Registry r = registered();
  testing::TallyDatabase db("sqlite");
  db.set("haha", {{"haha", std::string("0")}});
  testing::Stage stage;
  stage.text("trigger");
  stage.text("count");
  stage.text("button.zeroget", "0");
  auto& button = stage.object("button");
  // Both emoji start at the same place, so a later difference in position comes from how they take
  // the trigger's text.
  auto& haha = stage.object("haha1", {1100.0f, -150.0f, 0.0f});
  auto& sad = stage.object("sad1", {1100.0f, -150.0f, 0.0f});
  for (const char* id : {"haha1.zeroget", "haha1.zeroget1", "sad1.zeroget", "sad1.zeroget1"}) stage.text(id, "0");
  const registry::ClassSpec& clicker = *r.find("hahaclicker");
  const registry::ClassSpec& emoji = *r.find("haha1");
  const registry::ClassSpec& other = *r.find("sad1");
  engine::Behaviour& b = stage.attach(button, clicker.make(), "hahaclicker");
  engine::Behaviour& e = stage.attach(haha, emoji.make(), "haha1");
  engine::Behaviour& s = stage.attach(sad, other.make(), "sad1");
  // Objects, texts and behaviours have to be added before this: start() hands the scene to the
  // engine, and the stage has none to add to afterwards. The scene moves by pointer, so haha, sad
  // and the behaviour references still hold.
  stage.start();
  engine::Scene& live = stage.engine().scene();
  wire(clicker, b, "getkey", *live.find("trigger"));
  wire(clicker, b, "count", *live.find("count"));
  wire(clicker, b, "zeroget", *live.find("button.zeroget"));
  for (auto [class_spec, behaviour, id] : {std::tuple{&emoji, &e, "haha1"}, std::tuple{&other, &s, "sad1"}}) {
    wire(*class_spec, *behaviour, "datatransfer", *live.find("trigger"));
    wire(*class_spec, *behaviour, "zeroget", *live.find(std::string(id) + ".zeroget"));
    wire(*class_spec, *behaviour, "zeroget1", *live.find(std::string(id) + ".zeroget1"));
  }
  stage.engine().provide<cloud::Database>(db.open(stage.engine().main_queue()));

  stage.click("button");
  // One frame lifts the chosen emoji by 0.65, from -150 to -149.35.
  stage.frames(1);
  EXPECT_EQ(haha.position.y, -150.0f + 0.65f);
  EXPECT_EQ(sad.position, (engine::Vec3{1100.0f, -150.0f, 0.0f}));  // held: not its name
  stage.frames(106);
  EXPECT_EQ(live.find("trigger")->text->text, "");  // the flight emptied it
  // The count depends on database workers, so a fixed number of frames cannot promise that it is
  // in. Once the run has settled, the stored 0 has become a shown 1.
  ASSERT_TRUE(testing::settle(stage.engine()));
  EXPECT_EQ(live.find("count")->text->text, "1");
}

}  // namespace
}  // namespace quorvel::reactions
