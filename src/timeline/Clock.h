#pragma once
// The millisecond clock that drives the show: monotonic, clamped to 100 ms per reading,
// pausable, re-based on the music, or stepping at a fixed frame rate when frames are dumped.
#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

namespace kes {

// "%i:%02i:%03i" of ms / 60000, ms / 1000 mod 60, ms mod 1000 (truncating toward zero).
std::string FormatTime(int32_t ms);

class Clock {
 public:
  // A counter source: ticks since an arbitrary origin and ticks per second.
  struct Counter {
    std::function<int64_t()> read;
    int64_t frequency = 1;
  };

  Clock();  // reads the system's monotonic clock

  void Start(int32_t fixedRate);
  int32_t Now();
  void TogglePause();
  void SyncWithMusic(int32_t musicMs);
  int32_t RawTime() const;
  bool IsPaused() const { return paused_; }
  int32_t FixedRate() const { return fixedRate_; }

  // Replaces the counter (tests drive it by hand); SystemCounter is the default one.
  void SetCounter(Counter counter);
  static Counter SystemCounter();

  // Called by TogglePause with the state being entered (true = pausing) so the music
  // player can stop or restart its streaming buffer.
  void SetPauseListener(std::function<void(bool goingToPause)> listener);

 private:
  Counter counter_;
  std::atomic<int32_t> base_{0};
  int64_t ticksPerMs_ = 1;
  bool paused_ = false;
  int32_t current_ = 0;
  int32_t fixedRate_ = 0;
  std::function<void(bool)> pauseListener_;
};

// The one clock of the program and the two frame times beside it.
Clock& TheClock();
extern int32_t frameTime;
extern int32_t lastDrawnTime;

}  // namespace kes
