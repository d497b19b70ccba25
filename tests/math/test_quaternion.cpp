/*
 * Checks the quaternion functions in two ways: against components worked out by hand, and against
 * the matrix functions for the same rotation. The matrix comparisons turn a quaternion into a Mat4
 * and compare all sixteen elements, so both sides must agree on handedness and multiplication
 * order. Comparisons are componentwise within a small tolerance; ExpectSameRotation is for results
 * whose overall sign is free.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "math/Matrix.h"
#include "math/Quaternion.h"

namespace kes {
namespace {

constexpr float kPi = std::numbers::pi_v<float>;
constexpr float kHalfPi = kPi / 2;
const float kRootHalf = std::sqrt(0.5f);

void ExpectNear(const Quat& a, const Quat& b, float tolerance = 1e-6f) {
  EXPECT_NEAR(a.x, b.x, tolerance);
  EXPECT_NEAR(a.y, b.y, tolerance);
  EXPECT_NEAR(a.z, b.z, tolerance);
  EXPECT_NEAR(a.w, b.w, tolerance);
}

// q and -q are the same rotation.
void ExpectSameRotation(const Quat& a, const Quat& b, float tolerance = 1e-6f) {
  // A negative dot product means the two have opposite signs: (0, 0, 0, 1) against (0, 0, 0, -1)
  // gives -1, so b is negated before comparing.
  if (Dot(a, b) < 0)
    ExpectNear(a, Quat{-b.x, -b.y, -b.z, -b.w}, tolerance);
  else
    ExpectNear(a, b, tolerance);
}

void ExpectNear(const Mat4& a, const Mat4& b, float tolerance = 1e-6f) {
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) EXPECT_NEAR(a.m[i][j], b.m[i][j], tolerance) << i << "," << j;
}

TEST(Quaternion, FromAxisAngle) {
  ExpectNear(QuatRotationAxis({0, 0, 1}, kHalfPi), {0, 0, kRootHalf, kRootHalf});
  // An axis of length 5 must give the same result as a unit axis, so the function has to normalise
  // it.
  ExpectNear(QuatRotationAxis({0, 0, 5}, kHalfPi), {0, 0, kRootHalf, kRootHalf});
  ExpectNear(QuatRotationAxis({1, 0, 0}, kPi), {1, 0, 0, 0});
  // The half angle is 60°: sin 60° / √3 = 0.5 for each of x, y and z, and cos 60° = 0.5 for w.
  ExpectNear(QuatRotationAxis({1, 1, 1}, 2 * kPi / 3), {0.5f, 0.5f, 0.5f, 0.5f});
  ExpectNear(QuatRotationAxis({0, 1, 0}, 0), {0, 0, 0, 1});
}

TEST(Quaternion, MatrixMatchesAxisRotation) {
  const Vec3 axes[] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {1, 2, 3}, {-1, 0.5f, 2}};
  const float angles[] = {0.3f, kHalfPi, 2.5f, -1.2f};
  for (Vec3 axis : axes)
    for (float angle : angles) ExpectNear(RotationQuaternion(QuatRotationAxis(axis, angle)), RotationAxis(axis, angle));
}

TEST(Quaternion, MultiplyIsRotationFollowedBy) {
  Quat qx = QuatRotationAxis({1, 0, 0}, kHalfPi);
  Quat qy = QuatRotationAxis({0, 1, 0}, kHalfPi);
  Quat q = Multiply(qx, qy);
  // (0, 1, 0): X takes it to +z, Y takes +z to +x.
  Vec3 v = TransformNormal({0, 1, 0}, RotationQuaternion(q));
  EXPECT_NEAR(v.x, 1, 1e-6f);
  EXPECT_NEAR(v.y, 0, 1e-6f);
  EXPECT_NEAR(v.z, 0, 1e-6f);
  // Hand product: qy·qx = (½, ½, −½, ½).
  ExpectNear(q, {0.5f, 0.5f, -0.5f, 0.5f});
  // Matrices act on row vectors, so their product reads left to right in the same order as
  // Multiply: X first, then Y.
  ExpectNear(RotationQuaternion(q), RotationX(kHalfPi) * RotationY(kHalfPi));
  ExpectNear(Multiply(QuatIdentity(), qx), qx);
}

TEST(Quaternion, YawPitchRollMatchesMatrix) {
  // Yaw turns about y, pitch about x and roll about z.
  ExpectNear(QuatRotationYawPitchRoll(kHalfPi, 0, 0), {0, kRootHalf, 0, kRootHalf});
  ExpectNear(QuatRotationYawPitchRoll(0, kHalfPi, 0), {kRootHalf, 0, 0, kRootHalf});
  ExpectNear(QuatRotationYawPitchRoll(0, 0, kHalfPi), {0, 0, kRootHalf, kRootHalf});
  const float sets[][3] = {{0.3f, -0.4f, 1.1f}, {kHalfPi, kHalfPi, kHalfPi}, {-2, 0.1f, 3}};
  for (auto& a : sets)
    ExpectNear(RotationQuaternion(QuatRotationYawPitchRoll(a[0], a[1], a[2])),
               RotationYawPitchRoll(a[0], a[1], a[2]), 2e-6f);
}

TEST(Quaternion, FromMatrixRoundTripsEveryBranch) {
  // Positive trace, and 180° turns where x, y or z is the largest component.
  const Quat cases[] = {
      QuatRotationAxis({1, 2, 3}, 0.8f), {1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0},
      QuatRotationAxis({1, 1, 0}, kPi), QuatRotationAxis({0.2f, -1, 0.3f}, 3.0f),
      QuatRotationAxis({0.1f, 0.2f, -1}, 2.9f),
  };
  // The matrix is the same for q and -q, so the extracted sign is not fixed.
  for (const Quat& q : cases) ExpectSameRotation(QuatRotationMatrix(RotationQuaternion(q)), q, 2e-6f);
}

TEST(Quaternion, Slerp) {
  Quat a = QuatIdentity();
  Quat b = QuatRotationAxis({0, 0, 1}, kHalfPi);
  ExpectNear(Slerp(a, b, 0), a);
  ExpectNear(Slerp(a, b, 1), b);
  // Half of the 90° turn is 45°, and the components hold half of that, π/8.
  ExpectNear(Slerp(a, b, 0.5f), {0, 0, std::sin(kPi / 8), std::cos(kPi / 8)});
  ExpectNear(Slerp(a, b, 0.25f), QuatRotationAxis({0, 0, 1}, kPi / 8));
  // -b is the same rotation: the shorter arc is taken.
  ExpectNear(Slerp(a, Quat{-b.x, -b.y, -b.z, -b.w}, 0.5f), {0, 0, std::sin(kPi / 8), std::cos(kPi / 8)});
  // Nearly equal quaternions fall back to a straight blend.
  Quat c = QuatRotationAxis({0, 0, 1}, 1e-5f);
  ExpectNear(Slerp(a, c, 0.5f), QuatRotationAxis({0, 0, 1}, 0.5e-5f));
}

TEST(Quaternion, NormalizeInverseAxisAngle) {
  ExpectNear(Normalize(Quat{0, 0, 2, 2}), {0, 0, kRootHalf, kRootHalf});
  ExpectNear(Normalize(Quat{0, 0, 0, 0}), {0, 0, 0, 0});
  Quat q = QuatRotationAxis({1, 2, 3}, 0.8f);
  ExpectNear(Multiply(q, Inverse(q)), QuatIdentity());
  // The inverse divides by the squared length: 2 / 4 = 0.5. A plain conjugate would leave 2.
  ExpectNear(Inverse(Quat{0, 0, 0, 2}), {0, 0, 0, 0.5f});
  Vec3 axis;
  float angle;
  ToAxisAngle(QuatRotationAxis({0, 0, 1}, kHalfPi), axis, angle);
  EXPECT_NEAR(angle, kHalfPi, 1e-6f);
  // The axis comes back as the raw vector part, sin 45° long, not as a unit vector.
  EXPECT_NEAR(axis.z, kRootHalf, 1e-6f);
}

}  // namespace
}  // namespace kes
