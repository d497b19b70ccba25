/*
 * A real Clock runs here over a counter moved by hand, so the timing tests check exact
 * milliseconds without waiting. ManualClock injects the counter and starts the clock; a test then
 * advances the ticks and reads Now, which also sets the point that the next step is measured from.
 * Because a step over 100 ms is cut to 100, long spans are built from small steps with a read
 * after each.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/DebugLog.h"
#include "timeline/Clock.h"

namespace kes {
namespace {

// A clock over a counter that the test moves by hand, in milliseconds (1000 ticks per ms).
struct ManualClock {
  int64_t ticks = 123456789;
  Clock clock;
  ManualClock() {
    // The counter captures this, so a ManualClock must not be copied or moved.
    clock.SetCounter({[this] { return ticks; }, 1000000});
    clock.Start(0);
  }
  void Advance(int64_t ms) { ticks += ms * 1000; }
};

struct LogCapture {
  std::string text;
  LogCapture() {
    SetLogToStderr(false);
    SetLogSink([this](std::string_view t) { text.append(t); });
  }
  // The sink writes into this object's text, so it is taken out before that string is destroyed.
  ~LogCapture() {
    SetLogSink(nullptr);
    SetLogToStderr(true);
  }
};

}  // namespace

TEST(Clock, FormatTime) {
  EXPECT_EQ(FormatTime(0), "0:00:000");
  EXPECT_EQ(FormatTime(61234), "1:01:234");
  EXPECT_EQ(FormatTime(3599999), "59:59:999");
  EXPECT_EQ(FormatTime(3600000), "60:00:000");
  EXPECT_EQ(FormatTime(-1), "0:00:-01");  // truncating division, as the C form does
}

TEST(Clock, StallIsClampedTo100msThenRunsOn) {
  ManualClock m;
  EXPECT_EQ(m.clock.Now(), 0);
  m.Advance(40);
  EXPECT_EQ(m.clock.Now(), 40);
  m.Advance(5000);
  EXPECT_EQ(m.clock.Now(), 140);
  m.Advance(16);
  EXPECT_EQ(m.clock.Now(), 156);
  m.Advance(100);
  EXPECT_EQ(m.clock.Now(), 256);  // exactly 100 is not clamped
}

TEST(Clock, PauseFreezesAndResumeContinuesFromFrozenValue) {
  ManualClock m;
  for (int i = 0; i < 120; ++i) {
    m.Advance(100);
    m.clock.Now();
  }
  EXPECT_EQ(m.clock.Now(), 12000);
  std::vector<bool> told;
  m.clock.SetPauseListener([&](bool pausing) { told.push_back(pausing); });
  m.clock.TogglePause();
  EXPECT_TRUE(m.clock.IsPaused());
  m.Advance(3000);
  EXPECT_EQ(m.clock.Now(), 12000);
  m.clock.TogglePause();
  EXPECT_FALSE(m.clock.IsPaused());
  EXPECT_EQ(m.clock.Now(), 12000);
  m.Advance(20);
  EXPECT_EQ(m.clock.Now(), 12020);
  EXPECT_EQ(told, (std::vector<bool>{true, false}));
}

TEST(Clock, FixedRateIgnoresRealTimeAndPause) {
  ManualClock m;
  m.clock.Start(30);
  std::vector<int32_t> seen;
  for (int i = 0; i < 7; ++i) {
    seen.push_back(m.clock.Now());
    m.Advance(i * 1000);
    if (i == 3) m.clock.TogglePause();
  }
  // Counting from 0, reading n is n × 1000 / 30 cut to whole milliseconds: 2000 / 30 gives 66.
  EXPECT_EQ(seen, (std::vector<int32_t>{0, 33, 66, 100, 133, 166, 200}));
}

TEST(Clock, SyncWithMusicThreshold) {
  ManualClock m;
  LogCapture log;
  // Run the clock to 61 400 ms.
  for (int i = 0; i < 614; ++i) {
    m.Advance(100);
    m.clock.Now();
  }
  ASSERT_EQ(m.clock.Now(), 61400);
  m.clock.SyncWithMusic(61234);
  EXPECT_EQ(log.text, "Kestrane: Sync with music at 1:01:234 lost: 166 ms\r\n");
  m.Advance(7);
  EXPECT_EQ(m.clock.Now(), 61241);

  struct Case {
    int32_t music;
    bool corrected;
  } cases[] = {{61341, false}, {61141, false}, {61342, true}, {61140, true}};
  // Both directions allow 100 ms: 61341 is 100 away from 61241 and left alone, 61342 is 101 away
  // and corrected. Syncing back is then 101 ms off as well, so it passes the threshold and
  // restores 61241.
  for (const auto& c : cases) {
    // Clock reads 61 241 at this moment; re-base it to there after each case.
    log.text.clear();
    m.clock.SyncWithMusic(c.music);
    EXPECT_EQ(!log.text.empty(), c.corrected) << c.music;
    if (c.corrected) m.clock.SyncWithMusic(61241);
  }
  log.text.clear();
  m.clock.SyncWithMusic(61241 + 101);
  EXPECT_EQ(log.text, "Kestrane: Sync with music at 1:01:342 lost: -101 ms\r\n");
}

TEST(Clock, CounterSteppingBackIsPassedThrough) {
  ManualClock m;
  for (int i = 0; i < 10; ++i) {
    m.Advance(100);
    m.clock.Now();
  }
  EXPECT_EQ(m.clock.Now(), 1000);
  // A backward step is neither clamped nor held at the last value: 1000 − 30 = 970.
  m.Advance(-30);
  EXPECT_EQ(m.clock.Now(), 970);
  m.Advance(50);
  EXPECT_EQ(m.clock.Now(), 1020);
}

}  // namespace kes
