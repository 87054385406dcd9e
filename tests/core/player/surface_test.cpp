// Which mesh renderer shows a panel's video.

#include <gtest/gtest.h>

#include "core/engine/scene.h"
#include "core/player/surface.h"

namespace quorvel::player {
namespace {

// A hierarchy under "root", written as (id, parent, active, has a mesh), and
// the id of the object whose renderer is the surface ("" for none).
struct Node {
  const char* id;
  const char* parent;
  bool active;
  bool mesh;
};
struct Case {
  const char* label;
  std::vector<Node> nodes;
  const char* surface;
};

const Case kCases[] = {
    {"the object's own renderer first", {{"a", "root", true, true}}, "root"},
    {"none anywhere", {{"a", "root", true, false}}, ""},
    {"a child", {{"a", "root", true, false}, {"b", "root", true, true}}, "b"},
    {"depth first: a grandchild before a later child",
     {{"a", "root", true, false}, {"a1", "a", true, true}, {"b", "root", true, true}},
     "a1"},
    {"an inactive child is skipped", {{"a", "root", false, true}, {"b", "root", true, true}}, "b"},
    {"so is everything below it", {{"a", "root", false, false}, {"a1", "a", true, true}}, ""},
};

class Surface : public ::testing::TestWithParam<Case> {};

// Builds the scene of one case and compares the address of the renderer found, so a renderer on
// the wrong object fails even if its content is the same.
TEST_P(Surface, IsTheFirstRendererOnTheObjectOrItsActiveDescendants) {
  const Case& c = GetParam();
  engine::Scene scene("s");
  auto& root = scene.add_object("root");
  // The root is not among a case's nodes, so its renderer follows from the expected answer: it has
  // one just when the surface is "root".
  root.mesh =
      c.surface == std::string("root") ? std::optional<engine::MeshRenderer>(engine::MeshRenderer{}) : std::nullopt;
  for (const Node& n : c.nodes) {
    // The parent is looked up while the scene is being built, so a case must list a parent before
    // its children.
    auto& o = scene.add_object(n.id, scene.find(n.parent));
    o.active = n.active;
    if (n.mesh) o.mesh.emplace();
  }
  engine::MeshRenderer* expected = nullptr;
  if (*c.surface != '\0') expected = &*scene.find(c.surface)->mesh;
  EXPECT_EQ(find_mesh_renderer(root), expected) << c.label;
}

INSTANTIATE_TEST_SUITE_P(Hierarchies, Surface, ::testing::ValuesIn(kCases));

// The same root gives three answers: none, then the child's renderer, then its own although the
// child still has one. A result kept from an earlier call would fail here.
TEST(Surface, IsLookedUpAnewAfterTheSceneChangesIt) {
  engine::Scene scene("s");
  auto& root = scene.add_object("root");
  auto& child = scene.add_object("child", &root);
  EXPECT_EQ(find_mesh_renderer(root), nullptr);
  child.mesh.emplace();
  EXPECT_EQ(find_mesh_renderer(root), &*child.mesh);
  root.mesh.emplace();
  EXPECT_EQ(find_mesh_renderer(root), &*root.mesh);
}

}  // namespace
}  // namespace quorvel::player
