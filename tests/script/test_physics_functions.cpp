// The collider, collision-table and palette functions of kx, called from Python against a
// small scene of plain nodes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ScriptTesting.h"
#include "input/InputEvent.h"
#include "physics/ArkanoidCollision.h"
#include "physics/PaletteController.h"
#include "scene/SceneList.h"
#include "scene/SceneWriter.h"
#include "script/ControllerSpec.h"

namespace kes::testing {
namespace {

// The fixture writes a level with a camera and six plain nodes to an in-memory scene file, loads
// it through a scene list and starts the host on that list. No scene is selected and no detector
// exists at first, so tests can check the errors for both; Arena supplies the two. Handlers record
// what they see in the Python lists hits and actions, which the tests read back with Py.
class PhysicsScriptTest : public HostTest {
 protected:
  void SetUp() override {
    SceneFileData level;
    SceneObjectRecord camera;
    camera.type = 5;
    camera.name = "cam";
    level.objects.push_back(camera);
    for (const char* name : {"ball", "ball2", "brick", "wall", "bat", "spare"}) {
      SceneObjectRecord o;
      o.type = 0;
      o.name = name;
      level.objects.push_back(o);
    }
    // The level goes through the scene writer and the list loader, so the tests work on a scene
    // loaded from its file form.
    sceneFiles.Insert("level.scn") = WriteSceneFile(level);
    const std::string list = FormatSceneList({{"level.scn", ScenePackData{}}});
    sceneFiles.Insert("scenes.bin").assign(list.begin(), list.end());
    scenes.LoadList(sceneFiles);
    ScriptServices services;
    services.scenes = &scenes;
    Start({}, std::move(services));
    // The import puts the functions and constants of kx into the main namespace, so the scripts
    // use them without a prefix. The helper info returns type, position, radius, direction and
    // speed, rounded so that float noise does not break the comparison of texts.
    ScriptHost::RunStatement(
        "from kx import *\nhits = []\nactions = []\n"
        "def info(name):\n"
        "    t, (x, y), r, (dx, dy), s = GetCldrInfo(name)\n"
        "    return (t, (round(x, 4), round(y, 4)), round(r, 4), (round(dx, 4), round(dy, 4)), round(s, 3))\n");
  }
  // The host goes down before the scenes, because its services hold a pointer to this scene list.
  void TearDown() override {
    HostTest::TearDown();
    scenes.UnloadAll();
  }

  Scene& Level() { return *scenes.FindScene("level.scn"); }
  // The pointer is dereferenced unchecked, so call this only after CreateArkanoidCollision has
  // run, as Arena does.
  ArkanoidCollision& Detector() { return *SceneCollision(Level()); }
  // Runs statements; a script error fails the test.
  void Run(const std::string& statements) {
    // Script errors arrive in the log, not as a return value, so text left by earlier statements
    // has to go first.
    log.text.clear();
    ScriptHost::RunStatement(statements);
    // A failed ASSERT returns from this helper only; the calling test goes on with its next line.
    ASSERT_EQ(log.text, "") << statements;
  }
  // A selected scene with a detector.
  void Arena() {
    scenes.SelectScene(&Level());
    Run("CreateArkanoidCollision()");
  }

  FileTable sceneFiles;
  SceneList scenes;
};

struct ErrorCase {
  const char* call;
  const char* error;
};

// The calls run in order and really take effect. The text "no error" marks a call that must
// succeed, and later entries may rely on what it did.
void ExpectErrors(const std::vector<ErrorCase>& cases) {
  for (const ErrorCase& c : cases)
    EXPECT_EQ(HostTest::Py("kes_raises(" + std::string(c.call) + ")"), c.error) << c.call;
}

// Shows which check comes first: the selected scene, then the object's name, then the detector. An
// unknown object is therefore reported as such even while the detector is missing.
TEST_F(PhysicsScriptTest, NoSceneOrNoDetector) {
  ExpectErrors({
      {"CreateArkanoidCollision", "RuntimeError: No scene has been selected"},
      {"SetCollisionTable, [[0]], ['pass']", "RuntimeError: No scene has been selected"},
      {"CreateCircleCldr, 'ball', (0, 0), 1", "RuntimeError: No scene has been selected"},
      {"RemoveCldr, 'ball'", "RuntimeError: No scene has been selected"},
      {"GetCldrInfo, 'ball'", "RuntimeError: No scene has been selected"},
      {"SetGravity, ['ball'], (0, 1)", "RuntimeError: No scene has been selected"},
      {"SetPaletteCtrl, 'bat'", "RuntimeError: No scene has been selected"},
  });
  // Selecting a scene does not create a detector, so the calls now fail one check later.
  // RemoveCldr on an existing object without a collider is no error.
  scenes.SelectScene(&Level());
  const char* none = "RuntimeError: The selected scene doesn't have Arkanoid collision detector";
  ExpectErrors({
      {"SetCollisionTable, [[0]], ['pass']", none},
      {"CreateCircleCldr, 'nothing', (0, 0), 1", "RuntimeError: Object not found"},
      {"CreateCircleCldr, 'ball', (0, 0), 1", none},
      {"CreatePolyCldr, 'brick', ((0, 0), (1, 0), (1, 1))", none},
      {"SetCldrType, 'ball', 1", none},
      {"GetCldrInfo, 'ball'", none},
      {"SetGravity, ['ball'], (0, 1)", none},
      {"RemoveCldr, 'nothing'", "RuntimeError: Object not found"},
      {"RemoveCldr, 'ball'", "no error"},
  });
}

// Rows are checked one after the other, each for type, length and integer elements. Then come the
// type of the function table, the range of the indices, the symmetry of the matrix and the strings
// in the function table. Several calls contain two mistakes, to show which one is reported.
TEST_F(PhysicsScriptTest, SetCollisionTableErrorsInTheirOrder) {
  Arena();
  // A valid table of size 1 is installed first, so that a refused table of another size would be
  // noticed by the check of TableSize.
  Run("SetCollisionTable([[0]], ['pass'])");
  // With the rows [0, 1] and [2, 0], two functions make index 2 invalid; a third makes it valid,
  // and the call then fails because [0,1] holds 1 while [1,0] holds 2. An index of -1 is allowed
  // and means no function, but -2 is refused.
  ExpectErrors({
      {"SetCollisionTable, 5, []",
       "TypeError: The first argument must be a square matrix of type to function mappings"},
      {"SetCollisionTable, [], []", "TypeError: Invalid mapping table size"},
      {"SetCollisionTable, [[0], [0]], 5",
       "TypeError: Incorrect size of row 0 of the mapping table (is 1 and should be 2)"},
      {"SetCollisionTable, [[0, 0], 5], 5", "TypeError: Row 1 of the mapping table is not a sequence"},
      {"SetCollisionTable, [[0, 0], [0, 0, 0]], ['a', 'b']",
       "TypeError: Incorrect size of row 1 of the mapping table (is 3 and should be 2)"},
      {"SetCollisionTable, [[0, 1.5], 5], 5", "TypeError: Element [0,1] in the mapping table is not an integer"},
      {"SetCollisionTable, [[0]], 5", "TypeError: The second argument must be a table of functions"},
      {"SetCollisionTable, [[0, 1], [2, 0]], ['a', 'b']", "TypeError: Invalid indices in the mapping table"},
      {"SetCollisionTable, [[0, 1], [2, 0]], ['a', 'b', 'c']", "TypeError: The mapping table is not transposable"},
      {"SetCollisionTable, [[-2]], []", "TypeError: Invalid indices in the mapping table"},
      {"SetCollisionTable, [[0]], []", "TypeError: Invalid indices in the mapping table"},
      {"SetCollisionTable, [[0, 1], [1, 0]], ['pass', 7]", "TypeError: Entry 1 in the function table is not a string"},
      {"SetCollisionTable, [[0]]", "TypeError: SetCollisionTable() takes exactly 2 arguments (1 given)"},
      // Rows are checked before anything of n × n is allocated.
      {"SetCollisionTable, [[0]] * 100000, []",
       "TypeError: Incorrect size of row 0 of the mapping table (is 1 and should be 100000)"},
  });
  // Nothing of a refused table is installed.
  EXPECT_EQ(Detector().TableSize(), 1u);
  // The second call counts as a success although its function 1 does not compile, so a table of
  // size 2 is in place afterwards.
  ExpectErrors({
      {"SetCollisionTable, [[-1, -1], [-1, -1]], []", "no error"},
      {"SetCollisionTable, [[0, 1], [1, 0]], ['pass', 'x = (']", "no error"},  // a syntax error leaves it empty
  });
  EXPECT_EQ(Detector().TableSize(), 2u);
  EXPECT_TRUE(Detector().Dirty());
}

TEST_F(PhysicsScriptTest, HitFunctionsOnlyInsideAHandler) {
  ExpectErrors({
      {"GetHitFunArg", "RuntimeError: GetHitFunArg() called from outside of a collision handler"},
      {"SetHitFunResult, 0", "RuntimeError: SetHitFunResult() called from outside of a collision handler"},
  });
  Arena();
  // Function 0 is called for type 0 against type 1 in either order, and equal types have no
  // function. The ball keeps the default type 0, hence the brick must be given type 1. The doubled
  // backslash reaches Python as an escape, which splits the handler into two statements.
  Run("SetCollisionTable([[-1, 0], [0, -1]], ['hits.append(GetHitFunArg())\\n"
      "hits.append(kes_raises(SetHitFunResult, \"x\"))'])\n"
      "CreateCircleCldr('ball', (0, 5), 1, (0, -1), 100)\n"
      "CreatePolyCldr('brick', ((-5, -2), (5, -2), (5, 0), (-5, 0)))\n"
      "SetCldrType('brick', 1)");
  Detector().DetectCollisions(100);
  // The ball's lower edge starts at height 4 and falls 0.1 a millisecond, so it touches the
  // brick's top after 40 ms. The last number passed to the handler is the time left, 100 - 40 =
  // 60.
  EXPECT_EQ(Py("hits"),
            "[(('ball', 0), ('brick', 1), (0.0, 0.0), 60), "
            "\"TypeError: 'str' object cannot be interpreted as an integer\"]");
  // The bad result left COLLIDE: the ball came back up.
  EXPECT_EQ(Py("GetCldrInfo('ball')[3]"), "(0.0, 1.0)");
}

TEST_F(PhysicsScriptTest, CollisionResults) {
  // With a bounce, the centre turns at height 1 after 40 ms and climbs for the other 60 ms, to 1 +
  // 6 = 7. Passing through, it falls the full 10 units from 5 to -5.
  const struct {
    const char* result;
    const char* info;  // after 100 ms
    int calls;
  } cases[] = {
      // The ball flies through; the function runs in every sub-step that finds the contact: the
      // first touch and 21 pinned contacts inside the brick, until the brick is let go.
      {"PASS_THRU", "(0, (0.0, -5.0), 1.0, (0.0, -1.0), 100.0)", 22},
      {"COLLIDE", "(0, (0.0, 7.0), 1.0, (0.0, 1.0), 100.0)", 1},
      {"PRESERVE_ENERGY", "(0, (0.0, 7.0), 1.0, (0.0, 1.0), 100.0)", 1},
  };
  Arena();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.result);
    // Creating the colliders again replaces those of the previous round, so each result starts
    // from the same positions and directions with an empty list of hits.
    Run(std::string("hits = []\nSetCollisionTable([[-1, 0], [0, -1]], ['hits.append(1)\\nSetHitFunResult(") +
        c.result +
        ")'])\n"
        "CreateCircleCldr('ball', (0, 5), 1, (0, -1), 100)\n"
        "CreatePolyCldr('brick', ((-5, -2), (5, -2), (5, 0), (-5, 0)))\n"
        "SetCldrType('brick', 1)");
    Detector().DetectCollisions(100);
    EXPECT_EQ(Py("info('ball')"), c.info);
    EXPECT_EQ(Py("len(hits)"), std::to_string(c.calls));
  }
}

TEST_F(PhysicsScriptTest, PreserveEnergyKeepsTheSpeedOffAMovingSurface) {
  Arena();
  // The gap is 10 less two radii, 8 units, and closes at 0.1 + 0.9 = 1 unit a millisecond. The
  // balls therefore meet after 8 ms, well within the 50 simulated.
  Run("SetCollisionTable([[-1, 0], [0, -1]], ['SetHitFunResult(PRESERVE_ENERGY)'])\n"
      "CreateCircleCldr('ball', (0, 0), 1, (1, 0), 100)\n"
      "CreateCircleCldr('ball2', (10, 0), 1, (-1, 0), 900)\n"
      "SetCldrType('ball2', 1)");
  Detector().DetectCollisions(50);
  // Velocities are exchanged, then scaled back to each ball's own speed.
  EXPECT_EQ(Py("info('ball')[3:]"), "((-1.0, 0.0), 100.0)");
  // The exchange alone would give this ball a speed of 100 and the other 900; the scaling restores
  // 900 and 100.
  EXPECT_EQ(Py("info('ball2')[3:]"), "((1.0, 0.0), 900.0)");
}

// The handler deletes a collider while the detector is still busy with its contact and has 60 ms
// left to simulate. The detector must drop the ball at once: one hit is recorded, and the ball is
// gone afterwards.
TEST_F(PhysicsScriptTest, RemovingTheBallInsideItsHandler) {
  Arena();
  Run("SetCollisionTable([[-1, 0], [0, -1]], ['RemoveCldr(GetHitFunArg()[0][0])\\nhits.append(1)'])\n"
      "CreateCircleCldr('ball', (0, 5), 1, (0, -1), 100)\n"
      "CreatePolyCldr('brick', ((-5, -2), (5, -2), (5, 0), (-5, 0)))\n"
      "SetCldrType('brick', 1)");
  Detector().DetectCollisions(100);
  EXPECT_EQ(Py("hits"), "[1]");
  EXPECT_EQ(Py("kes_raises(GetCldrInfo, 'ball')"), "RuntimeError: Collider not found");
  // The scene object's link to the detector must be cleared too, not just the detector's own
  // entry.
  EXPECT_EQ(Level().FindObject("ball")->detector, nullptr);
  // The object can take a new collider.
  Run("CreateCircleCldr('ball', (0, 5), 1)");
}

// The entries build on each other: the accepted polygon and circle give the later entries a brick
// that is not a circle and a ball whose radius can be refused. The errors at the end must leave
// the accepted values as they were.
TEST_F(PhysicsScriptTest, CreatingColliders) {
  Arena();
  ExpectErrors({
      {"CreatePolyCldr, 'brick', 5", "TypeError: The second argument must be a sequence of points"},
      {"CreatePolyCldr, 'brick', ((0, 0), (1, 0))", "TypeError: A polygon must have at least three vertices"},
      {"CreatePolyCldr, 'brick', ((0, 0), (1, 0), (1, 2, 3))", "TypeError: Vertex 2 is invalid"},
      {"CreatePolyCldr, 'brick', ((0, 0), (1, 'a'), (1, 2))", "TypeError: Vertex 1 is invalid"},
      {"CreatePolyCldr, 'brick', ((0, 0), (10**40, 0), (1, 2))", "no error"},
      {"CreatePolyCldr, 'nothing', ((0, 0), (1, 0), (1, 2))", "RuntimeError: Object not found"},
      {"CreateCircleCldr, 'ball', (0, 0), 0", "RuntimeError: Could not set collider on object \"ball\""},
      {"CreateCircleCldr, 'ball', (0, 0), -1", "RuntimeError: Could not set collider on object \"ball\""},
      {"CreatePaletteCldr, 'bat', ((1, 1), (1, 1)), 30", "RuntimeError: Could not set collider on object \"bat\""},
      {"CreateCircleCldr, 'ball', (0, 0)", "TypeError: CreateCircleCldr() takes at least 3 arguments (2 given)"},
      {"CreateCircleCldr, 'ball', (1, 2), 0.5, (3, 4), 50, 1", "no error"},
      {"GetCldrInfo, 'brick'", "RuntimeError: Collider \"brick\" is not a circle"},
      {"SetCldrVelocity, 'brick', 1", "RuntimeError: Collider \"brick\" is not a circle"},
      {"SetCldrType, 'brick', 3", "no error"},
      {"GetCldrInfo, 'wall'", "RuntimeError: Collider not found"},
      {"SetCldrRadius, 'ball', 0", "RuntimeError: Invalid radius for collider \"ball\""},
  });
  // The direction (3, 4) has length 5 and is stored as (0.6, 0.8); the speed of 50 is given
  // separately.
  EXPECT_EQ(Py("info('ball')"), "(0, (1.0, 2.0), 0.5, (0.6, 0.8), 50.0)");
  EXPECT_EQ(Detector().FindCollider("brick")->type, 3);
  // A new collider replaces the object's old one, also of another kind.
  Run("CreatePaletteCldr('ball', ((0, 0), (4, 0)), 30)");
  EXPECT_EQ(Py("kes_raises(GetCldrInfo, 'ball')"), "RuntimeError: Collider \"ball\" is not a circle");
  auto* palette = dynamic_cast<PaletteCollider*>(Detector().FindCollider("ball"));
  ASSERT_NE(palette, nullptr);
  // Angles are given in degrees and kept in radians. Without a further argument the 30 degrees are
  // taken as they are.
  EXPECT_FLOAT_EQ(palette->edgeAngle, 30 * 0.017453292f);
  Run("CreatePaletteCldr('bat', ((0, 0), (4, 0)), -30, 10, 500)");
  palette = dynamic_cast<PaletteCollider*>(Detector().FindCollider("bat"));
  ASSERT_NE(palette, nullptr);
  // The limit of 10 cuts the angle of -30 to -10, so the sign survives. The speed limit of 500 per
  // second is kept as 0.5 per millisecond.
  EXPECT_FLOAT_EQ(palette->edgeAngle, -10 * 0.017453292f);
  EXPECT_FLOAT_EQ(palette->speedLimit, 0.5f);
  // The ball is now a palette collider, so no circle is left; brick, ball and bat make up the
  // three statics.
  EXPECT_EQ(Detector().Circles().size(), 0u);
  EXPECT_EQ(Detector().Statics().size(), 3u);
}

// Each step starts from the state the previous one left, so their order matters, and each expected
// text also shows that the other properties stayed unchanged.
TEST_F(PhysicsScriptTest, ChangingBalls) {
  Arena();
  Run("CreateCircleCldr('ball', (0, 0), 1, (0, 2), 100)\n"
      "CreateCircleCldr('ball2', (0, 0), 1)\n"
      "CreatePolyCldr('brick', ((0, 0), (1, 0), (1, 1)))");
  // A zero direction also loses the speed, and setting the speed to 300 afterwards cannot bring
  // the ball back into motion, since there is no direction to apply it to. A new direction
  // otherwise keeps the speed: (-3, 0) becomes (-1, 0) at 300.
  const struct {
    const char* call;
    const char* info;
  } steps[] = {
      {"SetCldrVelocity('ball', 300)", "(0, (0.0, 0.0), 1.0, (0.0, 1.0), 300.0)"},
      {"SetCldrDirection('ball', (-3, 0))", "(0, (0.0, 0.0), 1.0, (-1.0, 0.0), 300.0)"},
      {"SetCldrPosition('ball', (4, -2))", "(0, (4.0, -2.0), 1.0, (-1.0, 0.0), 300.0)"},
      {"SetCldrRadius('ball', 2.5)", "(0, (4.0, -2.0), 2.5, (-1.0, 0.0), 300.0)"},
      {"SetCldrType('ball', 2)", "(2, (4.0, -2.0), 2.5, (-1.0, 0.0), 300.0)"},
      {"SetCldrDirection('ball', (0, 0))", "(2, (4.0, -2.0), 2.5, (0.0, 0.0), 0.0)"},
      {"SetCldrVelocity('ball', 300)", "(2, (4.0, -2.0), 2.5, (0.0, 0.0), 0.0)"},  // no direction
  };
  for (const auto& s : steps) {
    Run(s.call);
    EXPECT_EQ(Py("info('ball')"), s.info) << s.call;
  }
  // Unlike a bad entry in the list, a name that belongs to no circle or to no collider is passed
  // over, and the ball in the same list still gets its gravity.
  ExpectErrors({
      {"SetGravity, 5, (0, 1)", "TypeError: The first argument must be a sequence of collider names"},
      {"SetGravity, ['ball', ''], (0, 1)", "TypeError: Name list contains an invalid string"},
      {"SetGravity, ['ball', 3], (0, 1)", "TypeError: Name list contains an invalid string"},
      {"SetGravity, ['ball', 'brick', 'nobody'], (0, -1000)", "no error"},
  });
  auto* ball = Detector().FindCollider("ball")->AsCircle();
  // The script's -1000 is stored divided by 1000. The second ball was not in the list and keeps 0.
  EXPECT_FLOAT_EQ(ball->gravity.y, -1);
  EXPECT_FLOAT_EQ(Detector().FindCollider("ball2")->AsCircle()->gravity.y, 0);
  Run("SetCldrTwister('ball', 0.5, 1, 90, 2)");
  // The 90 degrees given to the twister are kept as half pi radians.
  EXPECT_NEAR(ball->maxSpin, 1.5707963, 1e-6);
  EXPECT_TRUE(Level().FindObject("ball")->tm.Rotation()->HasTag(CircleRotation::kTag));
  Run("SetCldrFlatRotator('ball', 1)");
  EXPECT_TRUE(Level().FindObject("ball")->tm.Rotation()->HasTag(CircleAxisRotation::kTag));
  Run("RemoveCldr('ball')");
  // Removing the collider also takes its rotation controller off the object, leaving a plain one.
  // The pointer ball must not be used from here on.
  EXPECT_TRUE(Level().FindObject("ball")->tm.Rotation()->HasTag(Controller3D::kTag));
}

// The road of one bounce: the palette moved by input, the scene's transforms, then the
// detector advanced by the scene's frame update.
TEST_F(PhysicsScriptTest, BallBouncesOffAPaletteMovedByInput) {
  Arena();
  // Axis 0 with sensitivity 1 turns an input of 20 into x = 20, right below the ball. The palette
  // has to get there by input first, or the ball would miss its range of -10 to 10.
  Run("SetCollisionTable([[-1, 0], [0, -1]], ['hits.append(GetHitFunArg()[1][0])'])\n"
      "SetPaletteCtrl('bat')\n"
      "SetupPalette('bat', (0, 0, 0), 0, 1, (-50, 50))\n"
      "CreatePaletteCldr('bat', ((-10, 0), (10, 0)), 60)\n"
      "SetCldrType('bat', 1)\n"
      "CreateCircleCldr('ball', (20, 30), 1, (0, -1), 100)");
  Scene& scene = Level();
  inputData = 20;
  FindInputEvent("palette")->OnEvent();
  // The transforms come first, so that the detector sees the palette where the input put it. The
  // detector takes the time since lastTime, so that field may be updated only after it has run;
  // set earlier, the elapsed time would be 0.
  for (int32_t t = 0; t <= 400; t += 16) {
    scene.UpdateAllTransforms(t);
    UpdateSceneCollisions(scene, t);
    scene.lastTime = t;
  }
  EXPECT_EQ(Py("hits"), "['bat']");
  // A hit at the palette's centre: straight back up, at the same speed.
  EXPECT_EQ(Py("info('ball')[3:]"), "((0.0, 1.0), 100.0)");
  EXPECT_FLOAT_EQ(scene.FindObject("ball")->world.m[3][0], 20);
  // 401 ms in all (the first frame counts from lastTime -1), the contact after 290.
  EXPECT_NEAR(scene.FindObject("ball")->world.m[3][1], 1 + (401 - 290) * 0.1, 1e-3);
}

// A palette's position is its start plus counts times sensitivity, clamped to the limits, and the
// action runs on each move that is stopped by a limit. The limits are given here as (10, -10), and
// the order does not matter.
TEST_F(PhysicsScriptTest, PaletteLimitsSensitivityAndActions) {
  scenes.SelectScene(&Level());
  ExpectErrors({
      {"SetPaletteCtrl, 'nothing'", "RuntimeError: Object not found - nothing"},
      {"GetPalettePos, 'bat'", "RuntimeError: Palette not found - bat"},
      {"SetupPalette, 'bat', (0, 0, 0), 0, 1, (0, 1)", "no error"},  // no palette yet: nothing happens
      {"MovePalette, 'bat', 1", "no error"},
      {"SetPaletteVelocity, 'bat', 1", "no error"},
  });
  Run("SetPaletteCtrl('bat')\n"
      "SetupPalette('bat', (1, 2, 3), 7, 0.5, (10, -10), 'actions.append(GetPalettePos(\"bat\"))')");
  // From x = 1, 4 counts at 0.5 give 3. The next 100 would give 53 and are cut to 10, which runs
  // the action, and pushing again at the limit runs it again. Then -30 counts lead back to -5
  // without touching a limit.
  const struct {
    int counts;
    const char* position;
    const char* actions;
  } moves[] = {
      {4, "(3.0, 2.0, 3.0)", "[]"},
      {100, "(10.0, 2.0, 3.0)", "[(10.0, 2.0, 3.0)]"},
      {100, "(10.0, 2.0, 3.0)", "[(10.0, 2.0, 3.0), (10.0, 2.0, 3.0)]"},
      {-30, "(-5.0, 2.0, 3.0)", "[(10.0, 2.0, 3.0), (10.0, 2.0, 3.0)]"},
  };
  for (const auto& m : moves) {
    Run("MovePalette('bat', " + std::to_string(m.counts) + ")");
    EXPECT_EQ(Py("GetPalettePos('bat')"), m.position);
    EXPECT_EQ(Py("actions"), m.actions);
  }
  // The input handler moves it too, and the object follows through its position controller.
  inputData = -40;
  // The 40 counts back would lead to -25, so the palette stops at -10 and the action runs a third
  // time.
  FindInputEvent("palette")->OnEvent();
  EXPECT_EQ(Py("GetPalettePos('bat')"), "(-10.0, 2.0, 3.0)");
  EXPECT_EQ(Py("len(actions)"), "3");
  EXPECT_EQ(Level().FindObject("bat")->tm.Position()->ValueAt(0), (Vec3{-10, 2, 3}));
  // Velocity per second, with the scene's time.
  Run("SetPaletteVelocity('bat', 2000)");
  // The controller was evaluated at time 0 just before, so 5 ms have passed: 2 units a millisecond
  // move x from -10 to 0. The sensitivity of 0.5 does not apply to a velocity.
  EXPECT_EQ(Level().FindObject("bat")->tm.Position()->ValueAt(5), (Vec3{0, 2, 3}));
  // A second SetPaletteCtrl keeps the object controllable.
  Run("SetPaletteCtrl('bat')\nSetupPalette('bat', (0, 0, 0), 1, 1, (0, 5))\nMovePalette('bat', 2)");
  EXPECT_EQ(Py("GetPalettePos('bat')"), "(0.0, 2.0, 0.0)");
  // A second argument of 0 takes the palette away from the object.
  Run("SetPaletteCtrl('bat', 0)");
  EXPECT_EQ(Py("kes_raises(GetPalettePos, 'bat')"), "RuntimeError: Palette not found - bat");
}

// The action destroys the palette that is running it, and its second statement must still be
// executed. The code being run therefore has to outlive the palette.
TEST_F(PhysicsScriptTest, ActionThatRemovesItsOwnPalette) {
  scenes.SelectScene(&Level());
  Run("SetPaletteCtrl('bat')\n"
      "SetupPalette('bat', (0, 0, 0), 0, 1, (0, 5), 'SetPaletteCtrl(\"bat\", 0)\\nactions.append(1)')");
  // Run would fail here, as it demands an empty log and this move has to log a warning.
  log.text.clear();
  ScriptHost::RunStatement("MovePalette('bat', 10)");
  EXPECT_EQ(log.text, "WARNING! Deleting PaletteController while its boundary_action is executing!\n");
  EXPECT_EQ(Py("actions"), "[1]");
  EXPECT_EQ(Level().FindObject("bat")->tm.Position(), nullptr);
}

TEST_F(PhysicsScriptTest, PaletteControllerSpecifications) {
  // Another test may have replaced the hooks that the palette functions install at start.
  SetPaletteControllerHooks({[](const std::string& name) { return FindPalette(name) != nullptr; },
                             CreatePaletteScalarController});
  scenes.SelectScene(&Level());
  Run("SetPaletteCtrl('bat')\nSetupPalette('bat', (4, 0, 0), 0, 1, (-10, 10))");
  // The palette stands at x = 4, so a multiplier of 2 gives the value 8. In the failing entries
  // the message tells which element was refused.
  const struct {
    const char* spec;
    const char* error;  // empty: a controller whose value at 0 is value
    float value;
  } cases[] = {
      {"(CTRL_PALETTEXFORM, 'nobat', 2)", "Invalid palette name", 0},
      {"(CTRL_PALETTEXFORM, 5, 2)", "Invalid palette name", 0},
      {"(CTRL_PALETTEXFORM, 'bat')", "Invalid controller specification (inadequate number of arguments)", 0},
      {"(CTRL_PALETTEXFORM, 'bat', 'x')", "Invalid multiplier", 0},
      {"(CTRL_PALETTEXFORM_DECAY, 'bat', 1, 2, 3, 'x', 5)", "Invalid force_factor", 0},
      {"(CTRL_PALETTEXFORM_SIN, 'bat', 1, 2, 3)", "Invalid controller specification (inadequate number of arguments)",
       0},
      {"(CTRL_PALETTEXFORM, 'bat', 2)", "", 8},
      {"(CTRL_PALETTEXFORM_DECAY, 'bat', 1, 2, 3, 0, 1)", "", 2},
      {"(CTRL_PALETTEXFORM_SIN, 'bat', 0, 2, 0, 0)", "", 1},
  };
  // Both calls return borrowed references, so nothing is released for them. This namespace holds
  // the CTRL_ constants that the specifications name, thanks to the import made in SetUp.
  PyObject* main = PyModule_GetDict(PyImport_AddModule("__main__"));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.spec);
    PyObject* spec = PyRun_String(c.spec, Py_eval_input, main, main);
    ASSERT_NE(spec, nullptr);
    try {
      // A bad specification is reported by throwing Error. If an expected error does not come, the
      // next line fails, because the entry's text is then not empty.
      std::unique_ptr<Controller1DBase> controller = ReadControllerSpec(spec);
      EXPECT_EQ(c.error, std::string());
      ASSERT_NE(controller, nullptr);
      EXPECT_FLOAT_EQ(controller->ValueAt(0), c.value);
    } catch (const Error& e) {
      EXPECT_EQ(e.what(), std::string(c.error));
    }
    // PyRun_String returned a new reference; releasing it after the handler covers both the
    // accepted and the refused specifications.
    Py_DECREF(spec);
  }
}

}  // namespace
}  // namespace kes::testing
