/*
 * Checks the software mixer behind SoundOutput: buffers, volume, cursors, notifications,
 * resampling and the limit on voices. Most tests drive a null output by hand, where Pump mixes an
 * exact number of frames, so cursors and samples can be predicted to the frame. Where the samples
 * matter, the mix is recorded to a WAV file, which is read back once the output has been
 * destroyed. Cursors, offsets and sizes are in bytes while Pump counts frames, so the tests
 * convert by 2 bytes a channel. The last tests let time or a device callback drive the mixing and
 * check looser bounds.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <initializer_list>
#include <cmath>
#include <thread>

#include "AudioTesting.h"
#include "platform/SoundOutput.h"

namespace kes {
namespace {

using test::ReadWav;
using test::TempDir;
using test::Wav;

// A static buffer holding frames of one constant sample value.
std::shared_ptr<SoundBuffer> Constant(SoundOutput& out, int16_t value, uint32_t frames, int channels = 1,
                                      int rate = 44100) {
  // Each sample has 16 bits, so the buffer's size in bytes is twice the sample count: 100 stereo
  // frames give 200 samples and 400 bytes.
  std::vector<int16_t> samples(static_cast<size_t>(frames) * channels, value);
  SoundBufferDesc desc{rate, channels, static_cast<uint32_t>(samples.size() * 2), false};
  std::shared_ptr<SoundBuffer> b;
  EXPECT_EQ(out.CreateBuffer(desc, &b), snd::OK);
  // A failed creation is reported above and the caller gets null.
  if (b) {
    EXPECT_EQ(b->Write(0, samples.data(), desc.bytes), snd::OK);
  }
  return b;
}

// Pumps frames into a fresh dump and reads it back.
struct Dumped {
  // Declared before out, whose initializer needs the path. Members are destroyed in reverse, so
  // the output also closes before the directory goes.
  TempDir dir;
  std::unique_ptr<SoundOutput> out = SoundOutput::OpenNull(SoundOutput::Drive::Hand, 44100, dir.File("out.wav"));
  // Destroying the output completes the file before it is read. Nothing can be pumped through this
  // object afterwards.
  Wav Finish() {
    out.reset();
    return ReadWav(dir.File("out.wav"));
  }
};

// The factor is 10 to the power volume / 2000. So -600 gives 0.501 and turns 10000 into 5011,
// -2000 gives a tenth, and -10000 leaves 0.1, which becomes 0.
TEST(SoundOutput, VolumeIsHundredthsOfADecibel) {
  struct Case {
    int32_t volume;
    int expected;  // left sample of a constant 10000
  } cases[] = {{0, 10000}, {-600, 5011}, {-2000, 1000}, {-4000, 100}, {-10000, 0}};
  for (const auto& c : cases) {
    Dumped d;
    auto b = Constant(*d.out, 10000, 100);
    ASSERT_EQ(b->SetVolume(c.volume), snd::OK);
    EXPECT_EQ(b->Volume(), c.volume);
    ASSERT_EQ(b->Play(false), snd::OK);
    d.out->Pump(10);
    const Wav w = d.Finish();
    ASSERT_EQ(w.Frames(), 10u);
    EXPECT_NEAR(w.Left(5), c.expected, 1) << c.volume;
    // Samples are interleaved, so 10 and 11 are the left and right of frame 5.
    EXPECT_EQ(w.samples[11], w.samples[10]) << "mono plays on both channels";
  }
}

TEST(SoundOutput, VolumeOutsideRangeIsRejected) {
  auto out = SoundOutput::OpenNull(SoundOutput::Drive::Hand);
  auto b = Constant(*out, 1, 10);
  // The valid range is -10000 to 0, both included. A refused value leaves the old volume in place.
  for (int32_t v : {-10001, 1, 10000}) EXPECT_EQ(b->SetVolume(v), snd::INVALIDPARAM) << v;
  EXPECT_EQ(b->Volume(), 0);
}

TEST(SoundOutput, OverlappingBuffersAreSummedAndClipped) {
  Dumped d;
  auto a = Constant(*d.out, 12000, 100);
  auto b = Constant(*d.out, 9000, 50);
  auto c = Constant(*d.out, 15000, 20);
  for (auto* x : {a.get(), b.get(), c.get()}) ASSERT_EQ(x->Play(false), snd::OK);
  d.out->Pump(120);
  const Wav w = d.Finish();
  EXPECT_EQ(w.Left(0), 32767);   // 36000 clipped
  EXPECT_EQ(w.Left(30), 21000);  // the third ended
  EXPECT_EQ(w.Left(60), 12000);
  EXPECT_EQ(w.Left(110), 0);
  // The output is already gone here; the buffer held by the test can still be asked.
  EXPECT_FALSE(a->IsPlaying());
}

// 250 frames are two and a half passes of 100. The cursor counts bytes, so frame 50 of a mono
// buffer reads 100.
TEST(SoundOutput, LoopingBufferRestartsOnceBufferStops) {
  Dumped d;
  std::vector<int16_t> ramp(100);
  for (int i = 0; i < 100; ++i) ramp[i] = static_cast<int16_t>(i * 10);
  std::shared_ptr<SoundBuffer> loop, once;
  ASSERT_EQ(d.out->CreateBuffer({44100, 1, 200, false}, &loop), snd::OK);
  ASSERT_EQ(d.out->CreateBuffer({44100, 1, 200, false}, &once), snd::OK);
  loop->Write(0, ramp.data(), 200);
  ASSERT_EQ(loop->Play(true), snd::OK);
  d.out->Pump(250);
  uint32_t cursor = 0;
  loop->GetCurrentPosition(&cursor);
  EXPECT_EQ(cursor, 100u);  // frame 50 of the third pass
  EXPECT_TRUE(loop->IsPlaying());
  const Wav w = d.Finish();
  for (size_t i = 0; i < 250; ++i) ASSERT_EQ(w.Left(i), ramp[i % 100]) << i;
}

// A stereo frame takes 4 bytes, so 300 frames move the cursor to 1200. Stop keeps it there, and
// the next Play goes on from it to 1600.
TEST(SoundOutput, CursorStopsWithTheBufferAndPlayGoesOnFromIt) {
  auto out = SoundOutput::OpenNull(SoundOutput::Drive::Hand);
  auto b = Constant(*out, 1, 1000, 2);
  ASSERT_EQ(b->Play(false), snd::OK);
  out->Pump(300);
  uint32_t p = 0;
  b->GetCurrentPosition(&p);
  EXPECT_EQ(p, 1200u);
  b->Stop();
  out->Pump(300);
  b->GetCurrentPosition(&p);
  EXPECT_EQ(p, 1200u);
  b->Play(false);
  out->Pump(100);
  b->GetCurrentPosition(&p);
  EXPECT_EQ(p, 1600u);
  // The buffer has 4000 bytes, so 4000 is the first offset outside it.
  EXPECT_EQ(b->SetCurrentPosition(4000), snd::INVALIDPARAM);
  EXPECT_EQ(b->SetCurrentPosition(8), snd::OK);
  b->GetCurrentPosition(&p);
  EXPECT_EQ(p, 8u);
}

TEST(SoundOutput, NotificationsFireWhenTheCursorReachesTheirOffsets) {
  auto out = SoundOutput::OpenNull(SoundOutput::Drive::Hand);
  std::shared_ptr<SoundBuffer> b;
  // 22 050 bytes a quarter: quarter boundaries fall inside frames, as with the music buffer.
  ASSERT_EQ(out->CreateBuffer({44100, 2, 88200, true}, &b), snd::OK);
  ASSERT_TRUE(b->QueryNotify());
  // The quarter event resets itself when a wait succeeds, so each wait below needs a new
  // notification. The stop event stays set until it is reset.
  auto quarter = std::make_shared<SyncEvent>(false, false);
  auto stop = std::make_shared<SyncEvent>(true, false);
  ASSERT_EQ(b->SetNotificationPositions({{0, quarter}, {22050, quarter}, {44100, quarter}, {66150, quarter},
                                         {snd::kNotifyStop, stop}}),
            snd::OK);
  ASSERT_EQ(b->Play(true), snd::OK);
  EXPECT_FALSE(quarter->IsSet()) << "starting does not reach the start offset";
  // 5512 frames end at byte 22048, two short of the boundary; one more frame takes the cursor to
  // 22052.
  out->Pump(5512);
  EXPECT_FALSE(quarter->IsSet());
  out->Pump(1);  // frame 5513 covers byte 22050
  EXPECT_TRUE(quarter->Wait(0));
  uint32_t p = 0;
  b->GetCurrentPosition(&p);
  // The cursor may stand a little past the offset that fired, so rounding down to a whole quarter
  // tells which boundary was reached.
  EXPECT_EQ(p - p % 22050, 22050u);
  // This pump passes 44100 and 66150 and wraps to 0. The event is not counted, so three
  // notifications are taken by a single wait.
  out->Pump(22050 - 5513);  // to the wrap
  EXPECT_TRUE(quarter->Wait(0));
  b->GetCurrentPosition(&p);
  EXPECT_EQ(p, 0u);
  EXPECT_FALSE(stop->IsSet());
  b->Stop();
  EXPECT_TRUE(stop->IsSet());
  // An offset equal to the buffer's size lies outside it, just as for the cursor.
  EXPECT_EQ(b->SetNotificationPositions({{88200, quarter}}), snd::INVALIDPARAM);
}

// Constant creates its buffers without the notification flag, so both the query and the positions
// must be refused.
TEST(SoundOutput, NotificationNeedsTheCapability) {
  auto out = SoundOutput::OpenNull(SoundOutput::Drive::Hand);
  auto b = Constant(*out, 0, 10);
  EXPECT_FALSE(b->QueryNotify());
  EXPECT_EQ(b->SetNotificationPositions({{0, std::make_shared<SyncEvent>(false, false)}}), snd::CONTROLUNAVAIL);
}

// One second at 22050 Hz must fill 44100 output frames at an unchanged 441 Hz. Copied without
// resampling, it would end at frame 22050 and sound an octave higher.
TEST(SoundOutput, OtherRatesAreResampled) {
  Dumped d;
  std::vector<int16_t> tone(22050);  // 1 s of 441 Hz at 22 050 Hz
  for (size_t i = 0; i < tone.size(); ++i) tone[i] = static_cast<int16_t>(10000 * std::sin(2 * M_PI * 441 * i / 22050.0));
  std::shared_ptr<SoundBuffer> b;
  ASSERT_EQ(d.out->CreateBuffer({22050, 1, 44100, false}, &b), snd::OK);
  b->Write(0, tone.data(), 44100);
  b->Play(false);
  d.out->Pump(50000);
  const Wav w = d.Finish();
  const auto r = test::LoudRange(w, 1000);
  EXPECT_NEAR(static_cast<double>(r.end), 44100, 4);
  EXPECT_NEAR(test::Frequency(w, 0, 44000), 441.0, 0.5);
}

// The buffer ends after 3000 frames, but the silent 1000 that follow are recorded as well. Index
// 5999 is the right channel of the last played frame, and 6000 starts the silence.
TEST(SoundOutput, DumpIsAStereoWavOfEveryMixedFrame) {
  Dumped d;
  auto b = Constant(*d.out, -7, 3000, 2);
  b->Play(false);
  d.out->Pump(4000);
  EXPECT_EQ(d.out->FramesMixed(), 4000u);
  const Wav w = d.Finish();
  EXPECT_EQ(w.rate, 44100);
  EXPECT_EQ(w.channels, 2);
  ASSERT_EQ(w.Frames(), 4000u);
  EXPECT_EQ(w.samples[0], -7);
  EXPECT_EQ(w.samples[2 * 2999 + 1], -7);
  EXPECT_EQ(w.samples[2 * 3000], 0);
}

// Each row breaks one rule: channel count, rate, or size. 3 bytes are not a whole stereo frame of
// 4, while 256 MiB plus 4 is a whole number of frames and fails for its size alone.
TEST(SoundOutput, BadBuffersAreRefused) {
  auto out = SoundOutput::OpenNull(SoundOutput::Drive::Hand);
  struct Case {
    SoundBufferDesc desc;
    Result expected;
  } cases[] = {
      {{44100, 0, 100, false}, snd::BADFORMAT},  {{44100, 6, 120, false}, snd::BADFORMAT},
      {{50, 1, 100, false}, snd::BADFORMAT},     {{400000, 2, 100, false}, snd::BADFORMAT},
      {{44100, 2, 0, false}, snd::INVALIDPARAM}, {{44100, 2, 3, false}, snd::INVALIDPARAM},
      {{44100, 2, (256u << 20) + 4, false}, snd::INVALIDPARAM},
  };
  for (const auto& c : cases) {
    std::shared_ptr<SoundBuffer> b;
    EXPECT_EQ(out->CreateBuffer(c.desc, &b), c.expected) << c.desc.rate << " " << c.desc.channels << " " << c.desc.bytes;
    EXPECT_EQ(b, nullptr);
  }
  // The buffer holds 20 bytes. A write may not start at 20 or be longer than 20, but 8 bytes from
  // 16 put the last 4 at the beginning.
  auto b = Constant(*out, 0, 10);
  const int16_t x[12] = {};
  EXPECT_EQ(b->Write(20, x, 2), snd::INVALIDPARAM);
  EXPECT_EQ(b->Write(0, x, 22), snd::INVALIDPARAM);
  EXPECT_EQ(b->Write(16, x, 8), snd::OK) << "a write wraps round the end";
}

// The third argument is how many calls fail. Two creations fail and the third succeeds; a failed
// Play leaves the buffer stopped.
TEST(SoundOutput, InjectedFaultsFailTheNextCalls) {
  auto out = SoundOutput::OpenNull(SoundOutput::Drive::Hand);
  out->InjectFault(SoundOp::CreateBuffer, snd::OUTOFMEMORY, 2);
  std::shared_ptr<SoundBuffer> b;
  EXPECT_EQ(out->CreateBuffer({44100, 2, 400, false}, &b), snd::OUTOFMEMORY);
  EXPECT_EQ(out->CreateBuffer({44100, 2, 400, false}, &b), snd::OUTOFMEMORY);
  EXPECT_EQ(out->CreateBuffer({44100, 2, 400, false}, &b), snd::OK);
  out->InjectFault(SoundOp::Play, snd::GENERIC, 1);
  EXPECT_EQ(b->Play(false), snd::GENERIC);
  EXPECT_FALSE(b->IsPlaying());
  EXPECT_EQ(b->Play(false), snd::OK);
}

// The copy takes over the volume at the moment of duplication and has its own afterwards. The
// original plays frames 0 to 99 at a tenth, the copy 50 to 149 at full volume, so frame 60 is 100
// + 1000.
TEST(SoundOutput, DuplicatesShareTheSamplesAndPlayOnTheirOwn) {
  Dumped d;
  auto a = Constant(*d.out, 1000, 100);
  a->SetVolume(-2000);
  std::shared_ptr<SoundBuffer> b;
  ASSERT_EQ(d.out->DuplicateBuffer(*a, &b), snd::OK);
  EXPECT_EQ(b->Volume(), -2000);
  b->SetVolume(0);
  a->Play(false);
  d.out->Pump(50);
  b->Play(false);
  d.out->Pump(100);
  const Wav w = d.Finish();
  EXPECT_EQ(w.Left(10), 100);
  EXPECT_EQ(w.Left(60), 1100);
  EXPECT_EQ(w.Left(120), 1000);
  EXPECT_EQ(w.Left(149), 1000);
}

// The lengths grow by 10 frames from 1000, so after 100 frames voice 0 has 900 left, the least of
// all. The second argument of Play permits ending another voice; without it a full table refuses
// the newcomer.
TEST(SoundOutput, FullVoiceTableEndsTheSoundWithLeastTimeLeft) {
  auto out = SoundOutput::OpenNull(SoundOutput::Drive::Hand);
  std::vector<std::shared_ptr<SoundBuffer>> voices;
  for (int i = 0; i < SoundOutput::kMaxVoices; ++i) {
    voices.push_back(Constant(*out, 1, 1000 + 10 * i));
    ASSERT_EQ(voices.back()->Play(false, true), snd::OK);
  }
  out->Pump(100);
  auto extra = Constant(*out, 1, 500);
  EXPECT_EQ(extra->Play(false, false), snd::ALLOCATED);
  ASSERT_EQ(extra->Play(false, true), snd::OK);
  EXPECT_FALSE(voices[0]->IsPlaying());  // the shortest
  for (int i = 1; i < SoundOutput::kMaxVoices; ++i) EXPECT_TRUE(voices[i]->IsPlaying()) << i;
}

// A successful wait consumes the self-resetting event but leaves the manual one set. WaitAny
// returns the index of the event that was set, or -1 when the time runs out.
TEST(SyncEvent, AutoAndManualReset) {
  SyncEvent autoEvent(false, true), manual(true, true);
  EXPECT_TRUE(autoEvent.Wait(0));
  EXPECT_FALSE(autoEvent.Wait(0));
  EXPECT_TRUE(manual.Wait(0));
  EXPECT_TRUE(manual.Wait(0));
  manual.Reset();
  EXPECT_EQ(SyncEvent::WaitAny({&autoEvent, &manual}, 5), -1);
  std::thread setter([&] { manual.Set(); });
  EXPECT_EQ(SyncEvent::WaitAny({&autoEvent, &manual}, 5000), 1);
  setter.join();
}

TEST(SoundOutput, TimeDrivenNullOutputMovesTheCursor) {
  auto out = SoundOutput::OpenNull(SoundOutput::Drive::Time);
  auto b = Constant(*out, 0, 44100, 2);
  ASSERT_EQ(b->Play(true), snd::OK);
  const auto start = std::chrono::steady_clock::now();
  std::this_thread::sleep_for(std::chrono::milliseconds(120));
  uint32_t p = 0;
  b->GetCurrentPosition(&p);
  // Measured after the cursor was read, so the elapsed time cannot be shorter than what the cursor
  // had. The lower bound of 50 ms is well under the 120 slept, to allow for a busy machine.
  const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  EXPECT_GT(p / 4, 44100 * 0.05);
  EXPECT_LE(p / 4, 44100 * (elapsed + 0.02));
  out->Pump(1000);  // ignored: time drives this output
}

TEST(SoundOutput, HeadlessOpenGivesTheNullOutput) {
  SoundOutput::SetHeadless(true);
  // Starts as an error, so OK below proves that Open wrote the result.
  Result r = snd::GENERIC;
  auto out = SoundOutput::Open("", &r);
  // The setting is static and outlasts this test, so it is undone before an ASSERT can leave the
  // function.
  SoundOutput::SetHeadless(false);
  ASSERT_NE(out, nullptr);
  EXPECT_TRUE(out->IsNull());
  EXPECT_EQ(r, snd::OK);
  EXPECT_EQ(out->Rate(), 44100);
  for (const auto& name : SoundOutput::EnumerateDevices()) EXPECT_FALSE(name.empty());
}

// Sets environment variables for the scope.
struct Env {
  std::vector<std::pair<std::string, std::string>> saved;
  Env(std::initializer_list<std::pair<const char*, std::string>> values) {
    for (const auto& [name, value] : values) {
      const char* old = std::getenv(name);
      // The marker stands for a variable that was not set, which must be removed again at the end;
      // an empty string would be confused with one set to nothing.
      saved.emplace_back(name, old ? old : std::string("\x01"));
      ::setenv(name, value.c_str(), 1);
    }
  }
  ~Env() {
    for (const auto& [name, value] : saved) {
      if (value == "\x01") ::unsetenv(name.c_str());
      else ::setenv(name.c_str(), value.c_str(), 1);
    }
  }
};

TEST(SoundOutput, DeviceCallbackMixes) {
  TempDir dir;
  // SDL's disk driver: a real device whose callback output goes to a file, faster than time.
  Env env{{"SDL_AUDIODRIVER", "disk"}, {"SDL_DISKAUDIOFILE", dir.File("disk.raw")}, {"SDL_DISKAUDIODELAY", "0"}};
  // The output is declared after the environment and the directory, so it closes before either is
  // taken away.
  Result r = snd::GENERIC;
  auto out = SoundOutput::Open("", &r);
  ASSERT_NE(out, nullptr);
  // Open falls back to the null output when the driver is missing, and that would not exercise the
  // callback.
  if (out->IsNull()) GTEST_SKIP() << "no disk audio driver";
  EXPECT_EQ(r, snd::OK);
  std::shared_ptr<SoundBuffer> b;
  // 4000 bytes are 1000 stereo frames at the device's own rate. Three waits on the wrap therefore
  // need about 3000 mixed frames, and the check asks for 2000.
  ASSERT_EQ(out->CreateBuffer({out->Rate(), 2, 4000, true}, &b), snd::OK);
  auto wrapped = std::make_shared<SyncEvent>(false, false);
  ASSERT_EQ(b->SetNotificationPositions({{0, wrapped}}), snd::OK);
  ASSERT_EQ(b->Play(true), snd::OK);
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(wrapped->Wait(5000)) << "the callback moves the cursor round the buffer";
  EXPECT_GE(out->FramesMixed(), 2000u);
}

}  // namespace
}  // namespace kes
