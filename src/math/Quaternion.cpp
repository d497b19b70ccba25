/*
 * Quaternion arithmetic for rotations. Angles are in radians and enter halved, so a unit
 * quaternion and its negation stand for the same rotation. The functions keep no state, and
 * composed rotations go through Multiply, whose first argument is applied first.
 */
#include "math/Quaternion.h"

#include <algorithm>

#include "math/Matrix.h"

namespace kes {

Quat Normalize(const Quat& q) {
  float len = Length(q);
  // The negated test also catches NaN, so a zero or NaN length returns q unchanged.
  if (!(len > 0)) return q;
  float s = 1.0f / len;
  return {q.x * s, q.y * s, q.z * s, q.w * s};
}

Quat Inverse(const Quat& q) {
  float n = Dot(q, q);
  if (!(n > 0)) return q;
  float s = 1.0f / n;
  return {-q.x * s, -q.y * s, -q.z * s, q.w * s};
}

// Hamilton product b·a: rotating by a and then by b.
Quat Multiply(const Quat& a, const Quat& b) {
  return {b.w * a.x + b.x * a.w + b.y * a.z - b.z * a.y,
          b.w * a.y - b.x * a.z + b.y * a.w + b.z * a.x,
          b.w * a.z + b.x * a.y - b.y * a.x + b.z * a.w,
          b.w * a.w - b.x * a.x - b.y * a.y - b.z * a.z};
}

Quat QuatRotationAxis(Vec3 axis, float angle) {
  Vec3 n = Normalize(axis);
  float s = std::sin(angle * 0.5f);
  return {n.x * s, n.y * s, n.z * s, std::cos(angle * 0.5f)};
}

Quat QuatRotationYawPitchRoll(float yaw, float pitch, float roll) {
  Quat qRoll = QuatRotationAxis({0, 0, 1}, roll);
  Quat qPitch = QuatRotationAxis({1, 0, 0}, pitch);
  Quat qYaw = QuatRotationAxis({0, 1, 0}, yaw);
  return Multiply(Multiply(qRoll, qPitch), qYaw);
}

Quat QuatRotationMatrix(const Mat4& mat) {
  const auto& m = mat.m;
  float trace = m[0][0] + m[1][1] + m[2][2];
  Quat q;
  // The branch is chosen so that the divisor s stays clear of zero. For a half turn about x the
  // diagonal is (1, -1, -1) and the trace -1: the first branch would divide by 0, the second gives
  // s = 4, x = 1, w = 0.
  if (trace > 0) {
    float s = std::sqrt(trace + 1.0f) * 2.0f;  // 4w
    q.w = 0.25f * s;
    q.x = (m[1][2] - m[2][1]) / s;
    q.y = (m[2][0] - m[0][2]) / s;
    q.z = (m[0][1] - m[1][0]) / s;
  } else if (m[0][0] >= m[1][1] && m[0][0] >= m[2][2]) {
    float s = std::sqrt(1.0f + m[0][0] - m[1][1] - m[2][2]) * 2.0f;  // 4x
    q.x = 0.25f * s;
    q.w = (m[1][2] - m[2][1]) / s;
    q.y = (m[0][1] + m[1][0]) / s;
    q.z = (m[0][2] + m[2][0]) / s;
  } else if (m[1][1] >= m[2][2]) {
    float s = std::sqrt(1.0f + m[1][1] - m[0][0] - m[2][2]) * 2.0f;  // 4y
    q.y = 0.25f * s;
    q.w = (m[2][0] - m[0][2]) / s;
    q.x = (m[0][1] + m[1][0]) / s;
    q.z = (m[1][2] + m[2][1]) / s;
  } else {
    float s = std::sqrt(1.0f + m[2][2] - m[0][0] - m[1][1]) * 2.0f;  // 4z
    q.z = 0.25f * s;
    q.w = (m[0][1] - m[1][0]) / s;
    q.x = (m[0][2] + m[2][0]) / s;
    q.y = (m[1][2] + m[2][1]) / s;
  }
  return q;
}

Quat Slerp(const Quat& a, const Quat& b0, float t) {
  Quat b = b0;
  float cosom = Dot(a, b);
  // Negating b keeps its rotation but turns a negative dot product positive, which picks the
  // shorter arc; t = 1 may therefore return -b0.
  if (cosom < 0) {
    cosom = -cosom;
    b = {-b.x, -b.y, -b.z, -b.w};
  }
  float wa, wb;
  // Nearly equal inputs bring sinom close to zero, so the weights become linear instead.
  if (1.0f - cosom > 1e-6f) {
    float omega = std::acos(std::min(cosom, 1.0f));
    float sinom = std::sin(omega);
    wa = std::sin((1.0f - t) * omega) / sinom;
    wb = std::sin(t * omega) / sinom;
  } else {
    wa = 1.0f - t;
    wb = t;
  }
  return {wa * a.x + wb * b.x, wa * a.y + wb * b.y, wa * a.z + wb * b.z, wa * a.w + wb * b.w};
}

void ToAxisAngle(const Quat& q, Vec3& axis, float& angle) {
  axis = {q.x, q.y, q.z};
  // Rounding can push w slightly past 1, where acos would give NaN.
  angle = 2.0f * std::acos(std::clamp(q.w, -1.0f, 1.0f));
}

}  // namespace kes
