// The detector: contacts against palettes, balls and bricks, pinning, handler protocol,
// removals inside handlers, validation.
#include <gtest/gtest.h>

#include <cmath>

#include "PhysicsTesting.h"
#include "scene/Scene.h"

namespace kes::testing {
namespace {

constexpr float kDeg = 0.017453292f;

TEST(DetectionTest, BallAgainstRestingPalette) {
  const float a = 30 * kDeg;
  const struct {
    const char* what;
    float x;
    float angle;  // of the way out, from straight up, counter-clockwise
  } cases[] = {
      {"centre: mirror", 0, 0},
      {"first end", -10, -a},
      {"second end", 10, a},
      {"half way to the first end", -5, -a / 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    World world;
    // The ball's lower side starts 4 above the edge and closes at 0.1 per ms, so it arrives after
    // 40 ms.
    CircleCollider& ball = world.Ball("ball", {c.x, 5, 0, -0.1f, 1}, 0);
    SafePtr<PaletteCollider> palette(new PaletteCollider({-10, 0}, {10, 0}, a, a, 0));
    palette->type = 1;
    ASSERT_TRUE(world.detector->AttachCollider(world.AddObject("bat"), palette));
    world.CollideAll(2);
    world.detector->DetectCollisions(50);  // contact at 40 ms
    ASSERT_EQ(world.calls.size(), 1u);
    EXPECT_EQ(world.calls[0].otherName, "bat");
    EXPECT_NEAR(world.calls[0].x, c.x, 1e-4);
    EXPECT_NEAR(world.calls[0].y, 0, 1e-4);
    // The 50 ms frame has 10 ms left after the contact at 40 ms.
    EXPECT_EQ(world.calls[0].msToFrameEnd, 10);
    // An angle measured counter-clockwise from straight up gives the direction (-sin, cos).
    EXPECT_NEAR(ball.motion.vx, -0.1f * std::sin(c.angle), 1e-6);
    EXPECT_NEAR(ball.motion.vy, 0.1f * std::cos(c.angle), 1e-6);
    // At the contact the centre is one radius above the edge, at y = 1.
    EXPECT_NEAR(ball.motion.y, 1 + std::cos(c.angle), 1e-4);  // 10 ms on its way out
    EXPECT_EQ(ball.boostTimer, 0);
  }
}

TEST(DetectionTest, MovingPaletteBendsAndBoosts) {
  const float a = 30 * kDeg;
  const struct {
    const char* what;
    // Chosen so that contact falls at 8 ms: a gap of 1 closes at 0.125, and a gap of 5 closes at
    // 0.125 + 0.5 = 0.625 when the palette rises.
    float ballY;
    Vec2 step;  // the palette's object moves by this over the 8 ms frame, which ends at the contact
    float angle;
    float speed;
  } cases[] = {
      // Sideways at or above the speed limit: the edge angle wins, the speed stays.
      {"sideways", 2, {4, 0}, 10 * kDeg, 0.125f},
      // Up, faster than the ball: across the edge counts as the negative edge angle, and the
      // ball leaves at the palette's speed along its way out.
      {"up, faster than the ball", 6, {0, 4}, -10 * kDeg, 0.5f / std::cos(10 * kDeg)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    World world;
    CircleCollider& ball = world.Ball("ball", {0, c.ballY, 0, -0.125f, 1}, 0);
    Object& bat = world.AddObject("bat");
    // Keys make the transform animated, so the palette follows its object.
    Controller3D keyed;
    keyed.AddKey(0, Key3D{});
    keyed.AddKey(1000, Key3D{});
    bat.tm.SetPosition(keyed.Clone());
    SafePtr<PaletteCollider> palette(new PaletteCollider({-10, 0}, {10, 0}, a, 10 * kDeg, 0.2f));
    palette->type = 1;
    ASSERT_TRUE(world.detector->AttachCollider(bat, palette));
    world.CollideAll(2);
    // The object moves after attaching, so the detector sees the step as this frame's motion: 4
    // units in 8 ms is 0.5 per ms. Row 3 of the matrix holds the translation.
    bat.world.m[3][0] = c.step.x;
    bat.world.m[3][1] = c.step.y;
    world.detector->DetectCollisions(8);
    ASSERT_EQ(world.calls.size(), 1u);
    EXPECT_NEAR(std::atan2(-ball.motion.vx, ball.motion.vy), c.angle, 1e-5);
    EXPECT_NEAR(std::hypot(ball.motion.vx, ball.motion.vy), c.speed, 1e-5);
    // Only the rising palette adds speed, so only that case may start the boost timer.
    EXPECT_EQ(ball.boostTimer > 0, c.speed > 0.125f);
    // The next step ends a boost.
    ball.Advance(1);
    // The boost lasts one ms, so this step restores the incoming speed and keeps the new
    // direction.
    EXPECT_NEAR(std::hypot(ball.motion.vx, ball.motion.vy), 0.125f, 1e-6);
    EXPECT_NEAR(std::atan2(-ball.motion.vx, ball.motion.vy), c.angle, 1e-5);
  }
}

TEST(DetectionTest, BallAgainstBall) {
  const struct {
    const char* what;
    CircleMotion a, b;
    Vec2 va, vb;  // afterwards
    // Head-on, the gap of 8 closes at 0.2 in 40 ms with centres at 4 and 6; 60 ms on their way
    // back put them at -2 and 12. Against a resting ball it takes 80 ms, and the last 20 ms give 8
    // - 2 = 6 and 10 + 2 = 12.
    float ax, bx;  // after the 100 ms frame
  } cases[] = {
      {"head-on: exchange", {0, 0, 0.1f, 0, 1}, {10, 0, -0.1f, 0, 1}, {-0.1f, 0}, {0.1f, 0}, -2, 12},
      {"moving into resting: reflects, the other takes over", {0, 0, 0.1f, 0, 1}, {10, 0, 0, 0, 1}, {-0.1f, 0},
       {0.1f, 0}, 6, 12},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    World world;
    CircleCollider& a = world.Ball("a", c.a);
    CircleCollider& b = world.Ball("b", c.b);
    world.CollideAll(1);
    world.detector->DetectCollisions(100);
    // One contact between two balls makes two handler calls.
    ASSERT_EQ(world.calls.size(), 2u);
    EXPECT_NEAR(a.motion.vx, c.va.x, 1e-6);
    EXPECT_NEAR(b.motion.vx, c.vb.x, 1e-6);
    EXPECT_NEAR(a.motion.x, c.ax, 1e-4);
    EXPECT_NEAR(b.motion.x, c.bx, 1e-4);
  }
}

TEST(DetectionTest, BallsThatOverlapOrTouchAtOncePassThroughEachOther) {
  const struct {
    const char* what;
    float bx;
  } cases[] = {
      {"overlapping", 1.5f},
      {"contact 0.0025 ms into the first sub-step", 2.0005f},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    World world;
    CircleCollider& a = world.Ball("a", {0, 0, 0.1f, 0, 1});
    world.Ball("b", {c.bx, 0, -0.1f, 0, 1});
    world.CollideAll(1);
    world.detector->DetectCollisions(100);
    EXPECT_TRUE(world.calls.empty());
    // The ball flies on as if alone: 100 ms at 0.1 is 10.
    EXPECT_NEAR(a.motion.x, 10, 1e-4);
  }
}

TEST(DetectionTest, TwoBricksAtOnceBounceOnceFromTheMeanPoint) {
  World world;
  // Both gaps are 4, so floor and wall are reached in the same instant with the centre at (9, 1).
  CircleCollider& ball = world.Ball("ball", {5, 5, 0.1f, -0.1f, 1}, 0);
  world.Box("floor", -20, -5, 20, 0);
  world.Box("wall", 10, 0, 15, 20);
  world.CollideAll(2);
  world.detector->DetectCollisions(60);  // both contacts at 40 ms
  // Each brick gets its own handler call, in the order they were added, although the ball bounces
  // only once.
  ASSERT_EQ(world.calls.size(), 2u);
  EXPECT_EQ(world.calls[0].otherName, "floor");
  EXPECT_EQ(world.calls[1].otherName, "wall");
  // The contacts (9, 0) and (10, 1) have the mean (9.5, 0.5), which lies diagonally from the
  // centre, so the ball goes straight back. In the remaining 20 ms x falls from 9 to 7.
  EXPECT_NEAR(ball.motion.vx, -0.1f, 1e-6);
  EXPECT_NEAR(ball.motion.vy, 0.1f, 1e-6);
  EXPECT_NEAR(ball.motion.x, 7, 1e-4);
}

TEST(DetectionTest, PassThroughAndPreserveEnergy) {
  const struct {
    const char* what;
    int32_t result;
    float vy;  // afterwards
    // Passing through gives 5 - 10 = -5. A bounce at 40 ms leaves the centre at 1 and then 60 ms
    // to climb to 7.
    float y;
  } cases[] = {
      {"pass through", PASS_THRU, -0.1f, -5},
      {"collide", COLLIDE, 0.1f, 7},
      {"preserve energy", PRESERVE_ENERGY, 0.1f, 7},
      {"any other non-zero value collides", 7, 0.1f, 7},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    World world;
    CircleCollider& ball = world.Ball("ball", {0, 5, 0, -0.1f, 1}, 0);
    world.Box("brick", -5, -2, 5, 0);
    // The handler answers through the global hitResult, which the detector reads after the call.
    world.CollideAll(2, [&] { hitResult = c.result; });
    world.detector->DetectCollisions(100);
    // A ball that is let through may meet the brick again on its way, so the number of calls is
    // not fixed.
    EXPECT_GE(world.calls.size(), 1u);
    EXPECT_NEAR(ball.motion.vy, c.vy, 1e-6);
    EXPECT_NEAR(ball.motion.y, c.y, 1e-3);
  }
}

TEST(DetectionTest, PinnedContactsStopAfterTwentyOne) {
  Log log;
  World world;
  // A ball that touches a wall and is let through keeps finding it at once.
  world.Ball("ball", {0, 1, 0, -0.001f, 1}, 0);
  world.Box("wall", -5, -2, 5, 0);
  world.CollideAll(2, [] { hitResult = PASS_THRU; });
  // The ball already touches the wall at the start and drifts only 0.01 in this frame, so without
  // a limit the same contact would keep coming back.
  world.detector->DetectCollisions(10);
  // After 21 calls the detector gives up on this contact for the rest of the frame and logs it
  // once.
  EXPECT_EQ(world.calls.size(), 21u);
  EXPECT_EQ(log.Count("Depinnifying\n"), 1u);
  // The count starts again in the next frame.
  EXPECT_EQ(world.detector->FindCollider("wall")->pinCount, 0);
}

TEST(DetectionTest, RemovalInsideAHandlerWaitsForTheEndOfTheSubStep) {
  World world;
  CircleCollider& ball = world.Ball("ball", {0, 5, 0, -0.1f, 1}, 0);
  // Without this reference the detector would delete the ball at its removal, and the checks on
  // ball below would read freed memory.
  const SafePtr<CircleCollider> keep(&ball);
  world.Box("brick", -5, -2, 5, 0);
  world.Box("ceiling", -5, 20, 5, 22);
  bool stillThere = false;
  world.CollideAll(2, [&] {
    EXPECT_TRUE(world.detector->RemoveCollider("ball"));
    EXPECT_TRUE(world.detector->RemoveCollider("brick"));
    // Inside the handler the removed colliders can still be found, because the detector is in the
    // middle of working with them.
    stillThere = world.detector->FindCollider("ball") && world.detector->Circles().size() == 1;
  });
  world.detector->DetectCollisions(100);
  EXPECT_TRUE(stillThere);
  EXPECT_EQ(world.calls.size(), 1u);
  EXPECT_EQ(world.detector->FindCollider("ball"), nullptr);
  EXPECT_EQ(world.detector->FindCollider("brick"), nullptr);
  EXPECT_TRUE(world.detector->Circles().empty());
  // Only the ceiling is left; it was never removed.
  EXPECT_EQ(world.detector->Statics().size(), 1u);
  // Removal clears the object and the name. A collider that still has a name cannot be attached.
  EXPECT_EQ(ball.object, nullptr);
  EXPECT_TRUE(ball.name.empty());
  // The ball bounced in its last sub-step and moved no further.
  EXPECT_NEAR(ball.motion.y, 1, 1e-4);
  EXPECT_NEAR(ball.motion.vy, 0.1f, 1e-6);
}

TEST(DetectionTest, ReplacingAColliderInsideAHandler) {
  World world;
  world.Ball("ball", {0, 5, 0, -0.1f, 1}, 0);
  world.Box("brick", -5, -2, 5, 0);
  // Objects are kept in the order they were added, so index 1 is the brick.
  Object& brickObject = *world.objects[1];
  bool replacedCircle = true, replacedPoly = false;
  world.CollideAll(2, [&] {
    // The create functions first remove the object's collider, then attach the new one.
    world.detector->RemoveCollider("brick");
    // AttachCollider refuses an object that still holds a detector, and the removal is only
    // pending here, so the pointer is cleared by hand.
    brickObject.detector.reset();
    // A triangle, so that its three edges tell it apart from the box's four.
    SafePtr<PolyCollider> poly(new PolyCollider({{-5, -2}, {5, -2}, {5, -1}}, true));
    poly->type = 1;
    replacedPoly = world.detector->AttachCollider(brickObject, poly);
    brickObject.detector.reset();
    // In a handler a polygon may take the place of a polygon, but a circle may not. The refusal
    // has to leave the polygon attached just before in place.
    replacedCircle = world.detector->AttachCollider(brickObject, SafePtr<Collider>(new CircleCollider({}, false)));
  });
  // The contact comes at 40 ms, so a 45 ms frame runs the handler and ends soon after.
  world.detector->DetectCollisions(45);
  EXPECT_TRUE(replacedPoly);
  EXPECT_FALSE(replacedCircle);
  ASSERT_NE(world.detector->FindCollider("brick"), nullptr);
  EXPECT_EQ(world.detector->Statics().size(), 1u);
  EXPECT_EQ(static_cast<PolyCollider*>(world.detector->FindCollider("brick"))->edges.size(), 3u);
}

TEST(DetectionTest, RefusedReplacementKeepsThePendingRemoval) {
  World world;
  world.Ball("ball", {0, 5, 0, -0.1f, 1}, 0);
  world.Box("brick", -5, -2, 5, 0);
  Object& brickObject = *world.objects[1];
  bool replaced = true;
  world.CollideAll(2, [&] {
    world.detector->RemoveCollider("brick");
    brickObject.detector.reset();
    replaced = world.detector->AttachCollider(brickObject, SafePtr<Collider>(new CircleCollider({}, false)));
  });
  world.detector->DetectCollisions(45);
  EXPECT_FALSE(replaced);
  // The refused circle must not cancel the removal: the brick is still gone once the frame ends.
  EXPECT_EQ(world.detector->FindCollider("brick"), nullptr);
  EXPECT_TRUE(world.detector->Statics().empty());
  // The object can take a collider again.
  SafePtr<Collider> again(new PolyCollider({{0, 0}, {1, 0}, {1, 1}}, true));
  // This works only if the refused attach left the object without a detector.
  EXPECT_TRUE(world.detector->AttachCollider(brickObject, again));
}

TEST(DetectionTest, AttachRefusals) {
  World world;
  world.Ball("ball", {0, 0, 0, 0, 1});
  // A second collider under a taken name, outside a handler.
  Object& twin = world.AddObject("ball");
  EXPECT_FALSE(world.detector->AttachCollider(twin, SafePtr<Collider>(new CircleCollider({}, false))));
  // A refused attach must not leave the object pointing at the detector.
  EXPECT_EQ(twin.detector, nullptr);
  // A collider that is attached elsewhere already.
  SafePtr<Collider> named(new CircleCollider({}, false));
  // A collider counts as attached when its name is set, so naming it is enough to have it refused.
  named->name = "x";
  EXPECT_FALSE(world.detector->AttachCollider(world.AddObject("y"), named));
  // An object that holds a detector already.
  EXPECT_FALSE(world.detector->AttachCollider(*world.objects[0], SafePtr<Collider>(new CircleCollider({}, false))));
}

TEST(DetectionTest, DeletedObjectsLeaveTheDetector) {
  World world;
  world.Ball("ball", {0, 0, 0, 0, 1});
  // Destroying an object takes its collider out of the detector, so no entry is left pointing at a
  // dead object.
  world.objects.clear();
  EXPECT_TRUE(world.detector->Colliders().empty());
  EXPECT_TRUE(world.detector->Circles().empty());
}

TEST(DetectionTest, ValidationMessages) {
  const struct {
    const char* what;
    int32_t ballType, brickType;
    uint32_t n;
    // An n × n table, one row per type, where -1 means no function. Both orders of a pair must
    // name the same function: with n = 3, types 1 and 2 meet at index 5 (value 1) and index 7
    // (value 2), so the last case fails.
    std::vector<int32_t> table;
    size_t functions;
    const char* message;
  } cases[] = {
      {"no table", 0, 0, 0, {}, 0, "Dynamic collider validity check failed\n    on collider \"ball\"\n"},
      {"negative ball type", -1, 0, 2, {0, 0, 0, 0}, 1,
       "Dynamic collider validity check failed\n    on collider \"ball\"\n"},
      {"brick type too large", 0, 2, 2, {0, 0, 0, 0}, 1,
       "Static collider validity check failed\n    on collider \"brick\"\n"},
      {"function index too large", 0, 1, 2, {0, 1, 1, 0}, 1,
       "Type to function map table validity check failed\n    on type 0 vs type 1 with fun id 1 (max fun id is 0)\n"},
      {"below -1", 0, 1, 2, {0, -2, -2, 0}, 1,
       "Type to function map table validity check failed\n    on type 0 vs type 1 with fun id -2 (max fun id is 0)\n"},
      {"not transposable", 0, 1, 3, {-1, -1, -1, -1, -1, 1, -1, 2, -1}, 3,
       "Type to function map table validity check failed\n    table not transposable at type 1 vs type 2 (fun1=1, "
       "fun2=2)\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Log log;
    World world;
    CircleCollider& ball = world.Ball("ball", {0, 5, 0, -0.1f, 1}, c.ballType);
    world.Box("brick", -5, -2, 5, 0, c.brickType);
    // The snippets are null pointers, which is enough because only their number is checked and
    // none of them runs. With n = 0 no table is set at all.
    if (c.n > 0) world.detector->SetCollisionTable(c.n, c.table, std::vector<std::shared_ptr<Snippet>>(c.functions));
    world.detector->DetectCollisions(10);
    world.detector->DetectCollisions(10);
    EXPECT_EQ(log.text, std::string(c.message) + c.message);  // every frame, and nothing moves
    EXPECT_FLOAT_EQ(ball.motion.y, 5);
    // A failed check leaves the detector dirty, so the next frame checks and reports again. A
    // check that passes clears the flag.
    EXPECT_TRUE(world.detector->Dirty());
  }
  // A valid table with all -1 and no functions: the ball flies through.
  Log log;
  World world;
  CircleCollider& ball = world.Ball("ball", {0, 5, 0, -0.1f, 1}, 0);
  world.Box("brick", -5, -2, 5, 0, 0);
  world.detector->SetCollisionTable(1, {-1}, {});
  world.detector->DetectCollisions(100);
  EXPECT_EQ(log.text, "");
  EXPECT_FALSE(world.detector->Dirty());
  EXPECT_NEAR(ball.motion.y, -5, 1e-4);
}

TEST(DetectionTest, HandlerArgumentAndFlag) {
  World world;
  world.Ball("ball", {0, 5, 0, -0.1f, 1}, 0);
  world.Box("brick", -5, -2, 5, 0, 1);
  bool flagInside = false;
  world.CollideAll(2, [&] { flagInside = inHandler; });
  world.detector->DetectCollisions(100);
  // The flag is set only while a handler runs; code outside handlers must find it false again.
  EXPECT_TRUE(flagInside);
  EXPECT_FALSE(inHandler);
  ASSERT_EQ(world.calls.size(), 1u);
  const HitArgument& h = world.calls[0];
  EXPECT_EQ(h.ballName, "ball");
  EXPECT_EQ(h.ballType, 0);
  EXPECT_EQ(h.otherName, "brick");
  EXPECT_EQ(h.otherType, 1);
  EXPECT_NEAR(h.x, 0, 1e-5);
  EXPECT_NEAR(h.y, 0, 1e-5);
  // The ball lands at 40 ms, which leaves 60 of the 100 ms.
  EXPECT_EQ(h.msToFrameEnd, 60);
}

}  // namespace
}  // namespace kes::testing

namespace kes::testing {
namespace {

TEST(DetectionTest, BrickThatStartsMovingIsStillHit) {
  World world;
  CircleCollider& ball = world.Ball("ball", {21, -100, 0, 1, 1}, 0);
  // A row of resting bricks beside the mover. The first lies exactly where the mover starts, but
  // the ball would need 109 ms to reach it in the second frame, so it cannot be the one hit.
  for (int i = 0; i < 30; ++i) world.Box("brick" + std::to_string(i), 20 + 3.0f * i, 20, 22 + 3.0f * i, 22);
  PolyCollider& mover = world.Box("mover", 20, 20, 22, 22);
  Object& moverObject = *world.objects.back();
  Controller3D keyed;
  keyed.AddKey(0, Key3D{});
  keyed.AddKey(1000, Key3D{});
  moverObject.tm.SetPosition(keyed.Clone());
  world.CollideAll(2);
  // In this frame the mover rests, and the ball only climbs to y = -90. The detector has therefore
  // already handled it as a resting brick before it starts to move.
  world.detector->DetectCollisions(10);
  EXPECT_TRUE(world.calls.empty());
  // Down towards the ball by 20 over the frame; they meet at 90.8 ms.
  moverObject.world.m[3][1] = -20;
  world.detector->DetectCollisions(100);
  ASSERT_EQ(world.calls.size(), 1u);
  EXPECT_EQ(world.calls[0].otherName, "mover");
  EXPECT_LT(ball.motion.vy, 0);
  // The mover's lower side is at 20 - 0.2t and the ball's top at -89 + t; they meet at t = 109 /
  // 1.2 = 90.83 ms.
  EXPECT_NEAR(world.calls[0].y, 20 - 0.2 * 90.8333, 1e-3);
  // The velocity comes from the object's step over the frame: -20 / 100 ms.
  EXPECT_NEAR(mover.velocity.y, -0.2f, 1e-6);
}

TEST(DetectionTest, SceneFrameUpdate) {
  World world;
  CircleCollider& ball = world.Ball("ball", {0, 0, 0.1f, 0, 1}, 0);
  world.CollideAll(1);
  Scene scene;
  // A scene without a detector must be accepted and skipped.
  UpdateSceneCollisions(scene, 100);  // no detector: nothing
  scene.collisionDetector = world.detector;
  const struct {
    int32_t lastTime, time;
    float x;
  } frames[] = {{-1, 9, 1}, {9, 9, 1}, {9, 29, 3}, {29, 19, 3}};  // time going back moves nothing
  for (const auto& f : frames) {
    scene.lastTime = f.lastTime;
    UpdateSceneCollisions(scene, f.time);
    EXPECT_NEAR(ball.motion.x, f.x, 1e-5) << f.time;
  }
  scene.collisionDetector.reset();
}

}  // namespace
}  // namespace kes::testing

namespace kes::testing {
namespace {

// A ball that grazes a wall, overlapping it a little and drifting into it very slowly,
// bounces off it instead of sliding on into it.
TEST(DetectionTest, GrazingBallBouncesOffTheWall) {
  World world;
  // The right side starts at 99.601 + 0.4 = 100.001, already 0.001 inside the wall, and drifts in
  // at only 0.0005 per ms while the ball races along it.
  CircleCollider& ball = world.Ball("ball", {99.601f, 10, 0.0005f, 5, 0.4f}, 0);
  world.Box("wall", 100, -1000, 105, 1000);
  world.CollideAll(2);
  for (int frame = 0; frame < 10; ++frame) world.detector->DetectCollisions(37);
  // After the bounce the ball still overlaps the wall for a moment, but it is moving away and must
  // not be hit again.
  EXPECT_EQ(world.calls.size(), 1u);
  // Only the part across the wall changes sign; its size stays the same.
  EXPECT_NEAR(ball.motion.vx, -0.0005f, 1e-7);
  EXPECT_LT(ball.motion.x, 99.601f);
}

}  // namespace
}  // namespace kes::testing
