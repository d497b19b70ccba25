/*
 * Builds, combines and applies 4 × 4 matrices for row vectors. Most builders start from the
 * identity that a default Mat4 holds and write just the entries that differ, so they depend on
 * that default. Determinant and Inverse share Adjugate, the perspective projections share
 * Perspective, and TransformCoord and TransformNormal go through the Vec4 Transform with w set to
 * 1 or 0. MatrixStack::Pop is defined here as well.
 */
#include "math/Matrix.h"

#include "math/MatrixStack.h"

namespace kes {

Mat4 Multiply(const Mat4& a, const Mat4& b) {
  Mat4 r;
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j)
      r.m[i][j] = a.m[i][0] * b.m[0][j] + a.m[i][1] * b.m[1][j] + a.m[i][2] * b.m[2][j] +
                  a.m[i][3] * b.m[3][j];
  return r;
}

Mat4 Transpose(const Mat4& a) {
  Mat4 r;
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) r.m[i][j] = a.m[j][i];
  return r;
}

namespace {

// Cofactor expansion in double precision; cof receives the transposed cofactors (the adjugate).
double Adjugate(const Mat4& a, double adj[4][4]) {
  double m[16];
  for (int i = 0; i < 16; ++i) m[i] = a.m[i / 4][i % 4];
  // s0 to s5 are the 2 × 2 minors of rows 0 and 1, c0 to c5 those of rows 2 and 3. The determinant
  // and the cofactors are built from these twelve values.
  double s0 = m[0] * m[5] - m[4] * m[1];
  double s1 = m[0] * m[6] - m[4] * m[2];
  double s2 = m[0] * m[7] - m[4] * m[3];
  double s3 = m[1] * m[6] - m[5] * m[2];
  double s4 = m[1] * m[7] - m[5] * m[3];
  double s5 = m[2] * m[7] - m[6] * m[3];
  double c5 = m[10] * m[15] - m[14] * m[11];
  double c4 = m[9] * m[15] - m[13] * m[11];
  double c3 = m[9] * m[14] - m[13] * m[10];
  double c2 = m[8] * m[15] - m[12] * m[11];
  double c1 = m[8] * m[14] - m[12] * m[10];
  double c0 = m[8] * m[13] - m[12] * m[9];
  // Each product pairs complementary columns: s0 covers columns 0 and 1, c5 columns 2 and 3. For
  // Scaling(2, 3, 4), s0 is 6, c5 is 4 and the other products vanish, giving 24.
  double det = s0 * c5 - s1 * c4 + s2 * c3 + s3 * c2 - s4 * c1 + s5 * c0;
  if (adj) {
    adj[0][0] = m[5] * c5 - m[6] * c4 + m[7] * c3;
    adj[0][1] = -m[1] * c5 + m[2] * c4 - m[3] * c3;
    adj[0][2] = m[13] * s5 - m[14] * s4 + m[15] * s3;
    adj[0][3] = -m[9] * s5 + m[10] * s4 - m[11] * s3;
    adj[1][0] = -m[4] * c5 + m[6] * c2 - m[7] * c1;
    adj[1][1] = m[0] * c5 - m[2] * c2 + m[3] * c1;
    adj[1][2] = -m[12] * s5 + m[14] * s2 - m[15] * s1;
    adj[1][3] = m[8] * s5 - m[10] * s2 + m[11] * s1;
    adj[2][0] = m[4] * c4 - m[5] * c2 + m[7] * c0;
    adj[2][1] = -m[0] * c4 + m[1] * c2 - m[3] * c0;
    adj[2][2] = m[12] * s4 - m[13] * s2 + m[15] * s0;
    adj[2][3] = -m[8] * s4 + m[9] * s2 - m[11] * s0;
    adj[3][0] = -m[4] * c3 + m[5] * c1 - m[6] * c0;
    adj[3][1] = m[0] * c3 - m[1] * c1 + m[2] * c0;
    adj[3][2] = -m[12] * s3 + m[13] * s1 - m[14] * s0;
    adj[3][3] = m[8] * s3 - m[9] * s1 + m[10] * s0;
  }
  return det;
}

}  // namespace

float Determinant(const Mat4& a) { return static_cast<float>(Adjugate(a, nullptr)); }

std::optional<Mat4> Inverse(const Mat4& a, float* determinant) {
  double adj[4][4];
  double det = Adjugate(a, adj);
  if (determinant) *determinant = static_cast<float>(det);
  // Tested in double, not on the narrowed value: Scaling by 1e-20 on each axis has determinant
  // 1e-60, which reads 0 as a float, yet it still inverts. Nearly singular matrices pass too.
  if (det == 0 || !std::isfinite(det)) return std::nullopt;
  Mat4 r;
  double inv = 1.0 / det;
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) r.m[i][j] = static_cast<float>(adj[i][j] * inv);
  return r;
}

Mat4 Translation(float x, float y, float z) {
  Mat4 r;
  r.m[3][0] = x;
  r.m[3][1] = y;
  r.m[3][2] = z;
  return r;
}

Mat4 Scaling(float x, float y, float z) {
  Mat4 r;
  r.m[0][0] = x;
  r.m[1][1] = y;
  r.m[2][2] = z;
  return r;
}

Mat4 RotationX(float angle) {
  float c = std::cos(angle), s = std::sin(angle);
  Mat4 r;
  r.m[1][1] = c;
  r.m[1][2] = s;
  r.m[2][1] = -s;
  r.m[2][2] = c;
  return r;
}

Mat4 RotationY(float angle) {
  float c = std::cos(angle), s = std::sin(angle);
  Mat4 r;
  r.m[0][0] = c;
  r.m[0][2] = -s;
  r.m[2][0] = s;
  r.m[2][2] = c;
  return r;
}

Mat4 RotationZ(float angle) {
  float c = std::cos(angle), s = std::sin(angle);
  Mat4 r;
  r.m[0][0] = c;
  r.m[0][1] = s;
  r.m[1][0] = -s;
  r.m[1][1] = c;
  return r;
}

// For axis (0, 0, 1) the terms reduce to RotationZ: [0][1] is s, [1][0] is -s and [2][2] is t + c
// = 1.
Mat4 RotationAxis(Vec3 axis, float angle) {
  Vec3 n = Normalize(axis);
  float c = std::cos(angle), s = std::sin(angle), t = 1.0f - c;
  Mat4 r;
  r.m[0][0] = t * n.x * n.x + c;
  r.m[0][1] = t * n.x * n.y + s * n.z;
  r.m[0][2] = t * n.x * n.z - s * n.y;
  r.m[1][0] = t * n.x * n.y - s * n.z;
  r.m[1][1] = t * n.y * n.y + c;
  r.m[1][2] = t * n.y * n.z + s * n.x;
  r.m[2][0] = t * n.x * n.z + s * n.y;
  r.m[2][1] = t * n.y * n.z - s * n.x;
  r.m[2][2] = t * n.z * n.z + c;
  return r;
}

// The formula relies on unit length; other lengths give a matrix that is no pure rotation. A
// quarter turn about z has z = w = √½, so [0][0] is 0 and [0][1] is 1, taking +x to +y.
Mat4 RotationQuaternion(const Quat& q) {
  Mat4 r;
  r.m[0][0] = 1.0f - 2.0f * (q.y * q.y + q.z * q.z);
  r.m[0][1] = 2.0f * (q.x * q.y + q.z * q.w);
  r.m[0][2] = 2.0f * (q.x * q.z - q.y * q.w);
  r.m[1][0] = 2.0f * (q.x * q.y - q.z * q.w);
  r.m[1][1] = 1.0f - 2.0f * (q.x * q.x + q.z * q.z);
  r.m[1][2] = 2.0f * (q.y * q.z + q.x * q.w);
  r.m[2][0] = 2.0f * (q.x * q.z + q.y * q.w);
  r.m[2][1] = 2.0f * (q.y * q.z - q.x * q.w);
  r.m[2][2] = 1.0f - 2.0f * (q.x * q.x + q.y * q.y);
  return r;
}

Mat4 RotationYawPitchRoll(float yaw, float pitch, float roll) {
  return Multiply(Multiply(RotationZ(roll), RotationX(pitch)), RotationY(yaw));
}

Mat4 Reflect(const Plane& plane) {
  // The products n[i] * n[j] grow with the square of the normal's length, so it must be 1.
  Plane p = PlaneNormalize(plane);
  const float n[4] = {p.a, p.b, p.c, p.d};
  Mat4 r;
  // Column 3 keeps its identity values, while row 3 receives the shift. For the plane z = 2,
  // stored as (0, 0, 1, -2), [2][2] is -1 and [3][2] is 4, so z = 5 goes to -1.
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 3; ++j) r.m[i][j] = (i == j ? 1.0f : 0.0f) - 2.0f * n[i] * n[j];
  return r;
}

// Needs eye and at to differ and up not to be parallel to the viewing direction; otherwise a
// vector to be normalised is zero and has no direction.
Mat4 LookAtLH(Vec3 eye, Vec3 at, Vec3 up) {
  Vec3 z = Normalize(at - eye);
  Vec3 x = Normalize(Cross(up, z));
  // Already of unit length, as z and x are perpendicular unit vectors.
  Vec3 y = Cross(z, x);
  Mat4 r;
  r.m[0][0] = x.x; r.m[0][1] = y.x; r.m[0][2] = z.x;
  r.m[1][0] = x.y; r.m[1][1] = y.y; r.m[1][2] = z.y;
  r.m[2][0] = x.z; r.m[2][1] = y.z; r.m[2][2] = z.z;
  // Row 3 brings eye to the origin. From (0, 0, -5) looking at the origin with up +y, [3][2] is 5,
  // so the origin lands at depth 5.
  r.m[3][0] = -Dot(x, eye);
  r.m[3][1] = -Dot(y, eye);
  r.m[3][2] = -Dot(z, eye);
  return r;
}

namespace {

Mat4 Perspective(float xScale, float yScale, float zn, float zf) {
  Mat4 r;
  r.m[0][0] = xScale;
  r.m[1][1] = yScale;
  // With zn = 1 and zf = 5 this is 1.25 and [3][2] is -1.25: z = 1 gives 0, and z = 5 gives 5,
  // which is 1 after division by w. zn and zf must differ.
  r.m[2][2] = zf / (zf - zn);
  r.m[2][3] = 1.0f;
  r.m[3][2] = -zn * zf / (zf - zn);
  // Replaces the identity's 1, so that w is exactly the view-space z.
  r.m[3][3] = 0.0f;
  return r;
}

}  // namespace

Mat4 PerspectiveFovLH(float fovY, float aspect, float zn, float zf) {
  // A vertical angle of 90 degrees gives yScale 1; an aspect of 2 then halves the x scale.
  float yScale = 1.0f / std::tan(fovY * 0.5f);
  return Perspective(yScale / aspect, yScale, zn, zf);
}

Mat4 PerspectiveLH(float width, float height, float zn, float zf) {
  return Perspective(2.0f * zn / width, 2.0f * zn / height, zn, zf);
}

Mat4 PerspectiveOffCenterLH(float left, float right, float bottom, float top, float zn, float zf) {
  Mat4 r = Perspective(2.0f * zn / (right - left), 2.0f * zn / (top - bottom), zn, zf);
  // The offset sits in row 2, where it is multiplied by z and so survives the division by w. With
  // left 0, right 2 and zn 1, x = 0 on the near plane maps to -1 and x = 2 to 1.
  r.m[2][0] = (left + right) / (left - right);
  r.m[2][1] = (top + bottom) / (bottom - top);
  return r;
}

Mat4 OrthoLH(float width, float height, float zn, float zf) {
  Mat4 r;
  r.m[0][0] = 2.0f / width;
  r.m[1][1] = 2.0f / height;
  r.m[2][2] = 1.0f / (zf - zn);
  r.m[3][2] = zn / (zn - zf);
  return r;
}

Mat4 OrthoOffCenterLH(float left, float right, float bottom, float top, float zn, float zf) {
  Mat4 r;
  r.m[0][0] = 2.0f / (right - left);
  r.m[1][1] = 2.0f / (top - bottom);
  r.m[2][2] = 1.0f / (zf - zn);
  // Here w stays 1, so the offset belongs in row 3: with left 0 and right 800, x = 0 maps to -1
  // and x = 800 to 1.
  r.m[3][0] = (left + right) / (left - right);
  r.m[3][1] = (top + bottom) / (bottom - top);
  r.m[3][2] = zn / (zn - zf);
  return r;
}

Vec4 Transform(Vec4 v, const Mat4& m) {
  Vec4 r;
  r.x = v.x * m.m[0][0] + v.y * m.m[1][0] + v.z * m.m[2][0] + v.w * m.m[3][0];
  r.y = v.x * m.m[0][1] + v.y * m.m[1][1] + v.z * m.m[2][1] + v.w * m.m[3][1];
  r.z = v.x * m.m[0][2] + v.y * m.m[1][2] + v.z * m.m[2][2] + v.w * m.m[3][2];
  r.w = v.x * m.m[0][3] + v.y * m.m[1][3] + v.z * m.m[2][3] + v.w * m.m[3][3];
  return r;
}

Vec4 Transform(Vec3 v, const Mat4& m) { return Transform(Vec4{v.x, v.y, v.z, 1.0f}, m); }

Vec3 TransformCoord(Vec3 v, const Mat4& m) {
  Vec4 r = Transform(v, m);
  if (r.w == 0) return {r.x, r.y, r.z};
  float inv = 1.0f / r.w;
  return {r.x * inv, r.y * inv, r.z * inv};
}

// The result is not normalised again, so scaling in m changes its length.
Vec3 TransformNormal(Vec3 v, const Mat4& m) {
  Vec4 r = Transform(Vec4{v.x, v.y, v.z, 0.0f}, m);
  return {r.x, r.y, r.z};
}

bool MatrixStack::Pop() {
  // The bottom entry must stay, as Top and Push read stack_.back(), which is undefined on an empty
  // vector.
  if (stack_.size() <= 1) return false;
  stack_.pop_back();
  return true;
}

}  // namespace kes
