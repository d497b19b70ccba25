#pragma once
// 4 × 4 float matrices for row vectors (v' = v × M) in a left-handed space. m[row][column];
// the translation sits in row 3. Multiply(a, b) transforms by a first, then by b.
#include <optional>

#include "math/Quaternion.h"
#include "math/Vector.h"

namespace kes {

struct Mat4 {
  float m[4][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};
  static Mat4 Identity() { return {}; }
  bool IsIdentity() const { return *this == Mat4{}; }
  friend bool operator==(const Mat4&, const Mat4&) = default;
};

Mat4 Multiply(const Mat4& a, const Mat4& b);
inline Mat4 operator*(const Mat4& a, const Mat4& b) { return Multiply(a, b); }
Mat4 Transpose(const Mat4& a);
float Determinant(const Mat4& a);
// Inverse, or nothing when the determinant is 0. determinant receives it when given.
std::optional<Mat4> Inverse(const Mat4& a, float* determinant = nullptr);

Mat4 Translation(float x, float y, float z);
inline Mat4 Translation(Vec3 v) { return Translation(v.x, v.y, v.z); }
Mat4 Scaling(float x, float y, float z);
inline Mat4 Scaling(Vec3 v) { return Scaling(v.x, v.y, v.z); }
// Rotations by angle radians: RotationZ(π/2) takes +x to +y, RotationX(π/2) +y to +z,
// RotationY(π/2) +z to +x.
Mat4 RotationX(float angle);
Mat4 RotationY(float angle);
Mat4 RotationZ(float angle);
// Rotation about normalize(axis).
Mat4 RotationAxis(Vec3 axis, float angle);
// Rotation of a unit quaternion.
Mat4 RotationQuaternion(const Quat& q);
// Roll about z, then pitch about x, then yaw about y.
Mat4 RotationYawPitchRoll(float yaw, float pitch, float roll);
// Reflection in the plane (normalised first).
Mat4 Reflect(const Plane& plane);

// Left-handed view looking from eye at at; the camera looks along +z.
Mat4 LookAtLH(Vec3 eye, Vec3 at, Vec3 up);
// Left-handed perspective projections mapping z in [zn, zf] to [0, 1].
Mat4 PerspectiveFovLH(float fovY, float aspect, float zn, float zf);
Mat4 PerspectiveLH(float width, float height, float zn, float zf);
Mat4 PerspectiveOffCenterLH(float left, float right, float bottom, float top, float zn, float zf);
// Left-handed orthographic projections mapping z in [zn, zf] to [0, 1].
Mat4 OrthoLH(float width, float height, float zn, float zf);
Mat4 OrthoOffCenterLH(float left, float right, float bottom, float top, float zn, float zf);

// (x, y, z, 1) × m divided by its w (no division when w is 0).
Vec3 TransformCoord(Vec3 v, const Mat4& m);
// (x, y, z, 0) × m: directions, without the translation.
Vec3 TransformNormal(Vec3 v, const Mat4& m);
// (x, y, z, 1) × m.
Vec4 Transform(Vec3 v, const Mat4& m);
Vec4 Transform(Vec4 v, const Mat4& m);

}  // namespace kes
