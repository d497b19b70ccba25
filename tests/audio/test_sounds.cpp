/*
 * Checks sound effects, volumes and device choice in the music controller. LoadSound decodes a
 * file and returns a handle above zero, which PlaySound uses to start a copy that mixes with those
 * already playing. Tests pump the output by exact frame counts and compare the recording with
 * samples decoded separately from the same file. Volume tests follow a value from SetVolumes
 * through the stored settings to a new controller, always with effects first and music second.
 */
#include <cmath>

#include "MusicTesting.h"
#include "platform/Settings.h"

namespace kes {
namespace {

using test::EncodeTone;
using test::MusicTest;

using Sounds = MusicTest;

// The samples LoadSound puts into its buffer.
std::vector<int16_t> Decoded(const std::vector<uint8_t>& ogg) {
  // Zero means that decoding succeeded. The expected samples come from the decoder and not from a
  // formula, because Vorbis is lossy.
  MusicController::SoundData d;
  EXPECT_EQ(DecodeOggVorbis(ogg, d), 0);
  return d.samples;
}

TEST_F(Sounds, OverlappingPlaysMix) {
  const auto ogg = EncodeTone({44100, 1, 0.3, 500, 0.25});
  const auto samples = Decoded(ogg);
  // 0.3 s at 44100 Hz is 13230 frames, so the decoder neither drops nor pads samples.
  ASSERT_EQ(samples.size(), 13230u);
  AddFile("blip.ogg", ogg);
  // Effects are at full volume, which lets the mix match the decoded samples exactly.
  mc->SetVolumes(100, 80);
  const int h = mc->LoadSound("blip.ogg");
  ASSERT_GT(h, 0);
  // Three plays 0.1 s apart, then a fourth after all have ended.
  const uint32_t starts[] = {0, 4410, 8820, 30000};
  uint32_t at = 0;
  for (uint32_t s : starts) {
    // Advances to frame s precisely, because a play begins with the next frame mixed. The third
    // copy ends at 8820 + 13230 = 22050, before the fourth starts at 30000.
    Pump(s - at);
    at = s;
    EXPECT_TRUE(mc->PlaySound(h));
  }
  Pump(50000 - at);
  const test::Wav w = Finish();
  ASSERT_EQ(w.Frames(), 50000u);
  for (size_t i = 0; i < w.Frames(); ++i) {
    int expected = 0;
    for (uint32_t s : starts) {
      // Each copy adds its own sample; between frames 8820 and 13230 three of them overlap.
      if (i >= s && i - s < samples.size()) expected += samples[i - s];
    }
    expected = std::clamp(expected, -32768, 32767);
    ASSERT_EQ(w.Left(i), expected) << "frame " << i;
    ASSERT_EQ(w.samples[2 * i + 1], expected) << "frame " << i;
  }
}

TEST_F(Sounds, IdleBufferIsReusedAndAFailedCopyFailsThePlay) {
  AddFile("s.ogg", EncodeTone({44100, 1, 0.1, 440}));
  const int h = mc->LoadSound("s.ogg");
  // With 100 failures waiting, no attempt to copy can succeed in this test. The first play needs
  // no copy, since it uses the buffer that was loaded.
  Output().InjectFault(SoundOp::Duplicate, snd::OUTOFMEMORY, 100);
  EXPECT_TRUE(mc->PlaySound(h));
  log.Clear();
  EXPECT_FALSE(mc->PlaySound(h)) << "the one buffer is playing and cannot be copied";
  EXPECT_EQ(log.Text(), "DS8::DuplicateSoundBuffer failed with error E_OUTOFMEMORY\r\n");
  // 0.2 s is twice the length of the sound, so its buffer is idle again.
  Pump(kRate / 5);
  EXPECT_TRUE(mc->PlaySound(h)) << "the buffer has ended and plays again";
}

// Sounds are told apart by name and not by content: two equal files still get two handles.
TEST_F(Sounds, SameNameGivesTheSameHandle) {
  AddFile("a.ogg", EncodeTone({22050, 2, 0.1, 440}));
  AddFile("b.ogg", EncodeTone({22050, 2, 0.1, 440}));
  const int a = mc->LoadSound("a.ogg");
  const int b = mc->LoadSound("b.ogg");
  EXPECT_GT(a, 0);
  EXPECT_GT(b, 0);
  EXPECT_NE(a, b);
  EXPECT_EQ(mc->LoadSound("a.ogg"), a) << "the file was taken, the sound stays loaded";
}

TEST_F(Sounds, HandlesThatNoSoundHasAreRefused) {
  AddFile("a.ogg", EncodeTone({22050, 2, 0.1, 440}));
  const int a = mc->LoadSound("a.ogg");
  // With one sound loaded, a + 1 is the first handle not given out. The large and the negative
  // values must be refused as well, not used as an index.
  for (int h : {0, -1, a + 1, 1 << 30}) EXPECT_FALSE(mc->PlaySound(h)) << h;
  EXPECT_TRUE(mc->PlaySound(a));
}

// kCount stands for no injected fault. A missing file fails without a log line, while bad data and
// output errors each log one; the result is 0 in each case.
TEST_F(Sounds, LoadFailures) {
  auto tone = EncodeTone({44100, 2, 0.2, 440});
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    SoundOp fault;
    const char* line;
  } cases[] = {
      {"missing.ogg", {}, SoundOp::kCount, ""},
      {"text.ogg", std::vector<uint8_t>(5000, 't'), SoundOp::kCount, "Stream \"text.ogg\" is corrupted\r\n"},
      {"cut.ogg", std::vector<uint8_t>(tone.begin(), tone.begin() + 200), SoundOp::kCount,
       "Stream \"cut.ogg\" is corrupted\r\n"},
      {"nobuffer.ogg", tone, SoundOp::CreateBuffer, "DS8::CreateSoundBuffer failed with error E_OUTOFMEMORY\r\n"},
      {"nolock.ogg", tone, SoundOp::Write, "DSB8::Lock failed with error E_OUTOFMEMORY\r\n"},
  };
  for (const auto& c : cases) {
    if (std::string(c.name) != "missing.ogg") AddFile(c.name, c.bytes);
    if (c.fault != SoundOp::kCount) Output().InjectFault(c.fault, snd::OUTOFMEMORY);
    log.Clear();
    EXPECT_EQ(mc->LoadSound(c.name), 0) << c.name;
    EXPECT_EQ(log.Text(), c.line) << c.name;
  }
}

TEST_F(Sounds, NoOutputNoSound) {
  Create(false);
  AddFile("a.ogg", EncodeTone({22050, 2, 0.1, 440}));
  EXPECT_EQ(mc->LoadSound("a.ogg"), 0);
}

// 80 means -20 dB, a tenth of the amplitude. The sound lasts 8820 frames, so it has ended when the
// second play comes, and that play must apply the new volume to a buffer that already exists.
TEST_F(Sounds, EffectVolumeAppliesToTheNextPlay) {
  const auto ogg = EncodeTone({44100, 1, 0.2, 500, 0.5});
  const auto samples = Decoded(ogg);
  AddFile("s.ogg", ogg);
  const int h = mc->LoadSound("s.ogg");
  mc->SetVolumes(80, 80);  // -20 dB
  ASSERT_TRUE(mc->PlaySound(h));
  Pump(10000);
  mc->SetVolumes(0, 80);  // silence
  ASSERT_TRUE(mc->PlaySound(h));
  Pump(10000);
  const test::Wav w = Finish();
  for (size_t i = 0; i < 8820; ++i) ASSERT_NEAR(w.Left(i), samples[i] * 0.1, 1.0) << i;
  EXPECT_EQ(test::Peak(w, 10000, 20000), 0);
}

// Unlike effects, music takes a new volume while it plays. 90 is -10 dB, a factor of about 0.316,
// measured on the two halves of one second.
TEST_F(Sounds, MusicVolumeChangesAtOnce) {
  mc->SetVolumes(100, 100);
  AddFile("m.ogg", EncodeTone({44100, 2, 2.0, 440, 0.5}));
  ASSERT_TRUE(mc->LoadMusic("m.ogg"));
  ASSERT_TRUE(mc->PlayMusic("m.ogg", false));
  Pump(kRate / 2);
  mc->SetVolumes(100, 90);  // -10 dB
  Pump(kRate / 2);
  const test::Wav w = Finish();
  const int before = test::Peak(w, 0, kRate / 2);
  const int after = test::Peak(w, kRate / 2, kRate);
  EXPECT_NEAR(after, before * std::pow(10.0, -0.5), before * 0.02);
}

TEST_F(Sounds, VolumesPersistAcrossRuns) {
  EXPECT_EQ(mc->GetVolumes(), std::make_pair(100u, 80u)) << "defaults";
  mc->SetVolumes(30, 60);
  // A new controller has to read the volumes back from the settings.
  Create();
  EXPECT_EQ(mc->GetVolumes(), std::make_pair(30u, 60u));

  SettingsKey key(MusicController::kSettingsKey);
  EXPECT_EQ(key.GetDword("Sound FX Volume"), 30u);
  EXPECT_EQ(key.GetDword("Music Volume"), 60u);
}

// The value 1 << 40 has 32 zero bits at the bottom, so cutting it to 32 bits before clamping would
// store 0 and not 100.
TEST_F(Sounds, VolumesAreClamped) {
  struct Case {
    int64_t sfx, music;
    uint32_t storedSfx, storedMusic;
  } cases[] = {{-5, 250, 0, 100}, {101, -1, 100, 0}, {0, 100, 0, 100}, {int64_t{1} << 40, 50, 100, 50}};
  for (const auto& c : cases) {
    mc->SetVolumes(c.sfx, c.music);
    EXPECT_EQ(mc->GetVolumes(), std::make_pair(c.storedSfx, c.storedMusic));
    SettingsKey key(MusicController::kSettingsKey);
    EXPECT_EQ(key.GetDword("Sound FX Volume"), c.storedSfx);
    EXPECT_EQ(key.GetDword("Music Volume"), c.storedMusic);
  }
  // Values written by something else are clamped when read.
  SettingsKey key(MusicController::kSettingsKey);
  key.SetDword("Sound FX Volume", 500);
  // As a signed number this would be -1 and clamp to 0; the expected 100 shows that it is read as
  // unsigned.
  key.SetDword("Music Volume", 0xFFFFFFFFu);
  Create();
  EXPECT_EQ(mc->GetVolumes(), std::make_pair(100u, 100u));
}

TEST_F(Sounds, DevicesStartWithThePrimaryDriver) {
  // The old entry shows that the list is replaced and not added to.
  std::vector<std::string> names{"old"};
  mc->EnumerateDevices(names);
  ASSERT_FALSE(names.empty());
  EXPECT_EQ(names[0], "Primary Sound Driver");
  mc->SetDeviceIndex(99);  // out of range: the default device
  EXPECT_TRUE(mc->EnsureDirectSound());
}

}  // namespace
}  // namespace kes
