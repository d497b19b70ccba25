/*
 * Plays generated Ogg Vorbis tones through the music controller and measures what reaches the
 * output. A typical test adds a file, loads it, plays it, moves the output forward with Pump or
 * PlayOut, and calls Finish to read back the recorded frames. Loud ranges, peaks and frequencies
 * then show where a track began, ended or changed. The output and the clock advance separately:
 * pumping moves the music, while the clock tests set ticks by hand to agree or disagree with it.
 * Loading must come before playing, except for the main track, which LoadMainTrack loads itself.
 */
#include <sys/stat.h>

#include <chrono>
#include <filesystem>

#include "MusicTesting.h"

namespace kes {
namespace {

using test::EncodeTone;
using test::MusicTest;
using test::Tone;

class Music : public MusicTest {
 protected:
  // Plays a track while the clock runs 200 ms ahead of the music from 1 s on; returns the log.
  std::string PlayWithDrift(const std::string& name, int32_t expectedAt5s) {
    // EXPECT and not ASSERT, because a function that returns a value cannot use ASSERT.
    EXPECT_TRUE(mc->PlayMusic(name, false));
    const int64_t origin = ticks;
    for (int step = 1; step <= 52; ++step) {
      // Step 10 reads the clock at 1000 ms and step 11 at 1300 ms. The readings at 1100 and 1200
      // split that jump of 300 ms into three of 100.
      if (step == 11) {
        // Readings 100 ms apart, so that the clock's clamp does not absorb the drift.
        for (int extra : {1100, 1200}) {
          ticks = origin + extra;
          TheClock().Now();
        }
      }
      // The clock is read before the pump, so at each step it has its new time when the music
      // catches up.
      ticks = origin + step * 100 + (step > 10 ? 200 : 0);
      TheClock().Now();
      Pump(kStep);
      // The 10th buffer cycle ended exactly at 5 s of music.
      if (step == 50) {
        // The ticks stand at 5200 ms here and the music at 5000. A clock that follows the music
        // reads 5000, one left alone reads 5200.
        EXPECT_EQ(TheClock().Now(), expectedAt5s) << name;
      }
    }
    return log.Text();
  }
};

// Peak of a tone at full volume, and the level that counts as "playing".
constexpr int kPeak = 16383;
// 16383 / 3 is 5461. A 440 Hz tone at 44100 Hz stays under this for about 11 frames round each
// zero crossing, so short quiet runs are normal while a tone plays.
constexpr int kLoud = kPeak / 3;

// Longest run of quiet frames inside [begin, end).
size_t LongestQuietRun(const test::Wav& w, size_t begin, size_t end) {
  // The longest run is updated at each frame and not when a run closes, so a run that reaches the
  // end of the range counts too.
  size_t run = 0, longest = 0;
  for (size_t i = begin; i < end; ++i) {
    run = std::abs(w.Left(i)) <= kLoud ? run + 1 : 0;
    longest = std::max(longest, run);
  }
  return longest;
}

// The buffer holds 0.5 s in four quarters of 0.125 s. 1.0 s fills eight quarters exactly, 1.37 s
// ends 0.96 of the way through its eleventh, and 0.3 s does not fill the buffer once.
TEST_F(Music, TrackPlaysToItsLastSample) {
  struct Case {
    const char* what;
    Tone tone;
  } cases[] = {
      {"whole quarters", {44100, 2, 1.0, 440}},
      {"ends inside a quarter", {44100, 2, 1.37, 440}},
      {"shorter than the buffer", {44100, 2, 0.3, 440}},
      {"mono at another rate", {22050, 1, 0.8, 330}},
  };
  for (const auto& c : cases) {
    // Each case gets its own controller and recording, so the loud range found below belongs to
    // one track.
    Create();
    mc->SetVolumes(100, 100);
    AddFile("tone.ogg", EncodeTone(c.tone));
    ASSERT_TRUE(mc->LoadMusic("tone.ogg")) << c.what;
    ASSERT_TRUE(mc->PlayMusic("tone.ogg", false)) << c.what;
    PlayOut(c.tone.seconds + 2);
    EXPECT_FALSE(mc->MusicRunning()) << c.what;
    // The 130 ms allowed is just over one quarter of the buffer, which is 125 ms.
    EXPECT_NEAR(mc->MusicTimeMs(), c.tone.seconds * 1000, 130) << c.what;
    const test::Wav w = Finish();
    const auto loud = test::LoudRange(w, kLoud);
    EXPECT_LT(loud.begin, 60u) << c.what;  // plays from the first pumped frame
    // Counted in output frames, so the 22050 Hz case must also last 0.8 s after resampling. A lost
    // or repeated quarter would be off by about 5500 frames.
    EXPECT_NEAR(static_cast<double>(loud.Length()), c.tone.seconds * kRate, 60) << c.what;
    EXPECT_NEAR(test::Frequency(w, loud.begin, loud.end), c.tone.frequency, c.tone.frequency * 0.005) << c.what;
    EXPECT_NEAR(test::Peak(w, loud.begin, loud.end), kPeak, kPeak * 0.1) << c.what;
    EXPECT_LT(test::Peak(w, loud.end + 60, w.Frames()), 300) << c.what << ": nothing old after the end";
  }
}

TEST_F(Music, LoopRestartsWithoutAGap) {
  mc->SetVolumes(100, 100);
  // 0.37 s is 16317 frames, or 163.17 periods of 100 frames, so the passes do not join in phase
  // and the joins are a real test of the stream.
  AddFile("loop.ogg", EncodeTone({44100, 2, 0.37, 441}));
  ASSERT_TRUE(mc->LoadMusic("loop.ogg"));
  ASSERT_TRUE(mc->PlayMusic("loop.ogg", true));
  for (int i = 0; i < 20; ++i) Pump(kStep);
  EXPECT_TRUE(mc->MusicRunning());
  // Music time runs on through the passes. A time that began again with each pass would read about
  // 150 ms here.
  EXPECT_NEAR(mc->MusicTimeMs(), 2000, 130);
  mc->StopMusic();
  EXPECT_FALSE(mc->MusicRunning());
  const test::Wav w = Finish();
  ASSERT_EQ(w.Frames(), 2u * kRate);
  // Five passes and more, with no quiet stretch longer than a half period at the joins.
  EXPECT_LT(LongestQuietRun(w, 50, 2 * kRate - kRate / 8), 40u);
}

// The output keeps mixing while the clock is paused, so the pause appears in the recording as
// silence and the tone resumes where it stopped.
TEST_F(Music, PauseOfTheClockStopsTheCursor) {
  mc->SetVolumes(100, 100);
  AddFile("tone.ogg", EncodeTone({44100, 2, 1.5, 440}));
  ASSERT_TRUE(mc->LoadMusic("tone.ogg"));
  ASSERT_TRUE(mc->PlayMusic("tone.ogg", false));
  for (int i = 0; i < 5; ++i) Pump(kStep);
  const int32_t before = mc->MusicTimeMs();
  TheClock().TogglePause();
  for (int i = 0; i < 10; ++i) Pump(kStep);
  // Stopping a buffer sets its stop notification, and a pause must not be taken for the end of the
  // track.
  EXPECT_TRUE(mc->MusicRunning()) << "the stop position does not end a paused stream";
  EXPECT_EQ(mc->MusicTimeMs(), before);
  TheClock().TogglePause();
  PlayOut(3);
  EXPECT_FALSE(mc->MusicRunning());
  const test::Wav w = Finish();
  // 0.5 s of tone, 1 s of silence, then the remaining second.
  const auto first = test::LoudRange(w, kLoud);
  EXPECT_LT(first.begin, 60u);
  EXPECT_LT(test::Peak(w, kRate / 2 + 60, 3 * kRate / 2 - 60), 300);
  // The search starts at 1 s, in the middle of the silence, so it skips the first stretch of tone.
  const auto second = test::LoudRange(w, kLoud, kRate);
  EXPECT_NEAR(static_cast<double>(second.begin), 1.5 * kRate, 60);
  EXPECT_NEAR(static_cast<double>(second.end), 2.5 * kRate, 60);
}

// The track loops, so it cannot end by itself, and a paused cursor reaches no notification offset.
// StopMusic has to wake the waiting thread in another way, and the one-second limit catches a wait
// that runs to a timeout.
TEST_F(Music, StopWhilePausedEndsTheThread) {
  AddFile("tone.ogg", EncodeTone({44100, 2, 3.0, 440}));
  ASSERT_TRUE(mc->LoadMusic("tone.ogg"));
  ASSERT_TRUE(mc->PlayMusic("tone.ogg", true));
  Pump(kStep);
  TheClock().TogglePause();
  const auto start = std::chrono::steady_clock::now();
  mc->StopMusic();
  EXPECT_FALSE(mc->MusicRunning());
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
  // Leaves the shared clock running again for whatever uses it next.
  TheClock().TogglePause();
}

// The text in music.txt names the main track. The same drift is played twice, once with that track
// and once with another, and just the first may correct the clock.
TEST_F(Music, MainTrackKeepsTheClockInStep) {
  AddFile("music.txt", {'m', 'a', 'i', 'n', '.', 'o', 'g', 'g'});
  AddFile("main.ogg", EncodeTone({44100, 2, 6.0, 440}));
  AddFile("other.ogg", EncodeTone({44100, 2, 6.0, 440}));
  mc->LoadMainTrack();
  EXPECT_EQ(mc->MainTrack(), "main.ogg");
  ASSERT_TRUE(mc->LoadMusic("other.ogg"));
  // Opens the output before the log is cleared, so that the comparison below sees messages of the
  // playback alone.
  ASSERT_TRUE(mc->EnsureDirectSound());

  // Restarted before each run, because the first run leaves the clock corrected and 5 s on.
  TheClock().Start(0);
  log.Clear();
  // The exact match also proves that the correction is made once: steps 51 and 52 add no second
  // line.
  EXPECT_EQ(PlayWithDrift("main.ogg", 5000), "Kestrane: Sync with music at 0:05:000 lost: 200 ms\r\n");
  mc->StopMusic();

  TheClock().Start(0);
  log.Clear();
  EXPECT_EQ(PlayWithDrift("other.ogg", 5200), "") << "a second track never moves the clock";
}

// 11 s is 13.75 passes of 0.8 s. If the position fell back to zero at each join, the music would
// seem to lag the clock by seconds and a sync message would appear.
TEST_F(Music, LoopingMainTrackKeepsCountingMusicTime) {
  AddFile("music.txt", {'m', '.', 'o', 'g', 'g'});
  AddFile("m.ogg", EncodeTone({44100, 2, 0.8, 440}));
  mc->LoadMainTrack();
  ASSERT_TRUE(mc->PlayMusic("m.ogg", true));
  const int64_t origin = ticks;
  for (int step = 1; step <= 110; ++step) {
    ticks = origin + step * 100;
    TheClock().Now();
    Pump(kStep);
  }
  EXPECT_NEAR(mc->MusicTimeMs(), 11000, 130);
  EXPECT_FALSE(log.Contains("Sync with music")) << log.Text();
}

// The rate and the channel count both change inside one file. The second part must keep its pitch
// and its 0.6 s, which it would lose if its samples were played in the format of the first.
TEST_F(Music, ChainedStreamOfAnotherFormatPlaysBothParts) {
  mc->SetVolumes(100, 100);
  AddFile("chain.ogg", test::Chain({EncodeTone({44100, 2, 0.7, 440, 0.5, 1}), EncodeTone({22050, 1, 0.6, 660, 0.5, 2})}));
  ASSERT_TRUE(mc->LoadMusic("chain.ogg"));
  ASSERT_TRUE(mc->PlayMusic("chain.ogg", false));
  PlayOut(4);
  EXPECT_FALSE(mc->MusicRunning());
  const test::Wav w = Finish();
  // The scan below moves in steps of 100 frames and stops at a window of 200 with 150 quiet frames
  // in a row. Such a run begins at most 50 frames into the window, so the end found is close to
  // the true one, and zero crossings are far too short to stop it.
  const auto first = test::LoudRange(w, kLoud);
  // The first part ends where the quiet stretch before the second begins.
  size_t end = first.begin;
  while (end < w.Frames() && LongestQuietRun(w, end, std::min(end + 200, w.Frames())) < 150) end += 100;
  EXPECT_NEAR(static_cast<double>(end - first.begin), 0.7 * kRate, 200);
  EXPECT_NEAR(test::Frequency(w, first.begin, first.begin + kRate / 2), 440, 3);
  // Starts past the window's first 100 frames, so a tail of the first part is not taken for the
  // second.
  const auto second = test::LoudRange(w, kLoud, end + 100);
  EXPECT_NEAR(static_cast<double>(second.Length()), 0.6 * kRate, 60);
  EXPECT_NEAR(test::Frequency(w, second.begin, second.end), 660, 4);
}

// The first track loops and would run for ever, so music that has stopped after two seconds shows
// that it was replaced and not merely joined.
TEST_F(Music, PlayingAnotherTrackStopsTheFirst) {
  AddFile("a.ogg", EncodeTone({44100, 2, 3.0, 440}));
  AddFile("b.ogg", EncodeTone({44100, 2, 0.5, 880}));
  ASSERT_TRUE(mc->LoadMusic("a.ogg"));
  ASSERT_TRUE(mc->LoadMusic("b.ogg"));
  ASSERT_TRUE(mc->PlayMusic("a.ogg", true));
  Pump(kStep);
  ASSERT_TRUE(mc->PlayMusic("b.ogg", false));
  PlayOut(2);
  EXPECT_FALSE(mc->MusicRunning());
  // PlayMusic does not load by itself; a name that LoadMusic has not taken fails.
  EXPECT_FALSE(mc->PlayMusic("never-loaded.ogg", false));
}

// LoadMusic takes the bytes without decoding them, so a bad stream first shows when it is played.
// That must fail without leaving a track marked as running.
TEST_F(Music, TrackThatIsNotOggVorbisCannotPlay) {
  AddFile("text.ogg", std::vector<uint8_t>(100, 'x'));
  AddFile("big.ogg", std::vector<uint8_t>(10000, 'x'));
  AddFile("empty.ogg", {});
  for (const char* name : {"text.ogg", "big.ogg", "empty.ogg"}) {
    ASSERT_TRUE(mc->LoadMusic(name)) << name;
    EXPECT_FALSE(mc->PlayMusic(name, false)) << name;
    EXPECT_FALSE(mc->MusicRunning()) << name;
  }
}

// Without a buffer or its first samples there is nothing to play, so these two failures make
// PlayMusic return false. A failure in notifications, volume or Play is logged, but PlayMusic
// still returns true.
TEST_F(Music, OutputFailuresAreLoggedAndEndTheThread) {
  struct Case {
    SoundOp op;
    Result result;
    bool plays;
    const char* line;
  } cases[] = {
      {SoundOp::CreateBuffer, snd::OUTOFMEMORY, false, "DS8::CreateSoundBuffer failed with error E_OUTOFMEMORY\r\n"},
      {SoundOp::Write, snd::INVALIDCALL, false, "DSB8::Lock failed with error DSERR_INVALIDCALL\r\n"},
      {SoundOp::QueryNotify, snd::NOINTERFACE, true, "Cannot set notification positions - no IDirectSoundNotify8 interface\r\n"},
      {SoundOp::SetNotify, snd::INVALIDPARAM, true, "DSN8::SetNotificationPositions failed with error E_INVALIDARG\r\n"},
      {SoundOp::SetVolume, snd::CONTROLUNAVAIL, true, "DSB8::SetVolume failed with error DSERR_CONTROLUNAVAIL\r\n"},
      {SoundOp::Play, snd::BADFORMAT, true, "DSB8::Play failed with error DSERR_BADFORMAT\r\n"},
  };
  for (const auto& c : cases) {
    Create();
    AddFile("tone.ogg", EncodeTone({44100, 2, 1.0, 440}));
    ASSERT_TRUE(mc->LoadMusic("tone.ogg"));
    Output().InjectFault(c.op, c.result);
    // The output exists by now, so the one line expected below comes from the injected fault.
    log.Clear();
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(mc->PlayMusic("tone.ogg", false), c.plays) << c.line;
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2)) << c.line;
    EXPECT_EQ(log.Text(), c.line);
    if (!c.plays) {
      EXPECT_FALSE(mc->MusicRunning()) << c.line;
    }
    // Stopping must also work when the thread has already ended on its own.
    mc->StopMusic();
  }
}

// The fault is set after PlayMusic has returned, so it hits a refill and not the first fill.
// Dropping that quarter would end the tone 0.125 s early, about 5500 frames, far outside the 200
// allowed.
TEST_F(Music, LateLockFailureKeepsTheQuarterForTheNextTry) {
  mc->SetVolumes(100, 100);
  AddFile("tone.ogg", EncodeTone({44100, 2, 1.2, 440}));
  ASSERT_TRUE(mc->LoadMusic("tone.ogg"));
  ASSERT_TRUE(mc->PlayMusic("tone.ogg", false));
  output->InjectFault(SoundOp::Write, snd::INVALIDCALL);
  PlayOut(3);
  EXPECT_TRUE(log.Contains("DSB8::Lock failed with error DSERR_INVALIDCALL\r\n"));
  const test::Wav w = Finish();
  EXPECT_NEAR(static_cast<double>(test::LoudRange(w, kLoud).end), 1.2 * kRate, 200) << "no sample is lost";
}

TEST_F(Music, NoOutputDiscardsTheTracks) {
  Create(false);
  AddFile("tone.ogg", EncodeTone({44100, 2, 0.2, 440}));
  ASSERT_TRUE(mc->LoadMusic("tone.ogg"));
  EXPECT_FALSE(mc->PlayMusic("tone.ogg", false));
  EXPECT_FALSE(mc->EnsureDirectSound());
  EXPECT_FALSE(mc->PlayMusic("tone.ogg", false)) << "the track was discarded";
}

// The device is opened at first use, so a result set after SetUp still takes effect. In contrast
// to having no output at all, the failure is logged once and playback goes on.
TEST_F(Music, DeviceThatCannotOpenIsLoggedAndTheNullOutputPlays) {
  deviceResult = snd::NODRIVER;
  AddFile("tone.ogg", EncodeTone({44100, 2, 0.2, 440}));
  ASSERT_TRUE(mc->LoadMusic("tone.ogg"));
  EXPECT_TRUE(mc->PlayMusic("tone.ogg", false));
  EXPECT_EQ(log.Text(), "DirectSoundCreate8 failed with error DSERR_NODRIVER\r\n");
}

TEST_F(Music, LoadMusicTakesPlainNamesNextToTheContainer) {
  const auto tone = EncodeTone({44100, 2, 0.2, 440});
  dir.Write("disk.ogg", tone);
  std::filesystem::create_directories(dir.File("sub"));
  dir.Write("sub/inner.ogg", tone);
  // With the directory's real name, the path that climbs out and back leads to a file that exists.
  // Its refusal is therefore due to the form of the name and not to a missing file.
  const std::string folder = std::filesystem::path(dir.Path()).filename();
  AddFile("sounds\\archived.ogg", tone);
  // Opening a pipe for reading blocks until something writes to it, so LoadMusic has to turn it
  // down without waiting.
  ASSERT_EQ(::mkfifo(dir.File("pipe.ogg").c_str(), 0600), 0);

  struct Case {
    std::string name;
    bool loads;
  } cases[] = {
      {"disk.ogg", true},
      {"sounds\\archived.ogg", true},  // the archive's own names may have folders
      {"missing.ogg", false},
      {"sub/inner.ogg", false},
      {"sub\\inner.ogg", false},
      {"../" + folder + "/disk.ogg", false},
      {"..", false},
      {"sub", false},
      {dir.File("disk.ogg"), false},
      {"pipe.ogg", false},  // and no hang
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(mc->LoadMusic(c.name), c.loads) << c.name;

  // Loaded once, the name stays loaded without the file.
  std::filesystem::remove(dir.File("disk.ogg"));
  EXPECT_TRUE(mc->LoadMusic("disk.ogg"));
  EXPECT_TRUE(mc->PlayMusic("disk.ogg", false));
}

// The line ending stays part of the name, so no file matches it and the later play fails although
// track.ogg is there.
TEST_F(Music, MainTrackNameIsTheFileByteForByte) {
  AddFile("music.txt", {'t', 'r', 'a', 'c', 'k', '.', 'o', 'g', 'g', '\r', '\n'});
  AddFile("track.ogg", EncodeTone({44100, 2, 0.2, 440}));
  mc->LoadMainTrack();
  EXPECT_EQ(mc->MainTrack(), "track.ogg\r\n");
  EXPECT_FALSE(mc->PlayMusic(mc->MainTrack(), false));

  Create();
  mc->LoadMainTrack();  // "music.txt" was taken
  EXPECT_EQ(mc->MainTrack(), "");
}

}  // namespace
}  // namespace kes
