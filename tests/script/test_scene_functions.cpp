// The scene and object functions of kx on a loaded scene.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <numbers>

#include "SceneScriptTesting.h"
#include "timeline/Clock.h"

namespace kes::testing {
namespace {

using SceneFunctions = SceneScriptTest;

// The tables fix which check wins when several could fail: argument formats first, then the
// selected scene, then the named objects. The first table therefore uses names like nope that
// would fail later too, and still expects the missing-scene error.
TEST_F(SceneFunctions, ErrorsInTheirOrder) {
  struct Case {
    const char* call;
    const char* error;
  };
  // Without a selected scene.
  const Case unselected[] = {
      {"kx.GetSceneTime", "RuntimeError: No scene has been selected"},
      {"kx.SetSceneEndBehavior, 1", "RuntimeError: No scene has been selected"},
      {"kx.GetObjectNames", "RuntimeError: No scene has been selected"},
      {"kx.CloneObject, 'ball'", "RuntimeError: No scene has been selected"},
      {"kx.SetObjectParent, '', 'ball'", "RuntimeError: No scene has been selected"},
      {"kx.DeleteObject, 'ball'", "RuntimeError: No scene has been selected"},
      {"kx.DeleteCopies", "RuntimeError: No scene has been selected"},
      {"kx.SetMaterial, 'ball', 'glass'", "RuntimeError: No scene has been selected"},
      {"kx.GetObjectPos, 'nope'", "RuntimeError: No scene has been selected"},
      {"kx.GetObjectRotation, 'nope'", "RuntimeError: No scene has been selected"},
      {"kx.SetObjectPos, 'nope', (1, 2, 3)", "RuntimeError: No scene has been selected"},
      {"kx.CalcTransform, 'nope', 0", "RuntimeError: No scene has been selected"},
      {"kx.SetOrthoCamera, 9", "RuntimeError: No scene has been selected"},
      // The interpreter checks the formats first.
      {"kx.SelectScene, 1", "TypeError: SelectScene() argument 1 must be str, not int"},
      {"kx.GetObjectNames, 1", "TypeError: GetObjectNames() takes exactly 0 arguments (1 given)"},
      {"kx.CloneObject, 'ball', 1, 2", "TypeError: CloneObject() takes at most 2 arguments (3 given)"},
      {"kx.SetObjectPos, 'ball', (1, 2)", "TypeError: SetObjectPos() argument 2 must be sequence of length 3, not 2"},
      {"kx.CalcTransform, 'ball', 1.5", "TypeError: 'float' object cannot be interpreted as an integer"},
      {"kx.SetOrthoCamera, 0, 4", "TypeError: SetOrthoCamera() argument 2 must be 2-item sequence, not int"},
  };
  for (const Case& c : unselected) EXPECT_EQ(Py("kes_raises(" + std::string(c.call) + ")"), c.error) << c.call;

  ASSERT_EQ(Py("kx.SelectScene('level.scn')"), "1");
  // The parent comes first in SetObjectParent, so paddle under its own child knob is a cycle.
  // SetMaterial checks the object, then whether it is renderable, then the material: lamp with
  // material nope fails at the second check. The level has two cameras, numbered 0 and 1, so 2 and
  // -1 lie just outside.
  const Case selected[] = {
      {"kx.SetObjectParent, 'nope', 'ball'", "RuntimeError: Cannot set object parent"},
      {"kx.SetObjectParent, 'ball', 'nope'", "RuntimeError: Cannot set object parent"},
      {"kx.SetObjectParent, 'ball', 'ball'", "RuntimeError: Cannot set object parent"},
      {"kx.SetObjectParent, 'knob', 'paddle'", "RuntimeError: Cannot set object parent"},
      {"kx.DeleteObject, 'nope'", "RuntimeError: No such object (nope)"},
      {"kx.DeleteObject, 'ball'", "RuntimeError: Only clones can be destroyed (ball)"},
      {"kx.SetMaterial, 'nope', 'nope'", "RuntimeError: Object does not exist"},
      {"kx.SetMaterial, 'lamp', 'nope'", "RuntimeError: Object is not renderable"},
      {"kx.SetMaterial, 'ball', 'nope'", "RuntimeError: Material does not exist"},
      {"kx.GetObjectPos, 'nope'", "RuntimeError: Object not found - nope"},
      {"kx.GetObjectRotation, 'nope'", "RuntimeError: Object not found - nope"},
      {"kx.SetObjectPos, 'nope', (1, 2, 3)", "RuntimeError: Object not found - nope"},
      {"kx.CalcTransform, 'nope', 0", "RuntimeError: Object not found - nope"},
      {"kx.SetOrthoCamera, 2, (4, 3)", "RuntimeError: Camera not found"},
      {"kx.SetOrthoCamera, -1", "RuntimeError: Camera not found"},
  };
  for (const Case& c : selected) EXPECT_EQ(Py("kes_raises(" + std::string(c.call) + ")"), c.error) << c.call;
  // None of the failed calls changed the tree.
  EXPECT_EQ(Find("knob").parent, &Find("paddle"));
  EXPECT_EQ(Find("ball").parent, nullptr);
  EXPECT_EQ(Level().objectsByName.size(), 7u);
}

TEST_F(SceneFunctions, SelectionFollowsTheLastSelectScene) {
  EXPECT_EQ(Py("kx.SelectScene('level.scn')"), "1");
  EXPECT_EQ(scenes.SelectedScene(), &Level());
  EXPECT_EQ(Py("kx.GetObjectNames()"), "('ball', 'cam', 'cam2', 'group', 'knob', 'lamp', 'paddle')");
  // An unknown name deselects.
  EXPECT_EQ(Py("kx.SelectScene('menu.scn')"), "0");
  EXPECT_EQ(scenes.SelectedScene(), nullptr);
  EXPECT_EQ(Py("kes_raises(kx.GetObjectNames)"), "RuntimeError: No scene has been selected");
  // Unloading the scenes leaves none selected.
  EXPECT_EQ(Py("kx.SelectScene('level.scn')"), "1");
  // The scenes are destroyed without the script being involved, so the list has to drop its
  // selection too; a kept pointer would dangle.
  scenes.UnloadAll();
  EXPECT_EQ(Py("kes_raises(kx.GetObjectNames)"), "RuntimeError: No scene has been selected");
}

TEST_F(SceneFunctions, WithoutASceneListNothingIsSelected) {
  // The host made by the fixture is dropped and a new one started without services, which leaves
  // kx no scene list to search.
  host.reset();
  Start();
  EXPECT_EQ(Py("kx.SelectScene('level.scn')"), "0");
  EXPECT_EQ(Py("kes_raises(kx.GetSceneTime)"), "RuntimeError: No scene has been selected");
}

TEST_F(SceneFunctions, SceneTimeAndEndBehaviour) {
  Run("kx.SelectScene('level.scn')");
  frameTime = 5000;
  EXPECT_EQ(Py("kx.GetSceneTime()"), "5000");  // no effect has shown the scene yet
  Level().startTime = 1200;
  // Scene time is the frame time less the scene's start: 5000 − 1200 = 3800.
  EXPECT_EQ(Py("kx.GetSceneTime()"), "3800");

  // Of the values tried, 1 and 2 are kept and the others, -1 included, become 0. The field is
  // preset to 5, which no row expects, so a call that left it alone would fail.
  const struct {
    int given, kept;
  } behaviours[] = {{1, 1}, {2, 2}, {7, 0}, {-1, 0}, {0, 0}};
  for (auto b : behaviours) {
    Level().endBehaviour = 5;
    Run("kx.SetSceneEndBehavior(" + std::to_string(b.given) + ")");
    EXPECT_EQ(Level().endBehaviour, b.kept) << b.given;
  }
}

TEST_F(SceneFunctions, ClonesAreNamedByTheCounterAndPlacedBesideTheirSource) {
  Run("kx.SelectScene('level.scn')");
  // CloneCounter is static state, so a test sets it before relying on a clone's number.
  Scene::CloneCounter() = 5;
  EXPECT_EQ(Py("kx.CloneObject('ball')"), "ball.5");
  Scene::CloneCounter() = 5;
  EXPECT_EQ(Py("kx.CloneObject('ball')"), "ball.6");  // ball.5 is taken
  // The counter moves on by one per clone, however far the search for a free name went. The second
  // ball clone began at 5, found ball.5 taken and used 6; the counter is then 6, and knob.6 is
  // free.
  EXPECT_EQ(Py("kx.CloneObject('knob')"), "knob.6");
  Object& ball5 = Find("ball.5");
  EXPECT_TRUE(ball5.isClone);
  EXPECT_EQ(ball5.parent, nullptr);
  EXPECT_EQ(Find("knob.6").parent, &Find("paddle"));
  EXPECT_EQ(ball5.AsRenderable()->material, Find("ball").AsRenderable()->material);
  EXPECT_EQ(Level().opaque.back()->name, "knob.6");

  // Recursive: the subtree comes along, each copy under the copy of its parent.
  Scene::CloneCounter() = 20;
  // By now paddle has two children, knob and the clone knob.6. The copies are numbered 20, 21 and
  // 22 from the top down, and a number is added to the full source name, so the copy of knob.6 is
  // knob.6.22.
  EXPECT_EQ(Py("kx.CloneObject('paddle', 1)"), "paddle.20");
  Object& paddle20 = Find("paddle.20");
  ASSERT_EQ(paddle20.children.size(), 2u);
  EXPECT_EQ(paddle20.children[0].get(), &Find("knob.21"));
  EXPECT_EQ(paddle20.children[1].get(), &Find("knob.6.22"));
  EXPECT_TRUE(Find("knob.21").isClone);
  // Not recursive: children stay behind.
  EXPECT_EQ(Py("kx.CloneObject('paddle', 0)"), "paddle.23");
  EXPECT_TRUE(Find("paddle.23").children.empty());

  // What cannot be cloned answers None and logs.
  log.text.clear();
  EXPECT_EQ(Py("kx.CloneObject('cam')"), "None");
  EXPECT_EQ(Py("kx.CloneObject('lamp')"), "None");
  EXPECT_EQ(Py("kx.CloneObject('nope')"), "None");
  EXPECT_EQ(log.text,
            "Kestrane: WARNING - could not copy object \"cam\"\r\n"
            "Kestrane: WARNING - could not copy object \"lamp\"\r\n"
            "Kestrane: WARNING - could not copy object \"nope\"\r\n");
  // Seven loaded objects and seven clones: ball.5, ball.6, knob.6, paddle.20, knob.21, knob.6.22
  // and paddle.23. The three refused calls added none.
  EXPECT_EQ(Level().objectsByName.size(), 14u);
}

TEST_F(SceneFunctions, OnlyClonesAreDeletedWithTheirSubtrees) {
  Run("kx.SelectScene('level.scn')");
  Scene::CloneCounter() = 0;
  Run("p = kx.CloneObject('paddle', 1)\nb = kx.CloneObject('ball')");
  EXPECT_EQ(Py("(p, b)"), "('paddle.0', 'ball.2')");
  Run("kx.DeleteObject('paddle.0')");
  EXPECT_EQ(Py("kx.GetObjectNames()"), "('ball', 'ball.2', 'cam', 'cam2', 'group', 'knob', 'lamp', 'paddle')");
  // The draw list holds plain pointers, so a child deleted with its clone but left in the list
  // would dangle.
  for (const RenderableObject* r : Level().opaque) EXPECT_NE(r->name, "knob.1");

  // A loaded object moved below a clone stops that clone's deletion; what was deleted before
  // it stays deleted, and the error names the clone.
  Run("c = kx.CloneObject('paddle', 1)\nkx.SetObjectParent(c, 'group')");
  EXPECT_EQ(Py("c"), "paddle.3");
  EXPECT_EQ(Py("kes_raises(kx.DeleteObject, c)"), "RuntimeError: Only clones can be destroyed (paddle.3)");
  // The children of paddle.3 are deleted in order: the clone knob.4 goes, then the loaded group
  // stops the work, so group keeps its parent.
  EXPECT_EQ(Level().FindObject("knob.4"), nullptr);
  EXPECT_EQ(Find("group").parent, &Find("paddle.3"));
  // DeleteCopies deletes the other clones and then raises.
  EXPECT_EQ(Py("kes_raises(kx.DeleteCopies)"), "RuntimeError: Only clones can be destroyed (paddle.3)");
  EXPECT_EQ(Py("kx.GetObjectNames()"), "('ball', 'cam', 'cam2', 'group', 'knob', 'lamp', 'paddle', 'paddle.3')");
  // Moving group back to the roots leaves no loaded object below paddle.3, so the next
  // DeleteCopies can finish.
  Run("kx.SetObjectParent('', 'group')");

  Run("kx.CloneObject('knob', 1)\nkx.DeleteCopies()");
  EXPECT_EQ(Py("kx.GetObjectNames()"), "('ball', 'cam', 'cam2', 'group', 'knob', 'lamp', 'paddle')");
  EXPECT_EQ(Level().roots.size(), 6u);
  EXPECT_EQ(Level().opaque.size(), 3u);
}

TEST_F(SceneFunctions, ReparentingMovesObjectsAndRefusesCycles) {
  Run("kx.SelectScene('level.scn')");
  // After this move ball is paddle's second child beside knob, which is what makes the reverse
  // move below a cycle.
  Run("kx.SetObjectParent('paddle', 'ball')");
  EXPECT_EQ(Find("ball").parent, &Find("paddle"));
  EXPECT_EQ(Find("paddle").children.size(), 2u);
  // Below a descendant, or below itself: refused, nothing moves.
  EXPECT_EQ(Py("kes_raises(kx.SetObjectParent, 'ball', 'paddle')"), "RuntimeError: Cannot set object parent");
  EXPECT_EQ(Py("kes_raises(kx.SetObjectParent, 'knob', 'knob')"), "RuntimeError: Cannot set object parent");
  EXPECT_EQ(Find("paddle").parent, nullptr);
  // An empty parent name makes a root.
  Scene::CloneCounter() = 1;
  Run("kx.CloneObject('knob')\nkx.SetObjectParent('', 'knob.1')");
  EXPECT_EQ(Find("knob.1").parent, nullptr);
  EXPECT_EQ(Level().roots.back().get(), &Find("knob.1"));
}

TEST_F(SceneFunctions, MaterialsMoveObjectsBetweenOpaqueAndTranslucent) {
  Run("kx.SelectScene('level.scn')");
  ASSERT_TRUE(Level().translucent.empty());
  // glass is translucent and stone opaque, so the object has to change draw lists along with its
  // material. The change also marks the scene's states dirty.
  Run("kx.SetMaterial('ball', 'glass')");
  ASSERT_EQ(Level().translucent.size(), 1u);
  EXPECT_EQ(Level().translucent[0]->name, "ball");
  EXPECT_EQ(Find("ball").AsRenderable()->material->params.orig_name, "glass");
  EXPECT_TRUE(Level().statesDirty);
  Run("kx.SetMaterial('ball', 'stone')");
  EXPECT_TRUE(Level().translucent.empty());
}

TEST_F(SceneFunctions, PositionsFollowTransformsAndSetObjectPos) {
  Run("kx.SelectScene('level.scn')");
  // Positions come from the last transform update.
  EXPECT_EQ(Py("kx.GetObjectPos('knob')"), "(0.0, 0.0, 0.0)");
  Run("kx.CalcTransform('knob', 0)");
  EXPECT_EQ(Py("kx.GetObjectPos('knob')"), "(10.0, 1.0, 0.0)");
  EXPECT_EQ(Py("kx.GetObjectPos('paddle')"), "(0.0, 0.0, 0.0)");  // only knob was recomputed

  // SetObjectPos moves at once, relative to the parent, and stays put at later times.
  Run("kx.CalcTransform('paddle', 0)\nkx.SetObjectPos('knob', (1, 2, 3))");
  // paddle stands at (10, 0, 0) after its own update, so the relative (1, 2, 3) ends at (11, 2,
  // 3).
  EXPECT_EQ(Py("kx.GetObjectPos('knob')"), "(11.0, 2.0, 3.0)");
  Run("kx.CalcTransform('knob', 750)");
  EXPECT_EQ(Py("kx.GetObjectPos('knob')"), "(11.0, 2.0, 3.0)");

  // A keyframed position controller is made constant in place: its handle keeps working.
  Run("h = kx.CreateCtrl('ball', TRANSLATION)\n"
      "kx.AddKeys(h, ((0, LINEAR, (0, 0, 0)), (1000, LINEAR, (10, 20, 30))))\n"
      "kx.SetObjectPos('ball', (7, 8, 9))");
  EXPECT_EQ(Py("kx.GetObjectPos('ball')"), "(7.0, 8.0, 9.0)");
  // The keys alone would give (5, 10, 15) at 500, halfway to (10, 20, 30); the unchanged (7, 8, 9)
  // shows that they no longer count.
  Run("kx.CalcTransform('ball', 500)");
  EXPECT_EQ(Py("kx.GetObjectPos('ball')"), "(7.0, 8.0, 9.0)");
  EXPECT_EQ(Py("kx.GetCtrl('ball', TRANSLATION) == h"), "True");
  // The old handle h still reaches the controller in use: a key added through it takes effect at
  // 1000.
  Run("kx.AddKey(h, (1000, STEP, (1, 1, 1)))\nkx.CalcTransform('ball', 1000)");
  EXPECT_EQ(Py("kx.GetObjectPos('ball')"), "(1.0, 1.0, 1.0)");
  // Without a keyframed position controller, a new constant one is made.
  Find("group").tm.SetPosition(nullptr);
  Run("kx.SetObjectPos('group', (4, 5, 6))\nkx.CalcTransform('group', 100)");
  EXPECT_EQ(Py("kx.GetObjectPos('group')"), "(4.0, 5.0, 6.0)");
  EXPECT_EQ(Py("kx.GetCtrl('group', TRANSLATION) > 0"), "True");
}

// Angles compared modulo 2π.
void ExpectAngles(const std::string& text, Vec3 expected, const std::string& what) {
  float a[3];
  ASSERT_EQ(std::sscanf(text.c_str(), "(%f, %f, %f)", &a[0], &a[1], &a[2]), 3) << text;
  for (int i = 0; i < 3; ++i) {
    // The remainder is the distance to the nearest multiple of 2π, so -π and π, which are the same
    // turn, compare equal: their difference of 2π leaves 0.
    const double d = std::remainder(double{a[i]} - expected[i], 2 * std::numbers::pi);
    EXPECT_NEAR(d, 0.0, 1e-5) << what << " component " << i << ": " << text;
  }
}

TEST_F(SceneFunctions, RotationAnglesOfTheWorldMatrix) {
  // The uneven scale stays on for all the cases in the table, so the angles come out right only if
  // the scale is first taken out of the world matrix.
  Run("kx.SelectScene('level.scn')\n"
      "r = kx.CreateCtrl('ball', ROTATION)\n"
      "s = kx.CreateCtrl('ball', SCALE)\n"
      "kx.SetConstCtrl(s, (2, 3, 0.5))\n");
  const float pi = std::numbers::pi_v<float>;
  // The controller's angles turn X, then Y, then Z, which the result gives back; half turns
  // (where the rotation's w is 0) included.
  const struct {
    // The expected angles differ from those set where the same rotation comes back in another
    // form: a half turn about Y equals half turns about X and then Z, so (0, π, 0) is read as (π,
    // 0, π).
    const char* what;
    Vec3 set, expected;
  } cases[] = {
      {"none", {0, 0, 0}, {0, 0, 0}},
      {"small", {0.1f, -0.2f, 0.3f}, {0.1f, -0.2f, 0.3f}},
      {"large", {2.5f, 1.2f, -2.8f}, {2.5f, 1.2f, -2.8f}},
      {"half turn about z", {0, 0, pi}, {0, 0, pi}},
      {"half turn about x", {pi, 0, 0}, {pi, 0, 0}},
      {"half turn about y", {0, pi, 0}, {pi, 0, pi}},
      {"half turn about x and z", {pi, 0, pi}, {pi, 0, pi}},
      {"near half turn", {0, 0, 3.1415f}, {0, 0, 3.1415f}},
  };
  for (const auto& c : cases) {
    // to_string keeps six decimals, so π goes in as 3.141593; that error stays well under the
    // helper's tolerance of 1e-5.
    Run("kx.SetConstCtrl(r, (" + std::to_string(c.set.x) + ", " + std::to_string(c.set.y) + ", " +
        std::to_string(c.set.z) + "))\nkx.CalcTransform('ball', 0)");
    ExpectAngles(Py("kx.GetObjectRotation('ball')"), c.expected, c.what);
  }
  // A zero scale has no rotation.
  Run("kx.SetConstCtrl(r, (1, 1, 1))\nkx.SetConstCtrl(s, (1, 0, 1))\nkx.CalcTransform('ball', 0)");
  // With y scaled to 0 that axis has no direction left to read an angle from, and the result is
  // three zeros.
  EXPECT_EQ(Py("kx.GetObjectRotation('ball')"), "(0.0, 0.0, 0.0)");
}

TEST_F(SceneFunctions, OrthographicCameras) {
  Run("kx.SelectScene('level.scn')");
  Camera& cam2 = *Level().cameras[1];
  Run("kx.SetOrthoCamera(1, (4, 3))");
  EXPECT_TRUE(cam2.orthographic);
  EXPECT_EQ(cam2.orthoWidth, 4);
  EXPECT_EQ(cam2.orthoHeight, 3);
  EXPECT_FALSE(Level().cameras[0]->orthographic);
  // A missing size, a zero width and a zero height each turn the orthographic view off. It is
  // turned on again before each of them, or the first would hide the others.
  for (const char* back : {"kx.SetOrthoCamera(1)", "kx.SetOrthoCamera(1, (0, 3))", "kx.SetOrthoCamera(1, (4, 0))"}) {
    Run("kx.SetOrthoCamera(1, (4, 3))\n" + std::string(back));
    EXPECT_FALSE(cam2.orthographic) << back;
  }
}

}  // namespace
}  // namespace kes::testing
