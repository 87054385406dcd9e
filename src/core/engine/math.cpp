/*
 * Converts between unit quaternions and Euler angles in degrees, and composes rotations. The
 * trigonometry runs in double and is narrowed to float at the end. Both Euler conversions rest on
 * the same axis order, so they must change together.
 */
#include "core/engine/math.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace quorvel::engine {
namespace {

constexpr double kDegToRad = std::numbers::pi / 180.0;

Quat axis_angle(double ax, double ay, double az, double degrees) {
  // A quaternion holds half the angle: 90 degrees about z gives w = z = cos 45°, about 0.707.
  const double half = degrees * kDegToRad / 2.0;
  const double s = std::sin(half);
  return {static_cast<float>(std::cos(half)), static_cast<float>(ax * s), static_cast<float>(ay * s),
          static_cast<float>(az * s)};
}

}  // namespace

Quat operator*(const Quat& a, const Quat& b) {
  return {a.w * b.w - a.x * b.x - a.y * b.y - a.z * b.z, a.w * b.x + a.x * b.w + a.y * b.z - a.z * b.y,
          a.w * b.y - a.x * b.z + a.y * b.w + a.z * b.x, a.w * b.z + a.x * b.y - a.y * b.x + a.z * b.w};
}

Quat from_euler_degrees(const Vec3& d) {
  // The rightmost factor acts first, so reordering the factors changes the convention.
  return axis_angle(0, 1, 0, static_cast<double>(d.y)) * axis_angle(1, 0, 0, static_cast<double>(d.x)) *
         axis_angle(0, 0, 1, static_cast<double>(d.z));
}

Vec3 to_euler_degrees(const Quat& q) {
  const double w = static_cast<double>(q.w), x = static_cast<double>(q.x), y = static_cast<double>(q.y),
               z = static_cast<double>(q.z);
  // Near 90 degrees about x, rounding can push the sine just past 1, where asin would return NaN.
  const double sinx = std::clamp(2.0 * (w * x - y * z), -1.0, 1.0);
  const double ex = std::asin(sinx);
  const double ey = std::atan2(2.0 * (w * y + x * z), 1.0 - 2.0 * (x * x + y * y));
  const double ez = std::atan2(2.0 * (w * z + x * y), 1.0 - 2.0 * (x * x + z * z));
  return {static_cast<float>(ex / kDegToRad), static_cast<float>(ey / kDegToRad), static_cast<float>(ez / kDegToRad)};
}

Quat turned_locally(const Quat& q, const Vec3& euler_degrees) { return q * from_euler_degrees(euler_degrees); }

float z_degrees(const Quat& q) {
  const double w = static_cast<double>(q.w), qx = static_cast<double>(q.x), qy = static_cast<double>(q.y),
               qz = static_cast<double>(q.z);
  // These are the turned x axis's x and y: w = z = 0.707 gives about (0, 1), hence 90 degrees.
  const double x = 1.0 - 2.0 * (qy * qy + qz * qz);
  const double y = 2.0 * (qx * qy + w * qz);
  return static_cast<float>(std::atan2(y, x) * 180.0 / std::numbers::pi);
}

}  // namespace quorvel::engine
