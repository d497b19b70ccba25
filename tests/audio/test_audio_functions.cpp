/*
 * Calls the audiofn functions and compares the exact error texts they throw. Most tests run on the
 * music fixture, whose live controller and file table serve the calls; the last one runs with no
 * controller at all and expects the same texts or default values. ErrorOf turns a thrown Error
 * into a string so that success and failure can be compared alike.
 */
#include <functional>

#include "MusicTesting.h"
#include "audio/AudioFunctions.h"
#include "platform/Error.h"

namespace kes {
namespace {

using test::EncodeTone;

// The text a call throws, or "" when it returns.
std::string ErrorOf(const std::function<void()>& call) {
  // Only Error is caught; another exception type passes through and fails the test.
  try {
    call();
  } catch (const Error& e) {
    return e.what();
  }
  return "";
}

using AudioFunctions = test::MusicTest;

TEST_F(AudioFunctions, ErrorTexts) {
  // These bytes are not Ogg data, yet loading them as music succeeds; the fault shows only on
  // playing them or loading them as a sound.
  AddFile("text.ogg", std::vector<uint8_t>(300, 'x'));
  AddFile("tone.ogg", EncodeTone({44100, 2, 0.2, 440}));
  const struct {
    const char* what;
    std::function<void()> call;
    const char* error;
  } cases[] = {
      {"load missing", [] { audiofn::LoadMusic("missing.ogg"); }, "Cannot load music file \"missing.ogg\""},
      {"load path", [] { audiofn::LoadMusic("../x.ogg"); }, "Cannot load music file \"../x.ogg\""},
      {"load", [] { audiofn::LoadMusic("text.ogg"); }, ""},
      {"play not ogg", [] { audiofn::PlayMusic("text.ogg", 0); }, "Cannot play music file \"text.ogg\""},
      {"play not loaded", [] { audiofn::PlayMusic("tone.ogg", 1); }, "Cannot play music file \"tone.ogg\""},
      {"stop", [] { audiofn::StopMusic(); }, ""},
      {"sound missing", [] { audiofn::LoadSound("none.ogg"); }, "Cannot load sound file \"none.ogg\""},
      {"sound corrupt", [] { audiofn::LoadSound("text.ogg"); }, "Cannot load sound file \"text.ogg\""},
      {"play bad handle", [] { audiofn::PlaySound(12345); }, "Cannot play specified sound"},
  };
  // The cases share one controller and run in table order: "text.ogg" must be loaded before it is
  // played, while "tone.ogg" exists but is never loaded.
  for (const auto& c : cases) EXPECT_EQ(ErrorOf(c.call), c.error) << c.what;
}

TEST_F(AudioFunctions, PlayAndSounds) {
  AddFile("tone.ogg", EncodeTone({44100, 2, 0.2, 440}));
  AddFile("fx.ogg", EncodeTone({44100, 1, 0.1, 440}));
  EXPECT_EQ(ErrorOf([] { audiofn::LoadMusic("tone.ogg"); }), "");
  EXPECT_EQ(ErrorOf([] { audiofn::PlayMusic("tone.ogg", 1); }), "");
  EXPECT_TRUE(mc->MusicRunning());
  audiofn::StopMusic();
  EXPECT_FALSE(mc->MusicRunning());
  int h = 0;
  EXPECT_EQ(ErrorOf([&] { h = audiofn::LoadSound("fx.ogg"); }), "");
  EXPECT_GT(h, 0);
  EXPECT_EQ(ErrorOf([&] { audiofn::PlaySound(h); }), "");
}

TEST_F(AudioFunctions, VolumesAreMusicFirst) {
  audiofn::SetVolumes(40, 70);  // music, sound
  // The controller's own pair has the sound volume first, the reverse of the audiofn pair.
  EXPECT_EQ(mc->GetVolumes(), std::make_pair(70u, 40u));
  EXPECT_EQ(audiofn::GetVolumes(), std::make_pair(40, 70));
}

TEST(AudioFunctionsWithoutController, FailOrDefault) {
  // The fixture would create a controller, so this is a plain TEST; one left over from elsewhere
  // would make the checks below meaningless.
  ASSERT_EQ(MusicController::Instance(), nullptr);
  EXPECT_EQ(ErrorOf([] { audiofn::LoadMusic("a"); }), "Cannot load music file \"a\"");
  EXPECT_EQ(ErrorOf([] { audiofn::PlayMusic("a", 0); }), "Cannot play music file \"a\"");
  EXPECT_EQ(ErrorOf([] { audiofn::LoadSound("a"); }), "Cannot load sound file \"a\"");
  EXPECT_EQ(ErrorOf([] { audiofn::PlaySound(1); }), "Cannot play specified sound");
  EXPECT_EQ(ErrorOf([] { audiofn::StopMusic(); }), "");
  // Without a controller the defaults are music 80 and sound 100.
  EXPECT_EQ(audiofn::GetVolumes(), std::make_pair(80, 100));
}

}  // namespace
}  // namespace kes
