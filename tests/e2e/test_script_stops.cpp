// Scripts that never return: a quit signal interrupts them and ends the run as QuitApp does, a
// second signal ends the process at once, and the watchdog interrupts what runs too long.
#include <gtest/gtest.h>

#include <csignal>
#include <string>

#include "Harness.h"

namespace kes::e2e {
namespace {

// The function-style casts keep the low eight bits of each shift, and braces would reject a plain
// narrowing. The lowest byte comes first, so 300 (0x12C) becomes 2C 01 00 00.
std::string Le32(uint32_t v) { return {char(v), char(v >> 8), char(v >> 16), char(v >> 24)}; }

// A command file of Script commands (id 9) at the given times.
std::string Commands(const std::vector<std::pair<int32_t, std::string>>& scripts) {
  // Each entry is a 32-bit size, then the id byte, the time, a 16-bit source length and the
  // source. That length has its high byte first, unlike the other numbers, and limits a source to
  // 65535 bytes. The size leaves out its own four bytes: the 41 characters of kLoop give a record
  // of 1 + 4 + 2 + 41 = 48.
  std::string file;
  for (const auto& [time, source] : scripts) {
    const std::string record = std::string(1, char(9)) + Le32(static_cast<uint32_t>(time)) +
                               char(source.size() >> 8) + char(source.size() & 0xFF) + source;
    file += Le32(static_cast<uint32_t>(record.size())) + record;
  }
  return file;
}

GameFiles Game(const std::string& module, const std::vector<std::pair<int32_t, std::string>>& commands) {
  // In the list each number is the length of the string after it, so a module name other than
  // game.py needs a count other than 7.
  return {{"scripts.bin", "4 Type 10 ScriptList\r\n7 game.py 0 \r\n"},
          {"game.py", module},
          {"demo_script.bin", Commands(commands)}};
}

// The print comes before the loop because the signal entries below name its word.
constexpr const char* kLoop = "print('looping')\r\nwhile True:\r\n    pass\r\n";

TEST(ScriptStops, QuitSignalInterruptsAScriptThatNeverReturns) {
  KES_REQUIRE_ENGINE();
  // The loop runs while the module is imported, inside a command, and after a quit request that
  // the script itself outlives.
  const struct {
    const char* what;
    GameFiles files;
    int signal;
  } cases[] = {
      {"at import", Game(kLoop, {}), SIGTERM},
      {"in a command", Game("", {{100, kLoop}}), SIGINT},
      {"after QuitApp", Game("", {{100, std::string("kx.QuitApp()\r\n") + kLoop}}), SIGTERM},
  };
  for (const auto& c : cases) {
    RunOptions options;
    options.extraArgs = {"--script-timeout", "0"};
    options.signals = {{"looping", c.signal, 100}};
    options.timeoutSeconds = 60;
    const EngineRun run = RunEngine(c.files, options);
    EXPECT_FALSE(run.timedOut) << c.what;
    EXPECT_EQ(run.exitCode, 0) << c.what << run.err;
    EXPECT_NE(run.log.find("KeyboardInterrupt"), std::string::npos) << c.what << run.log;
    EXPECT_NE(run.log.find("Kestrane: Execution stops at"), std::string::npos) << c.what << run.log;
  }
}

TEST(ScriptStops, SecondSignalEndsTheProcessAtOnce) {
  KES_REQUIRE_ENGINE();
  RunOptions options;
  options.extraArgs = {"--script-timeout", "0"};
  // The second entry names text that the script prints only once it has caught the first
  // interrupt. In Python, KeyboardInterrupt derives from BaseException, so the handler swallows it
  // and the outer loop starts again.
  options.signals = {{"looping", SIGINT, 100}, {"KeyboardInterrupt caught", SIGINT, 0}};
  options.timeoutSeconds = 60;
  const EngineRun run = RunEngine(
      Game("print('looping')\r\nwhile True:\r\n    try:\r\n        while True:\r\n            pass\r\n"
           "    except BaseException as e:\r\n        print(type(e).__name__, 'caught')\r\n",
           {}),
      options);
  EXPECT_FALSE(run.timedOut);
  // 128 plus the signal number, here 130, is the shell's convention for a process ended by a
  // signal; the interrupted runs above exit with 0.
  EXPECT_EQ(run.exitCode, 128 + SIGINT) << run.log;
}

TEST(ScriptStops, WatchdogInterruptsWhatRunsTooLongAndTheEngineGoesOn) {
  KES_REQUIRE_ENGINE();
  RunOptions options;
  options.extraArgs = {"--script-timeout", "0.3"};
  options.timeoutSeconds = 60;
  const std::string stubborn = "while True:\r\n    try:\r\n        pass\r\n    except Exception:\r\n        pass\r\n";
  // The module loops at import and the command at 100 loops again, so the script at 200 can print
  // and quit only after both have been stopped.
  const EngineRun run =
      RunEngine(Game(kLoop, {{100, stubborn}, {200, "print('engine goes on')\r\nkx.QuitApp()\r\n"}}), options);
  EXPECT_FALSE(run.timedOut);
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_NE(run.log.find("kx.ScriptTimeout: script \"game.py\" ran longer than 0.3 seconds"), std::string::npos)
      << run.log;
  // The command's loop catches Exception, which the timeout is not.
  EXPECT_NE(run.log.find("ran longer than 0.3 seconds", run.log.find("game.py\" ran longer") + 1), std::string::npos)
      << run.log;
  EXPECT_NE(run.log.find("engine goes on"), std::string::npos) << run.log;
}

}  // namespace
}  // namespace kes::e2e
