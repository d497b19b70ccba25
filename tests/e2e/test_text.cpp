// A whole engine run of text: a script sets the font and places letters, a Text effect on
// channel 0 shows them on the screen, and DeleteAllLetters clears the frames after it.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "Harness.h"
#include "render/TextureManager.h"

namespace kes::e2e {
namespace {

namespace fs = std::filesystem;

// A 24-bit frame dump: width, height and BGR rows.
struct Bmp {
  int width = 0, height = 0;
  std::string bytes;
  uint32_t At(int x, int y) const {
    const size_t stride = (static_cast<size_t>(width) * 3 + 3) & ~size_t{3};
    const size_t row = static_cast<size_t>(height - 1 - y);  // bottom-up rows
    const auto* p = reinterpret_cast<const uint8_t*>(bytes.data() + 54 + row * stride + static_cast<size_t>(x) * 3);
    return uint32_t{p[2]} << 16 | uint32_t{p[1]} << 8 | p[0];
  }
};

bool ReadBmp(const fs::path& path, Bmp* bmp) {
  std::ifstream in(path, std::ios::binary);
  bmp->bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  if (bmp->bytes.size() < 54) return false;
  std::memcpy(&bmp->width, bmp->bytes.data() + 18, 4);
  std::memcpy(&bmp->height, bmp->bytes.data() + 22, 4);
  return bmp->width > 0 && bmp->height > 0;
}

// The pixels of the box that are white and the pixels outside it that are not black.
void Count(const Bmp& bmp, int l, int t, int r, int b, int* white, int* stray) {
  *white = *stray = 0;
  for (int y = 0; y < bmp.height; ++y)
    for (int x = 0; x < bmp.width; ++x) {
      const uint32_t c = bmp.At(x, y);
      if (x >= l && x < r && y >= t && y < b)
        *white += c == 0xFFFFFF;
      else
        *stray += c != 0;
    }
}

TEST(Text, ScriptLettersShowOnTheScreenUntilDeleted) {
  KES_REQUIRE_ENGINE();
  TEXTUREPARAMS font;
  font.filename = "font.dds";
  font.compression = 0;
  font.mipmaps = 0;
  const std::vector<uint8_t> dds = MakeArgbDds(32, 32, std::vector<uint32_t>(32 * 32, 0xFFFFFFFF));
  const GameFiles files = {
      {"textures.bin", WriteTextureList({font})},
      {"font.dds", std::string(dds.begin(), dds.end())},
      {"scripts.bin", Record("Type", "ScriptList") + Record("text.py", "")},
      {"text.py",
       "import kx\n"
       "def start():\n"
       "    print('shown at %d' % kx.GetFrameTime())\n"
       "    kx.SetFont('font.dds', [('A', 0, 0, 16, 32)], (1024, 768))\n"
       "    print('first', kx.DrawText((64, 96), 24, 'AA'))\n"
       "    kx.CreateCommand('Animate', 0, effect='Text', channel=0, target=0, duration=10000)\n"
       "    kx.CreateCommand('Script', 100, script='kx.DeleteAllLetters()')\n"
       "    kx.CreateCommand('Script', 200, script='kx.QuitApp()')\n"},
      {"demo_script.bin", ScriptEntry(0, "start()")},
  };
  // The default display mode, 1024 x 768, from an empty settings folder.
  const fs::path work = fs::temp_directory_path() / ("kes-e2e-text-" + std::to_string(getpid()));
  fs::remove_all(work);
  fs::create_directories(work / "cfg");
  setenv("KESTRANE_CONFIG_DIR", (work / "cfg").c_str(), 1);
  RunOptions options;
  options.workDir = work.string();
  options.extraArgs = {"--dump-to-bmp"};
  const EngineRun run = RunEngine(files, options);
  unsetenv("KESTRANE_CONFIG_DIR");
  EXPECT_FALSE(run.timedOut);
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_NE(run.log.find("first 0\n"), std::string::npos) << run.log;

  // Frames at 0, 33, 66 ms show the two letters of 16 x 24 pixels at (64, 96); from 100 ms on
  // the screen is black.
  int shown = 0, cleared = 0;
  for (int k = 1;; ++k) {
    char name[32];
    std::snprintf(name, sizeof name, "frame%06d.bmp", k);
    Bmp bmp;
    if (!ReadBmp(work / name, &bmp)) break;
    ASSERT_EQ(bmp.width, 1024);
    ASSERT_EQ(bmp.height, 768);
    int white = 0, stray = 0;
    Count(bmp, 64, 96, 96, 120, &white, &stray);
    EXPECT_EQ(stray, 0) << name;
    if (white == 32 * 24) ++shown;
    if (white == 0 && (k - 1) * 1000 / 30 >= 100) ++cleared;
    EXPECT_TRUE(white == 32 * 24 || white == 0) << name << ": " << white;
  }
  EXPECT_GE(shown, 2) << run.log;
  EXPECT_GE(cleared, 2) << run.log;
  fs::remove_all(work);
}

}  // namespace
}  // namespace kes::e2e
