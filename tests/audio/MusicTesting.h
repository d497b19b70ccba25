#pragma once
// A music controller over a hand-driven null output with a WAV dump, a file table to take tracks
// from, a private folder (settings and disk tracks) and the global clock on a counter moved by hand.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>

#include "AudioTesting.h"
#include "archive/FileTable.h"
#include "audio/MusicController.h"
#include "timeline/Clock.h"

namespace kes::test {

class MusicTest : public ::testing::Test {
 protected:
  static constexpr int kRate = 44100;
  static constexpr uint32_t kStep = kRate / 10;  // 100 ms of output

  void SetUp() override {
    TheClock().SetCounter({[this] { return ticks.load(); }, 1000});
    TheClock().Start(0);
    Create();
  }
  void TearDown() override {
    mc.reset();
    TheClock().SetCounter(Clock::SystemCounter());
  }

  // A new controller; the output opens on first need, like the engine's.
  void Create(bool withOutput = true) {
    mc.reset();
    output = nullptr;
    mc = std::make_unique<MusicController>([this, withOutput](const std::string&, Result* r) {
      std::unique_ptr<SoundOutput> o;
      if (!withOutput) return o;
      if (r) *r = deviceResult;
      o = SoundOutput::OpenNull(SoundOutput::Drive::Hand, kRate, dump);
      output = o.get();
      return o;
    });
    mc->SetFileTable(&files);
    mc->SetDiskDirectory(dir.Path());
  }

  void AddFile(const std::string& name, const std::vector<uint8_t>& bytes) { files.Insert(LowerCaseName(name)) = bytes; }

  // Opens the output now, so that faults can be injected before playing.
  SoundOutput& Output() {
    EXPECT_TRUE(mc->EnsureDirectSound());
    return *output;
  }

  void Pump(uint32_t frames) {
    if (output) output->Pump(frames);
  }
  // Pumps 100 ms at a time until the streaming thread ends (at most seconds).
  void PlayOut(double seconds) {
    for (int i = 0; i < seconds * 10 && mc->MusicRunning(); ++i) Pump(kStep);
  }
  // Ends the controller and reads back everything it played.
  Wav Finish() {
    mc.reset();
    output = nullptr;
    return ReadWav(dump);
  }

  TempDir dir;
  LogCapture log;
  std::atomic<int64_t> ticks{1000000};
  FileTable files;
  std::string dump = dir.File("dump.wav");
  Result deviceResult = snd::OK;
  SoundOutput* output = nullptr;
  std::unique_ptr<MusicController> mc;
};

}  // namespace kes::test
