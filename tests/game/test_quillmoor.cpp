// Quillmoor played through the whole engine: build/quillmoor runs headless at a fixed 30 frames
// per second with its settings (display mode, script data) in a folder of the test's own, driven
// by a recording of input or playing by itself, and the test reads the game's own log lines.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "Harness.h"
#include "platform/Settings.h"

namespace kes::e2e {
namespace {

namespace fs = std::filesystem;

constexpr int kWidth = 640, kHeight = 480;  // the smallest mode the engine takes

std::string GamePath() { return std::string(KES_BUILD_DIR) + "/quillmoor"; }

// The lines the game writes after "Quillmoor: ", in order.
std::vector<std::string> GameLines(const std::string& log) {
  std::vector<std::string> lines;
  std::istringstream in(log);
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.rfind("Quillmoor: ", 0) == 0) lines.push_back(line.substr(11));
  }
  return lines;
}

// Index of the first line at or after `from` that starts with prefix; -1 when none.
int Find(const std::vector<std::string>& lines, const std::string& prefix, int from = 0) {
  for (int i = from; i < static_cast<int>(lines.size()); ++i)
    if (lines[i].rfind(prefix, 0) == 0) return i;
  return -1;
}

// The score of every breakable brick of level 1, from the level table of game/scripts/levels.py.
int LevelOneScore() {
  std::ifstream in(std::string(KES_SOURCE_DIR) + "/game/scripts/levels.py");
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const size_t start = text.find("Level(");
  const size_t end = text.find("Level(", start + 1);
  const std::map<char, int> scores = {{'1', 50}, {'2', 100}, {'3', 200}};
  int total = 0;
  const std::regex row("\"([.123#]{11})\"");
  const std::string level = text.substr(start, end - start);
  for (std::sregex_iterator it(level.begin(), level.end(), row), stop; it != stop; ++it)
    for (char c : (*it)[1].str())
      if (scores.count(c)) total += scores.at(c);
  return total;
}

// A 24-bit frame dump, top row first after reading.
struct Frame {
  int width = 0, height = 0;
  std::string bytes;
  bool Read(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    if (bytes.size() < 54) return false;
    std::memcpy(&width, bytes.data() + 18, 4);
    std::memcpy(&height, bytes.data() + 22, 4);
    return width > 0 && height > 0;
  }
  // (r, g, b) of the pixel.
  std::vector<int> At(int x, int y) const {
    const size_t stride = (static_cast<size_t>(width) * 3 + 3) & ~size_t{3};
    const auto* p = reinterpret_cast<const uint8_t*>(bytes.data() + 54 + static_cast<size_t>(height - 1 - y) * stride +
                                                     static_cast<size_t>(x) * 3);
    return {p[2], p[1], p[0]};
  }
};

// Where a point of the field plane (z = 0) lands on the screen: the hall's camera stands at
// (0, 0.5, -31), looks along +z and sees 0.785 rad vertically.
std::pair<int, int> FieldToScreen(double x, double y) {
  const double pixelsPerUnit = kHeight / 2.0 / (31.0 * std::tan(0.785 / 2));
  return {static_cast<int>(kWidth / 2.0 + x * pixelsPerUnit), static_cast<int>(kHeight / 2.0 - (y - 0.5) * pixelsPerUnit)};
}

// From the menu: Down onto Scores (the third button), Enter.
constexpr const char* kShowScores = "Kestrane input recording 1\n"
                                    "2 k 208 128\n" "3 k 208 0\n" "4 k 208 128\n" "5 k 208 0\n"
                                    "7 k 28 128\n" "8 k 28 0\n";
// From the menu: Down onto Options, Enter.
constexpr const char* kShowOptions = "Kestrane input recording 1\n" "2 k 208 128\n" "3 k 208 0\n" "5 k 28 128\n" "6 k 28 0\n";

// The values of an "options: music M, effects E, palette speed S" line.
std::vector<int> Options(const std::string& line) {
  std::vector<int> values(3, -1);
  std::sscanf(line.c_str(), "options: music %d, effects %d, palette speed %d", &values[0], &values[1], &values[2]);
  return values;
}

// The frame time (ms) of the first log line at or after `from` that holds text: the stamp of the
// last timeline command logged before it ("   Command: @M:SS:mmm ..."); -1 when the text is absent.
int TimeOf(const std::string& log, const std::string& text, size_t from = 0) {
  const size_t at = log.find(text, from);
  if (at == std::string::npos) return -1;
  const size_t stamp = log.rfind("Command: @", at);
  int m = 0, sec = 0, ms = 0;
  if (stamp == std::string::npos || std::sscanf(log.c_str() + stamp, "Command: @%d:%d:%d", &m, &sec, &ms) != 3) return 0;
  return (m * 60 + sec) * 1000 + ms;
}

class Quillmoor : public ::testing::Test {
 protected:
  void SetUp() override {
    if (access(GamePath().c_str(), X_OK) != 0) GTEST_SKIP() << "game not built: " << GamePath();
    std::string pattern = (fs::temp_directory_path() / "kes-game-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
    config_ = dir_ / "config";
    SettingsKey display("Software\\Tolvern\\Sablewick", config_.string());
    ASSERT_TRUE(display.SetBinary("Last Mode", {kWidth & 0xFF, kWidth >> 8, 0, 0, kHeight & 0xFF, kHeight >> 8, 0, 0,
                                                60, 0, 0, 0, 22, 0, 0, 0}));
    SetData("title", "0");  // straight to the menu, but in the title's own tests
  }
  void TearDown() override {
    std::error_code ec;
    if (!dir_.empty()) fs::remove_all(dir_, ec);
  }
  // A value of the scripts' data, as kx.SetData stores it.
  void SetData(const std::string& name, const std::string& value) {
    SettingsKey data("SOFTWARE\\Tolvern\\Quillmoor\\Script Data", config_.string());
    ASSERT_TRUE(data.SetString(name, value));
  }
  EngineRun Play(std::vector<std::string> args, const std::string& recording = "") {
    if (!recording.empty()) {
      std::ofstream(dir_ / "input.rec", std::ios::binary) << recording;
      args.insert(args.end(), {"--replay", (dir_ / "input.rec").string()});
    }
    setenv("KESTRANE_CONFIG_DIR", config_.c_str(), 1);
    setenv("KESTRANE_SEED", "7", 1);
    RunOptions options;
    options.workDir = (dir_ / "run").string();
    options.extraArgs = args;
    EngineRun run = RunProgram(GamePath(), options);
    unsetenv("KESTRANE_SEED");
    return run;
  }
  fs::path dir_, config_;
};

TEST_F(Quillmoor, RecordedGameBreaksABrickAndItsHighScoreIsInTheTableOfTheNextRun) {
  SetData("lives", "1");
  SetData("quit_after", "9000");
  // The pointer starts between the buttons: up onto Play, click, then Space launches the ball,
  // which breaks a brick and comes down far right of the palette, which stays in the middle.
  // The game is over at about frame 120: the name "AB", Enter keeps it, Enter leaves the table.
  const EngineRun run = Play({"--dump-to-bmp"},
                             "Kestrane input recording 1\n"
                             "2 m 4 -40\n"
                             "4 m 12 128\n"
                             "5 m 12 0\n"
                             "8 k 57 128\n"
                             "9 k 57 0\n"
                             "180 k 30 128\n" "181 k 30 0\n"
                             "185 k 48 128\n" "186 k 48 0\n"
                             "190 k 28 128\n" "191 k 28 0\n"
                             "200 k 28 128\n" "201 k 28 0\n");
  ASSERT_FALSE(run.timedOut);
  ASSERT_EQ(run.exitCode, 0) << run.err;
  const std::vector<std::string> lines = GameLines(run.log);
  const int menu = Find(lines, "menu");
  const int start = Find(lines, "level 1 (First Light) starts", menu);
  const int broken = Find(lines, "brick ", start);
  const int lost = Find(lines, "life lost, 0 left", broken);
  const int over = Find(lines, "game over, score 50", lost);
  const int entered = Find(lines, "high score 50 by AB, place 1", over);
  const int shown = Find(lines, "high scores: 50 AB", entered);
  const int back = Find(lines, "menu", shown);
  ASSERT_TRUE(menu >= 0 && start > menu && broken > start && lost > broken && over > lost && entered > over &&
              shown > entered && back > shown)
      << run.log;
  EXPECT_EQ(Find(lines, "high score table replaced"), -1) << run.log;

  // The broken brick's place: the brick in a frame before the launch, the field after.
  double x = 0, y = 0;
  int points = 0;
  ASSERT_EQ(std::sscanf(lines[broken].c_str(), "brick %*d,%*d broken at (%lf, %lf): +%d", &x, &y, &points), 3);
  EXPECT_EQ(points, 50);
  const auto [px, py] = FieldToScreen(x, y);
  Frame before, after;
  ASSERT_TRUE(before.Read(fs::path(dir_) / "run" / "frame000008.bmp"));
  ASSERT_TRUE(after.Read(fs::path(dir_) / "run" / "frame000150.bmp"));
  ASSERT_EQ(before.width, kWidth);
  const std::vector<int> b = before.At(px, py), a = after.At(px, py);
  EXPECT_GT(b[1], 110) << "a one-hit brick is teal: " << b[0] << " " << b[1] << " " << b[2];
  EXPECT_LT(a[1], 80) << "the dark field shows: " << a[0] << " " << a[1] << " " << a[2];

  // The next run with the same settings shows the table from the menu: Down to Scores, Enter.
  SetData("quit_after", "1500");
  const EngineRun next = Play({}, kShowScores);
  ASSERT_EQ(next.exitCode, 0) << next.err;
  EXPECT_GE(Find(GameLines(next.log), "high scores: 50 AB"), 0) << next.log;
}

TEST_F(Quillmoor, OptionsChangeVolumesAndPaletteSpeedAndAreKeptForTheNextRun) {
  SetData("quit_after", "2000");
  // Options; Left lowers the music; Down, Left twice lowers the effects; Down, Right raises the
  // palette speed; Esc returns to the menu.
  const EngineRun run = Play({}, std::string(kShowOptions) +
                                     "10 k 203 128\n" "11 k 203 0\n"
                                     "13 k 208 128\n" "14 k 208 0\n"
                                     "16 k 203 128\n" "17 k 203 0\n" "19 k 203 128\n" "20 k 203 0\n"
                                     "22 k 208 128\n" "23 k 208 0\n"
                                     "25 k 205 128\n" "26 k 205 0\n"
                                     "30 k 1 128\n" "31 k 1 0\n");
  ASSERT_EQ(run.exitCode, 0) << run.err;
  const std::vector<std::string> lines = GameLines(run.log);
  std::vector<std::vector<int>> seen;
  for (const std::string& line : lines)
    if (line.rfind("options: ", 0) == 0) seen.push_back(Options(line));
  ASSERT_EQ(seen.size(), 5u) << run.log;
  const std::vector<int> start = seen[0];
  EXPECT_EQ(start[2], 16) << "the default palette speed";
  const std::vector<int> want = {start[0] - 10, start[1] - 20, 18};
  EXPECT_EQ(seen[4], want) << run.log;
  EXPECT_GT(Find(lines, "menu", Find(lines, "options: ")), 0) << run.log;

  const EngineRun next = Play({}, kShowOptions);
  ASSERT_EQ(next.exitCode, 0) << next.err;
  const std::vector<std::string> again = GameLines(next.log);
  const int shown = Find(again, "options: ");
  ASSERT_GE(shown, 0) << next.log;
  EXPECT_EQ(Options(again[shown]), want) << next.log;
}

TEST_F(Quillmoor, DamagedOrForeignScoreTableIsReplacedByAnEmptyOne) {
  const std::string header = "Quillmoor scores 1\n";
  const std::vector<std::pair<const char*, std::string>> cases = {
      {"binary", std::string("\x00\xff\x13junk", 7)},
      {"foreign", "Other game scores 1\n100 ANN\n"},
      {"score not a number", header + "1x0 ANN\n"},
      {"unsorted", header + "50 ANN\n90 BOB\n"},
      {"name with a bad letter", header + "50 a\x7f\n"},
      {"eleven places", header + [] { std::string rows; for (int i = 0; i < 11; ++i) rows += "10 A\n"; return rows; }()},
  };
  SetData("quit_after", "1500");
  for (const auto& [what, value] : cases) {
    SCOPED_TRACE(what);
    SetData("high_scores", value);
    const EngineRun run = Play({}, kShowScores);
    ASSERT_FALSE(run.timedOut);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const std::vector<std::string> lines = GameLines(run.log);
    const int replaced = Find(lines, "high score table replaced");
    EXPECT_GE(replaced, 0) << run.log;
    EXPECT_GT(Find(lines, "high scores: none", replaced), replaced) << run.log;
  }
}

TEST_F(Quillmoor, PauseMenuResumesTheBallAndQuitsToTheMenu) {
  SetData("quit_after", "3000");
  // Play by Enter; Space launches; P pauses and Esc resumes; P again, Down to "Quit to menu", Enter.
  const EngineRun run = Play({},
                             "Kestrane input recording 1\n"
                             "2 k 28 128\n" "3 k 28 0\n"
                             "5 k 57 128\n" "6 k 57 0\n"
                             "20 k 25 128\n" "21 k 25 0\n"
                             "30 k 1 128\n" "31 k 1 0\n"
                             "40 k 25 128\n" "41 k 25 0\n"
                             "45 k 208 128\n" "46 k 208 0\n"
                             "50 k 28 128\n" "51 k 28 0\n");
  ASSERT_FALSE(run.timedOut);
  ASSERT_EQ(run.exitCode, 0) << run.err;
  const std::vector<std::string> lines = GameLines(run.log);
  const int start = Find(lines, "level 1 (First Light) starts");
  const int paused = Find(lines, "paused", start);
  const int resumed = Find(lines, "resumed", paused);
  const int again = Find(lines, "paused", resumed);
  const int menu = Find(lines, "menu", again);
  ASSERT_TRUE(start >= 0 && paused > start && resumed > paused && again > resumed && menu > again) << run.log;
  EXPECT_EQ(Find(lines, "life lost"), -1) << run.log;
}

TEST_F(Quillmoor, SelfPlayingLevelOneIsClearedWithTheScoreOfAllItsBricks) {
  SetData("autoplay", "1");
  SetData("quit_on_clear", "1");
  SetData("quit_after", "150000");  // the bound: 4500 frames
  const EngineRun run = Play({});
  ASSERT_FALSE(run.timedOut);
  ASSERT_EQ(run.exitCode, 0) << run.err;
  const std::vector<std::string> lines = GameLines(run.log);
  ASSERT_EQ(Find(lines, "menu"), -1) << "autoplay starts the level at once";
  ASSERT_EQ(Find(lines, "level 1 (First Light) starts"), 0) << run.log;
  const int clear = Find(lines, "level 1 clear, score ");
  ASSERT_GT(clear, 0) << run.log;
  int sum = 0, bricks = 0;
  for (int i = 0; i < clear; ++i) {
    int points = 0;
    if (std::sscanf(lines[i].c_str(), "brick %*d,%*d broken at (%*f, %*f): +%d", &points) == 1) sum += points, ++bricks;
  }
  const int score = std::atoi(lines[clear].c_str() + std::strlen("level 1 clear, score "));
  EXPECT_EQ(score, LevelOneScore());
  EXPECT_EQ(sum, score);
  EXPECT_EQ(bricks, LevelOneScore() / 50) << "level 1 is one-hit bricks";
}


// Pixels of the palette's row that show the palette (bright, grey-blue) between the walls.
int PaletteWidth(const Frame& frame) {
  const auto [left, row] = FieldToScreen(-11, -8);
  const int right = FieldToScreen(11, -8).first;
  int width = 0;
  for (int x = left; x < right; ++x) {
    const std::vector<int> c = frame.At(x, row);
    width += c[0] > 120 && c[1] > 120 && c[2] > 120;
  }
  return width;
}

// The frame time of a "power-up KIND caught at T ms: ..." line.
int CaughtAt(const std::string& line) {
  int ms = -1;
  std::sscanf(line.c_str(), "power-up %*s caught at %d ms", &ms);
  return ms;
}

TEST_F(Quillmoor, CaughtWidePowerUpWidensThePaletteInTheFrame) {
  // Every broken brick drops a "wide" capsule; the self-playing palette catches one.
  SetData("autoplay", "1");
  SetData("powerups", "wide");
  SetData("quit_after", "6500");
  const EngineRun run = Play({"--dump-to-bmp"});
  ASSERT_FALSE(run.timedOut);
  ASSERT_EQ(run.exitCode, 0) << run.err;
  const std::vector<std::string> lines = GameLines(run.log);
  const int caught = Find(lines, "power-up wide caught at ");
  ASSERT_GE(caught, 0) << run.log;
  EXPECT_NE(lines[caught].find(": palette width 6.5"), std::string::npos) << lines[caught];
  EXPECT_EQ(Find(lines, "life lost"), -1) << run.log;
  const int frame = static_cast<int>(std::lround(CaughtAt(lines[caught]) * 30 / 1000.0));
  ASSERT_GT(frame, 5);
  char name[32];
  Frame before, after;
  std::snprintf(name, sizeof name, "frame%06d.bmp", frame - 4);
  ASSERT_TRUE(before.Read(fs::path(dir_) / "run" / name));
  std::snprintf(name, sizeof name, "frame%06d.bmp", frame + 4);
  ASSERT_TRUE(after.Read(fs::path(dir_) / "run" / name));
  // 3.6 units of palette before, 6.5 after (about 21 pixels a unit).
  const int narrow = PaletteWidth(before), wide = PaletteWidth(after);
  EXPECT_GT(narrow, 50);
  EXPECT_GT(wide, narrow * 3 / 2) << narrow << " then " << wide;
}

TEST_F(Quillmoor, EachPowerUpKindLogsItsEffectWhenCaught) {
  // The kinds drop in turn; each caught one says what it did, and timed ones end.
  SetData("autoplay", "1");
  SetData("powerups", "multi,slow,life");
  SetData("quit_after", "30000");
  const EngineRun run = Play({"--dump-to-avi"});
  ASSERT_FALSE(run.timedOut);
  ASSERT_EQ(run.exitCode, 0) << run.err;
  const std::vector<std::string> lines = GameLines(run.log);
  const struct {
    const char* caught;
    std::regex effect;
  } cases[] = {
      {"power-up multi caught at ", std::regex(".*: 3 balls")},
      {"power-up slow caught at ", std::regex(".*: ball speed [0-9.]+")},
      {"power-up life caught at ", std::regex(".*: [4-9] lives")},
  };
  for (const auto& c : cases) {
    const int at = Find(lines, c.caught);
    ASSERT_GE(at, 0) << c.caught << "\n" << run.log;
    EXPECT_TRUE(std::regex_match(lines[at], c.effect)) << lines[at];
  }
  // Level 1 starts at 9 units a second; a slow ball has 0.6 of its speed.
  double slow = 0;
  ASSERT_EQ(std::sscanf(lines[Find(lines, "power-up slow caught at ")].c_str(), "power-up slow caught at %*d ms: ball speed %lf", &slow), 1);
  EXPECT_LT(slow, 9.0 * 0.6 * 1.2);
  EXPECT_GE(Find(lines, "brick "), 0);
}

// Under each set of capabilities a recorded game breaks a brick, loses a life with a red flash
// over the screen and goes on to the next ball: the looks (sparks, trail, the lamp's shadows)
// take what the device offers and never stop the game.
TEST_F(Quillmoor, LooksDegradeOnAWeakerDeviceAndTheGamePlaysOn) {
  const char* const caps[] = {
      "",
      "maxTextureBlendStages=2;maxSimultaneousTextures=2",
      "primitiveMiscCaps-=BLENDOP",
  };
  for (const char* c : caps) {
    SCOPED_TRACE(c);
    SetData("lives", "2");
    SetData("quit_after", "8000");
    setenv("KESTRANE_GFX_CAPS", c, 1);
    // Up onto Play, click, Space; the ball breaks a brick and is lost; Space again.
    const EngineRun run = Play({"--dump-to-bmp"}, "Kestrane input recording 1\n"
                                                  "2 m 4 -40\n" "4 m 12 128\n" "5 m 12 0\n"
                                                  "8 k 57 128\n" "9 k 57 0\n"
                                                  "170 k 57 128\n" "171 k 57 0\n");
    unsetenv("KESTRANE_GFX_CAPS");
    ASSERT_FALSE(run.timedOut);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.log.find("Traceback"), std::string::npos) << run.log;
    const std::vector<std::string> lines = GameLines(run.log);
    const int lost = Find(lines, "life lost, 1 left", Find(lines, "brick "));
    ASSERT_GT(lost, 0) << run.log;
    EXPECT_GT(Find(lines, "brick ", lost), lost) << "the next ball breaks bricks too\n" << run.log;
    int minutes = 0, seconds = 0, ms = -1;
    const size_t fade = run.log.find(") on chn 1", run.log.find("Quillmoor: life lost"));
    ASSERT_NE(fade, std::string::npos);
    const size_t at = run.log.rfind("@", fade);
    ASSERT_EQ(std::sscanf(run.log.c_str() + at, "@%d:%d:%d Animate( Fade )", &minutes, &seconds, &ms), 3)
        << run.log.substr(at, 40);
    // Red over the field 3 frames (100 ms) into the flash, and nearly gone 13 frames (433 ms) in.
    const int first = static_cast<int>((minutes * 60000 + seconds * 1000 + ms) * 30 / 1000);
    const auto [x, y] = FieldToScreen(0, 0);
    int red[2] = {0, 0};
    for (int k : {0, 1}) {
      char name[32];
      std::snprintf(name, sizeof name, "frame%06d.bmp", first + (k == 0 ? 3 : 13));
      Frame flash;
      ASSERT_TRUE(flash.Read(fs::path(dir_) / "run" / name));
      const std::vector<int> p = flash.At(x, y);
      red[k] = p[0] - p[1];
    }
    EXPECT_GT(red[0], 40) << "a red flash";
    EXPECT_GT(red[0], red[1] + 30) << "that fades out";
  }
}

}  // namespace
}  // namespace kes::e2e

namespace kes::e2e {
namespace {

TEST_F(Quillmoor, TitleSequenceReachesTheMenuAfterItsLengthOrAtOnceOnAKeyOrClick) {
  struct Case {
    const char* name;
    const char* recording;
    int quitAfter, earliest, latest;  // the menu's frame time, ms
  };
  const Case cases[] = {
      {"on its own", "", 10000, 9000, 9100},
      {"Space", "Kestrane input recording 1\n" "30 k 57 128\n" "31 k 57 0\n", 2500, 900, 1100},
      {"a click", "Kestrane input recording 1\n" "45 m 12 128\n" "46 m 12 0\n", 2500, 1400, 1600},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetData("title", "");
    SetData("quit_after", std::to_string(c.quitAfter));
    const EngineRun run = Play({}, c.recording);
    ASSERT_FALSE(run.timedOut);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const std::vector<std::string> lines = GameLines(run.log);
    const int title = Find(lines, "title");
    const int ends = Find(lines, "title ends", title);
    const int menu = Find(lines, "menu", ends);
    ASSERT_TRUE(title == 0 && ends > title && menu == ends + 1) << run.log;
    const int at = TimeOf(run.log, "Quillmoor: menu");
    EXPECT_GE(at, c.earliest) << run.log;
    EXPECT_LE(at, c.latest) << run.log;
    EXPECT_EQ(run.log.find("Error"), std::string::npos) << run.log;
  }
}

TEST_F(Quillmoor, AttractDemoStartsAfterThirtySecondsIdleInTheMenuAndStopsOnAKey) {
  SetData("quit_after", "33500");
  const EngineRun run = Play({}, "Kestrane input recording 1\n" "960 k 30 128\n" "961 k 30 0\n");
  ASSERT_FALSE(run.timedOut);
  ASSERT_EQ(run.exitCode, 0) << run.err;
  const std::vector<std::string> lines = GameLines(run.log);
  const int menu = Find(lines, "menu");
  const int demo = Find(lines, "demo starts", menu);
  const int level = Find(lines, "level 1 (First Light) starts", demo);
  const int stops = Find(lines, "demo stops", level);
  const int back = Find(lines, "menu", stops);
  ASSERT_TRUE(menu == 0 && demo > menu && level > demo && stops > level && back > stops) << run.log;
  const int started = TimeOf(run.log, "Quillmoor: demo starts");
  EXPECT_GE(started, 30000);
  EXPECT_LE(started, 30600);
  const int stopped = TimeOf(run.log, "Quillmoor: demo stops");
  EXPECT_GE(stopped, 31900);
  EXPECT_LE(stopped, 32100);
  EXPECT_EQ(Find(lines, "high score"), -1) << "a demo enters no score";
}

// The show left alone loops title, menu and attract demo; from one loop to the next the timeline's
// commands, the scenes' objects and the Python objects stay as they were. A timeline command
// stays in the list until it is cancelled, so every command that the show makes again and again
// must be cancelled again too.
TEST_F(Quillmoor, ShowLoopsWithoutGrowingItsCommandsOrObjects) {
  SetData("title", "");
  SetData("show_stats", "1");
  SetData("attract_idle", "2000");
  SetData("demo_length", "12000");
  SetData("powerups", "multi,wide,slow,life");
  SetData("quit_after", "50000");  // a loop: 9 s of title, 2 s of menu, 12 s of demo
  const EngineRun run = Play({"--dump-to-avi"});
  ASSERT_FALSE(run.timedOut);
  ASSERT_EQ(run.exitCode, 0) << run.err;
  const std::vector<std::string> lines = GameLines(run.log);
  for (int end = Find(lines, "demo ends"); end >= 0; end = Find(lines, "demo ends", end + 1)) {
    const int next = Find(lines, "demo starts", end);
    const int brick = Find(lines, "brick ", end);
    EXPECT_TRUE(brick < 0 || (next >= 0 && brick > next)) << "the demo's balls play on: " << lines[brick];
  }
  std::vector<std::vector<int>> stats;
  for (const std::string& line : lines) {
    std::vector<int> v(4, -1);
    if (std::sscanf(line.c_str(), "stats: commands %d, hall objects %d, menu objects %d, python objects %d", &v[0],
                    &v[1], &v[2], &v[3]) == 4)
      stats.push_back(v);
  }
  ASSERT_EQ(stats.size(), 3u) << run.log;
  const std::vector<int>& second = stats[1];
  const std::vector<int>& third = stats[2];
  EXPECT_EQ(third[0], second[0]) << "commands";
  EXPECT_EQ(third[1], second[1]) << "hall objects";
  EXPECT_EQ(third[2], second[2]) << "menu objects";
  EXPECT_LE(third[3], second[3] + 10) << "python objects";
  EXPECT_EQ(run.log.find("Traceback"), std::string::npos) << run.log;
}

}  // namespace
}  // namespace kes::e2e
