#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "math/Matrix.h"
#include "math/MatrixStack.h"

namespace kes {
namespace {

constexpr float kPi = std::numbers::pi_v<float>;
constexpr float kHalfPi = kPi / 2;
const float kR3 = std::sqrt(3.0f) / 2;  // cos 30°

Mat4 M(std::initializer_list<float> values) {
  Mat4 r;
  int i = 0;
  for (float v : values) {
    r.m[i / 4][i % 4] = v;
    ++i;
  }
  return r;
}

// Rotation part only; the rest of the identity.
Mat4 M3(std::initializer_list<float> values) {
  Mat4 r;
  int i = 0;
  for (float v : values) {
    r.m[i / 3][i % 3] = v;
    ++i;
  }
  return r;
}

void ExpectNear(const Mat4& actual, const Mat4& expected, float tolerance = 1e-6f) {
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j)
      EXPECT_NEAR(actual.m[i][j], expected.m[i][j], tolerance) << "element " << i << "," << j;
}

void ExpectNear(Vec3 actual, Vec3 expected, float tolerance = 1e-6f) {
  EXPECT_NEAR(actual.x, expected.x, tolerance);
  EXPECT_NEAR(actual.y, expected.y, tolerance);
  EXPECT_NEAR(actual.z, expected.z, tolerance);
}

TEST(Matrix, MultiplyAppliesLeftOperandFirst) {
  Mat4 a = M({1, 2, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 3, 0, 0, 1});
  Mat4 b = M({2, 0, 0, 0, 0, 0, 1, 0, 0, 1, 0, 0, 0, 0, 5, 1});
  // Worked by hand: row i of a times the columns of b.
  Mat4 ab = M({2, 0, 2, 0, 0, 0, 1, 0, 0, 1, 0, 0, 6, 0, 5, 1});
  EXPECT_EQ(Multiply(a, b), ab);
  EXPECT_EQ(a * b, ab);
  // Translate then scale: (1, 1, 1) → (2, 3, 4) → (4, 9, 16).
  Mat4 ts = Translation(1, 2, 3) * Scaling(2, 3, 4);
  EXPECT_EQ(ts, M({2, 0, 0, 0, 0, 3, 0, 0, 0, 0, 4, 0, 2, 6, 12, 1}));
  ExpectNear(TransformCoord({1, 1, 1}, ts), {4, 9, 16});
  Mat4 st = Scaling(2, 3, 4) * Translation(1, 2, 3);
  EXPECT_EQ(st, M({2, 0, 0, 0, 0, 3, 0, 0, 0, 0, 4, 0, 1, 2, 3, 1}));
}

TEST(Matrix, Transpose) {
  Mat4 a = M({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16});
  EXPECT_EQ(Transpose(a), M({1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15, 4, 8, 12, 16}));
}

TEST(Matrix, DeterminantAndInverse) {
  EXPECT_FLOAT_EQ(Determinant(Scaling(2, 3, 4)), 24.0f);
  EXPECT_FLOAT_EQ(Determinant(RotationAxis({1, 2, 3}, 0.7f)), 1.0f);
  EXPECT_FLOAT_EQ(Determinant(Reflect({0, 1, 0, 0})), -1.0f);

  // (T S)⁻¹ = S⁻¹ T⁻¹: diagonal (0.5, 0.25, 0.125), translation (-1, -2, -3).
  float det = 0;
  auto inv = Inverse(Translation(1, 2, 3) * Scaling(2, 4, 8), &det);
  ASSERT_TRUE(inv);
  EXPECT_FLOAT_EQ(det, 64.0f);
  ExpectNear(*inv, M({0.5f, 0, 0, 0, 0, 0.25f, 0, 0, 0, 0, 0.125f, 0, -1, -2, -3, 1}));

  // A general matrix: a × a⁻¹ is the identity.
  Mat4 a = M({2, 1, 0, 3, 1, 3, 2, 0, 0, 1, 4, 1, 5, 0, 1, 2});
  auto ai = Inverse(a);
  ASSERT_TRUE(ai);
  ExpectNear(a * *ai, Mat4{}, 1e-5f);
  ExpectNear(*ai * a, Mat4{}, 1e-5f);

  // Singular: two equal rows.
  det = 7;
  EXPECT_FALSE(Inverse(M({1, 2, 3, 4, 1, 2, 3, 4, 0, 0, 1, 0, 0, 0, 0, 1}), &det));
  EXPECT_EQ(det, 0.0f);
  EXPECT_FALSE(Inverse(Scaling(1, 0, 1)));
}

struct RotationCase {
  const char* name;
  Mat4 actual;
  Mat4 expected;
};

TEST(Matrix, RotationsAgainstHandValues) {
  const float s30 = 0.5f, c30 = kR3;
  const RotationCase cases[] = {
      {"X 90", RotationX(kHalfPi), M3({1, 0, 0, 0, 0, 1, 0, -1, 0})},
      {"Y 90", RotationY(kHalfPi), M3({0, 0, -1, 0, 1, 0, 1, 0, 0})},
      {"Z 90", RotationZ(kHalfPi), M3({0, 1, 0, -1, 0, 0, 0, 0, 1})},
      {"X 30", RotationX(kPi / 6), M3({1, 0, 0, 0, c30, s30, 0, -s30, c30})},
      {"Y 30", RotationY(kPi / 6), M3({c30, 0, -s30, 0, 1, 0, s30, 0, c30})},
      {"Z 30", RotationZ(kPi / 6), M3({c30, s30, 0, -s30, c30, 0, 0, 0, 1})},
      {"Z -90", RotationZ(-kHalfPi), M3({0, -1, 0, 1, 0, 0, 0, 0, 1})},
      // About (1, 1, 1) by 120°: x → y → z → x. The axis is normalised.
      {"axis 111", RotationAxis({1, 1, 1}, 2 * kPi / 3), M3({0, 1, 0, 0, 0, 1, 1, 0, 0})},
      {"axis 2x", RotationAxis({2, 0, 0}, kPi / 6), RotationX(kPi / 6)},
      {"axis -y", RotationAxis({0, -3, 0}, kHalfPi), RotationY(-kHalfPi)},
      {"axis z", RotationAxis({0, 0, 1}, kPi / 6), RotationZ(kPi / 6)},
      {"quat z 90", RotationQuaternion({0, 0, std::sqrt(0.5f), std::sqrt(0.5f)}),
       M3({0, 1, 0, -1, 0, 0, 0, 0, 1})},
      {"quat 111", RotationQuaternion({0.5f, 0.5f, 0.5f, 0.5f}), M3({0, 1, 0, 0, 0, 1, 1, 0, 0})},
      {"quat x 180", RotationQuaternion({1, 0, 0, 0}), M3({1, 0, 0, 0, -1, 0, 0, 0, -1})},
      {"quat identity", RotationQuaternion({0, 0, 0, 1}), Mat4{}},
      {"ypr yaw", RotationYawPitchRoll(kHalfPi, 0, 0), RotationY(kHalfPi)},
      {"ypr pitch", RotationYawPitchRoll(0, kHalfPi, 0), RotationX(kHalfPi)},
      {"ypr roll", RotationYawPitchRoll(0, 0, kHalfPi), RotationZ(kHalfPi)},
      // Roll, then pitch, then yaw: x → y → z → x; y → -x → -x → z; z → z → -y → -y.
      {"ypr all 90", RotationYawPitchRoll(kHalfPi, kHalfPi, kHalfPi),
       M3({1, 0, 0, 0, 0, 1, 0, -1, 0})},
      {"ypr order", RotationYawPitchRoll(0.3f, -0.4f, 1.1f),
       RotationZ(1.1f) * RotationX(-0.4f) * RotationY(0.3f)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ExpectNear(c.actual, c.expected);
  }
}

TEST(Matrix, RotationMovesBasisVectorsAsDocumented) {
  ExpectNear(TransformNormal({1, 0, 0}, RotationZ(kHalfPi)), {0, 1, 0});
  ExpectNear(TransformNormal({0, 1, 0}, RotationX(kHalfPi)), {0, 0, 1});
  ExpectNear(TransformNormal({0, 0, 1}, RotationY(kHalfPi)), {1, 0, 0});
}

TEST(Matrix, Reflection) {
  // y = 0: y flips.
  ExpectNear(Reflect({0, 1, 0, 0}), Scaling(1, -1, 1));
  // y = 2 (0·x + 1·y + 0·z − 2 = 0): y' = 4 − y. An unnormalised plane gives the same.
  Mat4 expected = M({1, 0, 0, 0, 0, -1, 0, 0, 0, 0, 1, 0, 0, 4, 0, 1});
  ExpectNear(Reflect({0, 1, 0, -2}), expected);
  ExpectNear(Reflect({0, 2, 0, -4}), expected);
  ExpectNear(TransformCoord({3, 5, 7}, expected), {3, -1, 7});
  // x = y: swaps x and y.
  ExpectNear(Reflect({1, -1, 0, 0}), M3({0, 1, 0, 1, 0, 0, 0, 0, 1}));
  // x + y + z = √3 (distance 1 from the origin): the origin goes to 2/√3 · (1, 1, 1).
  float k = 1 / std::sqrt(3.0f);
  ExpectNear(TransformCoord({0, 0, 0}, Reflect({k, k, k, -1})), Vec3{2 * k, 2 * k, 2 * k});
}

TEST(Matrix, LookAtLeftHanded) {
  // From -z towards the origin: identity rotation, the origin 5 units ahead.
  ExpectNear(LookAtLH({0, 0, -5}, {0, 0, 0}, {0, 1, 0}), Translation(0, 0, 5));
  // From +x towards the origin: right = +z, forward = -x.
  Mat4 v = LookAtLH({5, 0, 0}, {0, 0, 0}, {0, 1, 0});
  ExpectNear(v, M({0, 0, -1, 0, 0, 1, 0, 0, 1, 0, 0, 0, 0, 0, 5, 1}));
  ExpectNear(TransformCoord({5, 0, 1}, v), {1, 0, 0});
  ExpectNear(TransformCoord({5, 0, 0}, v), {0, 0, 0});
  // An up that is not perpendicular is straightened.
  ExpectNear(LookAtLH({0, 0, -5}, {0, 0, 0}, {0, 1, -1}), Translation(0, 0, 5));
}

TEST(Matrix, Projections) {
  // fov 90°, aspect 2, near 1, far 101: y scale 1, x scale 0.5, z scale 101/100, offset -101/100.
  Mat4 p = PerspectiveFovLH(kHalfPi, 2, 1, 101);
  ExpectNear(p, M({0.5f, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1.01f, 1, 0, 0, -1.01f, 0}));
  ExpectNear(TransformCoord({0, 0, 1}, p), {0, 0, 0});
  ExpectNear(TransformCoord({0, 0, 101}, p), {0, 0, 1}, 1e-6f);
  ExpectNear(TransformCoord({2, 1, 1}, p), {1, 1, 0});
  EXPECT_EQ(Transform(Vec3{0, 0, 4}, p).w, 4.0f);
  // fov 60°: y scale = cot 30° = √3.
  EXPECT_NEAR(PerspectiveFovLH(kPi / 3, 1, 1, 10).m[1][1], std::sqrt(3.0f), 1e-6f);

  ExpectNear(PerspectiveLH(2, 4, 1, 3), M({1, 0, 0, 0, 0, 0.5f, 0, 0, 0, 0, 1.5f, 1, 0, 0, -1.5f, 0}));
  ExpectNear(PerspectiveOffCenterLH(-1, 1, -2, 2, 1, 3), PerspectiveLH(2, 4, 1, 3));
  ExpectNear(PerspectiveOffCenterLH(-1, 3, -1, 3, 1, 3),
             M({0.5f, 0, 0, 0, 0, 0.5f, 0, 0, -0.5f, -0.5f, 1.5f, 1, 0, 0, -1.5f, 0}));

  ExpectNear(OrthoLH(800, 600, 1, 101),
             M({0.0025f, 0, 0, 0, 0, 1 / 300.0f, 0, 0, 0, 0, 0.01f, 0, 0, 0, -0.01f, 1}));
  ExpectNear(OrthoOffCenterLH(-400, 400, -300, 300, 1, 101), OrthoLH(800, 600, 1, 101));
  // Screen-like box with y down: the top-left corner goes to (-1, 1).
  Mat4 o = OrthoOffCenterLH(0, 800, 600, 0, 0, 1);
  ExpectNear(o, M({0.0025f, 0, 0, 0, 0, -1 / 300.0f, 0, 0, 0, 0, 1, 0, -1, 1, 0, 1}));
  ExpectNear(TransformCoord({800, 600, 1}, o), {1, -1, 1});
}

TEST(Matrix, VectorTransforms) {
  Mat4 m = Scaling(2, 3, 4) * Translation(10, 20, 30);
  ExpectNear(TransformCoord({1, 1, 1}, m), {12, 23, 34});
  ExpectNear(TransformNormal({1, 1, 1}, m), {2, 3, 4});
  Vec4 v = Transform(Vec4{1, 1, 1, 0.5f}, m);
  EXPECT_EQ(v, (Vec4{7, 13, 19, 0.5f}));
  // A w of 2 divides.
  Mat4 w2 = Mat4{};
  w2.m[3][3] = 2;
  ExpectNear(TransformCoord({4, 6, 8}, w2), {2, 3, 4});
  // A w of 0 leaves the coordinates undivided rather than infinite.
  Mat4 w0 = Mat4{};
  w0.m[3][3] = 0;
  ExpectNear(TransformCoord({4, 6, 8}, w0), {4, 6, 8});
}

TEST(MatrixStack, LocalOperationsApplyLastFirst) {
  MatrixStack s;
  EXPECT_TRUE(s.Top().IsIdentity());
  s.TranslateLocal(10, 0, 0);
  s.ScaleLocal(2, 2, 2);
  // top = S × T: scale first, then translate.
  ExpectNear(TransformCoord({1, 0, 0}, s.Top()), {12, 0, 0});
  s.MultMatrixLocal(RotationZ(kHalfPi));
  // Rotate (1, 0, 0) to (0, 1, 0), scale, translate.
  ExpectNear(TransformCoord({1, 0, 0}, s.Top()), {10, 2, 0});

  MatrixStack g;
  g.Translate(10, 0, 0);
  g.Scale(2, 2, 2);
  // top = T × S: translate first, then scale.
  ExpectNear(TransformCoord({1, 0, 0}, g.Top()), {22, 0, 0});
  g.MultMatrix(RotationZ(kHalfPi));
  ExpectNear(TransformCoord({1, 0, 0}, g.Top()), {0, 22, 0});

  MatrixStack r;
  r.RotateAxisLocal({0, 0, 1}, kHalfPi);
  r.TranslateLocal(1, 0, 0);
  ExpectNear(TransformCoord({0, 0, 0}, r.Top()), {0, 1, 0});
  r.LoadIdentity();
  r.RotateYawPitchRoll(kHalfPi, 0, 0);
  ExpectNear(r.Top(), RotationY(kHalfPi));
}

TEST(MatrixStack, PushPopKeepsOneEntry) {
  MatrixStack s;
  s.LoadMatrix(Translation(1, 2, 3));
  s.Push();
  EXPECT_EQ(s.Depth(), 2u);
  EXPECT_EQ(s.Top(), Translation(1, 2, 3));
  s.ScaleLocal(2, 2, 2);
  EXPECT_TRUE(s.Pop());
  EXPECT_EQ(s.Top(), Translation(1, 2, 3));
  EXPECT_FALSE(s.Pop());
  EXPECT_EQ(s.Depth(), 1u);
  EXPECT_EQ(s.Top(), Translation(1, 2, 3));
}

}  // namespace
}  // namespace kes
