// The functions of kx called from Python: argument errors, results and effects.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <SDL.h>

#include <chrono>
#include <climits>
#include <filesystem>
#include <fstream>
#include <set>
#include <thread>

#include "ScriptTesting.h"
#include "math/MotherOfAll.h"
#include "platform/InputDevice.h"
#include "platform/Settings.h"
#include "platform/ShellOpen.h"
#include "script/ControllerSpec.h"
#include "timeline/Clock.h"
#include "timeline/Timeline.h"

namespace kes::testing {
namespace {

// Drives the kx functions from Python inside a running host and checks both the returned text and
// the effect on the C++ side. Start() brings up the host with the given files and services, Py()
// evaluates an expression and gives its result as text, and frameTime is the time that
// kx.GetFrameTime reports. The timeline is shared by the whole process, so the fixture empties it
// around each test; otherwise command counts would depend on which tests ran before. Tests that
// change other shared state, such as the clock or the shell opener, put it back themselves. The
// last tests leave the fixture out and call the C++ helpers directly.
class KxTest : public HostTest {
 protected:
  void SetUp() override { TheTimeline().ClearCommands(); }
  // This override replaces the base version, so HostTest::TearDown has to be called by hand. The
  // commands are cleared before it runs.
  void TearDown() override {
    TheTimeline().ClearCommands();
    HostTest::TearDown();
  }
};

// Each row holds the arguments of kes_raises: the function, then what to pass to it. The row
// "kx.CancelCommands, 1" becomes kes_raises(kx.CancelCommands, 1), so the call happens inside the
// helper, which returns the exception's type and message, or "no error". Writing
// kx.CancelCommands(1) in a row would raise before the helper is entered.
TEST_F(KxTest, ArgumentAndFunctionErrors) {
  Start({{"present.txt", "abc"}});
  const struct {
    const char* call;
    const char* error;
  } cases[] = {
      // The interpreter's own argument errors name the function.
      {"kx.CancelCommands, 1", "TypeError: CancelCommands() argument 1 must be str, not int"},
      {"kx.CancelCommands", "TypeError: CancelCommands() takes exactly 1 argument (0 given)"},
      {"kx.ReleaseOldCommands, 1", "TypeError: ReleaseOldCommands() takes exactly 0 arguments (1 given)"},
      {"kx.ClearChannels, 0", "TypeError: ClearChannels() takes exactly 0 arguments (1 given)"},
      {"kx.ClearChannel, 'a'", "TypeError: 'str' object cannot be interpreted as an integer"},
      {"kx.GetFrameTime, 1", "TypeError: GetFrameTime() takes exactly 0 arguments (1 given)"},
      {"kx.Pause, 1.5", "TypeError: 'float' object cannot be interpreted as an integer"},
      {"kx.QuitApp, 1", "TypeError: QuitApp() takes exactly 0 arguments (1 given)"},
      {"kx.HasFocus, 1", "TypeError: HasFocus() takes exactly 0 arguments (1 given)"},
      {"kx.GetCommandCount, 1", "TypeError: GetCommandCount() takes exactly 0 arguments (1 given)"},
      {"kx.DebugOutput, b'x'", "TypeError: DebugOutput() argument 1 must be str, not bytes"},
      {"kx.DebugOutput, 'a\\0b'", "ValueError: embedded null character"},
      {"kx.SetLoadProgress, '5'", "TypeError: 'str' object cannot be interpreted as an integer"},
      {"kx.ShellOpen, None", "TypeError: ShellOpen() argument 1 must be str, not None"},
      {"kx.RandomInt", "TypeError: RandomInt() takes at least 1 argument (0 given)"},
      {"kx.RandomInt, 1, 2, 3", "TypeError: RandomInt() takes at most 2 arguments (3 given)"},
      {"kx.RandomInt, 2**40", "OverflowError: signed integer is greater than maximum"},
      {"kx.GetData, 1", "TypeError: GetData() argument 1 must be str, not int"},
      {"kx.SetData, 'name'", "TypeError: SetData() takes at least 2 arguments (1 given)"},
      {"kx.SetData, 'name', 5", "TypeError: a bytes-like object is required, not 'int'"},
      {"kx.LoadFile, 'missing.bin'", "RuntimeError: Cannot load file missing.bin"},
      {"kx.LoadFile, 7", "TypeError: LoadFile() argument 1 must be str, not int"},
      {"kx.CopyToClipboard, 1", "TypeError: a bytes-like object is required, not 'int'"},
      {"kx.PasteFromClipboard, 1", "TypeError: PasteFromClipboard() takes exactly 0 arguments (1 given)"},
      // CreateCommand: the interpreter's errors, then the checks, all TypeError.
      {"kx.CreateCommand", "TypeError: CreateCommand() missing required argument 'command' (pos 1)"},
      {"kx.CreateCommand, 'Script', bogus=1", "TypeError: 'bogus' is an invalid keyword argument for CreateCommand()"},
      {"kx.CreateCommand, 'Script', time='soon'", "TypeError: 'str' object cannot be interpreted as an integer"},
      {"kx.CreateCommand, 'Script', 0, None", "TypeError: CreateCommand() argument 3 must be str, not None"},
      {"kx.CreateCommand, 'Pause'", "TypeError: Unrecognized command"},
      {"kx.CreateCommand, 'EnableChannel'", "TypeError: 'channel' required"},
      {"kx.CreateCommand, 'SetTarget', channel=0", "TypeError: 'target' required"},
      {"kx.CreateCommand, 'Script'", "TypeError: 'script' required"},
      {"kx.CreateCommand, 'Animate', effect='fade', duration=1, target=0, channel=0", "TypeError: Unrecognized command"},
      {"kx.CreateCommand, 'Animate', effect='Fade', channel=0, target=0, duration=500, ctrl=(0, (0, 1, 1.0))",
       "TypeError: Valid 'color' required"},
      {"kx.CreateCommand, 'Animate', effect='Image', channel=0, target=0, duration=5, texture='t', ctrl=(1, 0, 1, 1, "
       "1, 1), multiplier=3",
       "TypeError: Valid 'multiplier' required"},
      {"kx.CreateCommand, 'Animate', effect='Noise', channel=0, target=0, duration=5, texture='t', ctrl=(2, 0, 1, 1), "
       "density=-2",
       "TypeError: Valid 'density' required"},
      // Controller specifications, read before the checks.
      {"kx.CreateCommand, 'Script', script='', ctrl=5", "TypeError: Controller specification must be a sequence"},
      {"kx.CreateCommand, 'Script', script='', ctrl=(0,)", "TypeError: Invalid controller specification"},
      {"kx.CreateCommand, 'Script', script='', ctrl=[]", "TypeError: Invalid controller specification"},
      {"kx.CreateCommand, 'Script', script='', ctrl=(6, 1)", "TypeError: Unknown controller type"},
      {"kx.CreateCommand, 'Script', script='', ctrl=('0', 1)", "TypeError: Unknown controller type"},
      {"kx.CreateCommand, 'Script', script='', ctrl=(0, 5)", "TypeError: Key specification must be a sequence"},
      {"kx.CreateCommand, 'Script', script='', ctrl=(0, (1, 2))",
       "TypeError: Incorrect size of the key specification sequence"},
      {"kx.CreateCommand, 'Script', script='', ctrl=(0, (1, 2, 3, 4, 5, 6))",
       "TypeError: Incorrect size of the key specification sequence"},
      {"kx.CreateCommand, 'Script', script='', ctrl=(0, (1.5, 0, 1))", "TypeError: Bad key specification"},
      {"kx.CreateCommand, 'Script', script='', ctrl=(0, (0, 'x', 1))", "TypeError: Bad key specification"},
      {"kx.CreateCommand, 'Script', script='', ctrl=(0, (0, 0, 'v'))",
       "TypeError: Bad key specification (value elements must be floats)"},
      {"kx.CreateCommand, 'Script', script='', ctrl=(0, (0, 0, 1, None))",
       "TypeError: Bad key specification (value1 elements must be floats)"},
      {"kx.CreateCommand, 'Script', script='', ctrl=(0, (0, 0, 1, 2, []))",
       "TypeError: Bad key specification (value2 elements must be floats)"},
      {"kx.CreateCommand, 'Script', script='', ctrl=(1, 0, 1, 2, 3)",
       "TypeError: Invalid controller specification (inadequate number of arguments)"},
      {"kx.CreateCommand, 'Script', script='', ctrl=(1, 'a', 1, 1, 1, 1)", "TypeError: Invalid start time"},
      {"kx.CreateCommand, 'Script', script='', ctrl=(1, 0, 1, 1, 1, 'd')", "TypeError: Invalid decay"},
      {"kx.CreateCommand, 'Script', script='', ctrl=(2, 0, 'x', 1)", "TypeError: Invalid max value"},
      {"kx.CreateCommand, 'Script', script='', ctrl=(3, 'pal')",
       "TypeError: Invalid controller specification (inadequate number of arguments)"},
      {"kx.CreateCommand, 'Script', script='', ctrl=(3, 'pal', 1)", "TypeError: Invalid palette name"},
      {"kx.CreateCommand, 'Script', script='', ctrl=(4, 'pal', 1, 1, 1, 1)",
       "TypeError: Invalid controller specification (inadequate number of arguments)"},
      // One slot for ctrl and scale_ctrl: only the later one is read.
      {"kx.CreateCommand, 'Script', script='', ctrl=(0, (0, 0, 1)), scale_ctrl=5",
       "TypeError: Controller specification must be a sequence"},
      {"kx.CreateCommand, 'Script', script='', ctrl=5, scale_ctrl=(0, (0, 0, 1))", "no error"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Py("kes_raises(" + std::string(c.call) + ")"), c.error) << c.call;
  }
  // Checked after the loop to show that no failing CreateCommand row left a command behind. A new
  // row that succeeds in creating a command raises this count and the one Python sees below.
  EXPECT_EQ(TheTimeline().CommandCount(), 1u);  // the last case only
  EXPECT_EQ(Py("kx.GetCommandCount()"), "1");
}

TEST_F(KxTest, CreateCommandInsertsCommandsThatRunAtTheirTimes) {
  Start();
  frameTime = 0;
  EXPECT_EQ(Py("kx.CreateCommand('Script', 1000, script='ran_at = kx.GetFrameTime()', mark='later')"), "None");
  EXPECT_EQ(Py("kx.CreateCommand(command='Script', time=500, script='early = True')"), "None");
  EXPECT_EQ(Py("kx.CreateCommand('EnableChannel', 200, channel=2, enable=0)"), "None");
  ASSERT_EQ(TheTimeline().CommandCount(), 3u);
  // The commands were created for 1000, 500 and 200 but are listed by time, so index 0 is the
  // EnableChannel command and index 2 the marked one. The pointers are read only before RunDue is
  // called.
  const std::vector<const Command*> commands = TheTimeline().Commands();
  EXPECT_EQ(commands[0]->Time(), 200);
  EXPECT_EQ(commands[1]->Time(), 500);
  EXPECT_EQ(commands[2]->Time(), 1000);
  EXPECT_EQ(commands[2]->Mark(), "later");
  // 600 lies between the second and third command: the ones at 200 and 500 are due, while the one
  // at 1000 has to wait. That is why early exists and ran_at does not yet.
  frameTime = 600;
  TheTimeline().RunDue(frameTime);
  EXPECT_EQ(Py("early"), "True");
  EXPECT_EQ(Py("'ran_at' in globals()"), "False");
  frameTime = 1000;
  TheTimeline().RunDue(frameTime);
  EXPECT_EQ(Py("ran_at"), "1000");
  frameTime = 0;
}

TEST_F(KxTest, CancelAndReleaseCommandsAndClearChannels) {
  Start();
  frameTime = 0;
  ScriptHost::RunStatement(
      "kx.CreateCommand('Script', 100, script='a = 1', mark='m')\n"
      "kx.CreateCommand('Script', 200, script='b = 1', mark='m')\n"
      "kx.CreateCommand('Script', 300, script='c = 1', mark='n')\n"
      "kx.CreateCommand('Script', 5000, script='d = 1')\n");
  ASSERT_EQ(TheTimeline().CommandCount(), 4u);
  EXPECT_EQ(Py("kx.CancelCommands('m')"), "None");
  // Draws the list as one character per command in time order, x for cancelled. Cancelled commands
  // stay in the list, so the string keeps its four characters throughout.
  auto cancelled = [] {
    std::string flags;
    for (const Command* c : TheTimeline().Commands()) flags += c->IsCancelled() ? 'x' : '.';
    return flags;
  };
  EXPECT_EQ(cancelled(), "xx..");
  // 1000 is past the command at 300 but before the one at 5000, so releasing marks just the third
  // command and "xx.." becomes "xxx.".
  frameTime = 1000;
  EXPECT_EQ(Py("kx.ReleaseOldCommands()"), "None");
  EXPECT_EQ(cancelled(), "xxx.");
  frameTime = 0;

  // Showing a null object is enough to make the channel active, which is all that the clearing
  // calls need to have something to undo.
  TheTimeline().ShowOnChannel(3, nullptr);
  ASSERT_TRUE(TheTimeline().Channels()[3].active);
  // Channel numbers outside the range are ignored: no exception is raised, and channel 3 stays
  // active until it is named itself.
  EXPECT_EQ(Py("kx.ClearChannel(99)"), "None");
  EXPECT_EQ(Py("kx.ClearChannel(-1)"), "None");
  EXPECT_TRUE(TheTimeline().Channels()[3].active);
  EXPECT_EQ(Py("kx.ClearChannel(3)"), "None");
  EXPECT_FALSE(TheTimeline().Channels()[3].active);
  TheTimeline().ShowOnChannel(1, nullptr);
  EXPECT_EQ(Py("kx.ClearChannels()"), "None");
  EXPECT_FALSE(TheTimeline().Channels()[1].active);
}

TEST_F(KxTest, FrameTimeAndPause) {
  Start();
  frameTime = 1234;
  EXPECT_EQ(Py("kx.GetFrameTime()"), "1234");
  frameTime = -5;
  EXPECT_EQ(Py("kx.GetFrameTime()"), "-5");
  frameTime = 0;
  Clock& clock = TheClock();
  // The clock is shared by the process, so the test first brings it to the running state that its
  // steps start from.
  if (clock.IsPaused()) clock.TogglePause();
  // Pause sets a state and does not toggle it: a second Pause(1) leaves the clock paused. Any
  // nonzero number tried here pauses, -7 included. The last step is Pause(0), so the clock is
  // running again when the test ends.
  const struct {
    const char* call;
    bool paused;
  } steps[] = {{"kx.Pause(1)", true}, {"kx.Pause(1)", true}, {"kx.Pause(0)", false},
               {"kx.Pause(0)", false}, {"kx.Pause(-7)", true}, {"kx.Pause(0)", false}};
  for (const auto& s : steps) {
    EXPECT_EQ(Py(s.call), "None");
    EXPECT_EQ(clock.IsPaused(), s.paused) << s.call;
  }
}

TEST_F(KxTest, QuitAndLoadProgressGoThroughTheServices) {
  int quits = 0;
  std::vector<int> progress;
  // The callbacks only count and record, so quitting can be tested without ending the test
  // program. They are filled in before Start(), which is where the host receives them.
  ScriptServices services;
  services.quit = [&] { ++quits; };
  services.loadProgress = [&](int p) { progress.push_back(p); };
  Start({}, services);
  EXPECT_EQ(Py("kx.QuitApp()"), "None");
  EXPECT_EQ(Py("kx.SetLoadProgress(40)"), "None");
  EXPECT_EQ(Py("kx.SetLoadProgress(100)"), "None");
  EXPECT_EQ(quits, 1);
  EXPECT_EQ(progress, (std::vector<int>{40, 100}));
}

// The result is the integer 0 or 1, not a bool; a change to bool would turn the text into "False"
// or "True" and fail here.
TEST_F(KxTest, HasFocusFollowsTheWindowsFocus) {
  Start();
  SetInputFocus(false);
  EXPECT_EQ(Py("kx.HasFocus()"), "0");
  SetInputFocus(true);
  EXPECT_EQ(Py("kx.HasFocus()"), "1");
}

// Start() is given no services here, so there is no quit or progress callback to reach. Both
// functions still have to return None and must not raise.
TEST_F(KxTest, ServicesLeftEmptyDoNothing) {
  Start();
  EXPECT_EQ(Py("kx.QuitApp(), kx.SetLoadProgress(5)"), "(None, None)");
}

TEST_F(KxTest, DebugOutputWritesTheTextUnchanged) {
  Start();
  const std::string cases[] = {"x", "", "line\r\n", "\xC3\xA9t\xC3\xA9", "no end"};
  for (const std::string& text : cases) {
    // Emptied for each case so that the comparison sees the output of one call only. It is an
    // exact match: a prefix or an added line ending would fail it.
    log.text.clear();
    // The text goes in as a Python object under a global name, which avoids escaping it in the
    // evaluated source. PyDict_SetItemString takes its own reference, so the one made here is
    // released; the dictionary itself is borrowed and must not be.
    PyObject* main = PyModule_GetDict(PyImport_AddModule("__main__"));
    PyObject* s = PyUnicode_DecodeUTF8(text.data(), static_cast<Py_ssize_t>(text.size()), "strict");
    PyDict_SetItemString(main, "kes_text", s);
    Py_DECREF(s);
    EXPECT_EQ(Py("kx.DebugOutput(kes_text)"), "None");
    EXPECT_EQ(log.text, text);
  }
}

TEST_F(KxTest, LoadFileTakesTheFile) {
  // The length 3 is passed explicitly, since a plain literal would end at the zero byte and lose
  // the b.
  Start({{"data\\level.txt", std::string("a\0b", 3)}});
  EXPECT_EQ(Py("kx.LoadFile('DATA\\\\Level.txt')"), std::string("a\0b", 3));
  // The first call used the file up. Loading it again gives empty bytes and no error, whereas a
  // name that was never there raises. Letter case does not matter in names, but a forward slash
  // does not match a backslash.
  EXPECT_EQ(Py("kx.LoadFile('data\\\\level.txt')"), "");
  EXPECT_EQ(Py("type(kx.LoadFile('data\\\\level.txt')).__name__"), "bytes");
  EXPECT_EQ(Py("kes_raises(kx.LoadFile, 'data/level.txt')"), "RuntimeError: Cannot load file data/level.txt");
}

TEST_F(KxTest, RandomIntStaysInItsRange) {
  Start();
  // One argument n draws from 0 to n - 1, two arguments include both ends: "6" gives 0 to 5, "1,
  // 6" gives 1 to 6. A range with nothing in it gives its lower end, so "-4" yields 0 and "10, 2"
  // yields 10.
  const struct {
    const char* args;
    long low, high;
  } cases[] = {
      {"6", 0, 5},           {"1, 6", 1, 6},          {"5, 5", 5, 5},    {"-3, 3", -3, 3},
      {"1", 0, 0},           {"0", 0, 0},              {"-4", 0, 0},      {"10, 2", 10, 10},
      {"-2147483648", 0, 0}, {"7, -2147483648", 7, 7}, {"2147483647, -2147483648", 2147483647, 2147483647},
  };
  for (const auto& c : cases) {
    // 400 draws make a missing value practically impossible: for the seven values of "-3, 3" the
    // chance is about 7 * (6/7)^400, below 1e-25. The set then prints as the full list, which the
    // loop below spells out in Python's format.
    const std::string values = Py("sorted(set(kx.RandomInt(" + std::string(c.args) + ") for i in range(400)))");
    std::string expected = "[";
    // The counter is a long because one row ends at 2147483647, where incrementing a 32-bit int
    // would overflow and the loop would not end properly.
    for (long v = c.low; v <= c.high; ++v) expected += std::to_string(v) + (v < c.high ? ", " : "");
    EXPECT_EQ(values, expected + "]") << c.args;
  }
  // The whole 32-bit range: the generator's outputs, spread over both signs.
  EXPECT_EQ(Py("(lambda v: min(v) < -2**30 and max(v) > 2**30)([kx.RandomInt(-2**31, 2**31 - 1) for i in range(200)])"),
            "True");
}

TEST_F(KxTest, DataRoundTripsScrambledAndPlain) {
  Start();
  // The values cover empty input, a lone zero byte, a zero in the middle and bytes that are not
  // valid UTF-8. The constructors with a length keep the zeros that a plain literal would cut off.
  const std::string values[] = {"", std::string(1, '\0'), "a", std::string("zero\0inside", 11),
                                std::string(300, '\xFF'), "text with \xC3\xA9"};
  int i = 0;
  for (const std::string& value : values) {
    PyObject* main = PyModule_GetDict(PyImport_AddModule("__main__"));
    PyObject* b = PyBytes_FromStringAndSize(value.data(), static_cast<Py_ssize_t>(value.size()));
    PyDict_SetItemString(main, "kes_value", b);
    Py_DECREF(b);
    const std::string plain = "plain" + std::to_string(i);
    const std::string scrambled = "scrambled" + std::to_string(i++);
    EXPECT_EQ(Py("kx.SetData('" + plain + "', kes_value)"), "None");
    EXPECT_EQ(Py("kx.SetData('" + scrambled + "', kes_value, 1)"), "None");
    EXPECT_EQ(Py("kx.GetData('" + plain + "')"), value);
    EXPECT_EQ(Py("kx.GetData('" + scrambled + "', 1)"), value) << value.size();
    const std::string raw = Py("kx.GetData('" + scrambled + "')");
    // Read without the flag, a scrambled value shows its stored size: four bytes for each byte of
    // the value and four more in addition. "a" takes 8 bytes and the 300-byte value 1204, while an
    // empty value stays empty.
    EXPECT_EQ(raw.size(), value.empty() ? 0 : 4 * (value.size() + 1));
    // A value of one byte could turn up in the scrambled data by chance, so only longer ones are
    // searched for.
    if (value.size() > 2) {
      EXPECT_EQ(raw.find(value), std::string::npos);
    }
  }
  // A name that was never stored reads as empty bytes with or without the flag, so a script cannot
  // tell it from a stored empty value.
  EXPECT_EQ(Py("kx.GetData('never stored'), kx.GetData('never stored', 1)"), "(b'', b'')");
  // A str is stored as its UTF-8 bytes and comes back as bytes. Names ignore letter case, so
  // 'Text' is found as 'TEXT'.
  EXPECT_EQ(Py("kx.SetData('Text', 'caf\\u00e9'), kx.GetData('TEXT')"), "(None, b'caf\\xc3\\xa9')");
  // Scrambling draws a new first word each time.
  const std::string first = Py("kx.GetData('s')");
  Py("kx.SetData('s', b'same', 1)");
  EXPECT_NE(Py("kx.GetData('s')"), first);
  EXPECT_EQ(Py("kx.GetData('s', 1)"), "same");
}

TEST_F(KxTest, DataLivesApartFromTheVolumesAndNamesAreNeverPaths) {
  Start();
  SettingsKey volumes("SOFTWARE\\Tolvern\\Quillmoor", config.path());
  ASSERT_TRUE(volumes.SetDword("MusicVolume", 77));
  ScriptHost::RunStatement(
      "kx.SetData('MusicVolume', b'x')\n"
      "kx.SetData('../../escape', b'y')\n"
      "kx.SetData('sub\\\\key', b'z')\n"
      "kx.SetData('a/b/c.cfg', b'w')\n");
  // A fresh SettingsKey is opened so that the value is looked up anew after the script has stored
  // its own MusicVolume.
  EXPECT_EQ(SettingsKey("SOFTWARE\\Tolvern\\Quillmoor", config.path()).GetDword("MusicVolume"), 77u);
  EXPECT_EQ(Py("kx.GetData('MusicVolume'), kx.GetData('../../escape'), kx.GetData('sub\\\\key'), "
               "kx.GetData('a/b/c.cfg')"),
            "(b'x', b'y', b'z', b'w')");
  // Lists the regular files under the settings directory. Slashes, backslashes and dots in a
  // value's name must not create files there: four script values with such names share one file,
  // next to the one holding the volumes.
  std::set<std::string> found;
  for (const auto& e : std::filesystem::recursive_directory_iterator(config.path())) {
    if (e.is_regular_file()) found.insert(std::filesystem::relative(e.path(), config.path()).string());
  }
  EXPECT_EQ(found, (std::set<std::string>{"software/tolvern/quillmoor.cfg",
                                          "software/tolvern/quillmoor/script data.cfg"}));
}

TEST_F(KxTest, DataIsKeptWhenTheStoreCannotBeWritten) {
  TempDir dir;
  const std::string blocked = dir.path() + "/not-a-folder";
  // A regular file stands where the settings directory should be, so nothing can be created below
  // it. Unlike removed write permission, this also stops a test run as root.
  std::ofstream(blocked) << "file";
  ScriptServices services;
  services.settingsDirectory = blocked;
  Start({}, services);
  // A failed write raises nothing and leaves nothing to read: both SetData calls return None and
  // GetData gives empty bytes.
  EXPECT_EQ(Py("kx.SetData('a', b'1'), kx.SetData('a', b'1', 1), kx.GetData('a')"), "(None, None, b'')");
}

TEST_F(KxTest, ClipboardWithAndWithoutTheDesktop) {
  Start();
  // The first half needs SDL's video part to be off. Without it, copied text is dropped and
  // pasting gives an empty string.
  ASSERT_FALSE(SDL_WasInit(SDL_INIT_VIDEO));
  EXPECT_EQ(Py("kx.CopyToClipboard('lost'), kx.PasteFromClipboard()"), "(None, '')");
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) GTEST_SKIP() << SDL_GetError();
  EXPECT_EQ(Py("kx.CopyToClipboard('first')"), "None");
  EXPECT_EQ(Py("kx.PasteFromClipboard()"), "first");
  // SDL's clipboard text ends at the first zero byte, so b'cut\x00here' comes back as 'cut'.
  EXPECT_EQ(Py("kx.CopyToClipboard(b'cut\\x00here'), kx.PasteFromClipboard()"), "(None, 'cut')");
  EXPECT_EQ(Py("kx.CopyToClipboard('caf\\u00e9'), kx.PasteFromClipboard()"), "(None, 'caf\xC3\xA9')");
  // SDL counts the starts of a subsystem, so this undoes the one above and leaves video off, as
  // the assertion at the top expects.
  SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

TEST(ShellOpenAddresses, OnlyWebAndMailAddresses) {
  const struct {
    const char* address;
    // The scheme is matched without regard to case and must be followed by something, so "https:"
    // alone fails. Spaces in front, line breaks and the control character 0x7F are refused too, as
    // is "-h", which a program could take for an option.
    bool opens;
  } cases[] = {
      {"http://example.org/", true},      {"HTTPS://example.org/a?b=c", true}, {"mailto:someone@example.org", true},
      {"https:", false},                  {"file:///etc/passwd", false},       {"/usr/bin/xterm", false},
      {"javascript:alert(1)", false},     {"ftp://example.org", false},        {"", false},
      {"http://a\nb", false},             {" http://example.org", false},      {"-h", false},
      {"notes.txt", false},               {"http://x\x7F", false},
  };
  for (const auto& c : cases) EXPECT_EQ(IsOpenableAddress(c.address), c.opens) << c.address;
}

TEST_F(KxTest, ShellOpenHandsTheAddressOverAsOneArgument) {
  TempDir dir;
  const std::string recorder = dir.path() + "/opener";
  const std::string record = dir.path() + "/record";
  std::ofstream(recorder) << "#!/bin/sh\nprintf '%s|' \"$#\" \"$@\" > '" << record << ".tmp' && mv '" << record
                          << ".tmp' '" << record << "'\n";
  chmod(recorder.c_str(), 0755);
  SetShellOpener(recorder);
  Start();
  EXPECT_EQ(Py("kx.ShellOpen('file:///etc/passwd')"), "None");
  EXPECT_EQ(Py("kx.ShellOpen('$(touch pwned); ls')"), "None");
  // A refused address still returns None to the script; the only trace is this log line.
  EXPECT_NE(log.text.find("Kestrane: ShellOpen ignored \"file:///etc/passwd\"\r\n"), std::string::npos) << log.text;
  EXPECT_EQ(Py("kx.ShellOpen(\"https://example.org/a b;$(id)'\")"), "None");
  std::string got;
  // The opener runs as a process of its own, so its record may appear after ShellOpen has
  // returned. The loop waits up to 500 * 10 ms, about 5 seconds, and stops at the first non-empty
  // read.
  for (int i = 0; i < 500 && got.empty(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::ifstream in(record);
    std::getline(in, got, '\0');
  }
  // The opener is a process-wide setting, so it is put back before the checks.
  SetShellOpener("xdg-open");
  // The leading 1 shows that the whole address arrived as a single argument. The space, the
  // semicolon and $(id) are still there literally, so no shell has split or expanded them.
  EXPECT_EQ(got, "1|https://example.org/a b;$(id)'|");
  EXPECT_FALSE(std::filesystem::exists("pwned"));
}

TEST(ControllerSpecs, KeyframedSpecsBecomeTheirTextFormOthersHaveNone) {
  ScriptHost host;
  PyObject* main = PyModule_GetDict(PyImport_AddModule("__main__"));
  // Evaluates the expression in __main__ and converts the result. The Python object is released
  // before the controller is returned, so the controller must not depend on it. Py_XDECREF accepts
  // the null left by a failed evaluation.
  auto read = [main](const char* expression) {
    PyObject* spec = PyRun_String(expression, Py_eval_input, main, main);
    EXPECT_NE(spec, nullptr) << expression;
    std::unique_ptr<Controller1DBase> c = ReadControllerSpec(spec);
    Py_XDECREF(spec);
    return c;
  };
  // The same keys as in the script expression below, in the same order. Control points left out
  // there are 0 here, and the plain 1 in its last key is STEP.
  const TimedKey1D keys[] = {{0, {LINEAR, 1.0f, 0, 0}}, {100, {HERMITE, 2.5f, 3.0f, 4.0f}}, {50, {STEP, -1.0f, 0, 0}}};
  const std::unique_ptr<Controller1DBase> keyframed = read("(kx.CTRL_KEYFRAMED, (0, kx.LINEAR, 1), "
                                                           "[100, kx.HERMITE, 2.5, 3, 4.0], (50, 1, -1.0))");
  ASSERT_NE(keyframed, nullptr);
  EXPECT_EQ(keyframed->SaveText(), Controller1D(keys).SaveText());
  const std::unique_ptr<Controller1DBase> decay = read("(1, 10.9, 2.0, 100, 0, 500)");
  ASSERT_NE(dynamic_cast<Controller1DDecay*>(decay.get()), nullptr);
  // The fractional start time 10.9 is cut to 10, not rounded to 11.
  EXPECT_EQ(static_cast<Controller1DDecay*>(decay.get())->Start(), 10);
  EXPECT_EQ(decay->SaveText(), "");
  const std::unique_ptr<Controller1DBase> walk = read("(2, -1, 1.5, 0.25)");
  ASSERT_NE(dynamic_cast<Controller1DRandom*>(walk.get()), nullptr);
  EXPECT_FLOAT_EQ(static_cast<Controller1DRandom*>(walk.get())->Max(), 1.5f);
  EXPECT_EQ(walk->SaveText(), "");
  // A key whose interpolation is out of range interpolates as HERMITE, as keys from files do.
  const std::unique_ptr<Controller1DBase> odd = read("(0, (0, 9, 1))");
  EXPECT_EQ(static_cast<Controller1D*>(odd.get())->GetKey(0).type, HERMITE);
}

TEST(ControllerSpecs, PaletteKindsAskThePalettes) {
  ScriptHost host;
  std::vector<std::string> made;
  // The hooks are global and the ones set below refer to the local list made, so the installed
  // ones are kept and put back before the test ends.
  const PaletteControllerHooks installed = CurrentPaletteControllerHooks();
  SetPaletteControllerHooks({[](const std::string& name) { return name == "bat"; },
                             [&made](int kind, const std::string& name, std::span<const float> numbers) {
                               made.push_back(std::to_string(kind) + name + std::to_string(numbers.size()));
                               return std::make_unique<Controller1D>(numbers[0]);
                             }});
  PyObject* main = PyModule_GetDict(PyImport_AddModule("__main__"));
  const struct {
    const char* spec;
    const char* error;
  } cases[] = {
      {"(3, 'bat', 2)", ""},
      {"(4, 'bat', 1, 2, 3, 4, 5)", ""},
      {"(5, 'bat', 1, 2, 3, 4)", ""},
      {"(3, 'cat', 2)", "Invalid palette name"},
      {"(3, 7, 2)", "Invalid palette name"},
      {"(3, 'bat', 'x')", "Invalid multiplier"},
      {"(4, 'bat', 1, 2, 3, 'f', 5)", "Invalid force_factor"},
      {"(5, 'bat', 1, 2, 3, None)", "Invalid phase_shift"},
      {"(5, 'bat', 1, 2, 3)", "Invalid controller specification (inadequate number of arguments)"},
  };
  for (const auto& c : cases) {
    PyObject* spec = PyRun_String(c.spec, Py_eval_input, main, main);
    std::string error;
    // ReadControllerSpec reports a bad spec as a C++ Error, so the messages lack the "TypeError: "
    // prefix seen when a kx function is called from Python.
    try {
      ReadControllerSpec(spec);
    } catch (const Error& e) {
      error = e.what();
    }
    Py_XDECREF(spec);
    EXPECT_EQ(error, c.error) << c.spec;
  }
  // Only the three valid specs reached the maker. Names and numbers are therefore checked first,
  // and a bad spec creates no controller.
  EXPECT_EQ(made, (std::vector<std::string>{"3bat1", "4bat5", "5bat4"}));
  SetPaletteControllerHooks(installed);
}

}  // namespace
}  // namespace kes::testing
