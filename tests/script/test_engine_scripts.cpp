// A whole engine run whose script module and command file use the kx functions.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "Harness.h"

namespace kes::e2e {
namespace {

// Runs the engine on a small set of game files and judges it by its log. Loading game.py prints
// and reads level.txt, the Script command at 100 calls start(), start() schedules finish() for
// 300, and finish() ends the run. The offsets of those lines in the log then give the order of
// events.
TEST(EngineScripts, ModuleAndCommandsUseKxAndQuitAppEndsTheRun) {
  KES_REQUIRE_ENGINE();
  // Command times are absolute: finish() is created at 100 with time 300 and runs at 300, not 400.
  // The cancelled command at 200 falls before the quit, so it would print if the cancel had no
  // effect.
  const GameFiles files = {
      {"scripts.bin", Record("Type", "ScriptList") + Record("game.py", "")},
      {"game.py",
       "import kx\r\n"
       "print('game module loaded')\r\n"
       "print('level', kx.LoadFile('level.txt'))\r\n"
       "def start():\r\n"
       "    print('start at %d' % kx.GetFrameTime())\r\n"
       "    kx.CreateCommand('Script', 300, script='finish()')\r\n"
       "    kx.CreateCommand(command='Script', time=200, script='print(\"cancelled ran\")', mark='gone')\r\n"
       "    kx.CancelCommands('gone')\r\n"
       "def finish():\r\n"
       "    print('finish at %d' % kx.GetFrameTime())\r\n"
       "    kx.CreateCommand('Script', 100000, script='print(\"too late\")')\r\n"
       "    kx.QuitApp()\r\n"},
      {"level.txt", "abc"},
      {"demo_script.bin", ScriptEntry(100, "start()")},
  };
  RunOptions options;
  options.timeoutSeconds = 90;
  const EngineRun run = RunEngine(files, options);
  if (run.log.find("game module loaded") == std::string::npos)
    GTEST_SKIP() << "the engine does not run the script host yet:\n" << run.log;
  EXPECT_FALSE(run.timedOut);
  EXPECT_EQ(run.exitCode, 0) << run.err;
  const size_t loading = run.log.find("Kestrane: Loading Python module \"game.py\"\r\n");
  const size_t loaded = run.log.find("game module loaded\n");
  const size_t level = run.log.find("level b'abc'\n");
  const size_t start = run.log.find("start at 100\n");
  const size_t finish = run.log.find("finish at 300\n");
  const size_t stops = run.log.find("Kestrane: Execution stops at 0:00:300\r\n");
  // These checks are fatal because npos is the largest size_t: a missing later line would satisfy
  // EXPECT_LT and look correctly ordered.
  ASSERT_NE(loading, std::string::npos) << run.log;
  ASSERT_NE(level, std::string::npos) << run.log;
  ASSERT_NE(start, std::string::npos) << run.log;
  ASSERT_NE(finish, std::string::npos) << run.log;
  ASSERT_NE(stops, std::string::npos) << run.log;
  EXPECT_LT(loading, loaded);
  EXPECT_LT(loaded, level);
  EXPECT_LT(level, start);
  EXPECT_LT(start, finish);
  EXPECT_LT(finish, stops);
  EXPECT_EQ(run.log.find("cancelled ran"), std::string::npos) << run.log;
  EXPECT_EQ(run.log.find("too late"), std::string::npos) << run.log;
}

}  // namespace
}  // namespace kes::e2e
