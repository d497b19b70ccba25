// The controller functions of kx: handles, keys, sub-controllers and intensities on a loaded scene.
#include <gtest/gtest.h>

#include "SceneScriptTesting.h"
#include "script/ControllerHandles.h"

namespace kes::testing {
namespace {

using ControllerFunctions = SceneScriptTest;

TEST_F(ControllerFunctions, ErrorsInTheirOrder) {
  struct Case {
    const char* call;
    const char* error;
  };
  // The kind is checked before the scene.
  const Case unselected[] = {
      {"kx.CreateCtrl, 'ball', 3", "TypeError: Incorrect controller type"},
      {"kx.CreateCtrl, 'ball', LIGHT_COLOR", "TypeError: Incorrect controller type"},
      {"kx.GetCtrl, 'ball', -1", "TypeError: Incorrect controller type"},
      {"kx.GetCtrl, 'ball', 49", "TypeError: Incorrect controller type"},
      {"kx.CreateCtrl, 'ball', 0", "RuntimeError: No scene has been selected"},
      {"kx.GetCtrl, 'ball', LIGHT_COLOR", "RuntimeError: No scene has been selected"},
      {"kx.SetIntensityCtrl, 'lamp', 5", "RuntimeError: No scene has been selected"},
      {"kx.AddKey, 'h', ()", "TypeError: 'str' object cannot be interpreted as an integer"},
      {"kx.SetConstCtrl, 1, (1, 2)", "TypeError: SetConstCtrl() argument 2 must be sequence of length 3, not 2"},
  };
  for (const Case& c : unselected) EXPECT_EQ(Py("kes_raises(" + std::string(c.call) + ")"), c.error) << c.call;

  Run("kx.SelectScene('level.scn')\n"
      "h = kx.CreateCtrl('ball', TRANSLATION)\n"
      "s = kx.CreateCtrl('paddle', SCALE)\n"
      "kx.SetConstCtrl(s, (1, 1, 1), 0)\n"
      "key = (0, LINEAR, (1, 2, 3))\n"
      "spec = (CTRL_KEYFRAMED, (0, LINEAR, 1))\n");
  const Case selected[] = {
      {"kx.CreateCtrl, 'nope', 0", "RuntimeError: Object not found - nope"},
      {"kx.GetCtrl, 'nope', LIGHT_COLOR", "RuntimeError: Object not found - nope"},
      // Handles: 0 and handles that no controller has.
      {"kx.AddKey, 0, key", "TypeError: No controller specified"},
      {"kx.AddKey, h + 100000, key", "TypeError: No controller specified"},
      {"kx.AddKey, -h, key", "TypeError: No controller specified"},
      {"kx.AddKey, h ^ (1 << 25), key", "TypeError: No controller specified"},
      {"kx.AddKeys, 0, [key]", "TypeError: No controller specified"},
      {"kx.SetCtrlStartTime, 0, 5", "TypeError: No controller specified"},
      {"kx.SetCtrlLoop, 0, 1", "TypeError: No controller specified"},
      {"kx.DeleteAllKeys, 0", "TypeError: No controller specified"},
      {"kx.SetConstCtrl, 0, (1, 2, 3)", "TypeError: No controller specified"},
      {"kx.SetSubCtrl, 0, 0, spec", "TypeError: No controller specified"},
      // Joint and separate controllers.
      {"kx.AddKey, s, key", "TypeError: Cannot add a joint key to a non-joint controller"},
      {"kx.AddKeys, s, 5", "TypeError: Cannot add a joint key to a non-joint controller"},
      {"kx.SetCtrlStartTime, s, 5", "TypeError: Cannot set start time on a non-joint controller"},
      {"kx.SetSubCtrl, h, 0, spec", "TypeError: Cannot set 1D sub-controller on a joint controller"},
      {"kx.SetSubCtrl, 0, 3, spec", "TypeError: Invalid axis"},
      {"kx.SetSubCtrl, h, -1, 5", "TypeError: Invalid axis"},
      // Transform keys: the structure, then the numbers.
      {"kx.AddKey, h, 5", "TypeError: Key specification must be a sequence"},
      {"kx.AddKey, h, (0, LINEAR)", "TypeError: Incorrect size of the key specification sequence"},
      {"kx.AddKey, h, (0, LINEAR, (1, 2, 3), (0, 0, 0), (0, 0, 0), (0, 0, 0))",
       "TypeError: Incorrect size of the key specification sequence"},
      {"kx.AddKey, h, (0.5, LINEAR, (1, 2, 3))", "TypeError: Bad key specification"},
      {"kx.AddKey, h, (0, 'a', (1, 2, 3))", "TypeError: Bad key specification"},
      {"kx.AddKey, h, (2**40, LINEAR, (1, 2, 3))", "TypeError: Bad key specification"},
      {"kx.AddKey, h, (0, LINEAR, (1, 2))", "TypeError: Bad key specification"},
      {"kx.AddKey, h, (0, LINEAR, 5)", "TypeError: Bad key specification"},
      {"kx.AddKey, h, (0, LINEAR, (1, 2, 3), 5)", "TypeError: Bad key specification"},
      {"kx.AddKey, h, (0, LINEAR, ('a', 2, 3), (1, 2))", "TypeError: Bad key specification"},
      {"kx.AddKey, h, (0, LINEAR, (1, 'x', 3))", "TypeError: Bad key specification (value elements must be floats)"},
      {"kx.AddKey, h, (0, LINEAR, (1, 2, 3), (1, None, 3))",
       "TypeError: Bad key specification (value1 elements must be floats)"},
      {"kx.AddKey, h, (0, LINEAR, (1, 2, 3), (0, 0, 0), (0, 0, 'z'))",
       "TypeError: Bad key specification (value2 elements must be floats)"},
      {"kx.AddKeys, h, 5", "TypeError: Key specification must be a sequence"},
      {"kx.AddKeys, h, []", "TypeError: No keys to insert"},
      {"kx.AddKeys, h, [5]", "TypeError: Key specification must be a sequence"},
      // Specifications of sub-controllers and intensities.
      {"kx.SetSubCtrl, s, 0, 5", "TypeError: Controller specification must be a sequence"},
      {"kx.SetSubCtrl, s, 0, (CTRL_KEYFRAMED,)", "TypeError: Invalid controller specification"},
      {"kx.SetSubCtrl, s, 0, (9, 1)", "TypeError: Unknown controller type"},
      {"kx.SetSubCtrl, s, 0, (CTRL_KEYFRAMED, (0, 1))",
       "TypeError: Incorrect size of the key specification sequence"},
      {"kx.SetSubCtrl, s, 0, (CTRL_RANDOM, 0, 1)",
       "TypeError: Invalid controller specification (inadequate number of arguments)"},
      {"kx.SetSubCtrl, s, 0, (CTRL_DECAY, 0, 'a', 1, 0, 1)", "TypeError: Invalid amplitude"},
      {"kx.SetIntensityCtrl, 'nope', spec", "RuntimeError: Object not found - nope"},
      {"kx.SetIntensityCtrl, 'ball', spec", "RuntimeError: Cannot set intensity on a non-light object"},
      {"kx.SetIntensityCtrl, 'lamp', 5", "RuntimeError: Controller specification must be a sequence"},
      {"kx.SetIntensityCtrl, 'lamp', (CTRL_RANDOM, 0, 'b', 1)", "RuntimeError: Invalid max value"},
  };
  for (const Case& c : selected) EXPECT_EQ(Py("kes_raises(" + std::string(c.call) + ")"), c.error) << c.call;
  // No failed call added a key or replaced an axis.
  auto* ball = static_cast<Controller3D*>(Find("ball").tm.Position());
  EXPECT_EQ(ball->KeyCount(), 0u);
  auto* paddle = static_cast<Controller3D*>(Find("paddle").tm.Scale());
  EXPECT_EQ(paddle->AxisController(0)->ValueAt(0), 1.0f);
  EXPECT_EQ(static_cast<Light&>(Find("lamp")).intensity, nullptr);
}

TEST_F(ControllerFunctions, CreatedControllersReplaceTheObjectsControllers) {
  Run("kx.SelectScene('level.scn')");
  Object& ball = Find("ball");
  ball.tm.SetEulerOrder(5);
  Run("t = kx.CreateCtrl('ball', TRANSLATION)\nr = kx.CreateCtrl('ball', ROTATION)\nc = kx.CreateCtrl('ball', SCALE)");
  for (Controller3DBase* made : {ball.tm.Position(), ball.tm.Rotation(), ball.tm.Scale()}) {
    ASSERT_TRUE(made);
    auto* c = dynamic_cast<Controller3D*>(made);
    ASSERT_TRUE(c);
    EXPECT_TRUE(c->IsJoint());
    EXPECT_EQ(c->KeyCount(), 0u);
  }
  EXPECT_EQ(ball.tm.EulerOrder(), 2);
  EXPECT_EQ(ball.tm.GetRotationMode(), TMController::kAnimatedRotation);
  // GetCtrl hands out the same handles; distinct controllers have distinct ones.
  EXPECT_EQ(Py("[kx.GetCtrl('ball', k) for k in (TRANSLATION, ROTATION, SCALE)] == [t, r, c]"), "True");
  EXPECT_EQ(Py("len({t, r, c})"), "3");
  EXPECT_EQ(Py("min(t, r, c) > 0"), "True");
  // Without a keyframed controller in the place: 0. A loaded mesh has no rotation controller;
  // LIGHT_COLOR answers only for lights.
  EXPECT_EQ(Py("kx.GetCtrl('paddle', ROTATION)"), "0");
  EXPECT_EQ(Py("kx.GetCtrl('ball', LIGHT_COLOR)"), "0");
  EXPECT_EQ(Py("kx.GetCtrl('paddle', TRANSLATION) > 0"), "True");
}

TEST_F(ControllerFunctions, KeyedControllersAtGivenTimes) {
  Run("kx.SelectScene('level.scn')\n"
      "h = kx.CreateCtrl('paddle', TRANSLATION)\n"
      "kx.AddKeys(h, [(1000, LINEAR, (10, 20, 30)), (0, LINEAR, (0, 0, 0))])\n"
      "def at(t, name='paddle'):\n"
      "    kx.CalcTransform(name, t)\n"
      "    return kx.GetObjectPos(name)\n");
  // Keys are sorted by time whatever the order they come in.
  const struct {
    const char* setup;
    int time;
    const char* position;
  } cases[] = {
      {"", -5, "(0.0, 0.0, 0.0)"},
      {"", 250, "(2.5, 5.0, 7.5)"},
      {"", 500, "(5.0, 10.0, 15.0)"},
      {"", 5000, "(10.0, 20.0, 30.0)"},
      {"kx.SetCtrlLoop(h, 1)", 1250, "(2.5, 5.0, 7.5)"},
      {"", 2000, "(10.0, 20.0, 30.0)"},  // an exact multiple of the span gives the last key
      {"kx.SetCtrlLoop(h, 0)", 1250, "(10.0, 20.0, 30.0)"},
      {"kx.SetCtrlStartTime(h, 500)", 1000, "(5.0, 10.0, 15.0)"},
      {"", 500, "(0.0, 0.0, 0.0)"},
      // A STEP segment holds its value up to the next key.
      {"kx.AddKey(h, (1000, STEP, (4, 4, 4)))", 1499, "(4.0, 4.0, 4.0)"},
      {"", 1500, "(10.0, 20.0, 30.0)"},
      // Bezier with control points halfway: the midpoint of the curve.
      {"kx.DeleteAllKeys(h)\n"
       "kx.AddKeys(h, ((0, BEZIER, (0, 0, 0), (0, 0, 0), (10, 10, 10)), (100, LINEAR, (10, 10, 10))))",
       50, "(5.0, 5.0, 5.0)"},
      // Hermite with flat tangents: the midpoint too.
      {"kx.DeleteAllKeys(h)\nkx.AddKeys(h, ((0, HERMITE, (0, 0, 0)), (100, LINEAR, (10, -10, 2))))", 50,
       "(5.0, -5.0, 1.0)"},
      {"kx.DeleteAllKeys(h)", 50, "(0.0, 0.0, 0.0)"},
      {"kx.SetConstCtrl(h, (1, 2, 3))", 50, "(1.0, 2.0, 3.0)"},
  };
  for (const auto& c : cases) {
    if (*c.setup) Run(c.setup);
    EXPECT_EQ(Py("at(" + std::to_string(c.time) + ")"), c.position) << c.setup << " at " << c.time;
  }
  // Parents move their children: knob at (0, 1, 0) below paddle.
  EXPECT_EQ(Py("at(50, 'knob')"), "(1.0, 3.0, 3.0)");
}

TEST_F(ControllerFunctions, AddKeysKeepsTheKeysBeforeABadOne) {
  Run("kx.SelectScene('level.scn')\nh = kx.CreateCtrl('ball', TRANSLATION)");
  EXPECT_EQ(Py("kes_raises(kx.AddKeys, h, [(0, LINEAR, (0, 0, 0)), (100, LINEAR, (1, 1, 1)), (5,), (200, STEP, "
               "(2, 2, 2))])"),
            "TypeError: Incorrect size of the key specification sequence");
  auto* c = static_cast<Controller3D*>(Find("ball").tm.Position());
  ASSERT_EQ(c->KeyCount(), 2u);
  EXPECT_EQ(c->KeyTime(1), 100);
  // Optional control points are zero when left out; interpolations outside the table count as HERMITE.
  Run("kx.AddKey(h, (300, 9, (1, 2, 3), (4, 5, 6)))");
  ASSERT_EQ(c->KeyCount(), 3u);
  EXPECT_EQ(c->GetKey(2), (Key3D{HERMITE, {1, 2, 3}, {4, 5, 6}, {0, 0, 0}}));
}

TEST_F(ControllerFunctions, SeparateAxesTakeSubControllers) {
  Run("kx.SelectScene('level.scn')\n"
      "h = kx.CreateCtrl('ball', TRANSLATION)\n"
      "kx.SetConstCtrl(h, (1, 2, 3), 0)\n"
      "kx.SetSubCtrl(h, Y_AXIS, (CTRL_KEYFRAMED, (0, LINEAR, 0), (100, LINEAR, 10)))\n"
      "def at(t):\n"
      "    kx.CalcTransform('ball', t)\n"
      "    return kx.GetObjectPos('ball')\n");
  EXPECT_EQ(Py("at(50)"), "(1.0, 5.0, 3.0)");
  EXPECT_EQ(Py("at(150)"), "(1.0, 10.0, 3.0)");
  // Looping reaches the keyframed axes.
  Run("kx.SetCtrlLoop(h, 1)");
  EXPECT_EQ(Py("at(150)"), "(1.0, 5.0, 3.0)");
  // A decaying axis: its amplitude before the start.
  Run("kx.SetSubCtrl(h, Z_AXIS, (CTRL_DECAY, 1000.7, 2, 500, 0, 1000))");
  EXPECT_EQ(Py("at(900)"), "(1.0, 10.0, 2.0)");
  auto* c = static_cast<Controller3D*>(Find("ball").tm.Position());
  auto* decay = dynamic_cast<Controller1DDecay*>(c->AxisController(2));
  ASSERT_TRUE(decay);
  EXPECT_EQ(decay->Start(), 1000);
  // A random axis stays within its bounds.
  Run("kx.SetSubCtrl(h, X_AXIS, (CTRL_RANDOM, 4, 5, 0.5))\n"
      "xs = [at(t)[0] for t in range(50)]");
  EXPECT_EQ(Py("all(4 <= x <= 5 for x in xs)"), "True");
  // Making the controller joint again drops the axes.
  Run("kx.SetConstCtrl(h, (7, 8, 9))");
  EXPECT_EQ(Py("at(0)"), "(7.0, 8.0, 9.0)");
  EXPECT_EQ(Py("kes_raises(kx.SetSubCtrl, h, 0, (CTRL_KEYFRAMED, (0, STEP, 1)))"),
            "TypeError: Cannot set 1D sub-controller on a joint controller");
}

TEST_F(ControllerFunctions, LightColourAndIntensity) {
  Run("kx.SelectScene('level.scn')\n"
      "c = kx.GetCtrl('lamp', LIGHT_COLOR)\n"
      "kx.SetConstCtrl(c, (1, 0.5, 0))\n"
      "kx.SetIntensityCtrl('lamp', (CTRL_KEYFRAMED, (0, LINEAR, 0), (100, LINEAR, 2)))\n"
      "kx.CalcTransform('lamp', 50)");
  auto& lamp = static_cast<Light&>(Find("lamp"));
  EXPECT_EQ(lamp.light.diffuse, (ColorValue{1, 0.5f, 0, 0}));
  // A new intensity replaces the old one.
  Run("kx.SetIntensityCtrl('lamp', (CTRL_KEYFRAMED, (0, STEP, 0.5)))\nkx.CalcTransform('lamp', 50)");
  EXPECT_EQ(lamp.light.diffuse, (ColorValue{0.5f, 0.25f, 0, 0}));
  EXPECT_EQ(Py("kx.GetCtrl('lamp', LIGHT_COLOR) == c"), "True");
}

TEST_F(ControllerFunctions, HandlesOfDestroyedControllersStopWorking) {
  Run("kx.SelectScene('level.scn')\n"
      "old = kx.CreateCtrl('ball', TRANSLATION)\n"
      "new = kx.CreateCtrl('ball', TRANSLATION)\n");
  const std::string stale = "TypeError: No controller specified";
  // A replaced controller.
  EXPECT_EQ(Py("kes_raises(kx.SetCtrlLoop, old, 1)"), stale);
  EXPECT_EQ(Py("kes_raises(kx.SetCtrlLoop, new, 1)"), "no error");
  // A deleted object, its children and a light's colour.
  Scene::CloneCounter() = 0;
  Run("p = kx.CloneObject('paddle', 1)\n"
      "hp = kx.CreateCtrl(p, SCALE)\n"
      "hk = kx.GetCtrl('knob.1', TRANSLATION)\n"
      "kx.AddKey(hk, (0, STEP, (1, 1, 1)))\n"
      "kx.DeleteObject(p)\n");
  for (const char* h : {"hp", "hk"}) {
    for (const char* args : {"kx.AddKey, %s, (0, STEP, (1, 1, 1))", "kx.AddKeys, %s, [(0, STEP, (1, 1, 1))]",
                             "kx.SetConstCtrl, %s, (1, 1, 1)", "kx.DeleteAllKeys, %s", "kx.SetCtrlLoop, %s, 1",
                             "kx.SetCtrlStartTime, %s, 5", "kx.SetSubCtrl, %s, 0, (CTRL_KEYFRAMED, (0, STEP, 1))"}) {
      std::string call = args;
      call.replace(call.find("%s"), 2, h);
      EXPECT_EQ(Py("kes_raises(" + call + ")"), stale) << call;
    }
  }
  // Controllers made later never answer to the old handles, though their slots are used again.
  Run("made = [kx.CreateCtrl('ball', s) for s in (TRANSLATION, ROTATION, SCALE) for _ in range(40)]");
  EXPECT_EQ(Py("[h for h in (old, hp, hk) if h in made]"), "[]");
  EXPECT_EQ(Py("kes_raises(kx.DeleteAllKeys, hk)"), stale);
  // Unloading the scenes.
  Run("c = kx.GetCtrl('lamp', LIGHT_COLOR)");
  scenes.UnloadAll();
  EXPECT_EQ(Py("kes_raises(kx.SetConstCtrl, c, (1, 1, 1))"), stale);
  EXPECT_EQ(Py("kes_raises(kx.SetCtrlLoop, new, 1)"), stale);
}

// The table on its own: the same controller keeps its handle; a destroyed one's slot goes to
// the next controller under a new generation.
TEST(ControllerHandleTable, SlotsAreReusedUnderNewGenerations) {
  ControllerHandleTable table;
  auto a = std::make_unique<Controller3D>();
  const int ha = table.HandleOf(*a);
  EXPECT_GT(ha, 0);
  EXPECT_EQ(table.HandleOf(*a), ha);
  EXPECT_EQ(table.Find(ha), a.get());
  a.reset();
  EXPECT_EQ(table.Find(ha), nullptr);
  auto b = std::make_unique<Controller3D>();
  const int hb = table.HandleOf(*b);
  EXPECT_NE(hb, ha);
  EXPECT_EQ(hb & 0xFFFFF, ha & 0xFFFFF);  // the same slot
  EXPECT_EQ(table.Find(ha), nullptr);
  EXPECT_EQ(table.Find(hb), b.get());
  // A copy is another controller with its own handle, and outlives the original's handle.
  auto copy = std::make_unique<Controller3D>(*b);
  const int hc = table.HandleOf(*copy);
  EXPECT_NE(hc, hb);
  b.reset();
  EXPECT_EQ(table.Find(hc), copy.get());
  EXPECT_EQ(table.Find(hb), nullptr);
  // Moving a controller does not carry its handle along.
  Controller3D moved(std::move(*copy));
  copy.reset();
  EXPECT_EQ(table.Find(hc), nullptr);
  for (int forged : {0, -1, 1 << 30, 0x7FFFFFFF}) EXPECT_EQ(table.Find(forged), nullptr) << forged;
}

}  // namespace
}  // namespace kes::testing
