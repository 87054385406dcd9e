/*
 * Writes scene descriptions as JSON into a temporary folder, loads them with the app's registry
 * and checks either the object graph that comes out or the text of the refusal. The tests of one
 * small scene share the text of gate_scene, and two of them edit it by plain text replacement, so
 * its exact spelling is part of those tests. The others load a large generated scene and the
 * scenes kept in the source tree.
 */
#include "core/scenes/scene_file.h"

#include <gtest/gtest.h>

#include "app/app.h"
#include "core/gate/es.h"
#include "core/scenes/registry_all.h"
#include "fixture.h"
#include "generated_scene.h"

namespace quorvel::app {
namespace {

using scenes::app_registry;
using scenes::load_scene_file;
using scenes::scene_folder;
using scenes::SceneFileError;

using quorvel::testing::TempFolder;

// A valid scene with the gate; each broken case below changes one thing.
std::string gate_scene(const std::string& name = "s") {
  // The loader accepts a scene only under its file's base name, so the default "s" goes with
  // s.json. The order of the objects counts too: "submit" names "message" as its parent, and a
  // parent has to be an earlier object. The gate sits on "message" and takes "code" and its own
  // object as slots.
  return R"({"name": ")" + name + R"(", "objects": [
    {"id": "code", "text": "", "input": true},
    {"id": "message", "text": "hi", "position": [1, 2, 3], "scale": [2, 2, 1], "rotation": [0, 0, 90],
     "behaviours": [{"id": "gate", "class": "es", "fields": {"getkey": "code", "showkey": "message"}}]},
    {"id": "submit", "parent": "message", "active": false, "rect": [10, 20], "button": ["gate.f", "gate.ff"]}
  ]})";
}

TEST(SceneFile, BuildsObjectsWiresSlotsAndBindsButtons) {
  TempFolder dir;
  auto scene = load_scene_file(dir.write("s.json", gate_scene()), app_registry());
  ASSERT_EQ(scene->objects().size(), 3u);
  const auto& message = *scene->find("message");
  EXPECT_EQ(message.text->text, "hi");
  EXPECT_EQ(message.position, (engine::Vec3{1, 2, 3}));
  EXPECT_EQ(message.scale, (engine::Vec3{2, 2, 1}));
  // Rotations are written in degrees and held as a quaternion: 90 degrees about z gives z = sin(45
  // degrees) = 0.7071.
  EXPECT_NEAR(message.rotation.z, 0.7071f, 1e-4f);
  const auto& submit = *scene->find("submit");
  EXPECT_EQ(submit.parent(), &message);
  EXPECT_FALSE(submit.active);
  EXPECT_EQ(submit.rect->width, 10.0f);
  ASSERT_EQ(submit.button->actions.size(), 2u);
  EXPECT_EQ(submit.button->actions[0].name, "gate.f");
  // The cast to a reference throws std::bad_cast if the behaviour is of another class, which fails
  // the test instead of leaving a null pointer to follow.
  auto& gate = dynamic_cast<gate::Es&>(*scene->find_behaviour("gate"));
  // Slots are compared by address: they must point at the very elements in the scene, and an equal
  // copy would not pass.
  EXPECT_EQ(gate.getkey.element(), &*scene->find("code")->text);
  EXPECT_EQ(gate.showkey.element(), &*message.text);
  // A bound action runs the behaviour's operation: ff empties the message.
  submit.button->actions[1].run();
  // message refers into the scene, so it shows what the action has just changed: "hi" before,
  // empty now.
  EXPECT_EQ(message.text->text, "");
}

TEST(SceneFile, ABrokenSceneIsRefusedWithFilePathAndExpectation) {
  const struct {
    // Text that occurs in gate_scene(); only its first occurrence is replaced.
    const char* from;
    // Where a row adds something, it repeats the original text beside the addition, so that the
    // rest of the JSON still closes.
    const char* to;
    const char* message;  // after "<file>: "
  } cases[] = {
      {R"("name": "s")", R"("name": "other")", R"(name: expected the file's base name "s", got "other")"},
      {R"("objects": [)", R"("extra": 1, "objects": [)", "extra: unknown key"},
      {R"({"id": "code",)", R"({"id": "co de",)", "objects[0].id: expected an id of letters, digits"},
      {R"({"id": "submit",)", R"({"id": "code",)", "objects[2].id: expected an id not used before"},
      {R"("parent": "message")", R"("parent": "later")", "objects[2].parent: expected the id of an earlier object"},
      {R"("position": [1, 2, 3])", R"("position": [1, 2])", "objects[1].position: expected three numbers"},
      {R"("position": [1, 2, 3])", R"("position": [1, 1e39, 3])",
       "objects[1].position[1]: expected a number within single precision"},
      {R"("rect": [10, 20])", R"("rect": [10, -1e300])",
       "objects[2].rect[1]: expected a number within single precision"},
      {R"("scale": [2, 2, 1])", R"("scale": [2, "2", 1])", "objects[1].scale[1]: expected a number"},
      {R"("rect": [10, 20])", R"("rect": 10)", "objects[2].rect: expected [width, height]"},
      {R"("active": false)", R"("active": 0)", "objects[2].active: expected true or false"},
      {R"("input": true)", R"("inptu": true)", "objects[0].inptu: unknown key"},
      {R"("rect": [10, 20])", R"("rect": [10, 20], "secret": true)", "objects[2].secret: expected a text element"},
      {R"("rect": [10, 20])", R"("rect": [10, 20], "fit_width": 300)", "objects[2].fit_width: expected a text element"},
      {R"("input": true)", R"("input": true, "fit_width": 0)", "objects[0].fit_width: expected a width above 0"},
      {R"("input": true)", R"("input": true, "fit_width": "wide")", "objects[0].fit_width: expected a number"},
      {R"("class": "es")", R"("class": "ES")",
       R"(objects[1].behaviours[0].class: expected a behaviour class of the app, got "ES")"},
      {R"("getkey": "code")", R"("getkye": "code")",
       R"(objects[1].behaviours[0].fields.getkye: es has no field "getkye")"},
      {R"("getkey": "code")", R"("getkey": "submit")",
       "objects[1].behaviours[0].fields.getkey: expected the id of an object with a text element"},
      {R"("getkey": "code")", R"("getkey": "nothing")",
       "objects[1].behaviours[0].fields.getkey: expected the id of an object with a text element"},
      {R"("getkey": "code")", R"("getkey": 3)",
       "objects[1].behaviours[0].fields.getkey: expected the id of an object with a text element, got 3"},
      {R"([{"id": "gate",)", R"([{"id": "e", "class": "angry1", "fields": {"timeLeft": 1e39}}, {"id": "gate",)",
       "objects[1].behaviours[0].fields.timeLeft: expected a number within single precision"},
      {R"([{"id": "gate",)", R"([{"id": "e", "class": "angry1", "fields": {"timeLeft": "3"}}, {"id": "gate",)",
       "objects[1].behaviours[0].fields.timeLeft: expected a number"},
      {R"("gate.f", )", R"("gate.g", )", "objects[2].button[0]: expected an action of es"},
      {R"("gate.f", )", R"("other.f", )", "objects[2].button[0]: expected \"<behaviour id>.<action>\""},
      {R"("gate.f", )", R"("gatef", )", "objects[2].button[0]: expected \"<behaviour id>.<action>\""},
      {R"("text": "hi")", R"("text": 5)", "objects[1].text: expected a text"},
      {R"({"id": "code", "text": "", "input": true},)", R"({"text": ""},)", "objects[0].id: missing"},
      {R"({"name")", R"({,"name")", "line 1, column 2: not valid JSON"},
      {R"("objects": [)", R"("screen": [1920], "objects": [)", "screen: expected two numbers, [width, height]"},
      {R"("objects": [)", R"("screen": [1920, 0], "objects": [)",
       "screen: expected a width and a height of at least 1"},
  };
  for (const auto& c : cases) {
    std::string text = gate_scene();
    const auto at = text.find(c.from);
    // A row that no longer matches gate_scene stops the whole test here and is named; without
    // this, replace would throw std::out_of_range and not say which row it was.
    ASSERT_NE(at, std::string::npos) << c.from;
    text.replace(at, std::string(c.from).size(), c.to);
    TempFolder dir;
    const auto file = dir.write("s.json", text);
    try {
      load_scene_file(file, app_registry());
      // Reached only when the load did not throw. The failure is not fatal, so the remaining rows
      // still run.
      ADD_FAILURE() << "accepted: " << c.to;
    } catch (const SceneFileError& e) {
      // Searching backwards from position 0 can match only at the start, so this asks whether the
      // message begins with the expected text. What follows is left open: the row for "co de"
      // stops at "letters, digits" and accepts any ending.
      EXPECT_EQ(std::string(e.what()).rfind(file.string() + ": " + c.message, 0), 0u)
          << "got: " << e.what() << "\nwanted: " << c.message;
    }
  }
}

TEST(SceneFile, ALargeSceneResolvesEveryIdToItsOwnObject) {
  const quorvel::testing::GeneratedScene generated{50'000};
  TempFolder dir;
  const auto scene = load_scene_file(dir.write("big.json", generated.text("big")), app_registry());
  ASSERT_EQ(scene->objects().size(), generated.objects);
  // Equal counts let the loop below use one index for both lists, taking behaviour i as that of
  // object i.
  ASSERT_EQ(scene->behaviours().size(), generated.objects);
  // Samples objects 1, 998, 1995 and so on instead of the full list; object 0 is left out.
  for (std::size_t i = 1; i < generated.objects; i += 997) {
    const auto& o = *scene->objects()[i];
    // The generator's own functions give the expected indices, so they must agree with the text it
    // writes.
    EXPECT_EQ(o.parent(), scene->objects()[generated.parent_of(i)].get());
    const auto& gate = dynamic_cast<const gate::Es&>(*scene->behaviours()[i]);
    EXPECT_EQ(gate.getkey.element(), &*scene->objects()[generated.key_of(i)]->text);
    EXPECT_EQ(gate.showkey.element(), &*o.text);
    EXPECT_EQ(o.button->actions.at(0).name, "g" + std::to_string(generated.button_of(i)) + ".f");
    EXPECT_EQ(scene->find_behaviour("g" + std::to_string(i)), scene->behaviours()[i].get());
  }
}

TEST(SceneFile, ScenesAreFoundByNameInTheirFolderOnly) {
  TempFolder dir;
  dir.write("s.json", gate_scene());
  const auto factory = scene_folder(dir.path(), app_registry());
  EXPECT_EQ(factory("s")->name(), "s");
  // The refusal comes from the call with a name, not from making the factory above.
  EXPECT_THROW(factory("missing"), SceneFileError);
  EXPECT_THROW(factory("../s"), SceneFileError);
  EXPECT_THROW(factory("a/b"), SceneFileError);
}

TEST(SceneFile, TheCommittedScenesLoad) {
  // The names are listed by hand, so a further scene in that folder is covered only once it is
  // added here.
  for (const char* name : {"entry", "Quorvel", "room"})
    EXPECT_NO_THROW(scene_folder(quorvel::testing::source_path("scenes"), app_registry(), scene_hooks())(name)) << name;
}

TEST(SceneFile, AScreenIsPortraitUnlessTheSceneDeclaresOne) {
  TempFolder dir;
  // gate_scene has no "screen" key, so this width is the loader's default.
  EXPECT_EQ(load_scene_file(dir.write("s.json", gate_scene()), app_registry())->screen.width, 1080.0f);
  std::string landscape = gate_scene();
  // 12 is the length of the text searched for, "objects": [, which the replacement repeats at its
  // end to keep the array open.
  landscape.replace(landscape.find(R"("objects": [)"), 12, R"("screen": [1920, 1080], "objects": [)");
  // Overwrites the first s.json: the scene is still named "s", so the file has to keep that base
  // name.
  const auto scene = load_scene_file(dir.write("s.json", landscape), app_registry());
  EXPECT_EQ(scene->screen.width, 1920.0f);
  EXPECT_EQ(scene->screen.height, 1080.0f);
}

}  // namespace
}  // namespace quorvel::app
