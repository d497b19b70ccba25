/*
 * Feeds command lines to ParseOptions and checks the fields and error text of the returned
 * Options. Errors come back as text in the result, so a test reads them without catching anything.
 */
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "app/Options.h"

namespace kes {

TEST(Options, DumpOptionsAreFoundAnywhereInTheCommandLine) {
  // The dump options match as substrings of any argument, even a path or the value of another
  // option. Asking for bitmaps also turns dumpMode on, while the avi option leaves dumpBitmaps
  // off.
  struct Case {
    std::vector<const char*> argv;
    bool dumpBitmaps, dumpMode;
  } cases[] = {
      {{"kestrane"}, false, false},
      {{"kestrane", "--dump-to-avi"}, false, true},
      {{"kestrane", "--dump-to-bmp"}, true, true},
      {{"/games/--dump-to-bmp/kestrane"}, true, true},  // inside the program's own path
      {{"kestrane", "--data", "x--dump-to-avi.dat"}, false, true},
      {{"kestrane", "--dump-to-avi", "--dump-to-bmp"}, true, true},
  };
  for (const auto& c : cases) {
    const Options o = ParseOptions(static_cast<int>(c.argv.size()), c.argv.data());
    EXPECT_EQ(o.dumpBitmaps, c.dumpBitmaps) << c.argv.back();
    EXPECT_EQ(o.dumpMode, c.dumpMode) << c.argv.back();
    EXPECT_TRUE(o.error.empty()) << o.error;
  }
}

TEST(Options, OwnOptionsAndErrors) {
  const char* argv[] = {"kestrane", "--data", "game.dat", "--headless", "--windowed", "--no-dialog", "--log", "out.log"};
  // The count includes the program name and must match the array.
  Options o = ParseOptions(8, argv);
  EXPECT_EQ(o.dataPath, "game.dat");
  EXPECT_EQ(o.logPath, "out.log");
  EXPECT_TRUE(o.headless && o.windowed && o.noDialog);
  EXPECT_TRUE(o.error.empty());

  // An option that takes a value fails when it is the last argument.
  const char* missing[] = {"kestrane", "--log"};
  EXPECT_EQ(ParseOptions(2, missing).error, "--log needs a value");
  const char* unknown[] = {"kestrane", "--fast"};
  EXPECT_EQ(ParseOptions(2, unknown).error, "Unknown option: --fast");
}

}  // namespace kes

namespace kes {

TEST(Options, InputRecordingOptions) {
  const char* argv[] = {"kestrane", "--record", "out.txt", "--replay", "in.txt"};
  const Options o = ParseOptions(5, argv);
  EXPECT_EQ(o.recordPath, "out.txt");
  EXPECT_EQ(o.replayPath, "in.txt");
  EXPECT_TRUE(o.error.empty()) << o.error;
  for (const char* option : {"--record", "--replay"}) {
    const char* missing[] = {"kestrane", option};
    EXPECT_EQ(ParseOptions(2, missing).error, std::string(option) + " needs a value");
  }
}

}  // namespace kes

namespace kes {

TEST(Options, ScriptTimeoutIsANonNegativeNumberOfSeconds) {
  const char* none[] = {"kestrane"};
  // Ten seconds apply when the option is absent.
  EXPECT_EQ(ParseOptions(1, none).scriptTimeout, 10.0);
  // These values are exact in binary floating point, so comparing for equality is sound.
  for (const auto& [text, seconds] : {std::pair{"0", 0.0}, {"2.5", 2.5}, {"30", 30.0}}) {
    const char* argv[] = {"kestrane", "--script-timeout", text};
    const Options o = ParseOptions(3, argv);
    EXPECT_EQ(o.scriptTimeout, seconds) << text;
    EXPECT_TRUE(o.error.empty()) << o.error;
  }
  // "5s" must fail although it starts with a number: the whole text has to be one. "inf" and "nan"
  // are refused because the limit must be finite, and the message quotes the text as given.
  for (const char* text : {"", "-1", "ten", "5s", "inf", "nan"}) {
    const char* argv[] = {"kestrane", "--script-timeout", text};
    EXPECT_EQ(ParseOptions(3, argv).error,
              std::string("--script-timeout needs a number of seconds (0: no limit), not \"") + text + "\"")
        << text;
  }
  const char* missing[] = {"kestrane", "--script-timeout"};
  EXPECT_EQ(ParseOptions(2, missing).error, "--script-timeout needs a value");
}

}  // namespace kes
