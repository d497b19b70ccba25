#pragma once
// Rotation quaternions (x, y, z, w). Multiply(a, b) is the rotation a followed by b, matching
// Multiply(RotationQuaternion(a), RotationQuaternion(b)) for row vectors.
#include "math/Vector.h"

namespace kes {

struct Mat4;

struct Quat {
  float x = 0, y = 0, z = 0, w = 1;
  friend bool operator==(const Quat&, const Quat&) = default;
};

inline Quat QuatIdentity() { return {0, 0, 0, 1}; }
inline float Dot(const Quat& a, const Quat& b) { return a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w; }
inline float Length(const Quat& q) { return std::sqrt(Dot(q, q)); }
inline Quat Conjugate(const Quat& q) { return {-q.x, -q.y, -q.z, q.w}; }
Quat Normalize(const Quat& q);
// Conjugate divided by the squared length.
Quat Inverse(const Quat& q);
// Rotation a followed by rotation b.
Quat Multiply(const Quat& a, const Quat& b);
// (sin(angle/2) · normalize(axis), cos(angle/2)).
Quat QuatRotationAxis(Vec3 axis, float angle);
// Same rotation as RotationYawPitchRoll: roll about z, then pitch about x, then yaw about y.
Quat QuatRotationYawPitchRoll(float yaw, float pitch, float roll);
// Quaternion of the rotation part of a matrix.
Quat QuatRotationMatrix(const Mat4& m);
// Spherical interpolation along the shorter arc; t = 0 gives a, t = 1 gives b.
Quat Slerp(const Quat& a, const Quat& b, float t);
// Axis (not normalised) and angle of a unit quaternion.
void ToAxisAngle(const Quat& q, Vec3& axis, float& angle);

}  // namespace kes
