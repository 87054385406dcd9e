#pragma once
// Vectors and rotations in single precision, as scene objects keep them.

namespace quorvel::engine {

struct Vec3 {
  float x = 0.0f;
  float y = 0.0f;
  float z = 0.0f;
  friend bool operator==(const Vec3&, const Vec3&) = default;
};

// A unit quaternion; identity by default.
struct Quat {
  float w = 1.0f;
  float x = 0.0f;
  float y = 0.0f;
  float z = 0.0f;
  friend bool operator==(const Quat&, const Quat&) = default;
};

Quat operator*(const Quat& a, const Quat& b);

// Euler angles in degrees, applied about z, then x, then y (the engine's
// convention for a turn given as three angles).
Quat from_euler_degrees(const Vec3& degrees);
Vec3 to_euler_degrees(const Quat& q);

// Composes a turn given in the object's own frame: q * turn.
Quat turned_locally(const Quat& q, const Vec3& euler_degrees);

// Degrees that a rotation turns the x axis in the screen plane,
// counter-clockwise (y is up): how far a presenter turns a flat object.
float z_degrees(const Quat& q);

}  // namespace quorvel::engine
