// Palette controllers: limits and boundary actions, the registry, the input handler and the
// scalar controllers of a palette's place.
#include <gtest/gtest.h>

#include <cmath>

#include "PhysicsTesting.h"
#include "anim/TMController.h"
#include "input/InputEvent.h"
#include "physics/PaletteController.h"

namespace kes::testing {
namespace {

TEST(PaletteTest, LimitsAndBoundaryAction) {
  PaletteController controller("bat");
  int actions = 0;
  // Axis 7 falls back to axis 0, and limits given as 10, -10 come out in order. The parameter
  // starts from the position on that axis, x = 1.
  SetupPalette("bat", {1, 2, 3}, 7, 0.5f, 10, -10, Fn([&] { ++actions; }));  // axis 7 drives x
  const std::shared_ptr<PaletteState>& s = controller.State();
  EXPECT_EQ(s->axis, 0);
  EXPECT_EQ(s->minimum, -10);
  EXPECT_EQ(s->maximum, 10);
  EXPECT_EQ(s->parameter, 1);
  const struct {
    int32_t counts;
    float parameter;
    int actions;
  } moves[] = {{4, 3, 0}, {100, 10, 1}, {2, 10, 2}, {-10, 5, 2}, {-100, -10, 3}};
  // With sensitivity 0.5 the parameter goes 1 + 2 = 3, then 3 + 50 = 53, clamped to 10, which runs
  // the action. The third move, +1, overshoots again and runs it again although the value stays
  // put. The step of -5 lands inside and runs nothing; the last reaches -45 and is clamped to -10.
  for (const auto& m : moves) {
    MovePalette(s, m.counts);
    EXPECT_EQ(s->parameter, m.parameter);
    EXPECT_EQ(s->position.x, m.parameter);
    EXPECT_EQ(s->position.y, 2);
    EXPECT_EQ(actions, m.actions);
  }
  // The step is kept unclamped, -100 × 0.5, though the parameter moved by 15.
  EXPECT_EQ(s->lastStep, -50);
}

TEST(PaletteTest, ActionThatMovesToTheSameLimitRunsOnce) {
  auto controller = std::make_unique<PaletteController>("bat");
  int actions = 0;
  SetupPalette("bat", {}, 1, 1, -1, 1, Fn([&] {
                 ++actions;
                 // This pushes past the same limit while the action is still running. It must not
                 // start the action again, or the two would call each other without end.
                 MovePalette(FindPalette("bat"), 5);
               }));
  MovePalette(FindPalette("bat"), 5);
  EXPECT_EQ(actions, 1);
  EXPECT_FALSE(controller->State()->running);
  EXPECT_EQ(controller->State()->position.y, 1);
}

TEST(PaletteTest, ControllerDestroyedByItsOwnAction) {
  Log log;
  Object object;
  object.name = "bat";
  object.tm.SetPosition(std::make_unique<PaletteController>("bat"));
  bool after = false;
  SetupPalette("bat", {}, 0, 1, -1, 1, Fn([&] {
                 // The object owns the controller, so clearing this slot destroys the palette in
                 // the middle of its own move. The name must be free at once, and the move must
                 // still return normally.
                 object.tm.SetPosition(nullptr);
                 after = FindPalette("bat") == nullptr;
               }));
  MovePalette(FindPalette("bat"), 5);
  EXPECT_TRUE(after);
  EXPECT_EQ(log.text, "WARNING! Deleting PaletteController while its boundary_action is executing!\n");
}

TEST(PaletteTest, RegistryKeepsTheNewestLiveController) {
  auto first = std::make_unique<PaletteController>("bat");
  auto second = std::make_unique<PaletteController>("bat");
  EXPECT_EQ(FindPalette("bat"), second->State());
  // Replacing a controller: the new one is made before the old one goes.
  first.reset();
  // Destroying the older controller must not free the name, which now belongs to the second.
  EXPECT_EQ(FindPalette("bat"), second->State());
  // A clone takes over the name and gives it back when it goes.
  SetupPalette("bat", {0, 4, 0}, 1, 2, 0, 8, nullptr);
  std::unique_ptr<Controller3DBase> clone = second->Clone();
  auto* copy = static_cast<PaletteController*>(clone.get());
  EXPECT_EQ(FindPalette("bat"), copy->State());
  EXPECT_EQ(copy->State()->parameter, 4);
  EXPECT_EQ(copy->State()->sensitivity, 2);
  EXPECT_EQ(copy->State()->boundaryAction, nullptr);
  clone.reset();
  EXPECT_EQ(FindPalette("bat"), second->State());
  second.reset();
  EXPECT_EQ(FindPalette("bat"), nullptr);
}

TEST(PaletteTest, InputHandlerMovesEveryPalette) {
  PaletteController a("a"), b("b");
  SetupPalette("a", {}, 0, 1, -100, 100, nullptr);
  SetupPalette("b", {}, 1, -2, -100, 100, Fn([] {}));
  InputEvent* handler = FindInputEvent("palette");
  ASSERT_NE(handler, nullptr);
  inputData = 7;
  // Both palettes get the same 7 counts, each scaled by its own sensitivity; the negative one
  // turns the direction round, 7 × -2 = -14.
  handler->OnEvent();
  EXPECT_EQ(a.State()->position.x, 7);
  EXPECT_EQ(b.State()->position.y, -14);
}

TEST(PaletteTest, InputHandlerSkipsControllersDestroyedDuringThePass) {
  auto a = std::make_unique<PaletteController>("a");
  auto b = std::make_unique<PaletteController>("b");
  SetupPalette("a", {}, 0, 1, 0, 1, Fn([&] { b.reset(); }));
  SetupPalette("b", {}, 0, 1, 0, 10, nullptr);
  // This copy keeps b's state readable after a's action has destroyed the controller. If b were
  // still moved, its parameter would be 5, which its range allows.
  const std::shared_ptr<PaletteState> bState = b->State();
  DispatchPaletteInput(5);
  EXPECT_EQ(a->State()->parameter, 1);
  EXPECT_EQ(bState->parameter, 0);
}

TEST(PaletteTest, VelocityMovesWithTime) {
  PaletteController c("v");
  SetupPalette("v", {}, 2, 1, 0, 10, nullptr);
  c.State()->velocity = 0.01f;
  Vec3 v;
  c.Evaluate(100, v);
  EXPECT_FLOAT_EQ(v.z, 1);
  c.Evaluate(100, v);
  EXPECT_FLOAT_EQ(v.z, 1);
  c.Evaluate(50, v);  // time going back does not move it
  // At least 1900 time units at 0.01 would add 19, so the upper limit holds the value at 10.
  c.Evaluate(2000, v);
  EXPECT_FLOAT_EQ(v.z, 10);
}

TEST(PaletteTest, ScalarControllers) {
  auto none = CreatePaletteScalarController(3, "missing", std::vector<float>{2});
  EXPECT_EQ(none->ValueAt(0), 0);
  PaletteController c("p");
  SetupPalette("p", {}, 0, 1, -100, 100, nullptr);
  c.State()->parameter = 2;
  auto xform = CreatePaletteScalarController(3, "p", std::vector<float>{1.5f});
  EXPECT_FLOAT_EQ(xform->ValueAt(0), 3);
  auto sine = CreatePaletteScalarController(5, "p", std::vector<float>{1, 3, 0.5f, 0.25f});
  // The numbers fit a sine between 1 and 3: centre 2, half-width 1, angle 2 × 0.5 + 0.25 = 1.25.
  EXPECT_FLOAT_EQ(sine->ValueAt(0), std::sin(1.25f) + 2);
  // damping 1, force 0: the value moves by −Δp × pal_multiplier within base ± max_delta.
  auto decay = CreatePaletteScalarController(4, "p", std::vector<float>{2, 10, 5, 0, 1});
  // The first reading gives the base and takes parameter 2 as the start for later differences: 10
  // - 1 × 2 = 8, then 8 + 3 × 2 = 14, then 14 + 20 = 34, held at 10 + 5.
  EXPECT_FLOAT_EQ(decay->ValueAt(100), 10);
  c.State()->parameter = 3;
  EXPECT_FLOAT_EQ(decay->ValueAt(200), 8);
  c.State()->parameter = 0;
  EXPECT_FLOAT_EQ(decay->ValueAt(300), 14);
  c.State()->parameter = -10;
  EXPECT_FLOAT_EQ(decay->ValueAt(400), 15);
  EXPECT_EQ(CreatePaletteScalarController(6, "p", std::vector<float>{}), nullptr);
}

}  // namespace
}  // namespace kes::testing
