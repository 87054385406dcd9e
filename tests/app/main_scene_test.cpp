// The main scene's joins: which slots must share one element for the app
// to work at all. The loader wires fields as the file names them (see
// scene_file_test), so the joins are checked on the file's wiring.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>

#include <nlohmann/json.hpp>

#include "app/app.h"
#include "core/scenes/registry_all.h"
#include "fixture.h"

namespace quorvel::app {
namespace {

using scenes::app_registry;
using scenes::scene_folder;

// The scene file as plain JSON, without the loader. Each entry of `by_class` holds the fields of
// one behaviour, so a class used by several behaviours has several entries.
struct Wiring {
  // class -> (behaviour id -> fields)
  std::multimap<std::string, nlohmann::json> by_class;
  std::map<std::string, nlohmann::json> objects;

  // A file that is absent or not valid JSON makes parse throw, which fails the test. Objects
  // without behaviours add nothing to `by_class`, while a behaviour without fields still gets an
  // entry, so wired() can report its slots as unwired.
  Wiring() {
    std::ifstream in(quorvel::testing::source_path("scenes/Quorvel.json"));
    const auto scene = nlohmann::json::parse(in);
    for (const auto& o : scene["objects"]) {
      objects[o["id"]] = o;
      for (const auto& b : o.value("behaviours", nlohmann::json::array()))
        by_class.emplace(b["class"], b.value("fields", nlohmann::json::object()));
    }
  }
  // The objects that `field` of every behaviour of `cls` names.
  std::set<std::string> wired(const std::string& cls, const std::string& field) const {
    // A set, so behaviours that name the same element add it once, and a size of 1 means that all
    // of them share it.
    std::set<std::string> out;
    auto [first, last] = by_class.equal_range(cls);
    EXPECT_NE(first, last) << "no " << cls << " in the scene";
    for (auto it = first; it != last; ++it) {
      EXPECT_TRUE(it->second.contains(field)) << cls << "." << field << " is unwired";
      // Asked again because EXPECT_TRUE does not leave the loop, and [] on a const JSON object
      // must not be given a key it lacks.
      if (it->second.contains(field)) out.insert(it->second[field].get<std::string>());
    }
    return out;
  }
  // The entries of all `button` lists, each written as a behaviour id, a dot and an action.
  std::set<std::string> bound_actions() const {
    std::set<std::string> out;
    for (const auto& [id, o] : objects)
      for (const auto& a : o.value("button", nlohmann::json::array())) out.insert(a.get<std::string>());
    return out;
  }
};

// All the slots of `slots` name one and the same element.
void expect_one_element(const Wiring& w, const std::vector<std::pair<std::string, std::string>>& slots) {
  // Gathers the elements of all slots into one set: if two slots name element a and a third names
  // b, the size is 2 and the check fails. `slots` must not be empty, since the failure message
  // reads its first entry.
  std::set<std::string> elements;
  for (const auto& [cls, field] : slots) {
    const auto wired = w.wired(cls, field);
    elements.insert(wired.begin(), wired.end());
  }
  EXPECT_EQ(elements.size(), 1u) << "slots spread over " << elements.size() << " elements, from " << slots.front().first
                                 << "." << slots.front().second;
}

TEST(MainScene, LoadsAndHoldsEveryBehaviourOfTheApp) {
  // This test goes through the real loader, so it also fails when the file names something the
  // registry cannot build.
  const auto scene = scene_folder(quorvel::testing::source_path("scenes"), app_registry(), scene_hooks())("Quorvel");
  std::set<std::string> present;
  for (const auto& b : scene->behaviours()) present.insert(b->class_name());
  for (const auto& name : app_registry().class_names()) {
    // The gate lives in the entry scene, the room's totals on the projector's.
    if (name == "es" || name == "roomtotals") continue;
    EXPECT_TRUE(present.count(name)) << name << " is missing from the main scene";
  }
  // Only a controller that sits on an object marked as AR camera counts; one placed on another
  // object leaves this false.
  bool camera = false;
  for (const auto& o : scene->objects())
    if (o->ar_camera)
      for (const auto* b : o->behaviours()) camera = camera || b->class_name() == "CameraFocusController";
  EXPECT_TRUE(camera) << "the focus controller belongs with the AR camera object";
}

TEST(MainScene, SyncResultAndPanelStateAreSharedElements) {
  const Wiring w;
  expect_one_element(w, {{"database", "nom4"}, {"GONE", "nom4"}, {"spawn", "nom4"}});
  expect_one_element(w, {{"database", "nom5"},
                         {"forwrong", "nom5"},
                         {"wr2", "nom5"},
                         {"bases", "nom5"},
                         {"cancell", "nom5"},
                         {"spawn", "nom5"}});
}

TEST(MainScene, TheScannedTextReachesSyncAndTheSpeakerPanels) {
  const Wiring w;
  expect_one_element(w, {{"MainRuntimeBehaviour", "scannedText"},
                         {"database", "nom"},
                         {"v1", "datav"},
                         {"v2", "datav"},
                         {"v9", "datav"}});
  // An element without an `input` entry counts as not typeable, and at() throws if the wired id is
  // no object of the file.
  EXPECT_TRUE(w.objects.at(*w.wired("database", "nom").begin()).value("input", false))
      << "a sync code can be typed as well";
}

TEST(MainScene, ButtonsAndEmojiShareOneTrigger) {
  const Wiring w;
  std::vector<std::pair<std::string, std::string>> slots;
  // Five reactions with one clicker and five numbered classes each, such as "like3", make 30 slots
  // that must all name the same element.
  for (const char* r : {"angry", "haha", "heart", "like", "sad"}) {
    slots.emplace_back(std::string(r) + "clicker", "getkey");
    for (int m = 1; m <= 5; ++m) slots.emplace_back(r + std::to_string(m), "datatransfer");
  }
  expect_one_element(w, slots);
}

TEST(MainScene, EveryCounterElementBelongsToOneCounterAlone) {
  const Wiring w;
  std::map<std::string, int> uses;  // element -> slots of any kind wired to it
  for (const auto& [cls, fields] : w.by_class)
    for (const auto& [field, value] : fields.items())
      if (value.is_string()) ++uses[value.get<std::string>()];
  std::vector<std::string> counters;
  for (const auto& [cls, fields] : w.by_class)
    for (const char* field : {"zeroget", "zeroget1"})
      if (fields.contains(field) && cls != "v1") counters.push_back(fields[field]);
  // The exact count keeps the loop below from passing on an empty or shortened list, for example
  // after a field has been renamed.
  EXPECT_EQ(counters.size(), 1u + 5u + 50u);
  // `uses` includes the counter's own slot, so 1 means that no other slot names the element. Two
  // counters on the same element would each see 2.
  for (const auto& element : counters) EXPECT_EQ(uses[element], 1) << element << " is shared";
}

TEST(MainScene, EveryControlIsBound) {
  const Wiring w;
  const auto actions = w.bound_actions();
  // Gives the id of the first behaviour of the class, going through the objects in order of their
  // ids. For an absent class it gives "(none)", which matches no bound action, so the check below
  // fails with the class named.
  auto id_of = [&](const std::string& cls) {
    for (const auto& [id, o] : w.objects)
      for (const auto& b : o.value("behaviours", nlohmann::json::array()))
        if (b["class"] == cls) return b["id"].get<std::string>();
    return std::string("(none)");
  };
  for (const auto& [cls, action] : std::vector<std::pair<std::string, std::string>>{
           {"database", "h"}, {"database", "g"}, {"spawn", "clear"}, {"forwrong", "g"}, {"wr2", "g"}})
    EXPECT_TRUE(actions.count(id_of(cls) + "." + action)) << cls << "." << action << " has no control";
}

}  // namespace
}  // namespace quorvel::app
