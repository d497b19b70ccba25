/*
 * Checks how a transform controller combines position, rotation, scale and pivot into the top of a
 * matrix stack. The rotation mode decides the path: animated and constant rotation go through
 * Apply, while roll mode goes through ApplyRoll, which leaves the angle to the caller. Small
 * controllers built by the helpers below feed the tests, and the results are compared with
 * matrices or transformed points worked out by hand.
 */
#include <gtest/gtest.h>

#include <numbers>

#include "anim/TMController.h"
#include "platform/Error.h"

namespace kes {
namespace {

constexpr float kHalfPi = std::numbers::pi_v<float> / 2;

void ExpectNear(const Mat4& a, const Mat4& b, float tolerance = 1e-6f) {
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) EXPECT_NEAR(a.m[i][j], b.m[i][j], tolerance) << i << "," << j;
}

void ExpectVec(Vec3 a, Vec3 b, float tolerance = 1e-5f) {
  EXPECT_NEAR(a.x, b.x, tolerance);
  EXPECT_NEAR(a.y, b.y, tolerance);
  EXPECT_NEAR(a.z, b.z, tolerance);
}

std::unique_ptr<Controller3D> Const(Vec3 v) { return std::make_unique<Controller3D>(v, true); }

// Runs linearly from time 0 to 1000, so sampling at 500 gives the midpoint. The default contents
// are cleared first to leave just these two keys.
std::unique_ptr<Controller3D> Moving(Vec3 from, Vec3 to) {
  auto c = std::make_unique<Controller3D>();
  c->DeleteAllKeys();
  c->AddKey(0, {LINEAR, from, {}, {}});
  c->AddKey(1000, {LINEAR, to, {}, {}});
  return c;
}

template <typename F>
void ExpectError(F&& f, const char* message) {
  try {
    f();
    ADD_FAILURE() << "no error, expected " << message;
  } catch (const Error& e) {
    EXPECT_STREQ(e.what(), message);
  }
}

// A rotation controller that hands out a quaternion.
class QuaternionRotation : public Controller3DBase {
 public:
  explicit QuaternionRotation(Quat q) : Controller3DBase({'t', 'e', 's', 't'}), q_(q) {}
  void EvaluateRotation(int32_t, Quat& q) override { q = q_; }
  // Used as Euler angles, these ones would give a visibly different matrix from the quaternion.
  void Evaluate(int32_t, Vec3& v) override { v = {1, 1, 1}; }  // must not be used
  bool HasQuaternion() const override { return true; }
  bool IsConstant() const override { return true; }
  std::unique_ptr<Controller3DBase> Clone() const override { return std::make_unique<QuaternionRotation>(*this); }

 private:
  Quat q_;
};

TEST(TMController, NewControllerLeavesTheStackUnchanged) {
  TMController tm;
  EXPECT_EQ(tm.GetRotationMode(), TMController::kAnimatedRotation);
  EXPECT_EQ(tm.EulerOrder(), 0);
  EXPECT_FALSE(tm.HasPivot());
  EXPECT_EQ(tm.ConstRoll(), 0.0f);
  EXPECT_TRUE(tm.ConstRotation().IsIdentity());
  EXPECT_TRUE(tm.Pivot().IsIdentity());
  EXPECT_TRUE(tm.Roll().IsConstant());
  EXPECT_EQ(tm.Roll().ValueAt(100), 0.0f);
  MatrixStack s;
  s.LoadMatrix(Translation(1, 2, 3));
  tm.Apply(500, s);
  EXPECT_EQ(s.Top(), Translation(1, 2, 3));
  EXPECT_TRUE(tm.IsStatic());
}

TEST(TMController, ZeroEulerAnglesMultiplyNothing) {
  TMController tm;
  tm.SetRotation(Const({0, 0, 0}));
  const Mat4 parent = RotationY(0.3f) * Translation(1, 2, 3);
  MatrixStack s;
  s.LoadMatrix(parent);
  tm.Apply(0, s);
  EXPECT_EQ(s.Top(), parent);  // bit for bit
}

struct EulerCase {
  int order;
  Vec3 xImage, yImage;  // where (1,0,0) and (0,1,0) go with all three angles at 90°
};

// Worked by hand: the vertex is rotated by the third rotation first. At 90°: X takes y to z
// and z to -y; Y takes z to x and x to -z; Z takes x to y and y to -x.
const EulerCase kEulerCases[] = {
    {0, {0, 1, 0}, {1, 0, 0}},   // Y Z X
    {1, {0, 0, -1}, {0, 1, 0}},  // Z Y X
    {2, {0, 0, 1}, {0, -1, 0}},  // X Y Z
    {3, {1, 0, 0}, {0, 0, 1}},   // Y X Z
    {4, {-1, 0, 0}, {0, 0, 1}},  // Z X Y
    {5, {0, 1, 0}, {-1, 0, 0}},  // X Z Y
    {6, {0, 0, 1}, {0, -1, 0}},  // X Z X
    {7, {-1, 0, 0}, {0, 0, 1}},  // Z Y Z
    {8, {0, 1, 0}, {1, 0, 0}},   // Y X Y
};

// Order 0 as an example: X leaves (1,0,0) alone, Z takes it to (0,1,0) and Y leaves that alone.
// For (0,1,0), X gives (0,0,1), Z leaves it and Y turns it to (1,0,0).
TEST(TMController, EulerOrders) {
  for (const auto& c : kEulerCases) {
    SCOPED_TRACE(c.order);
    TMController tm;
    tm.SetRotation(Const({kHalfPi, kHalfPi, kHalfPi}));
    tm.SetEulerOrder(c.order);
    MatrixStack s;
    tm.Apply(0, s);
    ExpectVec(TransformNormal({1, 0, 0}, s.Top()), c.xImage);
    ExpectVec(TransformNormal({0, 1, 0}, s.Top()), c.yImage);
  }
}

TEST(TMController, EulerOrdersUseEachAxisAngleOnItsAxis) {
  // One angle at a time: its axis rotation once, twice when the order repeats the axis, or
  // nothing when the order leaves the axis out.
  const int uses[9][3] = {{1, 1, 1}, {1, 1, 1}, {1, 1, 1}, {1, 1, 1}, {1, 1, 1},
                          {1, 1, 1}, {2, 0, 1}, {0, 1, 2}, {1, 2, 0}};
  for (int order = 0; order < 9; ++order) {
    for (int axis = 0; axis < 3; ++axis) {
      SCOPED_TRACE(testing::Message() << "order " << order << " axis " << axis);
      Vec3 angles;
      angles[axis] = 0.3f;
      TMController tm;
      tm.SetRotation(Const(angles));
      tm.SetEulerOrder(order);
      MatrixStack s;
      tm.Apply(0, s);
      // Rotations about one axis add up, so order 6 (X Z X) with an x angle of 0.3 must equal one
      // X rotation by 0.6, and with a y angle it must give the identity.
      const float a = 0.3f * static_cast<float>(uses[order][axis]);
      ExpectNear(s.Top(), axis == 0 ? RotationX(a) : axis == 1 ? RotationY(a) : RotationZ(a));
    }
  }
}

TEST(TMController, ZRotationWithOrderTwo) {
  TMController tm;
  tm.SetRotation(Const({0, 0, kHalfPi}));
  tm.SetEulerOrder(2);
  MatrixStack s;
  tm.Apply(0, s);
  ExpectNear(s.Top(), RotationZ(kHalfPi));
}

TEST(TMController, EulerOrderOutOfRangeFallsBackToZero) {
  TMController tm;
  // Valid orders are 0 to 8.
  for (int order : {-1, 9, 15, 1000}) {
    tm.SetEulerOrder(order);
    EXPECT_EQ(tm.EulerOrder(), 0);
  }
  tm.SetEulerOrder(8);
  EXPECT_EQ(tm.EulerOrder(), 8);
}

TEST(TMController, TranslationRotationScalePivotOrder) {
  TMController tm;
  tm.SetPosition(Const({10, 0, 0}));
  tm.SetRotation(Const({0, 0, kHalfPi}));
  tm.SetEulerOrder(2);
  tm.SetScale(Const({2, 2, 2}));
  tm.SetPivot(Translation(1, 0, 0));
  MatrixStack s;
  s.LoadMatrix(Translation(0, 0, 100));
  tm.Apply(0, s);
  // (1,0,0): pivot → (2,0,0), scale → (4,0,0), rotate → (0,4,0), translate → (10,4,0), parent.
  ExpectVec(TransformCoord({1, 0, 0}, s.Top()), {10, 4, 100});
  // Vectors are rows, so the leftmost matrix acts first and the parent already on the stack acts
  // last.
  ExpectNear(s.Top(), Translation(1, 0, 0) * Scaling(2, 2, 2) * RotationZ(kHalfPi) *
                          Translation(10, 0, 0) * Translation(0, 0, 100));
}

TEST(TMController, AnimatedValuesFollowTime) {
  TMController tm;
  tm.SetPosition(Moving({0, 0, 0}, {100, 0, 0}));
  tm.SetScale(Moving({1, 1, 1}, {3, 3, 3}));
  MatrixStack s;
  tm.Apply(500, s);
  // Halfway, the scale is 2 and the position 50, so x becomes 1·2 + 50 = 52.
  ExpectVec(TransformCoord({1, 0, 0}, s.Top()), {52, 0, 0});
  EXPECT_FALSE(tm.IsStatic());
}

TEST(TMController, QuaternionRotation) {
  TMController tm;
  tm.SetRotation(std::make_unique<QuaternionRotation>(QuatRotationAxis({0, 0, 1}, kHalfPi)));
  tm.SetEulerOrder(5);  // not used for quaternions
  MatrixStack s;
  tm.Apply(0, s);
  ExpectNear(s.Top(), RotationZ(kHalfPi));
}

TEST(TMController, ConstantRotationMode) {
  TMController tm;
  tm.SetRotation(Const({1, 1, 1}));
  tm.SetConstRoll(0.7f);
  tm.SetConstRotation(RotationX(kHalfPi));
  // Removing the controller must not disturb the constant rotation just set. After these calls the
  // mode is constant and the roll set earlier reads 0 again.
  tm.SetRotation(nullptr);
  EXPECT_EQ(tm.GetRotationMode(), TMController::kConstantRotation);
  EXPECT_EQ(tm.ConstRoll(), 0.0f);
  MatrixStack s;
  tm.Apply(0, s);
  ExpectNear(s.Top(), RotationX(kHalfPi));
  // A new rotation controller switches back to animated.
  tm.SetRotation(Const({0, 0, 0}));
  EXPECT_EQ(tm.GetRotationMode(), TMController::kAnimatedRotation);
}

TEST(TMController, RollMode) {
  TMController tm;
  tm.SetPosition(Const({1, 2, 3}));
  tm.SetRotationMode(TMController::kRollRotation);
  tm.Roll() = Controller1D(std::vector<TimedKey1D>{{0, {LINEAR, 0, 0, 0}}, {100, {LINEAR, 1, 0, 0}}});
  MatrixStack s;
  // Only the position goes onto the stack; the roll at this time is returned, here halfway from 0
  // to 1.
  EXPECT_FLOAT_EQ(tm.ApplyRoll(50, s), 0.5f);
  EXPECT_EQ(s.Top(), Translation(1, 2, 3));
  MatrixStack t;
  // The two entry points exclude each other: Apply refuses roll mode, and ApplyRoll below refuses
  // animated mode. Constant mode works with both.
  ExpectError([&] { tm.Apply(0, t); }, "TM controller cannot apply roll rotation because it is improperly used");

  tm.SetRotationMode(TMController::kConstantRotation);
  tm.SetConstRoll(0.25f);
  MatrixStack u;
  EXPECT_EQ(tm.ApplyRoll(50, u), 0.25f);
  EXPECT_EQ(u.Top(), Translation(1, 2, 3));

  tm.SetRotationMode(TMController::kAnimatedRotation);
  MatrixStack v;
  ExpectError([&] { tm.ApplyRoll(0, v); }, "TM controller cannot apply euler rotation because it is improperly used");
  tm.SetRotationMode(7);  // ignored
  EXPECT_EQ(tm.GetRotationMode(), TMController::kAnimatedRotation);
}

TEST(TMController, IsStatic) {
  struct Case {
    const char* name;
    int mode;
    bool position, rotation, scale;  // animated?
    bool roll;
    bool expected;
  };
  // Only parts that the mode uses can make the result change. Animated mode looks at position,
  // rotation and scale, constant mode skips the rotation controller, and roll mode looks at
  // position alone.
  const Case cases[] = {
      {"animated, all constant", 0, false, false, false, false, true},
      {"animated, moving position", 0, true, false, false, false, false},
      {"animated, turning", 0, false, true, false, false, false},
      {"animated, scaling", 0, false, false, true, false, false},
      {"constant, turning controller ignored", 2, false, true, false, false, true},
      {"constant, scaling", 2, false, false, true, false, false},
      {"roll, scaling and rolling ignored", 1, false, true, true, true, true},
      {"roll, moving", 1, true, false, false, false, false},
  };
  for (const auto& c : cases) {
    TMController tm;
    tm.SetPosition(c.position ? Moving({}, {1, 1, 1}) : Const({1, 1, 1}));
    tm.SetRotation(c.rotation ? Moving({}, {1, 1, 1}) : Const({}));
    tm.SetScale(c.scale ? Moving({1, 1, 1}, {2, 2, 2}) : Const({1, 1, 1}));
    // The roll track already has a default key, so this second one with another value makes it
    // change over time.
    if (c.roll) tm.Roll().AddKey(100, {LINEAR, 1, 0, 0});
    // The mode has to be set after SetRotation, because giving it a controller switches back to
    // animated mode.
    tm.SetRotationMode(c.mode);
    EXPECT_EQ(tm.IsStatic(), c.expected) << c.name;
  }
  // Absent controllers count as constant.
  TMController empty;
  empty.SetRotation(nullptr);
  EXPECT_TRUE(empty.IsStatic());
}

TEST(TMController, CopiesCloneTheControllers) {
  TMController tm;
  tm.SetPosition(Moving({}, {100, 0, 0}));
  tm.SetEulerOrder(4);
  tm.SetPivot(Scaling(2, 2, 2));
  tm.Roll().AddKey(10, {LINEAR, 1, 0, 0});
  TMController copy(tm);
  TMController assigned;
  assigned = tm;
  // Changes the original at the very time sampled below. A copy sharing the controller would give
  // -1000 there instead of 50.
  static_cast<Controller3D*>(tm.Position())->AddKey(500, {LINEAR, {-1000, 0, 0}, {}, {}});
  tm.Roll().AddKey(5, {LINEAR, 9, 0, 0});
  for (TMController* other : {&copy, &assigned}) {
    EXPECT_NE(other->Position(), tm.Position());
    ExpectVec(other->Position()->ValueAt(500), {50, 0, 0});
    EXPECT_EQ(other->EulerOrder(), 4);
    EXPECT_TRUE(other->HasPivot());
    // The default key plus the one added before copying. The key added at time 5 belongs to the
    // original alone.
    EXPECT_EQ(other->Roll().KeyCount(), 2u);
  }
}

}  // namespace
}  // namespace kes
