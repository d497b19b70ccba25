// Colliders alone: counted pointers, edges, ball motion (anti-flat, boost, spin, gravity),
// bounces and the palette's deflection.
#include <gtest/gtest.h>

#include <cmath>

#include "PhysicsTesting.h"
#include "physics/Collider.h"

namespace kes::testing {
namespace {

constexpr float kDeg = 0.017453292f;

// Reports its own deletion through a pointer, so the int must outlive the object.
class Counted : public SafePointee {
 public:
  explicit Counted(int* deleted) : deleted_(deleted) {}
  ~Counted() override { ++*deleted_; }

 private:
  int* deleted_;
};

TEST(SafePtrTest, DeletesWithTheLastReference) {
  int deleted = 0;
  auto* raw = new Counted(&deleted);
  {
    // The count lives in the object, and wrapping a raw pointer adds one reference; the copy below
    // makes it two.
    SafePtr<Counted> a(raw);
    SafePtr<Counted> b = a;
    EXPECT_EQ(raw->ReferenceCount(), 2);
    // A move hands over b's reference, so the count stays at 2.
    SafePtr<Counted> c = std::move(b);
    EXPECT_EQ(raw->ReferenceCount(), 2);
    a = SafePtr<Counted>();
    EXPECT_EQ(raw->ReferenceCount(), 1);
    // Releasing the old pointer before taking the new one would delete the object here, as c holds
    // the last reference.
    c = c;  // self-assignment keeps it
    EXPECT_EQ(deleted, 0);
  }
  EXPECT_EQ(deleted, 1);
}

TEST(PolyColliderTest, EdgesAndBox) {
  const struct {
    const char* what;
    bool closed;
    size_t edges;
  } cases[] = {{"closed square", true, 4}, {"open chain", false, 3}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Closing the shape adds a fourth edge from (-1, 5) back to (0, 0); the open chain stops at
    // the last vertex.
    PolyCollider p({{0, 0}, {4, 0}, {4, 3}, {-1, 5}}, c.closed);
    ASSERT_EQ(p.edges.size(), c.edges);
    EXPECT_FLOAT_EQ(p.edges[0].length, 4);
    // The first edge is 4 long, so the stored inverse of its squared length is 1/16.
    EXPECT_FLOAT_EQ(p.edges[0].inverseLengthSq, 1.0f / 16);
    EXPECT_FLOAT_EQ(p.edges[2].x1, -1);
    // The box covers every vertex, also the last one of an open chain.
    EXPECT_FLOAT_EQ(p.vertexBox.minX, -1);
    EXPECT_FLOAT_EQ(p.vertexBox.maxY, 5);
    EXPECT_FLOAT_EQ(p.box.maxX, 4);
  }
}

// The last case moves at atan2(0.02, 0.1), about 11.3°, which is already above the ten-degree
// limit.
TEST(CircleColliderTest, AntiFlatTurnsAfterTenSeconds) {
  const struct {
    const char* what;
    bool antiFlat;
    float vy;
    float expectedAngleDegrees;
  } cases[] = {
      {"flat, anti-flat on: turns to ten degrees and stops", true, 0, 10},
      {"flat, anti-flat off: never turns", false, 0, 0},
      {"steep enough: never turns", true, 0.02f, std::atan2(0.02f, 0.1f) / kDeg},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    CircleCollider ball({0, 0, 0.1f, c.vy, 1}, c.antiFlat);
    for (int i = 0; i < 100; ++i) ball.Advance(100);  // 10 s: not yet
    EXPECT_FLOAT_EQ(ball.motion.vy, c.vy);
    // Another ten seconds is far more than the one second a ten-degree turn takes, so this also
    // shows that the turn stops at the limit.
    for (int i = 0; i < 100; ++i) ball.Advance(100);
    const float angle = std::atan2(ball.motion.vy, ball.motion.vx) / kDeg;
    EXPECT_NEAR(angle, c.expectedAngleDegrees, 1e-3);
    // The turn changes only the direction; the speed has to stay the same.
    EXPECT_NEAR(std::hypot(ball.motion.vx, ball.motion.vy), std::hypot(0.1f, c.vy), 1e-6);
  }
}

TEST(CircleColliderTest, AntiFlatTurnsTenDegreesPerSecond) {
  CircleCollider ball({0, 0, -0.1f, 0, 1}, true);
  // Reaching exactly 10000 ms does not turn the ball yet; only time beyond it counts.
  ball.Advance(10000);
  EXPECT_EQ(ball.motion.vy, 0);
  ball.Advance(250);  // a quarter second: 2.5 degrees counter-clockwise
  EXPECT_NEAR(std::atan2(ball.motion.vy, ball.motion.vx) / kDeg, -177.5, 1e-3);
}

TEST(CircleColliderTest, GravityAddsAfterTheMove) {
  CircleCollider ball({0, 0, 1, 0, 1}, false);
  ball.gravity = {0, -0.001f};
  ball.Advance(10);
  // The first step moves with the old vy of 0 and only then adds -0.001 × 10. The second step
  // therefore moves y by -0.01 × 10 = -0.1.
  EXPECT_FLOAT_EQ(ball.motion.y, 0);
  EXPECT_FLOAT_EQ(ball.motion.vy, -0.01f);
  ball.Advance(10);
  EXPECT_FLOAT_EQ(ball.motion.y, -0.1f);
  EXPECT_FLOAT_EQ(ball.motion.x, 20);
}

// Respond (contact, W, all static, angle, preserve): the velocity afterwards.
TEST(CircleColliderTest, Respond) {
  // With allStatic, a resting or receding surface mirrors the ball. One that moves in faster than
  // the mirrored ball leaves gives 2W - v: for v = -1 and W = 2 that is 5. Without allStatic, the
  // ball takes over W.
  const struct {
    const char* what;
    CircleMotion ball;
    Vec2 contact, w;
    bool allStatic;
    // Turns the way out counter-clockwise: a ball falling at (0, -2) would leave at (0, 2), and
    // 90° makes that (-2, 0). On a boost the speed is raised so that the part along the normal
    // still matches the surface, 3 / cos 0.1.
    float angle;
    // Keeps the direction after a boost but sets the speed back to the incoming one, so 5 becomes
    // 1. The boost timer is still started.
    bool preserve;
    Vec2 expected;
    bool boosted;
  } cases[] = {
      {"reflect off a resting wall", {0, 0, 1, -1, 1}, {0, -1}, {0, 0}, true, 0, false, {1, 1}, false},
      // A contact found slightly in the past lies nearer than the radius: still a full mirror.
      {"contact nearer than the radius", {0, 0, 0.5f, -1, 1}, {0, -0.5f}, {0, 0}, true, 0, false, {0.5f, 1}, false},
      {"reflect off a slanted contact", {0, 0, 1, 0, 1}, {0.70710678f, 0.70710678f}, {0, 0}, true, 0, false, {0, -1},
       false},
      {"take over a ball's velocity", {0, 0, 1, 0, 1}, {1, 0}, {-0.5f, 0.25f}, false, 0, false, {-0.5f, 0.25f}, false},
      {"static surface moving away: reflect", {0, 0, 0, -1, 1}, {0, -1}, {0, -2}, true, 0, false, {0, 1}, false},
      {"static surface moving in: boost", {0, 0, 0, -1, 1}, {0, -1}, {0, 2}, true, 0, false, {0, 5}, true},
      {"angle turns the normal", {0, 0, 0, -2, 1}, {0, -1}, {0, 0}, true, 90 * kDeg, false, {-2, 0}, false},
      {"angle with a faster surface: boost", {0, 0, 0, -1, 1}, {0, -1}, {0, 3}, true, 0.1f, false,
       {-std::sin(0.1f) * 3 / std::cos(0.1f), 3}, true},
      {"preserve energy after a boost", {0, 0, 0, -1, 1}, {0, -1}, {0, 2}, true, 0, true, {0, 1}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    CircleCollider ball(c.ball, false);
    ball.Respond(c.contact, c.w, c.allStatic, c.angle, c.preserve);
    EXPECT_NEAR(ball.motion.vx, c.expected.x, 1e-5);
    EXPECT_NEAR(ball.motion.vy, c.expected.y, 1e-5);
    EXPECT_EQ(ball.boostTimer > 0, c.boosted);
  }
}

TEST(CircleColliderTest, BoostFallsBackToTheBaseSpeed) {
  CircleCollider ball({0, 0, 0, -1, 1}, false);
  ball.Respond({0, -1}, {0, 2}, true, 0, false);  // 2W − v = (0, 5)
  EXPECT_FLOAT_EQ(ball.baseSpeed, 1);
  // The excess is the boosted speed minus the base speed, 5 - 1; it fades as the timer runs from 1
  // to 0 over one millisecond.
  EXPECT_FLOAT_EQ(ball.speedExcess, 4);
  ball.Advance(0.25f);  // timer 0.75: 0.75 × 4 + 1
  EXPECT_FLOAT_EQ(ball.motion.vy, 4);
  // A second boost while boosted keeps the first base speed.
  ball.Respond({0, 4.5f}, {0, -10}, true, 0, false);
  EXPECT_FLOAT_EQ(ball.baseSpeed, 1);
  // The ball now moves at 4, so 2W - v = -20 - 4 = -24. Taking 4 as the new base would leave the
  // ball too fast for good.
  EXPECT_FLOAT_EQ(ball.motion.vy, -24);
  ball.Advance(1);  // the timer runs out: back to the base speed, same direction
  EXPECT_FLOAT_EQ(ball.motion.vy, -1);
  EXPECT_EQ(ball.boostTimer, 0);

  ball.Respond({0, -5}, {0, 3}, true, 0, false);
  // Without ending the boost, the next step would scale the speed back to the base speed of 1.
  ball.SetVelocity(0.5f, 0);  // ends the boost
  ball.Advance(1);
  EXPECT_FLOAT_EQ(ball.motion.vx, 0.5f);
}

TEST(CircleColliderTest, SpinCurvesAndDecays) {
  World world;
  CircleCollider& ball = world.Ball("b", {0, 0, 1, 0, 1});
  // The first argument scales how strongly spin bends the path, the second is the gain from
  // surface motion to spin, and the third caps the spin at 90 degrees per second.
  ball.SetTwister(0.5f, 2, 90, 1);  // decay to 1 % in one second
  ASSERT_NE(world.objects[0]->tm.Rotation(), nullptr);
  EXPECT_TRUE(world.objects[0]->tm.Rotation()->HasTag(CircleRotation::kTag));
  // A surface moving across the normal spins the ball: |W⊥| × gain / d, capped at the maximum.
  ball.Respond({0, -1}, {0.25f, 0}, true, 0, false);
  // 0.25 × 2 / 1 = 0.5 radians per second.
  EXPECT_NEAR(ball.spin, 0.5, 1e-6);
  ball.Respond({0, -1}, {-0.25f, 0}, true, 0, false);  // N × W > 0: the sum is negated
  // The new 0.5 is added to the old 0.5, and the sum 1 changes sign.
  EXPECT_NEAR(ball.spin, -1, 1e-6);
  ball.Respond({0, -1}, {-10, 0}, true, 0, false);  // capped, then negated
  EXPECT_NEAR(ball.spin, -1.5707963, 1e-6);
  ball.spin = 0.5;
  // The bounces above changed the motion, so it is reset to point along +x before the curve is
  // measured.
  ball.motion = {0, 0, 1, 0, 1};
  ball.Advance(10);
  // 0.5 radians per second for 10 ms gives 0.005.
  EXPECT_NEAR(ball.spinAngle, 0.005, 1e-7);
  EXPECT_NEAR(std::atan2(ball.motion.vy, ball.motion.vx), -0.5 * 10 * 0.5 * 0.001, 1e-6);
  // Decay is exponential: 10 ms is a hundredth of the second that leaves 1 %, so the factor is
  // 0.01^0.01, about 0.955.
  EXPECT_NEAR(ball.spin, 0.5 * std::pow(0.01, 0.01), 1e-6);
  ball.Advance(1000);
  // A further second leaves about 0.005 radians per second, under the cut-off of 0.0175, so the
  // spin snaps to zero and the rotation can count as constant.
  EXPECT_EQ(ball.spin, 0);  // below one degree per second
  EXPECT_TRUE(world.objects[0]->tm.Rotation()->IsConstant());
}

TEST(CircleColliderTest, TwisterWithoutMaximumLeavesAConstantRotation) {
  World world;
  CircleCollider& ball = world.Ball("b", {0, 0, 1, 0, 1});
  ball.SetTwister(1, 1, 90, 1);
  // A maximum of zero switches spinning off. The object gets a plain constant controller instead
  // of losing its rotation.
  ball.SetTwister(0, 0, 0, 1);
  Controller3DBase* rotation = world.objects[0]->tm.Rotation();
  ASSERT_NE(rotation, nullptr);
  EXPECT_TRUE(rotation->HasTag(Controller3D::kTag));
  EXPECT_TRUE(rotation->IsConstant());
  EXPECT_FALSE(ball.rotating);
}

TEST(CircleColliderTest, RollingTurnsAboutTheAxisAcrossTheMotion) {
  World world;
  CircleCollider& ball = world.Ball("b", {0, 0, 2, 0, 1});
  ball.SetFlatRotator(1);
  Controller3DBase* rotation = world.objects[0]->tm.Rotation();
  ASSERT_TRUE(rotation && rotation->HasTag(CircleAxisRotation::kTag));
  ball.Advance(0.25f);  // rolled 0.5 units on radius 1: half a radian about (0, -1, 0)
  Quat q;
  rotation->EvaluateRotation(0, q);
  // A quaternion stores half the angle, so half a radian of rolling shows as sin 0.25 and cos
  // 0.25.
  EXPECT_NEAR(q.y, -std::sin(0.25f), 1e-6);
  EXPECT_NEAR(q.w, std::cos(0.25f), 1e-6);
  EXPECT_FALSE(rotation->IsConstant());
  // The ball's object follows the ball.
  EXPECT_FLOAT_EQ(world.objects[0]->world.m[3][0], 0.5f);
}

TEST(PaletteColliderTest, DeflectionAngle) {
  const float a = 30 * kDeg;
  const struct {
    const char* what;
    float x;
    Vec2 velocity;
    // At rest the angle grows linearly from the centre to 30° at the ends. A moving palette
    // ignores the position and uses its speed: -0.25 / 0.5 × 10° = -5°, capped at 10° from the
    // limit upwards.
    float expected;
  } cases[] = {
      {"centre of a resting palette", 0, {0, 0}, 0},
      {"first end", -10, {0, 0}, -a},
      {"second end", 10, {0, 0}, a},
      {"half way to the second end", 5, {0, 0}, a / 2},
      {"moving at the speed limit towards the second end", -10, {0.5f, 0}, 10 * kDeg},
      {"moving at half the speed limit the other way", 0, {-0.25f, 0}, -5 * kDeg},
      {"moving faster than the limit", 10, {2, 0}, 10 * kDeg},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    PaletteCollider p({-10, 0}, {10, 0}, a, 10 * kDeg, 0.5f);
    p.velocity = c.velocity;
    p.timeToTarget = 2;  // edges lie two ms ahead
    // The edges are stored where the palette will be in two ms, so the contact is moved back by 2
    // × velocity to lie on the same spot of the palette now.
    const Vec2 now{p.edges[0].x0 - 2 * c.velocity.x + 10 + c.x, 0};
    EXPECT_NEAR(p.DeflectionAngle(now), c.expected, 1e-6);
  }
  PaletteCollider negative({0, 0}, {4, 0}, -a, 10 * kDeg, 0);
  // A negative end angle also flips the sign of the edge angle. The slope is -a over the half
  // length 2.
  EXPECT_FLOAT_EQ(negative.edgeAngle, -10 * kDeg);
  EXPECT_FLOAT_EQ(negative.anglePerUnit, -a / 2);
}

}  // namespace
}  // namespace kes::testing
