/*
 * Checks vector, plane and bounding sphere functions on small whole-number inputs, chosen so that
 * the results are exact and can be compared with ==.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "math/Vector.h"

namespace kes {
namespace {

TEST(Vector, BasicOperations) {
  EXPECT_EQ(Cross({1, 0, 0}, {0, 1, 0}), (Vec3{0, 0, 1}));
  EXPECT_EQ(Cross({0, 1, 0}, {1, 0, 0}), (Vec3{0, 0, -1}));
  EXPECT_EQ(Cross({1, 2, 3}, {4, 5, 6}), (Vec3{-3, 6, -3}));
  EXPECT_EQ(Dot(Vec3{1, 2, 3}, Vec3{4, 5, 6}), 32.0f);
  EXPECT_EQ(Length(Vec3{2, 3, 6}), 7.0f);
  EXPECT_EQ(Normalize(Vec3{0, 0, -4}), (Vec3{0, 0, -1}));
  EXPECT_EQ(Normalize(Vec3{}), (Vec3{}));
  EXPECT_EQ(Lerp(Vec3{0, 10, 20}, Vec3{10, 30, 20}, 0.25f), (Vec3{2.5f, 15, 20}));
  Vec3 v{1, 2, 3};
  v[1] = 7;
  EXPECT_EQ(v, (Vec3{1, 7, 3}));
}

TEST(Vector, Planes) {
  // All four components are divided by the normal's length 2, so d goes from -4 to -2.
  EXPECT_EQ(PlaneNormalize({0, 2, 0, -4}), (Plane{0, 1, 0, -2}));
  // A zero normal has no length to divide by, and the plane stays unchanged.
  EXPECT_EQ(PlaneNormalize({0, 0, 0, 3}), (Plane{0, 0, 0, 3}));
  EXPECT_EQ(PlaneFromPointNormal({0, 2, 0}, {0, 1, 0}), (Plane{0, 1, 0, -2}));
  // Counter-clockwise order seen from -y gives normal -y.
  EXPECT_EQ(PlaneFromPoints({0, 0, 0}, {1, 0, 0}, {0, 0, 1}), (Plane{0, -1, 0, 0}));
  Plane p{0, 1, 0, -2};
  // The point's signed distance includes d: 3 - 2 = 1. PlaneDotNormal leaves d out and gives 3.
  EXPECT_EQ(PlaneDotCoord(p, {5, 3, 5}), 1.0f);
  EXPECT_EQ(PlaneDotNormal(p, {5, 3, 5}), 3.0f);
}

TEST(Vector, BoundingSphere) {
  std::vector<Vec3> pts = {{-1, 0, 0}, {3, 0, 0}, {1, 2, 0}, {1, -2, 0}};
  Sphere s = ComputeBoundingSphere(pts);
  EXPECT_EQ(s.centre, (Vec3{1, 0, 0}));
  EXPECT_EQ(s.radius, 2.0f);
  EXPECT_EQ(ComputeBoundingSphere({}).radius, 0.0f);
}

}  // namespace
}  // namespace kes
