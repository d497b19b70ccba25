/*
 * Drives a Timeline with small journaling commands and checks which of them ran, in what order,
 * and where the cursor stands afterwards. Commands go in through AppendCommand, InsertCommand or a
 * loaded file, RunDue moves the cursor past those that are due, and DrawChannels then shows or
 * ends the effects that run commands put on channels. The journal and frameTime live outside the
 * fixture, so SetUp resets them before a test adds commands. Cancelling merely marks a command;
 * PurgeCancelled takes it, and the effect it owns, out of the timeline. One long test replays
 * random operations against a simple model list.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <list>
#include <random>
#include <string>
#include <vector>

#include "timeline/Clock.h"
#include "timeline/Command.h"
#include "timeline/Hooks.h"
#include "timeline/Timeline.h"
#include "TimelineTesting.h"

namespace kes {
namespace {

using testing::Journal;
using testing::ProbeParams;

// A command that journals its run; its log text is its name and CR LF.
class Tagged : public Command {
 public:
  Tagged(std::string name, int32_t time) : Command(time), name_(std::move(name)) {
    // Built from name_, because the parameter has already been moved from by the time the body
    // runs.
    logText_ = name_ + "\r\n";
  }
  void Execute() override { Journal().push_back(name_); }
  const std::string& Name() const { return name_; }

 private:
  std::string name_;
};

// The result is a base-class pointer so that it can be handed straight to the timeline, which
// takes ownership. Without a mark argument the command counts as unmarked, and CancelByMark("")
// finds it.
std::unique_ptr<Command> Tag(const std::string& name, int32_t time, const std::string& mark = "") {
  auto c = std::make_unique<Tagged>(name, time);
  c->SetMark(mark);
  return c;
}

// A command that, when run, inserts a Tagged command at the present frame time.
class Spawner : public Command {
 public:
  Spawner(int32_t time, std::string child) : Command(time), child_(std::move(child)) {}
  void Execute() override {
    Journal().push_back("spawn");
    // This runs while RunDue is still walking the list, so it changes the list under the running
    // pass. Owner() has to be the timeline that holds this command.
    Owner()->InsertCommand(Tag(child_, frameTime));
  }

 private:
  std::string child_;
};

// The members are destroyed after TearDown, in reverse order: the timeline goes first, while the
// log capture declared before it still exists. Keep that order if members are added.
class TimelineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Cleared at the start rather than in TearDown, since the previous test's timeline is
    // destroyed after its TearDown and may still journal deleted effects.
    Journal().clear();
    frameTime = 0;
  }
  void TearDown() override {
    frameTime = 0;
    // A test may install hooks that capture its own locals by reference. Those locals are gone
    // once the test body returns, so the hooks must not stay installed for the next test.
    SetTargetSlotHooks({});
  }
  // Runs a frame's commands the way the frame loop does.
  void Frame(int32_t now) {
    // frameTime is set before the pass because commands can read it while they run, as Spawner
    // does, and because later insertions are raised to it.
    frameTime = now;
    timeline.RunDue(now);
  }
  std::vector<std::string> Order() const {
    std::vector<std::string> names;
    for (const Command* c : timeline.Commands()) {
      auto* t = dynamic_cast<const Tagged*>(c);
      // Commands of other classes, such as those added by Animate, show up as "?".
      names.push_back(t ? t->Name() : "?");
    }
    return names;
  }
  std::string CursorName() const {
    auto* t = dynamic_cast<const Tagged*>(timeline.Cursor());
    // A null cursor means that no command is left to run and is reported as "end".
    return timeline.Cursor() ? (t ? t->Name() : "?") : "end";
  }
  // Appends a command that puts a journaling probe effect on the given channel. Its local time is
  // draw time - time + timeBase, and it ends at time + duration, whatever timeBase is. With time
  // 10000, timeBase 100 and duration 5000 it draws 5099 at 14999 and is released at 15000.
  void Animate(int32_t time, const std::string& name, int32_t timeBase, int32_t duration,
               int32_t channel, const std::string& mark = "") {
    auto c = MakeCommand(2, time, ProbeParams(name, timeBase, duration, 0, channel));
    c->SetMark(mark);
    timeline.AppendCommand(std::move(c));
  }

  testing::LogCapture log;
  Timeline timeline;
};

using Names = std::vector<std::string>;

// ---- Insertion ----

TEST_F(TimelineTest, EqualTimesRunInInsertionOrder) {
  // frameTime is 0, so no time is raised. B goes before A, C and D land behind A, E behind B, and
  // F, the earliest, comes first.
  timeline.InsertCommand(Tag("A", 100));
  timeline.InsertCommand(Tag("B", 50));
  timeline.InsertCommand(Tag("C", 100));
  timeline.InsertCommand(Tag("D", 100));
  timeline.InsertCommand(Tag("E", 50));
  timeline.InsertCommand(Tag("F", 0));
  EXPECT_EQ(Order(), (Names{"F", "B", "E", "A", "C", "D"}));
  Frame(100);
  EXPECT_EQ(Journal(), (Names{"F", "B", "E", "A", "C", "D"}));
  // The log follows the order of running, not that of insertion.
  EXPECT_EQ(log.text, "F\r\nB\r\nE\r\nA\r\nC\r\nD\r\n");
}

TEST_F(TimelineTest, InsertGoesBeforeTheFirstLaterCommand) {
  timeline.AppendCommand(Tag("a0", 0));
  timeline.AppendCommand(Tag("a100", 100));
  timeline.AppendCommand(Tag("b100", 100));
  timeline.AppendCommand(Tag("a200", 200));
  // X passes both commands at 100 and stops before a200, Y then fits between X and a200, and Z
  // finds no later command and goes to the end.
  timeline.InsertCommand(Tag("X", 100));
  timeline.InsertCommand(Tag("Y", 150));
  timeline.InsertCommand(Tag("Z", 900));
  EXPECT_EQ(Order(), (Names{"a0", "a100", "b100", "X", "Y", "a200", "Z"}));
}

TEST_F(TimelineTest, CommandAtPresentFrameTimeRunsInTheNextPass) {
  timeline.AppendCommand(Tag("A", 100));
  timeline.AppendCommand(Tag("B", 300));
  Frame(100);
  timeline.InsertCommand(Tag("X", 100));
  // The cursor stood on B when X was put directly before it. It has to step back onto X, or the
  // next pass would start at B and X would be lost.
  EXPECT_EQ(CursorName(), "X");
  Frame(100);
  EXPECT_EQ(Journal(), (Names{"A", "X"}));
}

TEST_F(TimelineTest, CommandBeforePresentFrameTimeIsRaisedAndNothingRunsTwice) {
  timeline.AppendCommand(Tag("A", 100));
  timeline.AppendCommand(Tag("B", 400));
  timeline.AppendCommand(Tag("C", 1000));
  Frame(500);
  // The frame time is 500 and the cursor is on C. Both times become 500, so X and Y go behind B,
  // which has run, and before C at 1000. Equal times keep X ahead of Y.
  timeline.InsertCommand(Tag("X", 100));
  timeline.InsertCommand(Tag("Y", -20));
  EXPECT_EQ(timeline.Commands()[2]->Time(), 500);
  EXPECT_EQ(Order(), (Names{"A", "B", "X", "Y", "C"}));
  Frame(500);
  EXPECT_EQ(Journal(), (Names{"A", "B", "X", "Y"}));
}

TEST_F(TimelineTest, CommandInsertedAfterEverythingRanStillRuns) {
  timeline.AppendCommand(Tag("A", 100));
  Frame(700);
  ASSERT_EQ(CursorName(), "end");
  // X is raised to 700 and becomes the last command. The cursor was past the end, so it must move
  // onto the new command for the show to count as unfinished again.
  timeline.InsertCommand(Tag("X", 0));
  EXPECT_EQ(CursorName(), "X");
  EXPECT_FALSE(timeline.IsFinished());
  Frame(700);
  EXPECT_EQ(Journal(), (Names{"A", "X"}));
  EXPECT_TRUE(timeline.IsFinished());
}

TEST_F(TimelineTest, CommandInsertedByARunningCommandRunsInTheSamePass) {
  timeline.AppendCommand(std::make_unique<Spawner>(100, "child"));
  timeline.AppendCommand(Tag("B", 100));
  timeline.AppendCommand(Tag("C", 300));
  // The child gets time 200, the frame time, not the spawner's 100. That puts it behind B and
  // before C, still ahead of the cursor and due in this pass.
  Frame(200);
  EXPECT_EQ(Journal(), (Names{"spawn", "B", "child"}));
  EXPECT_EQ(CursorName(), "C");
}

TEST_F(TimelineTest, ListOutOfTimeOrderWaitsAndNeverRunsACommandTwice) {
  // File order: a later command first; the earlier one waits for it.
  timeline.AppendCommand(Tag("A300", 300));
  timeline.AppendCommand(Tag("B100", 100));
  timeline.AppendCommand(Tag("C500", 500));
  Frame(200);
  EXPECT_TRUE(Journal().empty());
  Frame(300);
  EXPECT_EQ(Journal(), (Names{"A300", "B100"}));
  // The frame time lags behind what has run: a command "before" A300 goes to the cursor.
  frameTime = 100;
  // 150 is above the frame time of 100, so it stays as it is. The first later command is A300 at
  // index 0, which has run; the cursor at index 2 is further on and wins.
  timeline.InsertCommand(Tag("X150", 150));
  EXPECT_EQ(Order(), (Names{"A300", "B100", "X150", "C500"}));
  // RunDue is called directly because Frame would also move frameTime up to 300.
  timeline.RunDue(300);
  EXPECT_EQ(Journal(), (Names{"A300", "B100", "X150"}));
}

// Random operations against a plain list that follows the rules literally: insertion
// before the first later command, but never before the cursor.
TEST_F(TimelineTest, MatchesAPlainListUnderRandomOperations) {
  // Model of one command. A cancelled entry stays in the list until the purge, as in the timeline,
  // so the order can be compared between the two steps.
  struct Ref {
    std::string name;
    int32_t time;
    std::string mark;
    bool cancelled = false;
  };
  // The seed is fixed, so a failure comes back at the same round and step.
  std::mt19937 rng(12345);
  for (int round = 0; round < 40; ++round) {
    Timeline t;
    std::list<Ref> ref;
    auto cursor = ref.end();
    bool anyCancelled = false;
    std::vector<std::string> refRuns;
    Journal().clear();
    int32_t now = 0;
    frameTime = 0;
    int serial = 0;
    const bool sorted = round % 2 == 0;
    // A loaded file, sorted or not, with repeated times.
    for (int i = 0; i < 30; ++i) {
      // Even rounds get sorted times in groups of three: 0, 0, 0, 10, 10, 10 and so on up to 90.
      // Odd rounds get unsorted times from 0 to 299.
      const int32_t time = sorted ? i / 3 * 10 : static_cast<int32_t>(rng() % 300);
      // The serial number makes names unique within a round, so comparing names is enough to tell
      // commands apart. The marks are just four, so that one cancel tends to hit several commands.
      const std::string name = "f" + std::to_string(serial++);
      const std::string mark = "m" + std::to_string(rng() % 4);
      t.AppendCommand(Tag(name, time, mark));
      ref.push_back({name, time, mark});
    }
    // Set after loading, because the end iterator of a std::list stays at the end while elements
    // are added. From here on it survives insertions and the erasure of other elements.
    cursor = ref.begin();
    for (int step = 0; step < 300; ++step) {
      switch (rng() % 6) {
        case 0: {  // frame
          now += static_cast<int32_t>(rng() % 25);
          // Now and then the frame time lags behind what has run.
          frameTime = rng() % 4 == 0 ? now - static_cast<int32_t>(rng() % 40) : now;
          t.RunDue(now);
          // The model compares with now and not with frameTime, which may lag by up to 39. The
          // loop stops at the first command that is not due, even if earlier times follow it.
          // Cancelled entries are stepped over without being recorded as runs.
          while (cursor != ref.end() && cursor->time <= now) {
            if (!cursor->cancelled) refRuns.push_back(cursor->name);
            ++cursor;
          }
          break;
        }
        case 1:
        case 2: {  // insert
          // Ranges from now - 20 to now + 39, so some commands lie in the past and have to be
          // raised.
          const int32_t time = now + static_cast<int32_t>(rng() % 60) - 20;
          const std::string name = "i" + std::to_string(serial++);
          const std::string mark = "m" + std::to_string(rng() % 4);
          t.InsertCommand(Tag(name, time, mark));
          const int32_t raised = std::max(time, frameTime);
          auto pos = std::find_if(ref.begin(), ref.end(), [&](const Ref& r) { return r.time > raised; });
          // List iterators cannot be compared for order, so their distances from the start are
          // compared instead.
          if (std::distance(ref.begin(), pos) < std::distance(ref.begin(), cursor)) pos = cursor;
          auto added = ref.insert(pos, {name, raised, mark});
          // Inserting into a std::list leaves the cursor on the old element, so it is moved to the
          // new one by hand; otherwise the model would skip it.
          if (pos == cursor) cursor = added;
          break;
        }
        case 3: {  // cancel by mark
          const std::string mark = "m" + std::to_string(rng() % 4);
          t.CancelByMark(mark);
          for (Ref& r : ref) {
            if (r.mark == mark && !r.cancelled) r.cancelled = anyCancelled = true;
          }
          break;
        }
        case 4: {  // release old
          const int32_t before = now - static_cast<int32_t>(rng() % 50);
          t.ReleaseOld(before);
          for (Ref& r : ref) {
            if (r.time < before && !r.cancelled) r.cancelled = anyCancelled = true;
          }
          break;
        }
        case 5: {  // purge
          t.PurgeCancelled();
          if (anyCancelled) {
            for (auto it = ref.begin(); it != ref.end();) {
              if (!it->cancelled) {
                ++it;
                continue;
              }
              // Erasing invalidates the iterator, so the cursor moves on first. If the next entry
              // is cancelled too, the loop reaches it and moves the cursor again.
              if (cursor == it) ++cursor;
              it = ref.erase(it);
            }
            anyCancelled = false;
          }
          break;
        }
      }
      std::vector<std::string> want;
      for (const Ref& r : ref) want.push_back(r.name);
      std::vector<std::string> got;
      // The static_cast holds because this test adds nothing but Tagged commands. Adding another
      // class here would need a checked cast.
      for (const Command* c : t.Commands()) got.push_back(static_cast<const Tagged*>(c)->Name());
      // State is compared after each step, and the test stops at the first difference, because
      // later ones would merely follow from it.
      ASSERT_EQ(got, want) << "round " << round << " step " << step;
      ASSERT_EQ(t.Cursor() ? static_cast<const Tagged*>(t.Cursor())->Name() : "end",
                cursor != ref.end() ? cursor->name : "end")
          << "round " << round << " step " << step;
      ASSERT_EQ(Journal(), refRuns) << "round " << round << " step " << step;
    }
  }
}

// ---- Cancelling and purging ----

TEST_F(TimelineTest, PurgeMovesTheCursorOffCancelledCommands) {
  timeline.AppendCommand(Tag("A", 100));
  timeline.AppendCommand(Tag("B", 200, "m"));
  timeline.AppendCommand(Tag("C", 250, "m"));
  timeline.AppendCommand(Tag("D", 300));
  Frame(100);
  ASSERT_EQ(CursorName(), "B");
  // B, under the cursor, and its neighbour C are both cancelled, so the purge has to move the
  // cursor twice to reach D.
  timeline.CancelByMark("m");
  EXPECT_TRUE(timeline.AnyCancelled());
  timeline.PurgeCancelled();
  EXPECT_FALSE(timeline.AnyCancelled());
  EXPECT_EQ(CursorName(), "D");
  EXPECT_EQ(Order(), (Names{"A", "D"}));
  Frame(300);
  EXPECT_EQ(Journal(), (Names{"A", "D"}));
}

TEST_F(TimelineTest, PurgeOfTheLastCommandsLeavesTheCursorAtTheEnd) {
  timeline.AppendCommand(Tag("A", 100));
  timeline.AppendCommand(Tag("B", 200, "m"));
  Frame(100);
  timeline.CancelByMark("m");
  timeline.PurgeCancelled();
  EXPECT_EQ(CursorName(), "end");
  EXPECT_TRUE(timeline.IsFinished());
}

TEST_F(TimelineTest, CancelledCommandLogsButDoesNotRunBeforeThePurge) {
  timeline.AppendCommand(Tag("A", 100, "m"));
  timeline.AppendCommand(Tag("B", 100));
  timeline.CancelByMark("m");
  Frame(100);
  EXPECT_EQ(Journal(), Names{"B"});
  // The log text is written even for the cancelled A, so the log and the journal differ on purpose
  // here.
  EXPECT_EQ(log.text, "A\r\nB\r\n");
}

TEST_F(TimelineTest, CancelByMarkIsExactAndReachesCommandsThatRan) {
  timeline.AppendCommand(Tag("A", 100, "wave"));
  timeline.AppendCommand(Tag("B", 200, "Wave"));
  timeline.AppendCommand(Tag("C", 300, "wave"));
  timeline.AppendCommand(Tag("D", 400));
  Frame(100);
  // A prefix matches nothing, and "Wave" differs from "wave" by case, so B survives. A is
  // cancelled although it has already run.
  timeline.CancelByMark("wav");
  timeline.CancelByMark("none");
  EXPECT_FALSE(timeline.AnyCancelled());
  timeline.CancelByMark("wave");
  timeline.PurgeCancelled();
  EXPECT_EQ(Order(), (Names{"B", "D"}));
  timeline.CancelByMark("");  // the unmarked ones
  timeline.PurgeCancelled();
  EXPECT_EQ(Order(), (Names{"B"}));
}

TEST_F(TimelineTest, MarkSetAfterInsertionIsFound) {
  timeline.InsertCommand(Tag("A", 100, "x"));
  // Commands() gives out const pointers, hence the cast. The new mark counts at once, so marks
  // have to be compared when cancelling and not looked up in an index made at insertion.
  const_cast<Command*>(timeline.Commands()[0])->SetMark("y");
  timeline.CancelByMark("x");
  EXPECT_FALSE(timeline.AnyCancelled());
  timeline.CancelByMark("y");
  timeline.PurgeCancelled();
  EXPECT_EQ(timeline.CommandCount(), 0u);
}

TEST_F(TimelineTest, ReleaseOldCancelsEarlierCommandsRunOrNot) {
  timeline.AppendCommand(Tag("A", 100));
  timeline.AppendCommand(Tag("B", 200));
  timeline.AppendCommand(Tag("C", 300));
  timeline.AppendCommand(Tag("D", 150));  // out of order, not run yet
  Frame(200);
  // The limit is exclusive: B at exactly 200 stays, while A at 100, which ran, and D at 150, which
  // did not, are cancelled.
  timeline.ReleaseOld(200);
  timeline.PurgeCancelled();
  EXPECT_EQ(Order(), (Names{"B", "C"}));
  EXPECT_EQ(CursorName(), "C");
  timeline.ReleaseOld(0);
  EXPECT_FALSE(timeline.AnyCancelled());
}

// ---- Channels and effects ----

TEST_F(TimelineTest, ChannelsDrawFromLastToFirstAtTheirLocalTime) {
  Animate(1000, "zero", 0, 5000, 0);
  Animate(1000, "one", 250, 5000, 1);
  Animate(1000, "two", 0, 5000, 2);
  Animate(1000, "hidden", 0, 5000, 3);
  Frame(1000);
  timeline.SetChannelEnabled(3, false);
  // The local times are 1100 - 1000 = 100, plus the time base of 250 for "one". Channel 3 holds an
  // effect but is skipped because it is disabled.
  timeline.DrawChannels(1100);
  EXPECT_EQ(Journal(), (Names{"draw two 100", "draw one 350", "draw zero 100"}));
}

TEST_F(TimelineTest, NothingIsDrawnBeforeTheCommandRuns) {
  Animate(1000, "a", 0, 500, 0);
  Frame(999);
  timeline.DrawChannels(999);
  EXPECT_TRUE(Journal().empty());
}

TEST_F(TimelineTest, EffectIsReleasedAtItsEndTime) {
  Animate(10000, "e", 100, 5000, 0);
  Frame(10000);
  timeline.DrawChannels(10000);
  timeline.DrawChannels(14999);
  EXPECT_EQ(Journal(), (Names{"draw e 100", "draw e 5099"}));
  Journal().clear();
  timeline.DrawChannels(15000);
  EXPECT_EQ(Journal(), Names{"release e"});
  EXPECT_FALSE(timeline.Channels()[0].active);
  EXPECT_EQ(timeline.Channels()[0].effect, nullptr);
  // The channel lost its effect in the previous call, so a second release would show up as another
  // journal entry.
  timeline.DrawChannels(15001);
  EXPECT_EQ(Journal(), Names{"release e"});
  EXPECT_TRUE(timeline.IsFinished());
}

TEST_F(TimelineTest, EndOfHiddenEffectIsNoticedWhenShownAgain) {
  Animate(0, "e", 0, 100, 0);
  Frame(0);
  timeline.SetChannelEnabled(0, false);
  // The effect ended at 100, but DrawChannels passes over a disabled channel without looking at
  // its end time. The show therefore stays unfinished until the channel is enabled and drawn
  // again.
  timeline.DrawChannels(500);
  EXPECT_TRUE(Journal().empty());
  EXPECT_TRUE(timeline.Channels()[0].active);
  EXPECT_FALSE(timeline.IsFinished());
  timeline.SetChannelEnabled(0, true);
  timeline.DrawChannels(600);
  EXPECT_EQ(Journal(), Names{"release e"});
  EXPECT_TRUE(timeline.IsFinished());
}

TEST_F(TimelineTest, EndOfShow) {
  EXPECT_TRUE(timeline.IsFinished());  // nothing at all
  Animate(100, "e", 0, 50, 0);
  timeline.AppendCommand(Tag("last", 120));
  EXPECT_FALSE(timeline.IsFinished());
  Frame(100);
  timeline.DrawChannels(100);
  EXPECT_FALSE(timeline.IsFinished());
  // IsFinished needs both a cursor at the end and no active channel. The last command runs here,
  // but the effect lasts until 100 + 50 = 150, and it takes a DrawChannels call at that time to
  // notice.
  Frame(130);
  EXPECT_FALSE(timeline.IsFinished());  // every command ran; the channel is still active
  timeline.DrawChannels(130);
  EXPECT_FALSE(timeline.IsFinished());
  timeline.DrawChannels(150);
  EXPECT_TRUE(timeline.IsFinished());
}

TEST_F(TimelineTest, ClearedChannelEndsTheShow) {
  Animate(0, "e", 0, 100000, 4);
  Frame(0);
  EXPECT_FALSE(timeline.IsFinished());
  timeline.ClearChannel(4);
  // No command has filled channel 5, and -1 is not an index at all; the test expects both calls to
  // pass without effect.
  timeline.ClearChannel(5);
  timeline.ClearChannel(-1);
  EXPECT_TRUE(timeline.IsFinished());
  EXPECT_NE(timeline.Channels()[4].effect, nullptr);  // the pointer stays
}

TEST_F(TimelineTest, ClearChannelsResetsEveryChannelAndTheFirstFiveTargets) {
  Animate(0, "a", 0, 100000, 0);
  Animate(0, "b", 0, 100000, 2);
  Frame(0);
  timeline.SetChannelEnabled(2, false);
  std::vector<int> slots;
  // The first hook gives the number of target slots, the second receives a slot and its new state.
  // With 8 slots the calls stop after slot 4, and with 2, as further down, after slot 1.
  SetTargetSlotHooks({[] { return 8; }, [&](int slot, bool on) {
                        EXPECT_TRUE(on);
                        slots.push_back(slot);
                      }});
  timeline.ClearChannels();
  for (const Channel& ch : timeline.Channels()) {
    EXPECT_FALSE(ch.active);
    EXPECT_TRUE(ch.enabled);
  }
  EXPECT_NE(timeline.Channels()[2].effect, nullptr);
  EXPECT_EQ(slots, (std::vector<int>{0, 1, 2, 3, 4}));
  slots.clear();
  SetTargetSlotHooks({[] { return 2; }, [&](int slot, bool) { slots.push_back(slot); }});
  timeline.ClearChannels();
  EXPECT_EQ(slots, (std::vector<int>{0, 1}));
}

TEST_F(TimelineTest, PurgingAnAnimateTakesItsEffectOffTheScreen) {
  Animate(0, "e", 0, 100000, 1, "fx");
  Frame(0);
  // Kept as an address to look up in the registry. The effect is deleted by the purge, so the
  // pointer must not be followed after that.
  const Effect* e = timeline.Channels()[1].effect;
  ASSERT_TRUE(TheEffectRegistry().IsLive(e));
  timeline.CancelByMark("fx");
  timeline.DrawChannels(10);  // still shown until the purge
  timeline.PurgeCancelled();
  EXPECT_FALSE(TheEffectRegistry().IsLive(e));
  EXPECT_FALSE(timeline.Channels()[1].active);
  EXPECT_EQ(timeline.Channels()[1].effect, nullptr);
  timeline.DrawChannels(20);
  EXPECT_EQ(Journal(), (Names{"draw e 10", "delete e"}));
}

TEST_F(TimelineTest, ReleaseOldWhileAnEffectShowsRemovesItAtTheNextFrame) {
  Animate(0, "e", 0, 100000, 0);
  Frame(0);
  timeline.DrawChannels(0);
  frameTime = 40;
  // The command's time of 0 is below 40, so it is cancelled although its effect would last until
  // 100000. The purge deletes the effect before the draw at 40 can show it.
  timeline.ReleaseOld(frameTime);
  timeline.PurgeCancelled();
  timeline.DrawChannels(40);
  EXPECT_EQ(Journal(), (Names{"draw e 0", "delete e"}));
  EXPECT_TRUE(timeline.IsFinished());
}

TEST_F(TimelineTest, ReleaseAllReachesEveryLiveEffect) {
  Animate(0, "shown", 0, 1000, 0);
  Animate(500, "waiting", 0, 1000, 1);
  Frame(0);
  // The second command has not run yet, but its effect was created along with the command and is
  // already in the registry. The names are sorted because the order of release is not part of the
  // test.
  TheEffectRegistry().ReleaseAll();
  std::vector<std::string> got = Journal();
  std::sort(got.begin(), got.end());
  EXPECT_EQ(got, (Names{"release shown", "release waiting"}));
  // Released effects are drawn again afterwards; they rebuild on their own.
  Journal().clear();
  timeline.DrawChannels(10);
  EXPECT_EQ(Journal(), Names{"draw shown 10"});
}

TEST_F(TimelineTest, ClearCommandsFreesChannelsAndDeletesEverything) {
  Animate(0, "a", 0, 1000, 3);
  Animate(0, "b", 0, 1000, 1);
  timeline.AppendCommand(Tag("T", 900));
  Frame(0);
  const size_t live = TheEffectRegistry().LiveCount();
  timeline.ClearCommands();
  // Compared with the count before the call, so the check does not depend on other live effects.
  EXPECT_EQ(TheEffectRegistry().LiveCount(), live - 2);
  EXPECT_TRUE(timeline.Channels().empty());
  EXPECT_EQ(timeline.CommandCount(), 0u);
  EXPECT_EQ(timeline.Cursor(), nullptr);
  EXPECT_TRUE(timeline.IsFinished());
  // Effects go in the order of their commands, not of their channels, which are 3 and 1.
  EXPECT_EQ(Journal(), (Names{"delete a", "delete b"}));
  // The timeline is usable again.
  timeline.InsertCommand(Tag("again", 5));
  Frame(5);
  EXPECT_EQ(Journal().back(), "again");
}

TEST_F(TimelineTest, LoadPutsTheCursorOnTheFirstCommand) {
  using testing::Entry;
  using testing::I;
  timeline.AppendCommand(Tag("old", 0));
  Frame(0);
  ASSERT_EQ(CursorName(), "end");
  // The loaded entry joins the existing command instead of replacing it. The cursor returns to
  // "old" although that one has run, so the next pass would run it again.
  timeline.LoadCommandFile(Entry(3, 10, {I(0), I(1)}));
  EXPECT_EQ(CursorName(), "old");
  EXPECT_EQ(timeline.CommandCount(), 2u);
}

TEST_F(TimelineTest, EffectDestroyedElsewhereLeavesNoDanglingChannel) {
  // The effect belongs to this test and not to a command; the channels merely point to it.
  // Destroying it has to clear both channels that show it.
  auto effect = std::make_unique<testing::Probe>(ParamList{Param::FromText("loose")});
  timeline.ShowOnChannel(0, effect.get());
  timeline.ShowOnChannel(2, effect.get());
  effect.reset();
  EXPECT_EQ(timeline.Channels()[0].effect, nullptr);
  EXPECT_EQ(timeline.Channels()[2].effect, nullptr);
  EXPECT_TRUE(timeline.IsFinished());
}

}  // namespace
}  // namespace kes
