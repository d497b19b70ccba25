// Whole-engine runs whose input comes from a recording: a scripted menu is driven by replayed
// keys and mouse records, and the run records what it replays.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "Harness.h"
#include "scene/SceneWriter.h"

namespace kes::e2e {
namespace {

// Runs the engine on small games built in memory, feeds it a recording with --replay and checks
// the exit code and the output. The menu scripts write lines starting with "menu: " to the log,
// and the tests gather these and compare them in order with the expected ones. Choosing or
// releasing on Quit ends a run; should the replay not get there, the script entry at 5000 writes a
// "timed out" line and quits, so the comparison fails instead of the run hanging. Recordings are
// written to a temporary directory made for each test.
const GameFiles& MenuGame() {
  static const GameFiles files = {
      {"scripts.bin", Record("Type", "ScriptList") + Record("menu.py", "")},
      {"menu.py",
       "import kx\n"
       "items = ['Start', 'Options', 'Quit']\n"
       "sel = 0\n"
       "def say(text):\n"
       "    kx.DebugOutput('menu: ' + text + '\\r\\n')\n"
       "def step(by):\n"
       "    global sel\n"
       "    if kx.GetInputData():\n"
       "        sel = (sel + by) % len(items)\n"
       "        say(items[sel])\n"
       "def enter():\n"
       "    if kx.GetInputData():\n"
       "        say('chose ' + items[sel])\n"
       "        if items[sel] == 'Quit':\n"
       "            kx.QuitApp()\n"
       "def start():\n"
       "    kx.DefineInput([(kx.DIK_DOWN, 'step(1)'), (kx.DIK_UP, 'step(-1)'), (kx.DIK_RETURN, 'enter()'),\n"
       "                    (kx.DIMOFS_BUTTON0, 'say(\"button %d\" % kx.GetInputData())'),\n"
       "                    (kx.DIMOFS_X, 'say(\"x %d\" % kx.GetInputData())')])\n"
       "    say(items[sel])\n"},
      {"demo_script.bin", ScriptEntry(0, "start()") + ScriptEntry(5000, "say('timed out')\nkx.QuitApp()")},
  };
  return files;
}

class ReplayTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (std::filesystem::temp_directory_path() / "kes-replay-XXXXXX").string();
    // mkdtemp replaces the six X characters in place, so it needs a writable buffer and the name
    // is only valid to copy afterwards.
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
  }
  void TearDown() override {
    // With an error code, remove_all reports a failure there instead of throwing out of the
    // teardown.
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  std::string Write(const std::string& name, const std::string& text) {
    const std::string path = dir_ + "/" + name;
    // The temporary stream closes at the end of the statement, so the file is complete before the
    // engine opens it. Binary mode keeps the line ends as given.
    std::ofstream(path, std::ios::binary) << text;
    return path;
  }
  // A file that cannot be opened reads as an empty string, which then fails the comparison in the
  // test.
  std::string Read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  std::string dir_;
};

TEST_F(ReplayTest, ReplayedInputDrivesTheMenuAndIsRecordedAgain) {
  KES_REQUIRE_ENGINE();
  // After the leading number come the device (k or m), the key code or mouse offset, and the data.
  // step and enter ignore data 0, so key releases print nothing, while the button snippet prints
  // both 128 and 0. The selection goes 0, 1, 0 and then (0 - 1) % 3 = 2, which is Quit, as
  // Python's modulo is not negative here.
  const std::string recording =
      "Kestrane input recording 1\n"
      "3 k 208 128\n"  // down: Options
      "3 k 208 0\n"
      "5 m 12 128\n"
      "5 m 0 -7\n"
      "6 m 12 0\n"
      "8 k 200 128\n"  // up: Start
      "8 k 200 0\n"
      "9 k 200 128\n"  // up: Quit
      "10 k 28 128\n";  // return: chose Quit
  const std::string replay = Write("in.txt", recording);
  const std::string again = dir_ + "/again.txt";
  RunOptions options;
  options.extraArgs = {"--replay", replay, "--record", again};
  options.timeoutSeconds = 90;
  const EngineRun run = RunEngine(MenuGame(), options);
  ASSERT_FALSE(run.timedOut);
  EXPECT_EQ(run.exitCode, 0) << run.err;
  std::string menu;
  // Each piece runs from "menu: " through its newline. Without a newline, npos + 1 wraps to 0 and
  // the length becomes huge, so substr takes the rest of the log.
  for (size_t at = run.log.find("menu: "); at != std::string::npos; at = run.log.find("menu: ", at + 1))
    menu += run.log.substr(at, run.log.find('\n', at) + 1 - at);
  EXPECT_EQ(menu,
            "menu: Start\r\n"
            "menu: Options\r\n"
            "menu: button 128\r\n"
            "menu: x -7\r\n"
            "menu: button 0\r\n"
            "menu: Start\r\n"
            "menu: Quit\r\n"
            "menu: chose Quit\r\n")
      << run.log;
  // Byte for byte the same: the numbers, the order and the header must all survive being replayed
  // and recorded.
  EXPECT_EQ(Read(again), recording);
}

TEST_F(ReplayTest, ADamagedRecordingEndsTheRunWithItsMessage) {
  KES_REQUIRE_ENGINE();
  const std::string replay = Write("bad.txt", "Kestrane input recording 1\n3 q 1 1\n");
  RunOptions options;
  options.extraArgs = {"--replay", replay};
  const EngineRun run = RunEngine(MenuGame(), options);
  ASSERT_FALSE(run.timedOut);
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_NE(run.err.find("Error!: Bad input recording " + replay + ": line 2"), std::string::npos) << run.err;
}

// A pointer object moved by the mouse over two buttons of a menu scene.
TEST_F(ReplayTest, ReplayedMouseMovesThePointerOverMenuRectangles) {
  KES_REQUIRE_ENGINE();
  SceneFileData menu;
  SceneObjectRecord camera;
  camera.type = 5;
  camera.name = "cam";
  SceneObjectRecord pointer;
  pointer.type = 0;
  // The script passes this name to SetupMouse, so the two must agree.
  pointer.name = "pointer";
  menu.objects = {camera, pointer};
  const std::vector<uint8_t> scene = WriteSceneFile(menu);
  // The rectangles are two opposite corners in either order: (30, 40, 10, 30) covers x 10 to 30
  // and y 30 to 40. The script uses the event kind as an index into names, so kinds 0 to 3 must
  // stay in the order in, out, down, up.
  GameFiles files = {
      {"scripts.bin", Record("Type", "ScriptList") + Record("menu.py", "")},
      {"scenes.bin", FormatSceneList({{"menu.scn", ScenePackData{}}})},
      {"menu.scn", std::string(scene.begin(), scene.end())},
      {"menu.py",
       "import kx\n"
       "names = ['in', 'out', 'down', 'up']\n"
       "def button():\n"
       "    kind, name = kx.GetCurMouseEvent()\n"
       "    kx.DebugOutput('menu: %s %s\\r\\n' % (names[kind], name))\n"
       "    if (kind, name) == (kx.MOUSE_UP, 'quit'):\n"
       "        kx.QuitApp()\n"
       "def start():\n"
       "    kx.SelectScene('menu.scn')\n"
       "    kx.SetupMouse('pointer', (0, 0, 0), (0.5, 0.5), (0, 100), (0, 100))\n"
       "    kx.AddMouseRect('play', (10, 10, 30, 20), 'button()')\n"
       "    kx.AddMouseRect('quit', (30, 40, 10, 30), 'button()')\n"
       "    kx.DefineInput([(kx.DIMOFS_X, '$mousex'), (kx.DIMOFS_Y, '$mousey'), (kx.DIMOFS_BUTTON0, '$mouselb')])\n"},
      {"demo_script.bin", ScriptEntry(0, "start()") + ScriptEntry(5000, "kx.DebugOutput('menu: timed out')\nkx.QuitApp()")},
  };
  // Movement is halved by the 0.5 factors and kept within 0 to 100: 40 gives x 20, and -400 takes
  // y from 35 to 0, not to -165. The 70 that follows then reaches 35 again, which it could not do
  // without the clamping.
  const std::string replay = Write("mouse.txt",
                                   "Kestrane input recording 1\n"
                                   "2 m 0 40\n"    // (20, 0)
                                   "3 m 4 30\n"    // (20, 15): in play
                                   "4 m 12 128\n"  // down in play
                                   "5 m 4 40\n"    // (20, 35): out of play, into quit held
                                   "6 m 12 0\n"    // up in quit: it was not pressed there
                                   "7 m 4 -400\n"  // clamped at (20, 0)
                                   "8 m 4 70\n"    // (20, 35): in quit
                                   "9 m 12 128\n"
                                   "10 m 12 0\n");
  RunOptions options;
  options.extraArgs = {"--replay", replay};
  options.timeoutSeconds = 90;
  const EngineRun run = RunEngine(files, options);
  ASSERT_FALSE(run.timedOut);
  EXPECT_EQ(run.exitCode, 0) << run.err;
  std::string lines;
  for (size_t at = run.log.find("menu: "); at != std::string::npos; at = run.log.find("menu: ", at + 1))
    lines += run.log.substr(at, run.log.find('\n', at) + 1 - at);
  // The first release over quit gives no "up quit", because the press was in play. Had it given
  // one, the script would have quit there and the last four lines would be absent.
  EXPECT_EQ(lines,
            "menu: in play\r\n"
            "menu: down play\r\n"
            "menu: out play\r\n"
            "menu: in quit\r\n"
            "menu: out quit\r\n"
            "menu: in quit\r\n"
            "menu: down quit\r\n"
            "menu: up quit\r\n")
      << run.log;
}

}  // namespace
}  // namespace kes::e2e
