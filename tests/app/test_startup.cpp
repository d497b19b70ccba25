/*
 * Runs the whole application headless, from start-up through the frame loop to shutdown, and
 * judges it by its log, its error output, its exit code and the pixels on the front buffer.
 * Helpers write small containers with hand-encoded commands and remembered settings; LogCapture
 * collects the log. Tests either call Run for a complete show or call StartUp, DrawFrame and
 * ShutDown themselves to look at the state in between. Clock counter, log sink, device caps and
 * saved settings are shared by the process, so a test that changes one has to put it back.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "app/App.h"
#include "app/LoadingScreen.h"
#include "archive/ContainerWriter.h"
#include "gfx/Display.h"
#include "gfx/Multisample.h"
#include "platform/DebugLog.h"
#include "platform/Error.h"
#include "platform/Settings.h"
#include "timeline/Clock.h"

namespace kes {
namespace {

// Collects the log while it exists. The sink holds a pointer to this object, so it must stay in
// place and outlive the App whose shutdown it records; declare it first. Logging to stderr is
// turned off so that captured error output contains just the error message.
struct LogCapture {
  std::string text;
  LogCapture() {
    SetLogToStderr(false);
    SetLogSink([this](std::string_view t) { text.append(t); });
  }
  ~LogCapture() {
    SetLogSink(nullptr);
    SetLogToStderr(true);
  }
};

// A container holding an empty archive, written once per test run.
std::string EmptyContainer() {
  // The static local makes the file on the first call; later calls return the same path.
  static const std::string path = [] {
    const std::string p = std::string(KES_BUILD_DIR) + "/test-app-empty.dat";
    WriteContainerFile(p, "", WriteStoredArchive({}));
    return p;
  }();
  return path;
}

// One "demo_script.bin" entry: id, time, then integer values.
void AddCommand(std::vector<uint8_t>& file, int8_t id, int32_t time, std::vector<int32_t> ints) {
  // A record is one id byte and four time bytes, then a 0xFF byte and four value bytes for each
  // integer. With two integers that makes 1 + 4 + 2 * 5 = 15 bytes.
  std::vector<uint8_t> record;
  auto put32 = [&](int32_t v) {
    // Lowest byte first. The cast to unsigned before the shift gives negative values their two's
    // complement bytes.
    for (int i = 0; i < 4; ++i) record.push_back(static_cast<uint8_t>(static_cast<uint32_t>(v) >> (8 * i)));
  };
  record.push_back(static_cast<uint8_t>(id));
  put32(time);
  for (int32_t v : ints) {
    record.push_back(0xFF);
    put32(v);
  }
  const auto n = static_cast<uint32_t>(record.size());
  // The length in front counts the record alone, not its own four bytes: 15 in the example of two
  // integers.
  for (int i = 0; i < 4; ++i) file.push_back(static_cast<uint8_t>(n >> (8 * i)));
  file.insert(file.end(), record.begin(), record.end());
}

std::string ContainerWithCommands(const std::string& name, const std::vector<uint8_t>& commands) {
  const std::string p = std::string(KES_BUILD_DIR) + "/" + name;
  // The span passed below refers to this local, which lives until the container has been written.
  ArchiveFile f{"demo_script.bin", commands};
  WriteContainerFile(p, "", WriteStoredArchive(std::span<const ArchiveFile>(&f, 1)));
  return p;
}

// The common setup: empty show, no window, no dialog, and dump mode. A test that wants time to
// follow the clock turns dumpMode off again, as RunningShow does.
Options HeadlessDump() {
  Options o;
  o.dataPath = EmptyContainer();
  o.headless = o.noDialog = true;
  o.dumpMode = true;
  return o;
}

// A 640 x 480 mode remembered in the settings of this test run.
void Remember640x480() {
  SettingsKey key("Software\\Tolvern\\Sablewick");
  // Little-endian 32-bit numbers: 0x0280 is 640, 0x01E0 is 480, then 60 Hz.
  std::vector<uint8_t> mode = {0x80, 2, 0, 0, 0xE0, 1, 0, 0, 60, 0, 0, 0, 22, 0, 0, 0};
  // A failed ASSERT returns from this helper alone; the calling test goes on.
  ASSERT_TRUE(key.SetBinary("Last Mode", mode));
}

// Copies the front buffer into a new surface, so it sees what has been presented and not what is
// being drawn. The coordinates must lie inside the back buffer size.
uint32_t FrontPixel(int x, int y) {
  gfx::Device* dev = gfx::TheDevice();
  const auto& pp = dev->GetPresentParams();
  std::unique_ptr<gfx::Surface> s;
  EXPECT_EQ(dev->CreateImageSurface(pp.backBufferWidth, pp.backBufferHeight, gfx::Format::A8R8G8B8, &s), res::OK);
  EXPECT_EQ(dev->GetFrontBuffer(s.get()), res::OK);
  // Pitch is in bytes and may exceed the width times four, so the row offset comes from it. The
  // result reads 0xAARRGGBB.
  return reinterpret_cast<const uint32_t*>(s->Data())[y * (s->Pitch() / 4) + x];
}

}  // namespace

TEST(StartUp, EmptyShowLogsTheStagesAndStopsAtZero) {
  LogCapture log;
  App app(HeadlessDump());
  EXPECT_EQ(app.Run(), 0);
  const char* lines[] = {
      "Kestrane: Init stage 1/6 - Decompressing archive\r\n",
      "Kestrane: Init stage 1/6 - Allocating render targets\r\n",
      "Kestrane: Init stage 2/6 - Loading textures\r\n",
      "Kestrane: Init stage 2/6 - Loading shaders\r\n",
      "Kestrane: Init stage 3/6 - Loading scenes\r\n",
      "Kestrane: Init stage 4/6 - Initializing Python interpreter\r\n",
      "Kestrane: Init stage 5/6 - Loading script\r\n",
      "Kestrane: Init stage 6/6 - Loading music\r\n",
      "Kestrane: Initialization completed successfully\r\n",
      "Kestrane: Execution stops at 0:00:000\r\n",
  };
  size_t at = 0;
  // Each search starts just behind the previous hit, which enforces the order while allowing other
  // log lines in between.
  for (const char* line : lines) {
    const size_t found = log.text.find(line, at);
    ASSERT_NE(found, std::string::npos) << "missing or out of order: " << line;
    at = found + 1;
  }
  // Nothing may be logged after the stop line, not even by the shutdown.
  EXPECT_TRUE(log.text.ends_with("Kestrane: Execution stops at 0:00:000\r\n"));
}

TEST(FrameLoop, CommandsRunAtTheirTimesAndTheShowEndsByItself) {
  LogCapture log;
  std::vector<uint8_t> commands;
  AddCommand(commands, 3, 100, {1, 1});  // EnableChannel( 1, true )
  AddCommand(commands, 4, 200, {0, 0});  // EnableClear( 0, false )
  Options o = HeadlessDump();
  o.dataPath = ContainerWithCommands("test-app-commands.dat", commands);
  App app(o);
  EXPECT_EQ(app.Run(), 0);
  // The log shows the command's time, 100 written as 0:00:100, and prints the second integer as
  // true or false.
  const size_t first = log.text.find("   Command: @0:00:100 EnableChannel( 1, true )\r\n");
  const size_t second = log.text.find("   Command: @0:00:200 EnableClear( 0, false )\r\n");
  ASSERT_NE(first, std::string::npos) << log.text;
  ASSERT_NE(second, std::string::npos);
  EXPECT_LT(first, second);
  // The pass at 200 runs the last command; the next (233) finds the show over, still draws, and
  // the one after stops.
  EXPECT_TRUE(log.text.ends_with("Kestrane: Execution stops at 0:00:233\r\n")) << log.text;
}

// A real-time show that does not end by itself, driven pass by pass over a clock the test moves.
class RunningShow : public ::testing::Test {
 protected:
  void SetUp() override {
    std::vector<uint8_t> commands;
    // A command this far in the future keeps the cursor from reaching the end of the list, so the
    // show cannot finish during a test.
    AddCommand(commands, 3, 10000000, {0, 1});
    Options o = HeadlessDump();
    o.dumpMode = false;
    o.dataPath = ContainerWithCommands("test-app-long.dat", commands);
    // At 1000 ticks a second one tick is one millisecond. The counter is replaced before StartUp
    // so that the show starts on it.
    TheClock().SetCounter({[this] { return ticks_; }, 1000});
    app_ = std::make_unique<App>(o);
    app_->StartUp();
  }
  void TearDown() override {
    app_->ShutDown();
    // The replaced counter reads a member of this fixture, so the system counter must be back
    // before the fixture is destroyed.
    TheClock().SetCounter(Clock::SystemCounter());
  }
  void Advance(int ms) { ticks_ += ms; }

  LogCapture log_;
  // Starts away from zero to show that time is counted from the start of the show: 5040 ticks are
  // 40 ms.
  int64_t ticks_ = 5000;
  std::unique_ptr<App> app_;
};

TEST_F(RunningShow, DeviceLossPausesTheClockAndTheResetResumesIt) {
  gfx::Device* dev = gfx::TheDevice();
  Advance(40);
  ASSERT_TRUE(app_->DrawFrame());
  EXPECT_EQ(lastDrawnTime, 40);
  dev->SimulateLoss(true);
  Advance(10);
  // The pass that notices the loss pauses the clock at 50 ms and draws nothing, but still returns
  // true so that the loop goes on.
  ASSERT_TRUE(app_->DrawFrame());
  EXPECT_TRUE(TheClock().IsPaused());
  // These three seconds fall into the pause. The final time is therefore 40 + 10 = 50 and not
  // 3050.
  Advance(3000);
  ASSERT_TRUE(app_->DrawFrame());
  EXPECT_EQ(lastDrawnTime, 40);
  dev->SimulateLoss(false);
  ASSERT_TRUE(app_->DrawFrame());  // restores the device and resumes the clock
  EXPECT_NE(log_.text.find("Kestrane: Restoring lost device @0:00:040\r\n"), std::string::npos) << log_.text;
  EXPECT_FALSE(TheClock().IsPaused());
  EXPECT_EQ(dev->TestCooperativeLevel(), res::OK);
  EXPECT_TRUE(gfx::Display().redrawRequested);
  ASSERT_TRUE(app_->DrawFrame());  // drawn at once, though the clock barely moved
  EXPECT_FALSE(gfx::Display().redrawRequested);
  EXPECT_EQ(lastDrawnTime, 50);  // the paused interval is not counted
}

TEST_F(RunningShow, APauseMadeByAScriptOutlivesADeviceReset) {
  gfx::Device* dev = gfx::TheDevice();
  Advance(40);
  app_->DrawFrame();
  // Paused before the loss, so the reset has to tell this pause from one it made itself and leave
  // it alone.
  TheClock().TogglePause();
  dev->SimulateLoss(true);
  app_->DrawFrame();
  dev->SimulateLoss(false);
  app_->DrawFrame();
  EXPECT_EQ(dev->TestCooperativeLevel(), res::OK);
  EXPECT_TRUE(TheClock().IsPaused());
}

TEST_F(RunningShow, FrameTimeNeverRunsBackwards) {
  Advance(60);
  app_->DrawFrame();
  ASSERT_EQ(lastDrawnTime, 60);
  // The raw time falls to 30, but frameTime is held at 60.
  Advance(-30);  // the counter steps back
  app_->DrawFrame();
  EXPECT_EQ(frameTime, 60);
  EXPECT_EQ(lastDrawnTime, 60);
  // The counter now gives 30 + 50 = 80. Time follows the counter again as soon as it has passed
  // 60; the step back is not added on top, which would give 110.
  Advance(50);
  app_->DrawFrame();
  EXPECT_EQ(lastDrawnTime, 80);
}

TEST(StartUp, AFailingStageDestroysWhatExistsInReverseOrderAndExitsOne) {
  LogCapture log;
  App app(HeadlessDump());
  std::vector<std::string> destroyed;
  // The hook gets each stage line and runs inside the start-up, so an exception from it acts like
  // a failure of that stage.
  app.stageHook = [](const std::string& line) {
    if (line.find("Loading scenes") != std::string::npos) throw Error("Cannot open scene file \"a.scn\"");
  };
  app.destroyHook = [&](const char* name) { destroyed.emplace_back(name); };
  testing::internal::CaptureStderr();
  EXPECT_EQ(app.Run(), 1);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("Error!: Cannot open scene file \"a.scn\""), std::string::npos) << err;
  // Holds just what existed when the third stage failed, latest first. A new object in the first
  // two stages, or a different order of creation, changes this list.
  EXPECT_EQ(destroyed, (std::vector<std::string>{"ShaderManager", "TextureManager", "ShadowMapper", "Target",
                                                 "FileTable", "LoadingScreen", "InputSystem", "state blocks",
                                                 "DisplayDevice", "MusicController"}));
  EXPECT_EQ(log.text.find("Initialization completed"), std::string::npos);
  EXPECT_EQ(gfx::TheDevice(), nullptr);
}

TEST(StartUp, ErrorsOfEveryThrownKindAreShown) {
  // One case for each kind of thrown value: a C string, a std::string and a standard exception.
  // All three must end in the same message form and exit code 1.
  struct Case {
    std::function<void()> thrower;
    const char* shown;
  } cases[] = {
      {[] { throw "plain text"; }, "Error!: plain text\n"},
      {[] { throw std::string("string object"); }, "Error!: string object\n"},
      {[] { throw std::runtime_error("standard exception"); }, "Error!: standard exception\n"},
  };
  for (const auto& c : cases) {
    LogCapture log;
    App app(HeadlessDump());
    app.stageHook = [&](const std::string& line) {
      if (line.find("Loading music") != std::string::npos) c.thrower();
    };
    testing::internal::CaptureStderr();
    EXPECT_EQ(app.Run(), 1);
    // Compares the complete error output, which works because LogCapture keeps the log off stderr.
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.shown);
  }
}

TEST(StartUp, TooFewBlendStagesIsAnError) {
  LogCapture log;
  gfx::Caps caps;
  caps.maxTextureBlendStages = 1;
  // The override has to be in place before Run creates the device, and it is removed afterwards
  // because it would apply to later tests too.
  DisplayDevice::OverrideCaps(caps);
  App app(HeadlessDump());
  testing::internal::CaptureStderr();
  EXPECT_EQ(app.Run(), 1);
  DisplayDevice::OverrideCaps(std::nullopt);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "Error!: Your graphics adapter does not fulfil basic requirements. Sorry\n");
}

TEST(StartUp, VertexProcessingModeIsLogged) {
  // Hardware processing needs the transform flag, four blend matrices and vertex shaders 1.1; the
  // pure flag on top makes it pure. Three matrices or no shader version gives the mixed mode, and
  // without the transform flag it is software.
  struct Case {
    uint32_t devCaps, blendMatrices, vsVersion;
    const char* tail;
  } cases[] = {
      {gfx::DEVCAPS_HWTRANSFORMANDLIGHT | gfx::DEVCAPS_PUREDEVICE, 4, gfx::VS_VERSION(1, 1), ", Pure HWVP\r\n"},
      {gfx::DEVCAPS_HWTRANSFORMANDLIGHT, 4, gfx::VS_VERSION(1, 1), ", HWVP\r\n"},
      {gfx::DEVCAPS_HWTRANSFORMANDLIGHT, 3, gfx::VS_VERSION(1, 1), ", MixedVP\r\n"},
      {gfx::DEVCAPS_HWTRANSFORMANDLIGHT, 4, gfx::VS_VERSION(0, 0), ", MixedVP\r\n"},
      {0, 4, gfx::VS_VERSION(1, 1), ", SWVP\r\n"},
  };
  for (const auto& c : cases) {
    LogCapture log;
    gfx::Caps caps;
    caps.devCaps = c.devCaps;
    caps.maxVertexBlendMatrices = c.blendMatrices;
    caps.vertexShaderVersion = c.vsVersion;
    DisplayDevice::OverrideCaps(caps);
    App app(HeadlessDump());
    app.StartUp();
    const gfx::DisplayInfo& d = gfx::Display();
    // With three matrices only the four-matrix geometry moves to software; the two-matrix usage
    // keeps no flag.
    if (c.blendMatrices == 3) {
      EXPECT_EQ(d.vp4Usage, gfx::USAGE_SOFTWAREPROCESSING);
      EXPECT_EQ(d.vp2Usage, 0u);
    }
    app.ShutDown();
    DisplayDevice::OverrideCaps(std::nullopt);
    const size_t at = log.text.find("Kestrane: RefreshRate ");
    ASSERT_NE(at, std::string::npos);
    // Cuts out the one line with its line break, which the expected endings contain.
    const std::string line = log.text.substr(at, log.text.find('\n', at) + 1 - at);
    EXPECT_TRUE(line.ends_with(c.tail)) << line;
  }
}

TEST(StartUp, RememberedAntialiasingIsTheMostTheDeviceTakes) {
  // Settings of its own: other test processes read the shared test settings meanwhile.
  const std::string config = std::string(KES_BUILD_DIR) + "/test-config-antialiasing";
  const char* shared = std::getenv("KESTRANE_CONFIG_DIR");
  // Copied before setenv, which may invalidate the pointer from getenv.
  const std::string previous = shared ? shared : "";
  setenv("KESTRANE_CONFIG_DIR", config.c_str(), 1);
  const std::vector<uint32_t> counts = gfx::SupportedSampleCounts(gfx::Format::X8R8G8B8);
  for (uint32_t remembered : {0u, 3u, 4u, 16u}) {
    SettingsKey key("Software\\Tolvern\\Sablewick");
    ASSERT_TRUE(key.SetBinary("Last Multisampling", {static_cast<uint8_t>(remembered), 0, 0, 0}));
    uint32_t expected = 0;
    // Takes the last count not above the remembered one, so the counts must be ascending. With
    // counts 2 and 4, remembering 3 expects 2, 16 expects 4 and 0 expects none.
    for (uint32_t n : counts)
      if (n <= remembered) expected = n;
    LogCapture log;
    App app(HeadlessDump());
    app.StartUp();
    EXPECT_EQ(gfx::TheDevice()->GetPresentParams().multiSampleType, expected) << remembered;
    app.ShutDown();
    const std::string fsaa = expected ? "FSAA " + std::to_string(expected) + "x," : "FSAA Off,";
    EXPECT_NE(log.text.find(fsaa), std::string::npos) << remembered;
  }
  std::filesystem::remove_all(config);
  setenv("KESTRANE_CONFIG_DIR", previous.c_str(), 1);
}

TEST(StartUp, SupportedFormatsComeFromTheDevice) {
  LogCapture log;
  App app(HeadlessDump());
  app.StartUp();
  // Read between StartUp and ShutDown, while the device that filled it exists.
  const gfx::DisplayInfo& d = gfx::Display();
  EXPECT_EQ(d.shadowDepthFormat, gfx::Format::D24S8);
  EXPECT_TRUE(d.supportsDXT1 && d.supportsDXT3 && d.supportsV8U8 && d.supportsL8 && d.supportsA8L8);
  app.ShutDown();
}

TEST(LoadingScreen, FractionsOfTheStages) {
  // Stages count from 0 here, though the log counts from 1. They have unequal shares of 48 parts:
  // stage 0 takes one part and stage 1 the next fifteen, up to 16/48. A stage outside 0..5 gives 0
  // whatever the percentage.
  struct Case {
    int stage, percent;
    double fraction;
  } cases[] = {
      {0, 0, 0.0}, {0, 100, 1.0 / 48}, {1, 0, 1.0 / 48}, {2, 0, 16.0 / 48},
      {3, 50, 38.5 / 48}, {5, 100, 1.0}, {6, 50, 0.0}, {-1, 10, 0.0},
  };
  for (const auto& c : cases) EXPECT_DOUBLE_EQ(LoadingScreen::Fraction(c.stage, c.percent), c.fraction);
}

TEST(LoadingScreen, PictureFillsTheScreenBehindTheBar) {
  LogCapture log;
  Remember640x480();
  App app(HeadlessDump());
  // Proves that the hook met its line; otherwise the pixel checks could be skipped unnoticed.
  bool checked = false;
  app.stageHook = [&checked](const std::string& line) {
    if (line.find("Initializing Python") == std::string::npos) return;
    // A brick of the top row (design 800 x 600: y 60..85, reddish) and the night backdrop.
    const uint32_t brick = FrontPixel(70 * 640 / 800, 72 * 480 / 600);
    // Scaled to 640 x 480 the design point 70, 72 becomes 56, 57, as the division drops the
    // fraction.
    EXPECT_GT((brick >> 16) & 0xFF, 0x90u);
    EXPECT_LT(brick & 0xFF, 0x60u);
    const uint32_t sky = FrontPixel(320, 20);
    EXPECT_GT(sky & 0xFF, (sky >> 16) & 0xFF);
    checked = true;
  };
  EXPECT_EQ(app.Run(), 0);
  EXPECT_TRUE(checked);
  // Removes the remembered mode so that later tests do not start in 640 x 480.
  std::filesystem::remove(SettingsKey("Software\\Tolvern\\Sablewick").FilePath());
}

TEST(LoadingScreen, BarGeometryAt640x480) {
  LogCapture log;
  Remember640x480();
  App app(HeadlessDump());
  app.stageHook = [](const std::string& line) {
    // The stage 4 line comes before its redraw: the screen still shows stage 2 at 0 %.
    if (line.find("Initializing Python") == std::string::npos) return;
    // 16/48 of 558 pixels = 186 filled, so the fill ends at x = 41 + 186.
    struct Probe {
      // The black outline spans x 40..599 and y 353..368, and the fill begins one pixel inside it.
      // Its last column is 41 + 186 - 1 = 226.
      int x, y;
      uint32_t argb;
    } probes[] = {
        {40, 353, 0xFF000000}, {599, 368, 0xFF000000}, {40, 368, 0xFF000000}, {599, 353, 0xFF000000},
        {41, 354, 0xFFC13F27}, {226, 367, 0xFFC13F27},
    };
    for (const auto& p : probes) EXPECT_EQ(FrontPixel(p.x, p.y), p.argb) << p.x << "," << p.y;
    // Beyond the fill and around the outline the picture's dark band shows.
    for (auto [x, y] : {std::pair{227, 360}, {39, 360}, {600, 360}}) {
      // Column 227 is the first one past the fill; 39 and 600 lie just outside the outline.
      const uint32_t c = FrontPixel(x, y);
      EXPECT_NE(c, 0xFFC13F27u) << x << "," << y;
      // Checks blue, green and red in turn; each must be dark.
      for (int shift : {0, 8, 16}) EXPECT_LT((c >> shift) & 0xFF, 0x30u) << x << "," << y;
    }
    EXPECT_EQ(gfx::TheDevice()->GetPresentParams().backBufferWidth, 640u);
  };
  EXPECT_EQ(app.Run(), 0);
  std::filesystem::remove(SettingsKey("Software\\Tolvern\\Sablewick").FilePath());
}

}  // namespace kes
