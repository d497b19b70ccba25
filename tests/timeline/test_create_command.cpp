/*
 * Tests the path by which a script call becomes a command. SetCommandArg stores keyword values in
 * a CommandArgs, CheckCommandArgs either throws the message for the first bad argument or returns
 * an id with its ordered values, and CreateCommand makes the command from these and puts it on the
 * timeline. The two tables cover the checks and the value order without a timeline; the fixture
 * tests at the end cover insertion. Those depend on the global frameTime, which supplies the time
 * when none is given, so the fixture resets it.
 */
#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>
#include <vector>

#include "platform/Error.h"
#include "timeline/Clock.h"
#include "timeline/CreateCommand.h"
#include "timeline/Timeline.h"
#include "TimelineTesting.h"

namespace kes {
namespace {

// The other fields keep their defaults, and many cases rely on that: a default that counts as not
// given is what triggers the "required" messages.
CommandArgs Cmd(const char* command) {
  CommandArgs a;
  a.command = command;
  return a;
}

// An Animate of effect with the four general arguments given.
CommandArgs Anim(const char* effect) {
  CommandArgs a = Cmd("Animate");
  a.effect = effect;
  a.duration = 500;
  a.target = 0;
  a.channel = 0;
  return a;
}

// Works on its own copy, so each case starts from fresh arguments and states only how it differs
// from them.
CommandArgs With(CommandArgs a, const std::function<void(CommandArgs&)>& change) {
  change(a);
  return a;
}

struct ErrorCase {
  const char* name;
  CommandArgs args;
  const char* message;
};

// Each case satisfies the checks that come before the one it aims at, so its message also fixes
// the order. An Animate of "Fade" with channel -1 reports the channel although the colour is
// missing too, since the general arguments are checked before the effect's own. An unknown effect
// name gets the same message as an unknown command.
TEST(CreateCommand, ChecksFailWithTheirMessagesInOrder) {
  // Stands for a controller's text. The check doesn't parse it: this text and the plain "c" used
  // further down are both accepted.
  const std::string ctrl = "controller text";
  // Several limits show only in the numbers chosen. Colour 0 is valid, but the default isn't, nor
  // is one with the top bit set, which is negative as an int32_t. Image refuses multipliers 0 and
  // 3. Density differs by effect: Noise refuses -2 and accepts its default, while RadialBlur
  // refuses the default and accepts -1 and 2.
  const std::vector<ErrorCase> cases = {
      {"unknown command", Cmd("Pause"), "Unrecognized command"},
      {"SetValue only from the file", Cmd("SetValue"), "Unrecognized command"},
      {"command case", Cmd("animate"), "Unrecognized command"},
      {"empty command", Cmd(""), "Unrecognized command"},
      {"EnableChannel", Cmd("EnableChannel"), "'channel' required"},
      {"EnableClear", Cmd("EnableClear"), "'target' required"},
      {"SetTarget channel first", Cmd("SetTarget"), "'channel' required"},
      {"SetTarget target", With(Cmd("SetTarget"), [](auto& a) { a.channel = 0; }), "'target' required"},
      {"Script", Cmd("Script"), "'script' required"},
      {"Animate effect first", Cmd("Animate"), "'effect' required"},
      {"Animate duration", With(Cmd("Animate"), [](auto& a) { a.effect = "Text"; }), "'duration' required"},
      {"Animate target",
       With(Cmd("Animate"), [](auto& a) { a.effect = "Text"; a.duration = 0; }), "'target' required"},
      {"Animate channel",
       With(Cmd("Animate"), [](auto& a) { a.effect = "Text"; a.duration = 0; a.target = 0; }),
       "'channel' required"},
      {"general checks before the effect's", With(Anim("Fade"), [](auto& a) { a.channel = -1; }),
       "'channel' required"},
      {"unknown effect", Anim("Nope"), "Unrecognized command"},
      {"effect case", Anim("fade"), "Unrecognized command"},
      {"Scene", Anim("Scene"), "'scene' required"},
      {"DeformTarget src_target", Anim("DeformTarget"), "Valid 'src_target' required"},
      {"DeformTarget deform_effect",
       With(Anim("DeformTarget"), [](auto& a) { a.srcTarget = 1; a.deformEffect = -1; }),
       "Valid 'deform_effect' required"},
      {"DeformTarget width",
       With(Anim("DeformTarget"), [](auto& a) { a.srcTarget = 1; a.width = 4; }),
       "Valid 'width' required"},
      {"DeformTarget max_amplitude",
       With(Anim("DeformTarget"), [](auto& a) { a.srcTarget = 1; a.maxAmplitude = 0; }),
       "Valid 'max_amplitude' required"},
      {"DeformTarget ctrl", With(Anim("DeformTarget"), [](auto& a) { a.srcTarget = 1; }),
       "Valid 'ctrl' required"},
      {"Fade colour default", With(Anim("Fade"), [&](auto& a) { a.ctrl = ctrl; }), "Valid 'color' required"},
      {"Fade colour with top alpha bit",
       With(Anim("Fade"), [&](auto& a) { a.ctrl = ctrl; a.color = static_cast<int32_t>(0x80FFFFFFu); }),
       "Valid 'color' required"},
      {"Fade ctrl", With(Anim("Fade"), [](auto& a) { a.color = 0; }), "Valid 'ctrl' required"},
      {"CrossFade src_target", Anim("CrossFade"), "Valid 'src_target' required"},
      {"CrossFade blend", With(Anim("CrossFade"), [](auto& a) { a.srcTarget = 0; a.blend = -1; }),
       "Valid 'blend' required"},
      {"CrossFade ctrl", With(Anim("CrossFade"), [](auto& a) { a.srcTarget = 0; }), "Valid 'ctrl' required"},
      {"StencilWorks stencilop", Anim("StencilWorks"), "Valid 'stencilop' required"},
      {"StencilWorks texture", With(Anim("StencilWorks"), [](auto& a) { a.stencilop = 0; }),
       "Valid 'texture' required"},
      {"StencilWorks ctrl",
       With(Anim("StencilWorks"), [](auto& a) { a.stencilop = 0; a.texture = "t"; }), "Valid 'ctrl' required"},
      {"Frame", Anim("Frame"), "Valid 'color' required"},
      {"Image texture", Anim("Image"), "Valid 'texture' required"},
      {"Image blend", With(Anim("Image"), [](auto& a) { a.texture = "t"; a.blend = -1; }),
       "Valid 'blend' required"},
      {"Image ctrl", With(Anim("Image"), [](auto& a) { a.texture = "t"; }), "Valid 'ctrl' required"},
      {"Image multiplier 3",
       With(Anim("Image"), [&](auto& a) { a.texture = "t"; a.ctrl = ctrl; a.multiplier = 3; }),
       "Valid 'multiplier' required"},
      {"Image multiplier 0",
       With(Anim("Image"), [&](auto& a) { a.texture = "t"; a.ctrl = ctrl; a.multiplier = 0; }),
       "Valid 'multiplier' required"},
      {"Noise texture", Anim("Noise"), "Valid 'texture' required"},
      {"Noise blend", With(Anim("Noise"), [](auto& a) { a.texture = "t"; a.blend = -3; }),
       "Valid 'blend' required"},
      {"Noise ctrl", With(Anim("Noise"), [](auto& a) { a.texture = "t"; }), "Valid 'ctrl' required"},
      {"Noise density -2",
       With(Anim("Noise"), [&](auto& a) { a.texture = "t"; a.ctrl = ctrl; a.density = -2; }),
       "Valid 'density' required"},
      {"Blur texture", Anim("Blur"), "Valid 'texture' required"},
      {"Blur aux_target", With(Anim("Blur"), [](auto& a) { a.texture = "t"; }), "Valid 'aux_target' required"},
      {"Blur ctrl", With(Anim("Blur"), [](auto& a) { a.texture = "t"; a.auxTarget = 1; }),
       "Valid 'ctrl' required"},
      {"RadialBlur texture", Anim("RadialBlur"), "Valid 'texture' required"},
      {"RadialBlur blend", With(Anim("RadialBlur"), [](auto& a) { a.texture = "t"; a.blend = -1; }),
       "Valid 'blend' required"},
      {"RadialBlur density default", With(Anim("RadialBlur"), [](auto& a) { a.texture = "t"; }),
       "Valid 'density' required"},
      {"RadialBlur scale_ctrl",
       With(Anim("RadialBlur"), [](auto& a) { a.texture = "t"; a.density = -1; }),
       "Valid 'scale_ctrl' required"},
      {"RadialBlur x_ctrl",
       With(Anim("RadialBlur"), [&](auto& a) { a.texture = "t"; a.density = 2; a.ctrl = ctrl; }),
       "Valid 'x_ctrl' required"},
      {"RadialBlur y_ctrl",
       With(Anim("RadialBlur"), [&](auto& a) { a.texture = "t"; a.density = 2; a.ctrl = ctrl; a.xCtrl = ctrl; }),
       "Valid 'y_ctrl' required"},
      {"RadialBlur rotation_ctrl", With(Anim("RadialBlur"), [&](auto& a) {
         // For RadialBlur, ctrl holds the scale controller. With it and both centre controllers
         // set, rotation_ctrl is the only one left to be missing.
         a.texture = "t"; a.density = 2; a.ctrl = a.xCtrl = a.yCtrl = ctrl;
       }),
       "Valid 'rotation_ctrl' required"},
  };
  for (const ErrorCase& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      CheckCommandArgs(c.args);
      // Records the failure without leaving the function, so the remaining cases still run; FAIL()
      // would return here.
      ADD_FAILURE() << "expected " << c.message;
    } catch (const Error& e) {
      EXPECT_STREQ(e.what(), c.message);
    }
  }
}

// The unnamed namespace keeps this apart from the struct of the same name in the command file
// tests, which has other members.
struct ValuesCase {
  const char* name;
  CommandArgs args;
  int32_t id;
  ParamList values;
};

// The values are read by position when the command is made, so their order matters as much as
// their content. Animate starts with effect, time base, duration, target and channel; the effect's
// own values follow from index 5 on.
TEST(CreateCommand, BuildsTheValuesInOrder) {
  const Param I0 = Param::FromInt(0);
  auto I = [](int32_t v) { return Param::FromInt(v); };
  auto F = [](float v) { return Param::FromFloat(v); };
  auto T = [](const char* s) { return Param::FromText(s); };
  // The general Animate values of Anim(): effect, time base 0, duration 500, target 0, channel 0.
  auto general = [&](const char* effect) { return ParamList{T(effect), I0, I(500), I0, I0}; };
  // Takes the first list by value, so the general part can be extended without changing its
  // source.
  auto join = [](ParamList a, const ParamList& b) {
    for (const Param& p : b) a.push_back(p);
    return a;
  };
  // Numbers that a case doesn't set are the defaults: enable is 1, blend is 2 and DeformTarget's
  // width is 20. Two entries aren't plain copies of an argument: a Noise density of 0 is passed on
  // as 1, and RadialBlur has an empty Param after its texture that keeps the later values at their
  // positions.
  const std::vector<ValuesCase> cases = {
      {"EnableChannel", With(Cmd("EnableChannel"), [](auto& a) { a.channel = 3; }), 3, {I(3), I(1)}},
      {"EnableClear", With(Cmd("EnableClear"), [](auto& a) { a.target = 2; a.enable = 0; }), 4, {I(2), I0}},
      {"SetTarget", With(Cmd("SetTarget"), [](auto& a) { a.channel = 1; a.target = 5; }), 7, {I(1), I(5)}},
      {"Script", With(Cmd("Script"), [](auto& a) { a.script = "x = 1"; }), 9, {T("x = 1")}},
      {"Text", With(Anim("Text"), [](auto& a) { a.timeBase = -7; }), 2,
       {T("Text"), I(-7), I(500), I0, I0}},
      {"Scene", With(Anim("Scene"), [](auto& a) { a.scene = "level"; a.camera = 2; }), 2,
       join(general("Scene"), {T("level"), I(2)})},
      {"DeformTarget", With(Anim("DeformTarget"), [](auto& a) { a.srcTarget = 1; a.ctrl = "c"; }), 2,
       join(general("DeformTarget"),
            {I(1), I0, I(20), F(0.01f), T("c"), I(2000), F(0.1f), F(0.1f), F(0.3f)})},
      {"Fade", With(Anim("Fade"), [](auto& a) { a.color = 0x102030; a.ctrl = "c"; }), 2,
       join(general("Fade"), {I(0x102030), T("c")})},
      {"CrossFade", With(Anim("CrossFade"), [](auto& a) { a.srcTarget = 2; a.ctrl = "c"; }), 2,
       join(general("CrossFade"), {I(2), I(2), T("c")})},
      {"StencilWorks",
       With(Anim("StencilWorks"), [](auto& a) { a.stencilop = 1; a.texture = "t"; a.ctrl = "c"; }), 2,
       join(general("StencilWorks"), {I(1), T("t"), T("c")})},
      {"Frame", With(Anim("Frame"), [](auto& a) { a.color = 0; }), 2, join(general("Frame"), {I0})},
      {"Image", With(Anim("Image"), [](auto& a) { a.texture = "t"; a.ctrl = "c"; a.multiplier = 4; }), 2,
       join(general("Image"), {T("t"), I(2), T("c"), I(4)})},
      {"Noise density 0 is 1", With(Anim("Noise"), [](auto& a) { a.texture = "t"; a.ctrl = "c"; }), 2,
       join(general("Noise"), {T("t"), I(2), T("c"), I(1)})},
      {"Blur", With(Anim("Blur"), [](auto& a) { a.texture = "t"; a.auxTarget = 3; a.ctrl = "c"; }), 2,
       join(general("Blur"), {T("t"), I(3), T("c")})},
      {"RadialBlur", With(Anim("RadialBlur"), [](auto& a) {
         // The density keeps its sign here, so -4 must arrive as -4, unlike Noise, which doesn't
         // accept -2.
         a.texture = "t"; a.density = -4; a.ctrl = "s"; a.xCtrl = "x"; a.yCtrl = "y"; a.rotationCtrl = "r";
       }),
       2, join(general("RadialBlur"), {T("t"), Param{}, I(2), I(-4), T("s"), T("x"), T("y"), T("r")})},
  };
  for (const ValuesCase& c : cases) {
    SCOPED_TRACE(c.name);
    const CheckedCommand got = CheckCommandArgs(c.args);
    EXPECT_EQ(got.id, c.id);
    EXPECT_EQ(got.params, c.values);
  }
}

// Walks the whole keyword table, so an entry that is added without being handled in SetCommandArg
// fails here. Each keyword must be unique, take a value of its own kind and refuse one of a wrong
// kind.
TEST(CreateCommand, KeywordTable) {
  std::set<std::string_view> seen;
  for (const ArgSpec& spec : kCreateCommandArgs) {
    // insert reports false in second when the keyword is already in the set, which is how a
    // duplicate shows.
    EXPECT_TRUE(seen.insert(spec.keyword).second) << spec.keyword;
    CommandArgs a;
    // Kinds other than Int and Float take text, so the last branch serves all of those.
    const ArgValue good = spec.kind == ArgKind::Int      ? ArgValue{int32_t{1}}
                          : spec.kind == ArgKind::Float ? ArgValue{1.5f}
                                                        : ArgValue{std::string("v")};
    EXPECT_TRUE(SetCommandArg(a, spec.keyword, good)) << spec.keyword;
    // The wrong value is text for the number kinds and an integer for the text kinds. A Float
    // entry isn't tried with an integer here, because that is accepted.
    const ArgValue bad = spec.kind == ArgKind::Int || spec.kind == ArgKind::Float
                             ? ArgValue{std::string("v")}
                             : ArgValue{int32_t{1}};
    EXPECT_FALSE(SetCommandArg(a, spec.keyword, bad)) << spec.keyword;
  }
  // The table's order is fixed at least for its first two entries, so new keywords must go after
  // these.
  EXPECT_EQ(kCreateCommandArgs[0].keyword, "command");
  EXPECT_EQ(kCreateCommandArgs[1].keyword, "time");
  CommandArgs a;
  // An unknown keyword is reported by the return value, not by an exception. Conversion between
  // numbers goes one way: the integer 2 is stored as 2.0f for max_amplitude, but width refuses
  // 2.5f instead of cutting it to 2.
  EXPECT_FALSE(SetCommandArg(a, "colour", int32_t{1}));
  EXPECT_TRUE(SetCommandArg(a, "max_amplitude", int32_t{2}));  // integers are floats too
  EXPECT_EQ(a.maxAmplitude, 2.0f);
  EXPECT_FALSE(SetCommandArg(a, "width", 2.5f));
}

// Both keywords write the same field, so giving both loses the earlier text, and either one serves
// an effect that asks for a controller. No error is raised for using the keyword that belongs to
// another effect.
TEST(CreateCommand, CtrlAndScaleCtrlShareOneSlotAndTheLaterWins) {
  CommandArgs a;
  ASSERT_TRUE(SetCommandArg(a, "ctrl", std::string("first")));
  ASSERT_TRUE(SetCommandArg(a, "scale_ctrl", std::string("second")));
  EXPECT_EQ(a.ctrl, "second");
  CommandArgs b = Anim("Fade");
  b.color = 0;
  SetCommandArg(b, "scale_ctrl", std::string("c"));
  // Five general values take indexes 0 to 4 and the colour takes 5, so the controller is at 6.
  EXPECT_EQ(CheckCommandArgs(b).params[6].text, "c");  // satisfies Fade's ctrl
}

class CreateCommandInsert : public ::testing::Test {
 protected:
  // The journal and frameTime are global, so what an earlier test left in them would show up in
  // these results.
  void SetUp() override {
    testing::Journal().clear();
    frameTime = 0;
  }
  void TearDown() override { frameTime = 0; }
  testing::LogCapture log;
  Timeline timeline;
  // CreateCommand can only make effects whose kind is registered. A Probe under the name "Fade"
  // passes Fade's argument checks and also records its drawing in the journal.
  RegisterEffect<testing::Probe> fadeKind{"Fade"};
};

// One millisecond before its time the command has neither run nor drawn. At 1000 it runs, which
// logs it and puts the effect on its channel, and the draw that follows reaches the effect. The
// journal line has two spaces because the Probe's name is empty: the colour is an integer Param,
// and those have no text.
TEST_F(CreateCommandInsert, AnimateInsertsOneCommandDrawnFromItsTime) {
  CommandArgs a = Anim("Fade");
  a.time = 1000;
  a.color = 0;
  a.ctrl = "c";
  CreateCommand(a, timeline);
  ASSERT_EQ(timeline.CommandCount(), 1u);
  timeline.RunDue(999);
  timeline.DrawChannels(999);
  EXPECT_TRUE(testing::Journal().empty());
  frameTime = 1000;
  timeline.RunDue(1000);
  timeline.DrawChannels(1000);
  EXPECT_EQ(log.text, "   Command: @0:01:000 Animate( Fade ) on chn 0\r\n");
  // The effect's own values start at p5: the Probe names itself after the colour's text.
  EXPECT_EQ(testing::Journal(), std::vector<std::string>{"draw  0"});
}

// The two failures come from different stages. Blur passes all argument checks and fails only when
// the command is made, hence "Unsupported" and not "Unrecognized"; Fade without a colour fails in
// the checks. In both cases the exception must come before the timeline is touched.
TEST_F(CreateCommandInsert, FailuresInsertNothing) {
  CommandArgs unsupported = Anim("Blur");  // a name of the table with no kind registered
  unsupported.texture = "t";
  unsupported.auxTarget = 1;
  unsupported.ctrl = "c";
  try {
    CreateCommand(unsupported, timeline);
    FAIL();
  } catch (const Error& e) {
    EXPECT_STREQ(e.what(), "Unsupported effect \"Blur\"");
  }
  EXPECT_THROW(CreateCommand(Anim("Fade"), timeline), Error);
  EXPECT_EQ(timeline.CommandCount(), 0u);
}

// Both commands have time 50, and the one created first stays first, so index 0 is the marked one.
// Cancelling by "m" must leave the command with the empty mark alone, which is why one remains.
TEST_F(CreateCommandInsert, MarkIsSetWhenGivenAndNotEmpty) {
  CommandArgs a = With(Cmd("EnableChannel"), [](auto& x) { x.channel = 0; x.time = 50; x.mark = "m"; });
  CreateCommand(a, timeline);
  a.mark = "";
  CreateCommand(a, timeline);
  EXPECT_EQ(timeline.Commands()[0]->Mark(), "m");
  EXPECT_EQ(timeline.Commands()[1]->Mark(), "");
  timeline.CancelByMark("m");
  timeline.PurgeCancelled();
  EXPECT_EQ(timeline.CommandCount(), 1u);
}

// Without a time the command takes the value of frameTime at creation, so it is due in the same
// frame. A null cursor afterwards means the list has been run to its end.
TEST_F(CreateCommandInsert, DefaultTimeRunsAtThePresentFrame) {
  frameTime = 5000;
  CreateCommand(With(Cmd("EnableChannel"), [](auto& x) { x.channel = 0; }), timeline);
  EXPECT_EQ(timeline.Commands()[0]->Time(), 5000);
  timeline.RunDue(5000);
  EXPECT_EQ(timeline.Cursor(), nullptr);
}

}  // namespace
}  // namespace kes
