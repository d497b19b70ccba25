/*
 * Turns a raw tick counter into show time in milliseconds: the raw time less an offset. Resuming,
 * limiting a long step and following the music all move that offset. Start comes first, since it
 * derives the tick scale and sets the offset; with a fixed rate, Now counts calls and ignores the
 * counter.
 */
#include "timeline/Clock.h"

#include <cstdio>
#include <ctime>

#include "platform/DebugLog.h"

namespace kes {

int32_t frameTime = 0;
int32_t lastDrawnTime = -1;

std::string FormatTime(int32_t ms) {
  char text[48];
  std::snprintf(text, sizeof text, "%i:%02i:%03i", ms / 60000, ms / 1000 % 60, ms % 1000);
  return text;
}

namespace {
int64_t MonotonicNs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}
}  // namespace

Clock::Clock() : counter_(SystemCounter()) {}

Clock::Counter Clock::SystemCounter() { return {MonotonicNs, 1000000000}; }

void Clock::SetCounter(Counter counter) { counter_ = std::move(counter); }

void Clock::SetPauseListener(std::function<void(bool)> listener) {
  pauseListener_ = std::move(listener);
}

int32_t Clock::RawTime() const {
  return static_cast<int32_t>(counter_.read() / ticksPerMs_);
}

void Clock::Start(int32_t fixedRate) {
  paused_ = false;
  current_ = 0;
  ticksPerMs_ = counter_.frequency / 1000;
  // A counter below 1000 ticks per second would give 0 here, and RawTime divides by this value.
  if (ticksPerMs_ <= 0) ticksPerMs_ = 1;
  base_.store(RawTime());
  fixedRate_ = fixedRate;
}

int32_t Clock::Now() {
  if (fixedRate_ != 0) {
    // Here current_ counts frames, not milliseconds: at rate 60 successive calls give 0, 16, 33,
    // 50.
    const int32_t result = static_cast<int32_t>(static_cast<int64_t>(current_) * 1000 / fixedRate_);
    ++current_;
    return result;
  }
  if (paused_) return current_;
  // Wrapping arithmetic, as the 32-bit raw time does.
  int32_t t = static_cast<int32_t>(static_cast<uint32_t>(RawTime()) - static_cast<uint32_t>(base_.load()));
  // After a stall from 1000 to 1500, the reading is 1100 and the offset absorbs the other 400 ms,
  // so later readings do not jump.
  if (static_cast<int32_t>(static_cast<uint32_t>(t) - static_cast<uint32_t>(current_)) > 100) {
    t = current_ + 100;
    base_.store(static_cast<int32_t>(static_cast<uint32_t>(RawTime()) - static_cast<uint32_t>(t)));
  }
  current_ = t;
  return t;
}

void Clock::TogglePause() {
  const bool goingToPause = !paused_;
  if (pauseListener_) pauseListener_(goingToPause);
  paused_ = !paused_;
  if (!paused_) {
    base_.store(static_cast<int32_t>(static_cast<uint32_t>(RawTime()) - static_cast<uint32_t>(current_)));
  }
}

void Clock::SyncWithMusic(int32_t musicMs) {
  // Positive when the clock is ahead: at 5250 against music at 5000, d is 250 and the clock goes
  // back to 5000.
  const int32_t d = static_cast<int32_t>(static_cast<uint32_t>(RawTime()) -
                                         (static_cast<uint32_t>(base_.load()) + static_cast<uint32_t>(musicMs)));
  if (d >= -100 && d <= 100) return;
  char line[96];
  std::snprintf(line, sizeof line, "Kestrane: Sync with music at %s lost: %d ms\r\n",
                FormatTime(musicMs).c_str(), d);
  DebugOutput(line);
  base_.store(static_cast<int32_t>(static_cast<uint32_t>(RawTime()) - static_cast<uint32_t>(musicMs)));
}

Clock& TheClock() {
  static Clock clock;
  return clock;
}

}  // namespace kes
