// Mouse controllers and rectangles, driven through the bound handlers "mousex", "mousey" and
// "mouselb" with injected mouse records and real snippets.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ScriptTesting.h"
#include "input/InputSystem.h"
#include "input/MouseController.h"
#include "scene/SceneList.h"

namespace kes::testing {
namespace {

// Checks how mouse records move named controllers and how rectangles turn moves and button changes
// into script events. SetUp puts two named objects into a selected scene and binds both axes and
// the first button to native handlers; SetupMouse then gives an object a mouse controller as its
// position, and AddMouseRect adds rectangles to it. Move and Button inject records and poll at
// once, the rectangle scripts append the current event to a Python list, and Events returns and
// empties that list. In an event 0 stands for entering, 1 for leaving, 2 for pressing and 3 for
// releasing.
class MouseTest : public HostTest {
 protected:
  void SetUp() override {
    for (const char* name : {"pointer", "zpointer"}) {
      auto object = std::make_unique<Object>();
      object->name = name;
      object->isClone = true;
      scene.AddObject(std::move(object));
    }
    scenes.SelectScene(&scene);
    ScriptServices services;
    services.input = &input;
    services.scenes = &scenes;
    Start({}, std::move(services));
    // rec copies the current event into the list while the rectangle's script runs, as the event
    // is reset afterwards.
    ScriptHost::RunStatement(
        "import kx\n"
        "events = []\n"
        "def rec():\n"
        "    events.append(kx.GetCurMouseEvent())\n"
        "kx.DefineInput([(kx.DIMOFS_X, '$mousex'), (kx.DIMOFS_Y, '$mousey'), (kx.DIMOFS_BUTTON0, '$mouselb')])\n");
  }
  void TearDown() override {
    scenes.SelectScene(nullptr);
    HostTest::TearDown();
  }

  // Runs a statement and expects no error.
  static void Run(const std::string& statement) { EXPECT_EQ(Py("kes_raises(lambda: " + statement + ")"), "no error") << statement; }
  // The events recorded since the last call.
  static std::string Events() {
    // Taken as text before the list is cleared, so each step of a test sees just its own events.
    const std::string text = Py("events");
    ScriptHost::RunStatement("events.clear()");
    return text;
  }
  // The two axes are separate records, handled x first. A diagonal move therefore passes through a
  // corner: from (2, 2) by (13, 13) the pointer is at (15, 2) before it reaches (15, 15). A zero
  // part sends no record.
  void Move(int dx, int dy) {
    if (dx) InjectInputEvent(DeviceKind::Mouse, kMouseX, dx);
    if (dy) InjectInputEvent(DeviceKind::Mouse, kMouseY, dy);
    input.PollInput();
  }
  void Button(bool down) {
    InjectInputEvent(DeviceKind::Mouse, kMouseButton0, down ? 0x80 : 0);
    input.PollInput();
  }
  // Gives nullptr for a name that is not registered, so that a test can check for its absence.
  static MouseController* Registered(const std::string& name) {
    auto it = MouseControllers(0).find(name);
    return it == MouseControllers(0).end() ? nullptr : it->second;
  }
  // The name must be that of an object in the scene, since the result of the lookup is used
  // unchecked.
  Controller3DBase* PositionOf(const std::string& name) { return scene.FindObject(name)->tm.Position(); }

  InputSystem input;
  Scene scene;
  SceneList scenes;
};

// One step of a sequence: a move by (dx, dy), or a button press ('d') or release ('u'), and the
// events it reports.
struct Step {
  char action;
  int dx, dy;
  // Compared exactly with Python's printed form of the list, so both order and spacing count.
  const char* events;
};

// A covers 0 to 10 and B 5 to 20 on both axes, so they overlap from 5 to 10. A rectangle pressed
// inside stays armed while the button is held: dragging out reports 1, coming back reports 2 and
// not 0, and a release reports 3 if the pointer is inside at that moment. A rectangle entered with
// the button already down gets 0 and no release event.
TEST_F(MouseTest, PressDragReleaseAndOverlappingRectangles) {
  const struct {
    const char* name;
    std::vector<Step> steps;
  } cases[] = {
      {"in and out through an overlap",
       {{'m', 52, 52, "[(0, 'A')]"},
        {'m', 5, 5, "[(0, 'B')]"},
        {'m', 8, 8, "[(1, 'A')]"},
        {'m', 15, 15, "[(1, 'B')]"}}},
      {"into both at once, in list order", {{'m', 57, 57, "[(0, 'A'), (0, 'B')]"}, {'m', -57, -57, "[(1, 'A'), (1, 'B')]"}}},
      {"from one into the other in one move", {{'m', 52, 52, "[(0, 'A')]"}, {'m', 13, 13, "[(1, 'A'), (0, 'B')]"}}},
      {"press inside, drag out, release outside",
       {{'m', 52, 52, "[(0, 'A')]"}, {'d', 0, 0, "[(2, 'A')]"}, {'m', -10, 0, "[(1, 'A')]"}, {'u', 0, 0, "[]"}}},
      {"press inside, drag out and back, release inside",
       {{'m', 52, 52, "[(0, 'A')]"},
        {'d', 0, 0, "[(2, 'A')]"},
        {'m', -10, 0, "[(1, 'A')]"},
        {'m', 10, 0, "[(2, 'A')]"},
        {'u', 0, 0, "[(3, 'A')]"},
        {'m', -10, 0, "[(1, 'A')]"},
        {'m', 10, 0, "[(0, 'A')]"}}},
      {"press outside, enter held, release inside",
       {{'d', 0, 0, "[]"}, {'m', 52, 52, "[(0, 'A')]"}, {'u', 0, 0, "[]"}, {'d', 0, 0, "[(2, 'A')]"}}},
      {"press in the overlap, release in one of them",
       {{'m', 57, 57, "[(0, 'A'), (0, 'B')]"},
        {'d', 0, 0, "[(2, 'A'), (2, 'B')]"},
        {'m', 5, 5, "[(1, 'A')]"},
        {'u', 0, 0, "[(3, 'B')]"}}},
      {"a second press while held is nothing", {{'m', 52, 52, "[(0, 'A')]"}, {'d', 0, 0, "[(2, 'A')]"}, {'d', 0, 0, "[]"}}},
      {"edges belong to the rectangle",
       {{'m', 50, 50, "[(0, 'A')]"}, {'m', -1, 0, "[(1, 'A')]"}, {'m', 11, 10, "[(0, 'A'), (0, 'B')]"}, {'m', 1, 0, "[(1, 'A')]"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Starts outside both rectangles, so a move by (52, 52) ends at (2, 2), inside A alone. The
    // new controller has no rectangles from the case before.
    Run("kx.SetupMouse('pointer', (-50, -50, 0), (1, 1), (-100, 100), (-100, 100))");
    Run("kx.AddMouseRect('A', (10, 10, 0, 0), 'rec()')");  // corners in any order
    Run("kx.AddMouseRect('B', (5, 5, 20, 20), 'rec()')");
    // Some cases end with the button down; this lets it go, and the next line throws away what
    // that reports.
    Button(false);
    Events();
    for (const Step& s : c.steps) {
      if (s.action == 'm') Move(s.dx, s.dy);
      if (s.action == 'd') Button(true);
      if (s.action == 'u') Button(false);
      EXPECT_EQ(Events(), s.events) << s.action << " " << s.dx << "," << s.dy;
    }
    // Once the scripts have run, the current event no longer names a rectangle.
    EXPECT_EQ(Py("kx.GetCurMouseEvent()[1]"), "");
  }
}

// Every case makes its move twice. The small one shows that counts add up, 2 * -3 = -6 and 2 * 2 =
// 4; the large ones stay at the limit. With limits of 10 and 5 in the wrong order, 0 is first
// raised to 10 and then lowered to 5.
TEST_F(MouseTest, ThePositionStaysInTheClampRectangle) {
  const struct {
    float minX, maxX, minY, maxY;
    int dx, dy;
    float x, y;
  } cases[] = {
      {-10, 10, -5, 5, 100000, -100000, 10, -5},
      {-10, 10, -5, 5, -3, 2, -6, 4},
      {-10, 10, -5, 5, -100000, 100000, -10, 5},
      {3, 3, 0, 1, 7, 7, 3, 1},
      {10, 5, 10, 5, 0, 1, 5, 5},  // the minimum first, then the maximum
  };
  for (const auto& c : cases) {
    Run("kx.SetupMouse('pointer', (0, 0, 7), (1, 1), (" + std::to_string(c.minX) + ", " + std::to_string(c.maxX) +
        "), (" + std::to_string(c.minY) + ", " + std::to_string(c.maxY) + "))");
    Move(c.dx, c.dy);
    Move(c.dx, c.dy);
    // The time passed in is arbitrary: the position follows the mouse. The z given to SetupMouse
    // stays as it was.
    const Vec3 p = PositionOf("pointer")->ValueAt(12345);
    EXPECT_EQ(p.x, c.x) << c.dx;
    EXPECT_EQ(p.y, c.y) << c.dy;
    EXPECT_EQ(p.z, 7.0f);
  }
}

TEST_F(MouseTest, MultipliersScaleTheCounts) {
  Run("kx.SetupMouse('pointer', (1, 2, 3), (0.5, -2), (-100, 100), (-100, 100))");
  Move(4, 3);
  auto* c = PositionOf("pointer");
  // 1 + 4 * 0.5 = 3 in x and 2 + 3 * -2 = -4 in y.
  EXPECT_EQ(c->ValueAt(0).x, 3.0f);
  EXPECT_EQ(c->ValueAt(0).y, -4.0f);
  EXPECT_TRUE(c->HasTag(MouseController::kTag));
  // Input can change the value at any moment, so the controller must not count as constant.
  EXPECT_FALSE(c->IsConstant());
}

TEST_F(MouseTest, ClearMouseRectsFromARectangleScriptStopsTheEvent) {
  Run("kx.SetupMouse('pointer', (-50, -50, 0), (1, 1), (-100, 100), (-100, 100))");
  Run("kx.SetupMouse('zpointer', (-50, -50, 0), (1, 1), (-100, 100), (-100, 100))");
  Run("kx.AddMouseRect('A', (0, 0, 10, 10), 'rec(); kx.ClearMouseRects(\"pointer\")', 'pointer')");
  Run("kx.AddMouseRect('B', (0, 0, 10, 10), 'rec()')");
  // Brings both pointers to (5, -50), still below the rectangles, so the y move alone causes the
  // event.
  Move(55, 0);
  Move(0, 55);
  EXPECT_EQ(Events(), "[(0, 'A')]");
  // The event is reset even though the script cut the dispatch short.
  EXPECT_EQ(Py("kx.GetCurMouseEvent()"), "(0, '')");
  EXPECT_TRUE(Registered("pointer")->Rects().empty());
  // The stop also ended the y event's loop before zpointer.
  EXPECT_EQ(Registered("zpointer")->Position().y, -50.0f);
  EXPECT_EQ(Registered("zpointer")->Rects().size(), 1u);
  Move(0, 1);
  EXPECT_EQ(Events(), "[]");  // zpointer at (5, -49)
  // From -49 to 0, which is the edge of B and belongs to it.
  Move(0, 49);
  EXPECT_EQ(Events(), "[(0, 'B')]");
}

TEST_F(MouseTest, RectanglesGoToTheNamedControllerOrToAll) {
  Run("kx.SetupMouse('pointer', (0, 0, 0), (1, 1), (-100, 100), (-100, 100))");
  Run("kx.SetupMouse('zpointer', (0, 0, 0), (1, 1), (-100, 100), (-100, 100))");
  Run("kx.AddMouseRect('all', (1, 1, 2, 2), 'rec()')");
  Run("kx.AddMouseRect('one', (1, 1, 2, 2), 'rec()', 'zpointer')");
  // A name without a controller is no error; the rectangle is simply not added.
  Run("kx.AddMouseRect('none', (1, 1, 2, 2), 'rec()', 'nobody')");
  EXPECT_EQ(Registered("pointer")->Rects().size(), 1u);
  EXPECT_EQ(Registered("zpointer")->Rects().size(), 2u);
  Move(1, 1);
  // The controllers are served one after the other, pointer first, and within zpointer the
  // rectangles keep the order they were added in.
  EXPECT_EQ(Events(), "[(0, 'all'), (0, 'all'), (0, 'one')]");
  Run("kx.ClearMouseRects('zpointer')");
  EXPECT_EQ(Registered("pointer")->Rects().size(), 1u);
  EXPECT_TRUE(Registered("zpointer")->Rects().empty());
  Run("kx.ClearMouseRects()");
  EXPECT_TRUE(Registered("pointer")->Rects().empty());
}

TEST_F(MouseTest, ASecondSetupMouseLeavesTheObjectControllable) {
  Run("kx.SetupMouse('pointer', (0, 0, 0), (1, 1), (-100, 100), (-100, 100))");
  Run("kx.SetupMouse('pointer', (5, 0, 0), (1, 1), (-100, 100), (-100, 100))");
  // The registered controller and the one on the object must be the same; if the old one's removal
  // took the new entry with it, the mouse would no longer move the object.
  ASSERT_EQ(Registered("pointer"), PositionOf("pointer"));
  Move(1, 0);
  EXPECT_EQ(PositionOf("pointer")->ValueAt(0).x, 6.0f);
}

// The script of A replaces the controller whose rectangles are being gone through, so the loop
// must not touch the old list once the script returns.
TEST_F(MouseTest, ARectangleScriptThatReplacesItsControllerStopsSafely) {
  Run("kx.SetupMouse('pointer', (0, 0, 0), (1, 1), (-100, 100), (-100, 100))");
  Run("kx.AddMouseRect('A', (1, 0, 2, 0), 'rec(); kx.SetupMouse(\"pointer\", (50, 0, 0), (1, 1), (-100, 100), (-100, 100))')");
  Run("kx.AddMouseRect('B', (1, 0, 2, 0), 'rec()')");
  Move(1, 0);
  // B covers the same point, but went with the old controller and so never runs.
  EXPECT_EQ(Events(), "[(0, 'A')]");
  EXPECT_EQ(Py("kx.GetCurMouseEvent()"), "(0, '')");
  ASSERT_EQ(Registered("pointer"), PositionOf("pointer"));
  EXPECT_TRUE(Registered("pointer")->Rects().empty());
  Move(1, 0);
  EXPECT_EQ(PositionOf("pointer")->ValueAt(0).x, 51.0f);
}

// The copy takes over the registered name but none of the rectangles, position or multipliers, so
// until it is set up it stays at 0.
TEST_F(MouseTest, ACopyTakesOverTheNameAndOutlivesItsSource) {
  Run("kx.SetupMouse('pointer', (4, 5, 6), (1, 1), (-100, 100), (-100, 100))");
  Run("kx.AddMouseRect('A', (0, 0, 10, 10), 'rec()')");
  std::unique_ptr<Controller3DBase> copy = PositionOf("pointer")->Clone();
  auto* mouse = static_cast<MouseController*>(copy.get());
  EXPECT_EQ(Registered("pointer"), mouse);
  EXPECT_EQ(mouse->Name(), "pointer");
  EXPECT_TRUE(mouse->Rects().empty());
  EXPECT_EQ(copy->ValueAt(0).x, 0.0f);
  EXPECT_EQ(mouse->XMultiplier(), 0.0f);
  // Destroys the source. Its entry now belongs to the copy, so it has to stay.
  scene.FindObject("pointer")->tm.SetPosition(nullptr);
  EXPECT_EQ(Registered("pointer"), mouse);
  copy.reset();
  // Destroying the controller that holds the entry removes it, leaving no dangling pointer under
  // the name.
  EXPECT_EQ(Registered("pointer"), nullptr);
  EXPECT_EQ(MouseControllers(2).count("pointer"), 0u);
}

TEST_F(MouseTest, FunctionErrors) {
  const struct {
    const char* call;
    const char* error;
  } cases[] = {
      {"kx.SetupMouse, 'missing', (0, 0, 0), (1, 1), (0, 1), (0, 1)", "RuntimeError: Object not found - missing"},
      {"kx.SetupMouse, 'pointer', (0, 0), (1, 1), (0, 1), (0, 1)",
       "TypeError: SetupMouse() argument 2 must be sequence of length 3, not 2"},
      {"kx.AddMouseRect, 'A', (0, 0, 1), 'pass'", "TypeError: AddMouseRect() argument 2 must be sequence of length 4, not 3"},
      {"kx.ClearMouseRects, 1", "TypeError: ClearMouseRects() argument 1 must be str, not int"},
      {"kx.GetCurMouseEvent, 1", "TypeError: GetCurMouseEvent() takes exactly 0 arguments (1 given)"},
  };
  for (const auto& c : cases) EXPECT_EQ(Py(std::string("kes_raises(") + c.call + ")"), c.error) << c.call;
  // Comes after the table, because the missing object can be reported only while a scene is
  // selected.
  scenes.SelectScene(nullptr);
  EXPECT_EQ(Py("kes_raises(kx.SetupMouse, 'pointer', (0, 0, 0), (1, 1), (0, 1), (0, 1))"),
            "RuntimeError: No scene has been selected");
}

}  // namespace
}  // namespace kes::testing
