#include "core/engine/math.h"

#include <gtest/gtest.h>

#include "core/engine/scene_object.h"

namespace quorvel::engine {
namespace {

void expect_near(const Vec3& a, const Vec3& b) {
  EXPECT_NEAR(a.x, b.x, 1e-3);
  EXPECT_NEAR(a.y, b.y, 1e-3);
  EXPECT_NEAR(a.z, b.z, 1e-3);
}

TEST(Rotation, EulerAnglesRoundTrip) {
  for (const Vec3& d : {Vec3{0, 0, 0}, Vec3{10, 20, 30}, Vec3{-45, 90 - 1, 170}, Vec3{0, 0, -90}})
    expect_near(to_euler_degrees(from_euler_degrees(d)), d);
}

TEST(Rotation, ZDegreesIsTheTurnInTheScreenPlane) {
  for (float d : {0.0f, 30.0f, 90.0f, -45.0f, 170.0f})
    EXPECT_NEAR(z_degrees(from_euler_degrees({0, 0, d})), d, 1e-3) << d;
  // A tilt about x alone turns nothing in the plane.
  EXPECT_NEAR(z_degrees(from_euler_degrees({40, 0, 0})), 0.0f, 1e-3);
}

TEST(Rotation, TurnsComposeInTheObjectsOwnFrame) {
  // A turn of 90 about z, then 90 about the object's own x, is not the
  // same as turning about the world's x first.
  const Quat z90 = from_euler_degrees({0, 0, 90});
  const Quat local = turned_locally(z90, {90, 0, 0});
  const Quat world = from_euler_degrees({90, 0, 0}) * z90;
  EXPECT_FALSE(std::abs(local.x - world.x) < 1e-3f && std::abs(local.y - world.y) < 1e-3f);
  expect_near(to_euler_degrees(turned_locally(Quat{}, {0, 0, 5})), {0, 0, 5});
  // Small turns about one axis add up.
  Quat q;
  for (int i = 0; i < 36; ++i) q = turned_locally(q, {0, 0, 5});
  expect_near(to_euler_degrees(q), {0, 0, 180});
}

TEST(SceneObject, ScaleAndActivityComeDownFromParents) {
  SceneObject parent("p"), child("c");
  child.set_parent(&parent);
  parent.scale = {2, 3, 1};
  child.scale = {0.5f, 2, 1};
  EXPECT_EQ(child.world_scale(), (Vec3{1, 6, 1}));
  parent.active = false;
  EXPECT_TRUE(child.active);
  EXPECT_FALSE(child.active_in_hierarchy());
}

}  // namespace
}  // namespace quorvel::engine
