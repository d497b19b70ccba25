/*
 * Checks the world matrices, camera values, light records, force vectors and particle times that a
 * scene holds after an update to a given time. Each test fills a SceneFileData, passes it through
 * Load and calls UpdateAllTransforms with a time in milliseconds. Objects refer to parents and
 * targets by their index in the object list, where the camera takes index 0. ComputeWorldMatrix,
 * which handles a single object, is checked against the update of the whole tree.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "SceneTestSupport.h"
#include "scene/GeometryList.h"
#include "scene/Scene.h"
#include "scene/SceneLoader.h"

namespace kes {
namespace {

using test::Linear;
using test::MakeCamera;
using test::MakeObject;
using test::Steps;

constexpr float kHalfPi = 1.5707964f;

// Goes through the written file format and the loader. The render lists are not sorted here, as no
// test below reads them.
std::unique_ptr<Scene> Load(const SceneFileData& data) {
  FileTable files;
  test::AddFile(files, "t.scn", WriteSceneFile(data));
  GeometryList geometries;
  auto scene = std::make_unique<Scene>();
  scene->params.filename = "t.scn";
  LoadScene(*scene, files, geometries, "");
  return scene;
}

// The tolerance is needed because the cosine of a quarter turn held in a float is not exactly
// zero.
void ExpectNear(Vec3 a, Vec3 b, const std::string& what) {
  EXPECT_NEAR(a.x, b.x, 1e-4) << what;
  EXPECT_NEAR(a.y, b.y, 1e-4) << what;
  EXPECT_NEAR(a.z, b.z, 1e-4) << what;
}

// arm: moves from the origin to (10, 0, 0) over a second, turned 90° about z;
// hand: one unit along the arm's x; finger: scaled twice below hand, one unit further.
SceneFileData Arm() {
  SceneFileData d;
  d.objects.push_back(MakeCamera());
  SceneObjectRecord arm = MakeObject(0, "arm");
  arm.transform.axis = {0, 0, 1};
  arm.transform.angle = kHalfPi;
  arm.position = Linear({{0, {0, 0, 0}}, {1000, {10, 0, 0}}});
  d.objects.push_back(arm);
  SceneObjectRecord hand = MakeObject(0, "hand", 1);
  hand.transform.position = {1, 0, 0};
  // The scale does not move the hand itself, only what lies below it.
  hand.transform.scale = {2, 2, 2};
  d.objects.push_back(hand);
  SceneObjectRecord finger = MakeObject(0, "finger", 2);
  finger.transform.position = {1, 0, 0};
  d.objects.push_back(finger);
  return d;
}

// At time 0 the arm's quarter turn takes the hand's (1, 0, 0) to (0, 1, 0). The finger's unit is
// doubled by the hand, so it lies 1 + 2 = 3 along the arm, at (0, 3, 0). At 500 the arm is
// halfway, which adds 5 to each x. Times outside the keys hold the nearest key.
TEST(TransformTest, HierarchyAtGivenTimes) {
  auto s = Load(Arm());
  struct Case {
    int32_t time;
    Vec3 arm, hand, finger;
  } cases[] = {
      {0, {0, 0, 0}, {0, 1, 0}, {0, 3, 0}},
      {500, {5, 0, 0}, {5, 1, 0}, {5, 3, 0}},
      {1000, {10, 0, 0}, {10, 1, 0}, {10, 3, 0}},
      {5000, {10, 0, 0}, {10, 1, 0}, {10, 3, 0}},  // held after the last key
      {-100, {0, 0, 0}, {0, 1, 0}, {0, 3, 0}},
  };
  for (const Case& c : cases) {
    s->UpdateAllTransforms(c.time);
    const std::string at = "t=" + std::to_string(c.time);
    ExpectNear(s->FindObject("arm")->WorldPosition(), c.arm, at + " arm");
    ExpectNear(s->FindObject("hand")->WorldPosition(), c.hand, at + " hand");
    ExpectNear(s->FindObject("finger")->WorldPosition(), c.finger, at + " finger");
    // The hand's x axis follows the arm's rotation and carries the hand's scale.
    ExpectNear(TransformNormal({1, 0, 0}, s->FindObject("hand")->world), {0, 2, 0}, at + " axis");
  }
}

TEST(TransformTest, SingleObjectWorldMatrixMatchesTheTreeUpdate) {
  auto s = Load(Arm());
  for (int32_t t : {0, 250, 777}) {
    s->UpdateAllTransforms(t);
    Object* finger = s->FindObject("finger");
    const Mat4 fromTree = finger->world;
    // Cleared so that a match cannot come from the matrix the tree update left behind.
    finger->world = Mat4{};
    ComputeWorldMatrix(*finger, t);
    for (int r = 0; r < 4; ++r)
      for (int c = 0; c < 4; ++c) EXPECT_NEAR(finger->world.m[r][c], fromTree.m[r][c], 1e-5) << t;
  }
  // Only the object itself changes.
  s->UpdateAllTransforms(0);
  // The hand lands where the arm is at 1000, although the arm's stored matrix is still from time
  // 0: the parents are evaluated afresh and not written. The finger therefore keeps its old place.
  ComputeWorldMatrix(*s->FindObject("hand"), 1000);
  ExpectNear(s->FindObject("hand")->WorldPosition(), {10, 1, 0}, "hand");
  ExpectNear(s->FindObject("finger")->WorldPosition(), {0, 3, 0}, "finger");
}

TEST(TransformTest, AnimatedRotationLoopingAndPivot) {
  SceneFileData d;
  d.objects.push_back(MakeCamera());
  SceneObjectRecord spin = MakeObject(0, "spin");
  // A half turn in 1000 ms, looping. At 500 it is a quarter turn, which takes the tip from (1, 0,
  // 0) to (0, 1, 0); 1500 wraps to 500 and gives the same.
  spin.rotation = Linear({{0, {0, 0, 0}}, {1000, {0, 0, 2 * kHalfPi}}}, true);
  d.objects.push_back(spin);
  SceneObjectRecord tip = MakeObject(0, "tip", 1);
  tip.transform.position = {1, 0, 0};
  d.objects.push_back(tip);
  SceneObjectRecord pivoted = MakeObject(0, "pivoted");
  pivoted.transform.position = {0, 0, 5};
  pivoted.pivot.position = {1, 0, 0};
  d.objects.push_back(pivoted);
  auto s = Load(d);
  s->UpdateAllTransforms(500);
  ExpectNear(s->FindObject("tip")->WorldPosition(), {0, 1, 0}, "half turn's half");
  s->UpdateAllTransforms(1500);  // looped back to 500
  ExpectNear(s->FindObject("tip")->WorldPosition(), {0, 1, 0}, "looped");
  // The inverted pivot applies first: the origin lands at −pivot, then moves.
  ExpectNear(s->FindObject("pivoted")->WorldPosition(), {-1, 0, 5}, "pivot");
}

TEST(TransformTest, CamerasAndMappedLightsTakeTranslationAndRoll) {
  SceneFileData d;
  SceneObjectRecord cam = MakeCamera();
  cam.transform.position = {1, 2, 3};
  cam.transform.axis = {0, 0, 1};
  cam.transform.angle = kHalfPi;  // ignored: cameras roll instead
  cam.roll = Steps({{0, 0.0f}, {1000, 1.0f}});
  cam.fieldOfView = 0.5f;
  cam.fieldOfViewTrack = Steps({{0, 0.5f}, {1000, 1.5f}});
  d.objects.push_back(cam);
  SceneObjectRecord ml = MakeObject(7, "ml");
  ml.colour = {1.5f, 0.5f, -1};
  d.objects.push_back(ml);
  auto s = Load(d);
  s->UpdateAllTransforms(500);
  Camera* c = s->cameras[0];
  EXPECT_EQ(c->world, Translation(1, 2, 3));
  EXPECT_FLOAT_EQ(c->roll, 0.5f);
  EXPECT_FLOAT_EQ(c->fieldOfView, 1.0f);
  // Channels are clamped and then scaled to bytes: 1.5 becomes FF, 0.5 becomes 80 (127.5 rounded
  // up) and -1 becomes 00.
  EXPECT_EQ(s->mappedLights[0]->colourValue, 0xFF8000u);
  EXPECT_EQ(s->mappedLights[0]->roll, 0.0f);
}

TEST(TransformTest, LightsTakeColourTimesIntensityAndAimAtTargets) {
  SceneFileData d;
  d.objects.push_back(MakeCamera());
  SceneObjectRecord omni = MakeObject(6, "omni");
  omni.transform.position = {0, 4, 0};
  omni.colourTrack = Linear({{0, {0, 0, 0}}, {1000, {1, 0.5f, 0.25f}}});
  d.objects.push_back(omni);
  SceneObjectRecord spot = MakeObject(8, "spot");
  spot.transform.position = {1, 1, 1};
  // Index 3 is the group added after the spot, so a target may come later in the list than the
  // light that aims at it.
  spot.target = 3;
  d.objects.push_back(spot);
  SceneObjectRecord target = MakeObject(0, "target");
  target.transform.position = {4, 5, 6};
  d.objects.push_back(target);
  auto s = Load(d);
  auto* o = static_cast<OmniLight*>(s->FindObject("omni"));
  o->intensity = std::make_unique<Controller1D>(2.0f);
  s->UpdateAllTransforms(1000);
  // The track gives (1, 0.5, 0.25) at 1000, and the intensity of 2 doubles it. Unlike mapped light
  // colours, the result is not clamped to 1.
  EXPECT_EQ(o->light.diffuse, (ColorValue{2, 1, 0.5f, 0}));
  o->UpdateLightRecord();
  EXPECT_EQ(o->light.position, (Vec3{0, 4, 0}));
  auto* sp = static_cast<SpotLight*>(s->FindObject("spot"));
  EXPECT_EQ(sp->light.diffuse, (ColorValue{1, 1, 1, 0}));
  sp->UpdateLightRecord();
  EXPECT_EQ(sp->light.position, (Vec3{1, 1, 1}));
  // Target minus light position, (4, 5, 6) - (1, 1, 1), left unnormalised.
  EXPECT_EQ(sp->light.direction, (Vec3{3, 4, 5}));
}

// Loading succeeds and the first update throws. The roll is 0 at time 0, so it is the track's
// presence that counts, not its value.
TEST(TransformTest, LightsWithAnimatedRollCannotBeUpdated) {
  SceneFileData d;
  d.objects.push_back(MakeCamera());
  SceneObjectRecord spot = MakeObject(8, "spot");
  spot.roll = Steps({{0, 0.0f}, {1000, 1.0f}});
  d.objects.push_back(spot);
  auto s = Load(d);
  try {
    s->UpdateAllTransforms(0);
    FAIL();
  } catch (const std::exception& e) {
    EXPECT_STREQ(e.what(), "TM controller cannot apply roll rotation because it is improperly used");
  }
}

TEST(TransformTest, ForcesMeasureFromTheirParentFrame) {
  SceneFileData d;
  d.objects.push_back(MakeCamera());
  SceneObjectRecord base = MakeObject(0, "base");
  base.transform.position = {0, 5, 0};
  d.objects.push_back(base);
  SceneObjectRecord point = MakeObject(10, "point", 1);
  point.forceKind = 1;
  point.transform.position = {3, 4, 0};
  d.objects.push_back(point);
  SceneObjectRecord wind = MakeObject(10, "wind", 1);
  wind.transform.position = {0, 0, 2};
  d.objects.push_back(wind);
  auto s = Load(d);
  s->UpdateAllTransforms(0);
  auto* p = static_cast<Force*>(s->FindObject("point"));
  // The origin is the parent's position and the vector is the force's own offset from it, so the
  // parent's 5 along y is not in the vector. The strength is the vector's length, the root of 9 +
  // 16. The wind, of the other kind, keeps strength 0 although its vector has length 2.
  EXPECT_EQ(p->origin, (Vec3{0, 5, 0}));
  EXPECT_EQ(p->vector, (Vec3{3, 4, 0}));
  EXPECT_FLOAT_EQ(p->strength, 5.0f);
  auto* w = static_cast<Force*>(s->FindObject("wind"));
  EXPECT_EQ(w->vector, (Vec3{0, 0, 2}));
  EXPECT_EQ(w->strength, 0.0f);
}

TEST(TransformTest, ParticleSystemsRecordTheirTimes) {
  SceneFileData d;
  d.objects.push_back(MakeCamera());
  d.objects.push_back(MakeObject(11, "fire"));
  auto s = Load(d);
  Particles* p = s->particleSystems[0];
  // -1 marks a system that has not been updated. The first update sets both times to 100, so no
  // time passes in it; the next moves 100 to previousTime, leaving a span of 150.
  EXPECT_EQ(p->currentTime, -1);
  s->UpdateAllTransforms(100);
  EXPECT_EQ(p->previousTime, 100);
  EXPECT_EQ(p->currentTime, 100);
  EXPECT_TRUE(p->stepPending);
  s->UpdateAllTransforms(250);
  EXPECT_EQ(p->previousTime, 100);
  EXPECT_EQ(p->currentTime, 250);
}

}  // namespace
}  // namespace kes
