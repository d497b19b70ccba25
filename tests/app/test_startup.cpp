#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "app/App.h"
#include "app/LoadingScreen.h"
#include "archive/ContainerWriter.h"
#include "gfx/Display.h"
#include "platform/DebugLog.h"
#include "platform/Error.h"
#include "platform/Settings.h"
#include "timeline/Clock.h"

namespace kes {
namespace {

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
  static const std::string path = [] {
    const std::string p = std::string(KES_BUILD_DIR) + "/test-app-empty.dat";
    WriteContainerFile(p, "", WriteStoredArchive({}));
    return p;
  }();
  return path;
}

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
  std::vector<uint8_t> mode = {0x80, 2, 0, 0, 0xE0, 1, 0, 0, 60, 0, 0, 0, 22, 0, 0, 0};
  ASSERT_TRUE(key.SetBinary("Last Mode", mode));
}

uint32_t FrontPixel(int x, int y) {
  gfx::Device* dev = gfx::TheDevice();
  const auto& pp = dev->GetPresentParams();
  std::unique_ptr<gfx::Surface> s;
  EXPECT_EQ(dev->CreateImageSurface(pp.backBufferWidth, pp.backBufferHeight, gfx::Format::A8R8G8B8, &s), res::OK);
  EXPECT_EQ(dev->GetFrontBuffer(s.get()), res::OK);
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
  for (const char* line : lines) {
    const size_t found = log.text.find(line, at);
    ASSERT_NE(found, std::string::npos) << "missing or out of order: " << line;
    at = found + 1;
  }
  EXPECT_TRUE(log.text.ends_with("Kestrane: Execution stops at 0:00:000\r\n"));
}

TEST(StartUp, AFailingStageDestroysWhatExistsInReverseOrderAndExitsOne) {
  LogCapture log;
  App app(HeadlessDump());
  std::vector<std::string> destroyed;
  app.stageHook = [](const std::string& line) {
    if (line.find("Loading scenes") != std::string::npos) throw Error("Cannot open scene file \"a.scn\"");
  };
  app.destroyHook = [&](const char* name) { destroyed.emplace_back(name); };
  testing::internal::CaptureStderr();
  EXPECT_EQ(app.Run(), 1);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("Error!: Cannot open scene file \"a.scn\""), std::string::npos) << err;
  EXPECT_EQ(destroyed, (std::vector<std::string>{"ShaderManager", "TextureManager", "ShadowMapper", "Target",
                                                 "FileTable", "LoadingScreen", "InputSystem", "state blocks",
                                                 "DisplayDevice", "MusicController"}));
  EXPECT_EQ(log.text.find("Initialization completed"), std::string::npos);
  EXPECT_EQ(gfx::TheDevice(), nullptr);
}

TEST(StartUp, ErrorsOfEveryThrownKindAreShown) {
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
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.shown);
  }
}

TEST(StartUp, TooFewBlendStagesIsAnError) {
  LogCapture log;
  gfx::Caps caps;
  caps.maxTextureBlendStages = 1;
  DisplayDevice::OverrideCaps(caps);
  App app(HeadlessDump());
  testing::internal::CaptureStderr();
  EXPECT_EQ(app.Run(), 1);
  DisplayDevice::OverrideCaps(std::nullopt);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "Error!: Your graphics adapter does not fulfil basic requirements. Sorry\n");
}

TEST(StartUp, VertexProcessingModeIsLogged) {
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
    if (c.blendMatrices == 3) {
      EXPECT_EQ(d.vp4Usage, gfx::USAGE_SOFTWAREPROCESSING);
      EXPECT_EQ(d.vp2Usage, 0u);
    }
    app.ShutDown();
    DisplayDevice::OverrideCaps(std::nullopt);
    const size_t at = log.text.find("Kestrane: RefreshRate ");
    ASSERT_NE(at, std::string::npos);
    const std::string line = log.text.substr(at, log.text.find('\n', at) + 1 - at);
    EXPECT_TRUE(line.ends_with(c.tail)) << line;
  }
}

TEST(LoadingScreen, FractionsOfTheStages) {
  struct Case {
    int stage, percent;
    double fraction;
  } cases[] = {
      {0, 0, 0.0}, {0, 100, 1.0 / 48}, {1, 0, 1.0 / 48}, {2, 0, 16.0 / 48},
      {3, 50, 38.5 / 48}, {5, 100, 1.0}, {6, 50, 0.0}, {-1, 10, 0.0},
  };
  for (const auto& c : cases) EXPECT_DOUBLE_EQ(LoadingScreen::Fraction(c.stage, c.percent), c.fraction);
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
      int x, y;
      uint32_t argb;
    } probes[] = {
        {40, 353, 0xFF000000}, {599, 368, 0xFF000000}, {40, 368, 0xFF000000}, {599, 353, 0xFF000000},
        {41, 354, 0xFFC13F27}, {226, 367, 0xFFC13F27}, {227, 360, 0xFF000000}, {39, 360, 0xFF000000},
        {600, 360, 0xFF000000},
    };
    for (const auto& p : probes) EXPECT_EQ(FrontPixel(p.x, p.y), p.argb) << p.x << "," << p.y;
    EXPECT_EQ(gfx::TheDevice()->GetPresentParams().backBufferWidth, 640u);
  };
  EXPECT_EQ(app.Run(), 0);
  std::filesystem::remove(SettingsKey("Software\\Tolvern\\Sablewick").FilePath());
}

}  // namespace kes
