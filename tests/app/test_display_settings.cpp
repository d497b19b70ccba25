/*
 * Checks the way from the display modes an adapter lists to the settings that the start dialog
 * saves. OfferModes filters the listed modes or makes up others, ClosestMode finds the nearest
 * one, SettingsModel turns them into selectable lists, and SettingsDialog lets input events pick
 * from those lists and writes the result when Play ends it. The model tests work on the fixed
 * table kModes and a canned sample check, so their results do not depend on an adapter. The dialog
 * tests queue SDL events from a per-frame hook, and their fixture points the settings directory at
 * a folder per test and puts the old one back.
 */
#include <gtest/gtest.h>

#include <SDL.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "app/DisplaySettings.h"
#include "app/SettingsDialog.h"
#include "platform/Settings.h"
#include "platform/Window.h"

namespace kes {
namespace {

using gfx::DisplayMode;
using gfx::Format;

constexpr Format X8 = Format::X8R8G8B8, R565 = Format::R5G6B5;

// Writes each mode as width, height, rate and depth with a trailing space, so a whole list
// compares as one string and a failure prints readably. The format itself is left out: two formats
// of equal depth give the same text.
std::string Text(const std::vector<DisplayMode>& modes) {
  std::string s;
  for (const DisplayMode& m : modes)
    s += std::to_string(m.width) + "x" + std::to_string(m.height) + "@" + std::to_string(m.refreshRate) + "/" +
         std::to_string(gfx::DisplayFormatDepth(m.format)) + " ";
  return s;
}

TEST(OfferModes, ListsOfModes) {
  // The first case drops 1600x1200 as too wide, 512x384 as too small, and 1280x1024 and 1920x1080
  // because they are not 4:3; the rest comes back sorted by size and then rate. The 16:9 cases
  // combine fixed sizes with the rates listed for the desktop's own size, so 1920x1080 at 60 and
  // 144 doubles each of five sizes. A desktop height of 800 ends the list at 1024x768, as 1152x864
  // is too tall.
  struct Case {
    const char* name;
    std::vector<DisplayMode> listed;
    DisplayMode desktop;
    std::string offered;
    bool backBufferSizes;
  } cases[] = {
      {"4:3 modes listed: only they, 640 to 1280 wide",
       {{1600, 1200, 60, X8}, {1280, 1024, 60, X8}, {1280, 960, 60, X8}, {1024, 768, 75, X8}, {1024, 768, 60, R565},
        {800, 600, 60, X8}, {512, 384, 60, X8}, {1920, 1080, 60, X8}},
       {1600, 1200, 60, X8},
       "800x600@60/32 1024x768@60/16 1024x768@75/32 1280x960@60/32 ",
       false},
      {"only 16:9: the 4:3 sizes at the desktop size's rates",
       {{1920, 1080, 144, X8}, {1920, 1080, 60, X8}, {1280, 720, 60, X8}},
       {1920, 1080, 144, X8},
       "640x480@60/32 640x480@144/32 800x600@60/32 800x600@144/32 1024x768@60/32 1024x768@144/32 "
       "1152x864@60/32 1152x864@144/32 1280x960@60/32 1280x960@144/32 ",
       true},
      {"sizes up to the desktop's height",
       {{1280, 800, 60, X8}},
       {1280, 800, 60, X8},
       "640x480@60/32 800x600@60/32 1024x768@60/32 ",
       true},
      {"the desktop mode itself when its size is not listed",
       {{1920, 1200, 60, X8}},
       {1366, 768, 0, X8},
       "640x480@0/32 800x600@0/32 1024x768@0/32 ",
       true},
      {"nothing fits a small desktop", {{600, 400, 60, X8}}, {600, 400, 60, X8}, "", false},
      {"no mode of a known depth", {{1920, 1080, 60, Format::Unknown}}, {1920, 1080, 60, Format::Unknown}, "", false},
  };
  for (const Case& c : cases) {
    const ModeOffer offer = OfferModes(c.listed, c.desktop);
    EXPECT_EQ(Text(offer.modes), c.offered) << c.name;
    // The flag is true when the sizes were made up from the desktop mode instead of taken from the
    // adapter's list. It stays false when the offer is empty.
    EXPECT_EQ(offer.backBufferSizes, c.backBufferSizes) << c.name;
  }
}

// A mode of unknown format is dropped with one log line, while the accepted mode beside it adds
// none. That is why the log must hold exactly one entry although two modes went in.
TEST(OfferModes, ModesOfUnknownFormatAreLoggedAsRejected) {
  const ModeOffer offer = OfferModes({{800, 600, 60, Format::Unknown}, {800, 600, 60, X8}}, {800, 600, 60, X8});
  ASSERT_EQ(offer.log.size(), 1u);
  EXPECT_EQ(offer.log[0], "Driver rejected mode 800x600 fmt=0\r\n");
  EXPECT_EQ(Text(offer.modes), "800x600@60/32 ");
}

TEST(ClosestMode, ExactElseGreatestBelowElseFirst) {
  // Kept in ascending order like an offered list. The third case depends on it: nothing is at or
  // below 320x200, so the first entry, here the smallest, is the answer.
  const std::vector<DisplayMode> modes = {{640, 480, 60, X8}, {800, 600, 60, R565}, {800, 600, 60, X8},
                                          {800, 600, 75, X8}, {1024, 768, 60, X8}};
  // Asking for 800x600 at 85 Hz finds no equal mode and gets the greatest one below it, 75 Hz.
  // Asking for 1024x768 at 200 Hz gets the 60 Hz mode of the same size.
  struct Case {
    DisplayMode wanted, got;
  } cases[] = {
      {{800, 600, 60, Format::A8R8G8B8}, {800, 600, 60, X8}},  // same depth counts as equal
      {{800, 600, 85, X8}, {800, 600, 75, X8}},
      {{1024, 768, 200, X8}, {1024, 768, 60, X8}},
      {{320, 200, 60, X8}, {640, 480, 60, X8}},
  };
  // The result is judged by CompareModes and not field by field, because the first case asks for
  // A8R8G8B8 and is rightly answered with X8R8G8B8.
  for (const Case& c : cases) EXPECT_EQ(CompareModes(ClosestMode(modes, c.wanted), c.got), 0) << Text({c.wanted});
}

// Builds a sample check that accepts exactly the given counts, whatever the format. The list is
// captured by copy because the returned function outlives the parameter.
SettingsModel::SampleCheck Samples(std::vector<uint32_t> counts) {
  return [counts](Format, uint32_t n) { return std::find(counts.begin(), counts.end(), n) != counts.end(); };
}

// An empty list gives empty text, so the selected index is not used when there is nothing to
// index.
std::string Selected(const SettingsModel::List& l) { return l.items.empty() ? "" : l.items[l.selected]; }

// Made uneven on purpose of the checks below: only 1024x768 has a 16-bit mode, 800x600 stops at 75
// Hz, and 1280x960 exists at 85 Hz alone. Changing an entry changes the expected lists and
// selections.
const std::vector<DisplayMode> kModes = {
    {640, 480, 60, X8},    {800, 600, 60, X8},    {800, 600, 75, X8},    {1024, 768, 60, R565},
    {1024, 768, 60, X8},   {1024, 768, 75, X8},   {1024, 768, 85, X8},   {1280, 960, 85, X8}};

TEST(SettingsModel, RememberedValuesAndDefaults) {
  // A remembered sample count is lowered to the greatest supported one not above it: 3 with {2, 4}
  // gives 2, while 3 with {4, 8} gives None. A remembered rate falls in the same manner, from 85
  // Hz to 75 Hz at 800x600.
  struct Case {
    const char* name;
    DisplayMode remembered;
    uint32_t multisample;
    std::vector<uint32_t> samples;
    std::string resolution, depth, rate, antialiasing;
  } cases[] = {
      {"first run", DisplaySettings{}.mode, 3, {2, 4}, "1024x768", "32bpp", "85Hz", "2 samples/pixel"},
      {"85 Hz remembered, 60 and 75 offered", {800, 600, 85, X8}, 0, {2, 4}, "800x600", "32bpp", "75Hz", "None"},
      {"no count up to the remembered one", {640, 480, 60, X8}, 3, {4, 8}, "640x480", "32bpp", "60Hz", "None"},
      {"the remembered count itself", {640, 480, 60, X8}, 8, {2, 4, 8, 16}, "640x480", "32bpp", "60Hz",
       "8 samples/pixel"},
      {"a 16-bit mode", {1024, 768, 60, R565}, 0, {}, "1024x768", "16bpp", "60Hz", "None"},
  };
  for (const Case& c : cases) {
    DisplaySettings s;
    s.mode = c.remembered;
    s.multisampleType = c.multisample;
    // The last constructor argument is the number of sound devices, which bounds the remembered
    // device index.
    SettingsModel m(kModes, Samples(c.samples), s, 1);
    EXPECT_EQ(Selected(m.Resolutions()), c.resolution) << c.name;
    EXPECT_EQ(Selected(m.Depths()), c.depth) << c.name;
    EXPECT_EQ(Selected(m.Rates()), c.rate) << c.name;
    EXPECT_EQ(Selected(m.Antialiasing()), c.antialiasing) << c.name;
    // The list has one entry more than the supported counts because None is offered too, even when
    // no count is supported.
    EXPECT_EQ(m.Antialiasing().items.size(), c.samples.size() + 1) << c.name;
  }
}

TEST(SettingsModel, ChoicesMoveToTheClosestModeOfTheChoice) {
  DisplaySettings s;
  s.mode = {1024, 768, 60, R565};
  SettingsModel m(kModes, Samples({}), s, 3);
  EXPECT_EQ(m.Resolutions().items, (std::vector<std::string>{"640x480", "800x600", "1024x768", "1280x960"}));
  EXPECT_EQ(m.Depths().items, (std::vector<std::string>{"16bpp", "32bpp"}));
  // The Choose methods take an index into the matching list, not a value: 1 is the second depth,
  // 32bpp.
  m.ChooseDepth(1);  // 32 bits: 60 Hz stays
  EXPECT_EQ(Selected(m.Rates()), "60Hz");
  EXPECT_EQ(m.Rates().items, (std::vector<std::string>{"60Hz", "75Hz", "85Hz"}));
  // Going up to 85 Hz and back leaves the model at 60 Hz, the starting point the next choice needs
  // to be a real test.
  m.ChooseRate(2);
  // 1280 x 960 offers only 85 Hz; from 60 Hz the closest mode below would be 1024 x 768.
  m.ChooseRate(0);
  m.ChooseResolution(3);
  EXPECT_EQ(Text({m.Settings().mode}), "1280x960@85/32 ");
  // The model is at 85 Hz now and 800x600 offers 60 and 75 Hz, so the rate drops to 75 Hz. The
  // depth list shrinks as well, since this size has no 16-bit mode.
  m.ChooseResolution(1);
  EXPECT_EQ(Text({m.Settings().mode}), "800x600@75/32 ");
  EXPECT_EQ(m.Depths().items, (std::vector<std::string>{"32bpp"}));
}

// Device indexes count from zero. With two devices 5 is replaced by 0, while 1, the last valid
// index, is kept.
TEST(SettingsModel, SoundDeviceOutOfRangeIsTheFirst) {
  DisplaySettings s;
  s.soundDevice = 5;
  EXPECT_EQ(SettingsModel(kModes, Samples({}), s, 2).Settings().soundDevice, 0u);
  s.soundDevice = 1;
  EXPECT_EQ(SettingsModel(kModes, Samples({}), s, 2).Settings().soundDevice, 1u);
}

// The dialog on the offscreen video driver, driven by the events a test sends to its window.
class DialogTest : public ::testing::Test {
 protected:
  // Settings of their own: other test processes write the shared test settings meanwhile.
  void SetUp() override {
    std::string error;
    ASSERT_TRUE(InitVideo(true, &error)) << error;
    // The folder carries the name of the running test, so dialog tests running at once in separate
    // processes do not meet in one folder.
    config_ = std::string(KES_BUILD_DIR) + "/test-config-dialog-" +
              ::testing::UnitTest::GetInstance()->current_test_info()->name();
    // Leftovers of an earlier run would make the checks that nothing was saved fail.
    std::filesystem::remove_all(config_);
    // The text is copied before setenv, which may invalidate the pointer that getenv returned.
    if (const char* d = std::getenv("KESTRANE_CONFIG_DIR")) previous_ = d;
    setenv("KESTRANE_CONFIG_DIR", config_.c_str(), 1);
  }
  void TearDown() override {
    setenv("KESTRANE_CONFIG_DIR", previous_.c_str(), 1);
    std::filesystem::remove_all(config_);
  }
  std::string config_, previous_;

  // SDL copies the event into its queue, so callers may pass a local one. Nothing happens until
  // the dialog reads the queue, which is why effects are checked in a later step or after the run.
  static void Send(SettingsDialog& d, SDL_Event e) {
    e.common.timestamp = SDL_GetTicks();
    SDL_PushEvent(&e);
  }
  // Sends a full press and release. The modifier travels inside the event, since pushing events
  // does not change SDL's own keyboard state.
  static void Key(SettingsDialog& d, SDL_Keycode key, Uint16 mod = 0) {
    for (Uint32 type : {SDL_KEYDOWN, SDL_KEYUP}) {
      SDL_Event e{};
      e.type = type;
      e.key.windowID = SDL_GetWindowID(d.Handle());
      e.key.state = type == SDL_KEYDOWN ? SDL_PRESSED : SDL_RELEASED;
      e.key.keysym.sym = key;
      e.key.keysym.scancode = SDL_GetScancodeFromKey(key);
      e.key.keysym.mod = mod;
      Send(d, e);
    }
  }
  // Moves to the middle of the control and clicks it; false when it was not drawn.
  static bool Click(SettingsDialog& d, const std::string& control) {
    // The map holds what is drawn at the moment, under names such as "Resolution" or, for an entry
    // of an open list, "Resolution/800x600". An entry can therefore be clicked only in a step
    // after the one that opened its list.
    auto it = d.Controls().find(control);
    if (it == d.Controls().end()) return false;
    const int x = static_cast<int>((it->second.x1 + it->second.x2) / 2);
    const int y = static_cast<int>((it->second.y1 + it->second.y2) / 2);
    SDL_Event e{};
    e.type = SDL_MOUSEMOTION;
    e.motion.windowID = SDL_GetWindowID(d.Handle());
    e.motion.x = x;
    e.motion.y = y;
    // The motion is queued ahead of the button so that the pointer is already over the control
    // when the press arrives.
    Send(d, e);
    for (Uint32 type : {SDL_MOUSEBUTTONDOWN, SDL_MOUSEBUTTONUP}) {
      SDL_Event b{};
      b.type = type;
      b.button.windowID = e.motion.windowID;
      b.button.button = SDL_BUTTON_LEFT;
      b.button.state = type == SDL_MOUSEBUTTONDOWN ? SDL_PRESSED : SDL_RELEASED;
      b.button.clicks = 1;
      b.button.x = x;
      b.button.y = y;
      Send(d, b);
    }
    return true;
  }
  // Runs the dialog with one step every third frame (the frames between let the pointer and
  // popups settle); fails when the steps run out before the dialog ends.
  static bool RunSteps(SettingsDialog& d, std::vector<std::function<void(SettingsDialog&)>> steps) {
    // Steps run on frames 2, 5, 8 and so on, one at each third frame. The hook borrows steps,
    // which lives until Run has returned.
    d.frameHook = [&steps](SettingsDialog& dialog, int frame) {
      const size_t step = static_cast<size_t>(frame / 3);
      if (frame % 3 == 2 && step < steps.size()) steps[step](dialog);
      // Leaves a few frames of grace after the last step: with seven steps, step 10 at frame 30 is
      // the first to fail.
      if (step > steps.size() + 2) ADD_FAILURE() << "the dialog did not end";
      // Alt+E is an exit key of the dialog; sending it turns a hang into a failed test.
      if (step > steps.size() + 2) Key(dialog, SDLK_e, KMOD_LALT);
    };
    // Run tells how the dialog ended: true for Play, false for leaving it.
    return d.Run();
  }
};

TEST_F(DialogTest, ChoosingAndPlayWritesTheFourValues) {
  DisplaySettings remembered;
  remembered.soundDevice = 1;
  SettingsDialog dialog(SettingsModel(kModes, Samples({2, 4}), remembered, 2), false);
  const bool played = RunSteps(dialog, {
      [](SettingsDialog& d) { EXPECT_TRUE(Click(d, "Resolution")); },
      [](SettingsDialog& d) { EXPECT_TRUE(Click(d, "Resolution/800x600")); },
      [](SettingsDialog& d) { EXPECT_TRUE(Click(d, "FS Antialiasing")); },
      [](SettingsDialog& d) { EXPECT_TRUE(Click(d, "FS Antialiasing/4 samples/pixel")); },
      [](SettingsDialog& d) { EXPECT_TRUE(Click(d, "Window")); },
      [](SettingsDialog& d) { EXPECT_TRUE(Click(d, "Window/Windowed")); },
      [](SettingsDialog& d) { EXPECT_TRUE(Click(d, "Play")); },
  });
  EXPECT_TRUE(played);
  EXPECT_TRUE(dialog.Windowed());
  // The key holds exactly what a key written with these four values holds.
  const std::string reference = std::string(KES_BUILD_DIR) + "/test-dialog-reference";
  std::filesystem::remove_all(reference);
  // The second argument puts this key in the reference folder, away from the key that the dialog
  // has just written.
  SettingsKey expected("Software\\Tolvern\\Sablewick", reference);
  expected.SetDword("Last Adapter", 0);
  // The first three fields are little-endian 32-bit numbers: 0x0320 is 800, 0x0258 is 600, then 75
  // Hz. The rate was not clicked; it follows from the default 85 Hz when 800x600 is chosen.
  expected.SetBinary("Last Mode", {0x20, 3, 0, 0, 0x58, 2, 0, 0, 75, 0, 0, 0, 22, 0, 0, 0});
  expected.SetBinary("Last Multisampling", {4, 0, 0, 0});
  expected.SetDword("Last Sound Device", 1);
  auto bytes = [](const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  // Comparing whole files also catches an additional value. The windowed choice is thus shown not
  // to be saved, although Windowed() reports it.
  EXPECT_EQ(bytes(SettingsKey("Software\\Tolvern\\Sablewick").FilePath()), bytes(expected.FilePath()));
  std::filesystem::remove_all(reference);
}

TEST_F(DialogTest, KeysEndTheDialog) {
  // Return and Alt+P play, Escape and Alt+E leave. One case uses the left Alt and another the
  // right, as both must work.
  struct Case {
    SDL_Keycode key;
    Uint16 mod;
    bool play;
  } cases[] = {{SDLK_RETURN, 0, true}, {SDLK_p, KMOD_LALT, true}, {SDLK_ESCAPE, 0, false}, {SDLK_e, KMOD_RALT, false}};
  for (const Case& c : cases) {
    // Play in one case saves a mode, which would still be there when a later case expects none.
    std::filesystem::remove(SettingsKey("Software\\Tolvern\\Sablewick").FilePath());
    SettingsDialog dialog(SettingsModel(kModes, Samples({}), DisplaySettings{}, 1), false);
    EXPECT_EQ(RunSteps(dialog, {[&c](SettingsDialog& d) { Key(d, c.key, c.mod); }}), c.play) << c.key;
    // Only Play writes the settings.
    EXPECT_EQ(SettingsKey("Software\\Tolvern\\Sablewick").GetBinary("Last Mode").has_value(), c.play) << c.key;
  }
}

TEST_F(DialogTest, EscClosesAnOpenListBeforeTheDialog) {
  SettingsDialog dialog(SettingsModel(kModes, Samples({}), DisplaySettings{}, 1), false);
  // Set by the third step, which runs only if the first Escape closed the list and left the dialog
  // running.
  bool stillOpen = false;
  EXPECT_FALSE(RunSteps(dialog, {
      [](SettingsDialog& d) { EXPECT_TRUE(Click(d, "Resolution")); },
      [](SettingsDialog& d) {
        EXPECT_TRUE(d.Controls().count("Resolution/800x600"));
        Key(d, SDLK_ESCAPE);
      },
      [&stillOpen](SettingsDialog&) { stillOpen = true; },
      [](SettingsDialog& d) { Key(d, SDLK_ESCAPE); },
  }));
  EXPECT_TRUE(stillOpen);
}

TEST_F(DialogTest, DesktopOfOnly16By9ModesOffersTheBackBufferSizes) {
  const ModeOffer offer = OfferModes({{1920, 1080, 60, X8}, {1280, 720, 60, X8}}, {1920, 1080, 60, X8});
  SettingsDialog dialog(SettingsModel(offer.modes, Samples({}), DisplaySettings{}, 1), false);
  bool listed = false;
  EXPECT_TRUE(RunSteps(dialog, {
      [](SettingsDialog& d) { EXPECT_TRUE(Click(d, "Resolution")); },
      [&listed](SettingsDialog& d) {
        // Looks for both ends of the made-up sizes while the list is open; the click below closes
        // it, so the result has to be kept.
        listed = d.Controls().count("Resolution/1280x960") && d.Controls().count("Resolution/640x480");
        Click(d, "Resolution/1024x768");
      },
      [](SettingsDialog& d) { Key(d, SDLK_RETURN); },
  }));
  EXPECT_TRUE(listed);
  EXPECT_FALSE(dialog.ErrorShown());
  // The default settings want 85 Hz, but the desktop size was listed at 60 Hz alone, so 60 Hz is
  // what remains.
  EXPECT_EQ(Text({dialog.Model().Settings().mode}), "1024x768@60/32 ");
}

TEST_F(DialogTest, NothingFitsShowsTheMessageAndPlayDoesNothing) {
  // A height of 400 is below the smallest offered size, 640x480, so the model starts with no modes
  // at all.
  const ModeOffer offer = OfferModes({{600, 400, 60, X8}}, {600, 400, 60, X8});
  SettingsDialog dialog(SettingsModel(offer.modes, Samples({}), DisplaySettings{}, 1), false);
  bool okShown = false;
  EXPECT_FALSE(RunSteps(dialog, {
      [&okShown](SettingsDialog& d) {
        // Recorded in the first step because OK goes away once the message is dismissed.
        okShown = d.Controls().count("OK") > 0;
        Key(d, SDLK_p, KMOD_LALT);  // Play is disabled
      },
      [](SettingsDialog& d) { EXPECT_TRUE(Click(d, "OK")); },
      [](SettingsDialog& d) { EXPECT_TRUE(Click(d, "Play")); },
      [](SettingsDialog& d) { Key(d, SDLK_RETURN); },
      [](SettingsDialog& d) { Key(d, SDLK_ESCAPE); },
  }));
  EXPECT_TRUE(okShown);
  // ErrorShown stays true after OK was clicked: it tells that the message appeared, not that it is
  // still open. Clicking Play succeeded as a click because a disabled button is drawn too.
  EXPECT_TRUE(dialog.ErrorShown());
  EXPECT_FALSE(dialog.PlayEnabled());
  EXPECT_FALSE(SettingsKey("Software\\Tolvern\\Sablewick").GetBinary("Last Mode").has_value());
}

}  // namespace
}  // namespace kes
