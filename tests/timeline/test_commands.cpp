/*
 * Tests the commands themselves: which ids and value lists make one, what each logs, and what it
 * does to channels, target slots, effects and scripts. MakeCommand turns an id, a time and a
 * ParamList into a command, or gives null when the id is unknown or values are missing. The
 * fixture then hands commands to a Timeline and runs them at once. The effect registry, the
 * journal, the slot hooks and the snippet compiler are shared by the whole program, so tests
 * compare against a starting count or reset what they use.
 */
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "platform/Error.h"
#include "timeline/Command.h"
#include "timeline/Hooks.h"
#include "timeline/Timeline.h"
#include "TimelineTesting.h"

namespace kes {
namespace {

using testing::Journal;
using testing::ProbeParams;

ParamList Ints(std::initializer_list<int32_t> values) {
  ParamList p;
  for (int32_t v : values) p.push_back(Param::FromInt(v));
  return p;
}

// The range goes one past the known ids on both sides and includes the gaps at 5 and 6. Id 5 is
// then tried with six values, so its null result comes from the id and not from a short list.
TEST(CommandFactory, KindsRegisteredByIdBeforeMain) {
  for (int32_t id = -1; id <= 10; ++id) {
    const bool known = id == 2 || id == 3 || id == 4 || id == 7 || id == 8 || id == 9;
    EXPECT_EQ(CommandKinds().count(id) != 0, known) << id;
  }
  EXPECT_EQ(MakeCommand(5, 0, Ints({1, 2, 3, 4, 5, 6})), nullptr);
  EXPECT_NE(dynamic_cast<EnableClear*>(MakeCommand(4, 7, Ints({1, 1})).get()), nullptr);
}

// Each list is one value shorter than its kind needs: four for Animate, none for Script. Writing i
// + 1 < needed avoids subtracting from an unsigned number.
TEST(CommandFactory, ShortParamListsAreRejected) {
  struct Case {
    int32_t id;
    size_t needed;
  };
  for (Case c : {Case{2, 5}, Case{3, 2}, Case{4, 2}, Case{7, 2}, Case{8, 3}, Case{9, 1}}) {
    ParamList p;
    for (size_t i = 0; i + 1 < c.needed; ++i) p.push_back(Param::FromInt(1));
    EXPECT_EQ(MakeCommand(c.id, 0, p), nullptr) << c.id;
  }
}

struct LogCase {
  const char* name;
  int32_t id;
  int32_t time;
  ParamList params;
  std::string logText;
};

// The stamp is minutes:seconds:milliseconds, so 61234 gives 1:01:234. Minutes don't roll over into
// hours: 3600000 gives 60:00:000. An empty logText means the command is still made but has nothing
// to log.
TEST(Commands, LogTexts) {
  // The scene's name appears in the log only when the effect is called "Scene", so a Probe is
  // registered under that name while this test runs.
  RegisterEffect<testing::Probe> sceneKind("Scene");
  const std::vector<LogCase> cases = {
      {"Animate", 2, 61234, ProbeParams("p", 0, 10, 0, 3),
       "   Command: @1:01:234 Animate( Probe ) on chn 3\r\n"},
      {"Animate of a scene names the scene", 2, 0,
       {Param::FromText("Scene"), Param::FromInt(0), Param::FromInt(1), Param::FromInt(0),
        Param::FromInt(0), Param::FromText("level1")},
       "   Command: @0:00:000 Animate( Scene level1 ) on chn 0\r\n"},
      {"Animate on channel 127", 2, 5, ProbeParams("p", 0, 10, 0, 127),
       "   Command: @0:00:005 Animate( Probe ) on chn 127\r\n"},
      {"Animate on channel 128 logs nothing", 2, 5, ProbeParams("p", 0, 10, 0, 128), ""},
      {"Animate on channel -1 logs nothing", 2, 5, ProbeParams("p", 0, 10, 0, -1), ""},
      {"EnableChannel false", 3, 1000, Ints({2, 0}),
       "   Command: @0:01:000 EnableChannel( 2, false )\r\n"},
      {"EnableChannel non-zero is true", 3, 3600000, Ints({-1, 5}),
       "   Command: @60:00:000 EnableChannel( -1, true )\r\n"},
      {"EnableClear", 4, 59999, Ints({1, 1}), "   Command: @0:59:999 EnableClear( 1, true )\r\n"},
      {"SetTarget", 7, 500, Ints({2, 4}), "   Command: @0:00:500 SetTarget( 4 ) on chn 2\r\n"},
      {"SetValue logs nothing", 8, 500, Ints({2, 4, 6}), ""},
      {"Script", 9, 0, {Param::FromText("print('hi')")},
       "   Command: @0:00:000 Script( print('hi') )\r\n"},
  };
  for (const LogCase& c : cases) {
    SCOPED_TRACE(c.name);
    auto command = MakeCommand(c.id, c.time, c.params);
    ASSERT_NE(command, nullptr);
    EXPECT_EQ(command->LogText(), c.logText);
    EXPECT_EQ(command->Time(), c.time);
  }
}

// Channels run from 0 to 127. Outside that range the command is still made, but its index becomes
// -1 and no effect is created. The live count is compared with its value at the start because the
// registry is shared with other tests.
TEST(Commands, AnimateOutsideChannelRangeCreatesNoEffect) {
  const size_t live = TheEffectRegistry().LiveCount();
  for (int32_t channel : {128, 200, -1, INT32_MIN}) {
    auto command = MakeCommand(2, 0, ProbeParams("p", 0, 10, 0, channel));
    auto* animate = dynamic_cast<Animate*>(command.get());
    ASSERT_NE(animate, nullptr);
    EXPECT_EQ(animate->ChannelIndex(), -1);
    EXPECT_EQ(animate->GetEffect(), nullptr);
    EXPECT_EQ(TheEffectRegistry().LiveCount(), live);
  }
}

TEST(Commands, AnimateOfUnknownEffectThrowsItsName) {
  ParamList p = ProbeParams("p", 0, 10, 0, 0);
  p = {Param::FromText("probe"), p[1], p[2], p[3], p[4]};  // names are case-sensitive
  try {
    MakeCommand(2, 0, p);
    FAIL();
  } catch (const Error& e) {
    EXPECT_STREQ(e.what(), "Unsupported effect \"probe\"");
  }
}

class CommandsRun : public ::testing::Test {
 protected:
  void SetUp() override { Journal().clear(); }
  // The hooks and the compiler outlive the fixture and may hold references to a test's local
  // variables, so they are replaced by empty ones before another test can reach them.
  void TearDown() override {
    SetTargetSlotHooks({});
    SetSnippetCompiler({});
  }
  // Every command gets time 0 and is run straight away. Commands from earlier calls aren't run
  // again, so a test can call this repeatedly and see just the new command's result.
  void Run(int32_t id, ParamList params) {
    timeline.AppendCommand(MakeCommand(id, 0, std::move(params)));
    timeline.RunDue(0);
  }
  testing::LogCapture log;
  Timeline timeline;
};

// The table grows to the channel index plus one: channel 2 gives 3 slots, channel 10 gives 11. A
// new Animate makes the channel active and replaces its effect, but a channel that was switched
// off stays off until EnableChannel or SetChannelEnabled turns it on.
TEST_F(CommandsRun, AnimateGrowsTheTableAndKeepsTheEnabledFlag) {
  Run(2, ProbeParams("a", 0, 10, 0, 2));
  ASSERT_EQ(timeline.Channels().size(), 3u);
  timeline.SetChannelEnabled(2, false);
  Run(2, ProbeParams("b", 0, 10, 0, 10));
  const auto& ch = timeline.Channels();
  ASSERT_EQ(ch.size(), 11u);
  // Index 2 is left out because it already holds effect "a" and was disabled above; the others
  // were only created to fill the table.
  for (size_t i : {0u, 1u, 3u, 4u, 5u, 6u, 7u, 8u, 9u}) {
    EXPECT_FALSE(ch[i].active) << i;
    EXPECT_TRUE(ch[i].enabled) << i;
    EXPECT_EQ(ch[i].effect, nullptr) << i;
  }
  EXPECT_TRUE(ch[10].active);
  Run(2, ProbeParams("c", 0, 10, 0, 2));  // replaces the effect, stays disabled
  EXPECT_TRUE(timeline.Channels()[2].active);
  EXPECT_FALSE(timeline.Channels()[2].enabled);
  EXPECT_EQ(static_cast<testing::Probe*>(timeline.Channels()[2].effect)->Name(), "c");
}

TEST_F(CommandsRun, AnimateOnChannel200DoesNothing) {
  Run(2, ProbeParams("a", 0, 10, 0, 200));
  EXPECT_TRUE(timeline.Channels().empty());
  EXPECT_EQ(log.text, "");
}

// Any non-zero second value enables, here 7. Indexes 2, -1 and INT32_MIN are outside the two
// existing slots; they must be ignored without making the table grow.
TEST_F(CommandsRun, EnableChannelOnlyOnExistingChannels) {
  Run(2, ProbeParams("a", 0, 10, 0, 1));
  Run(3, Ints({1, 0}));
  EXPECT_FALSE(timeline.Channels()[1].enabled);
  Run(3, Ints({1, 7}));
  EXPECT_TRUE(timeline.Channels()[1].enabled);
  Run(3, Ints({2, 0}));
  Run(3, Ints({-1, 0}));
  Run(3, Ints({INT32_MIN, 0}));
  EXPECT_EQ(timeline.Channels().size(), 2u);
}

TEST_F(CommandsRun, EnableClearOnlyOnExistingSlots) {
  std::vector<std::pair<int, bool>> calls;
  // The first hook reports how many slots exist and the second receives the change. With 3 slots
  // only 0 to 2 are valid, so the calls for 3 and -1 never reach the second hook.
  SetTargetSlotHooks({[] { return 3; }, [&](int slot, bool on) { calls.emplace_back(slot, on); }});
  Run(4, Ints({2, 0}));
  Run(4, Ints({0, 1}));
  Run(4, Ints({3, 0}));
  Run(4, Ints({-1, 0}));
  EXPECT_EQ(calls, (std::vector<std::pair<int, bool>>{{2, false}, {0, true}}));
  SetTargetSlotHooks({});
  Run(4, Ints({0, 1}));  // no slots without the hook
  EXPECT_EQ(calls.size(), 2u);
}

// SetTarget takes channel and target; SetValue takes channel, value index and value. Channel 0
// exists only because the table grew to hold channel 1, so it covers a slot with no effect, while
// 9 and -1 cover missing slots.
TEST_F(CommandsRun, SetTargetAndSetValueReachTheChannelsEffect) {
  Run(2, ProbeParams("a", 0, 10, 6, 1));
  Run(7, Ints({1, 4}));
  EXPECT_EQ(timeline.Channels()[1].effect->Target(), 4);
  Run(8, Ints({1, 3, -9}));
  Run(7, Ints({0, 5}));     // channel without an effect
  Run(7, Ints({9, 5}));     // no such channel
  Run(8, Ints({-1, 1, 1}));
  Run(8, Ints({0, 1, 1}));
  EXPECT_EQ(Journal(), (std::vector<std::string>{"value a 3 -9"}));
  timeline.ClearChannel(1);  // the effect pointer stays, so it is still retargeted
  Run(7, Ints({1, 2}));
  EXPECT_EQ(timeline.Channels()[1].effect->Target(), 2);
}

// Writes to the journal only when run, which lets a test tell compiling from running.
struct RecordingSnippet : Snippet {
  explicit RecordingSnippet(std::string s) : source(std::move(s)) {}
  void Run() override { Journal().push_back("run " + source); }
  std::string source;
};

// The source is compiled inside MakeCommand, so the label is recorded before the command is on the
// timeline. When the compiler returns null the command is kept and still logs its text, but
// nothing is run.
TEST_F(CommandsRun, ScriptCompilesUnderItsLabelAndRunsWhenDue) {
  std::vector<std::string> labels;
  SetSnippetCompiler([&](const std::string& source, const std::string& label) -> std::unique_ptr<Snippet> {
    labels.push_back(label);
    if (source == "bad(") return nullptr;  // a syntax error leaves no code
    return std::make_unique<RecordingSnippet>(source);
  });
  auto command = MakeCommand(9, 0, {Param::FromText("go()")});
  EXPECT_EQ(labels, std::vector<std::string>{"<command>"});
  EXPECT_TRUE(Journal().empty());  // compiled at creation, run only when due
  timeline.AppendCommand(std::move(command));
  timeline.RunDue(0);
  Run(9, {Param::FromText("bad(")});
  EXPECT_EQ(Journal(), std::vector<std::string>{"run go()"});
  EXPECT_EQ(log.text,
            "   Command: @0:00:000 Script( go() )\r\n   Command: @0:00:000 Script( bad( )\r\n");
}

// With no compiler set, the command must still be made and must come through RunDue without a
// snippet to call.
TEST_F(CommandsRun, ScriptWithoutCompilerDoesNothing) {
  Run(9, {Param::FromText("go()")});
  EXPECT_TRUE(Journal().empty());
}

}  // namespace
}  // namespace kes
