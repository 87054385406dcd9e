// What a click at a point of the drawing reaches.

#include <gtest/gtest.h>

#include <functional>
#include <tuple>

#include "core/engine/behaviour.h"
#include "platform/linux/present/render/render.h"

namespace quorvel::present::render {
namespace {

// Adds nothing of its own: having a behaviour attached is enough for an object to take clicks.
class Listens final : public engine::Behaviour {};

// One click on a scene that build fills. The object expected to take it is named in reaches,
// nullopt meaning none, and input is the value expected in the hit.
struct HitCase {
  const char* what;
  std::function<void(engine::Scene&)> build;
  float x, y;  // design point clicked
  std::optional<std::string> reaches;
  bool input = false;
};

// Sets no rect, so the clickable box is the one the renderer falls back on. The cases need it to
// hold a point 20 units off its centre and not one 200 above.
engine::SceneObject& button(engine::Scene& s, const char* id, float x, float y, engine::SceneObject* parent = nullptr) {
  auto& o = s.add_object(id, parent);
  o.position = {x, y, 0};
  o.text = engine::TextElement{"Go", false};
  o.button = engine::Button{};
  return o;
}

// A sized box without text, button or behaviour, so by itself it takes no click.
engine::SceneObject& label(engine::Scene& s, const char* id, float x, float y, engine::SceneObject* parent = nullptr) {
  auto& o = s.add_object(id, parent);
  o.position = {x, y, 0};
  o.rect = engine::RectElement{300, 100};
  return o;
}

class Hits : public ::testing::TestWithParam<HitCase> {};

TEST_P(Hits, ClicksReachTheTopmostObjectThatTakesThem) {
  const HitCase& c = GetParam();
  engine::Scene scene("s");
  c.build(scene);
  Renderer r(540, 960);
  // The renderer learns of the scene only through draw, so this must come before object_at.
  r.draw(scene);
  // A box of no size turns into a single point in target pixels, the units object_at takes.
  const PixelBox p = Viewport(540, 960).to_pixels({c.x, c.y, 0, 0});
  const std::optional<Hit> hit = r.object_at(p.x, p.y);
  // Stops the test on a mismatch, so that below neither optional is read while empty.
  ASSERT_EQ(hit.has_value(), c.reaches.has_value()) << c.what;
  if (!hit) return;
  EXPECT_EQ(hit->object, *c.reaches) << c.what;
  EXPECT_EQ(hit->input, c.input) << c.what;
}

INSTANTIATE_TEST_SUITE_P(
    Scenes, Hits,
    ::testing::Values(HitCase{"a button", [](auto& s) { button(s, "submit", 540, 900); }, 540, 900, "submit"},
                      HitCase{"beside a button", [](auto& s) { button(s, "submit", 540, 900); }, 540, 1100,
                              std::nullopt},
                      HitCase{"the later of two buttons",
                              [](auto& s) {
                                button(s, "under", 540, 900);
                                // Both boxes hold the click at x = 540; this one was added later
                                // and lies on top.
                                button(s, "over", 560, 900);
                              },
                              540, 900, "over"},
                      HitCase{"a plain label over a button lets the click through",
                              [](auto& s) {
                                button(s, "submit", 540, 900);
                                label(s, "caption", 540, 900);
                              },
                              540, 900, "submit"},
                      HitCase{"a label inside a button passes it to the button",
                              [](auto& s) {
                                auto& b = button(s, "submit", 540, 900);
                                // The label spans y = 950 to 1050 and is clicked at 1000, yet the
                                // hit names its parent.
                                label(s, "caption", 540, 1000, &b);
                              },
                              540, 1000, "submit"},
                      HitCase{"an inactive button takes nothing",
                              [](auto& s) { button(s, "submit", 540, 900).active = false; }, 540, 900, std::nullopt},
                      HitCase{"a hidden (zero scale) button takes nothing",
                              [](auto& s) {
                                // Still active, but shrunk to nothing, so no area is left to
                                // click.
                                button(s, "submit", 540, 900).scale = {0, 0, 0};
                              },
                              540, 900, std::nullopt},
                      HitCase{"an input field takes the focus",
                              [](auto& s) {
                                auto& o = s.add_object("code");
                                o.position = {540, 1100, 0};
                                // The true makes the text an input field. The click at x = 300 is
                                // 240 units left of the centre, so the field must be wide even
                                // while its text is empty.
                                o.text = engine::TextElement{"", true};
                              },
                              300, 1100, "code", true},
                      HitCase{"an object with a behaviour",
                              [](auto& s) {
                                // The same plain box that lets clicks through when it is a
                                // caption; the behaviour attached next makes it take them.
                                auto& o = label(s, "angry", 200, 300);
                                s.attach(o, std::make_unique<Listens>(), "angry", "angryclicker");
                              },
                              200, 300, "angry"}));

// The room's landscape scene on a whole portrait screen, bars above and
// below: a click lands on what shows under the pointer, and in a bar on nothing.
TEST(Hits, ClicksOnALetterboxedSceneReachWhatShowsUnderThePointer) {
  engine::Scene scene("room");
  // At 800 pixels wide the scene is scaled by 800 / 1920 and drawn 450 high, which leaves 550 of
  // the 1000 rows for the bars.
  scene.screen = {1920, 1080};
  button(scene, "left", 200, 100);
  button(scene, "right", 1720, 980);
  Renderer r(800, 1000);
  r.draw(scene);
  // Needs the scene's own screen size, or the points would be converted for a portrait screen.
  const Viewport view(800, 1000, scene.screen);
  for (const auto& [x, y, reaches] : {std::tuple{200.0f, 100.0f, "left"}, {1720.0f, 980.0f, "right"}}) {
    const PixelBox p = view.to_pixels({x, y, 0, 0});
    const std::optional<Hit> hit = r.object_at(p.x, p.y);
    ASSERT_TRUE(hit) << reaches;
    EXPECT_EQ(hit->object, reaches);
  }
  // Straight below "left", in the bottom bar; straight above "right", in the top one.
  EXPECT_FALSE(r.object_at(view.to_pixels({200, 0, 0, 0}).x, 1000 - 40));
  // Only x comes from the viewport. The y is in target pixels, counted down from the top, so 40 is
  // near the upper edge and 960 near the lower.
  EXPECT_FALSE(r.object_at(view.to_pixels({1720, 0, 0, 0}).x, 40));
}

}  // namespace
}  // namespace quorvel::present::render
