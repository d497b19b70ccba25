// Screen effects through the engine: a command file animates fades, a frame, a cross-fade and a
// stencil mask, and the dumped frames show the colours of their formulas.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <tuple>
#include <vector>

#include "Harness.h"
#include "anim/Controller1D.h"
#include "render/Target.h"

namespace kes::e2e {
namespace {

// Low byte first: 1000 becomes E8 03 00 00.
void Put32(std::string& s, uint32_t v) {
  for (int i = 0; i < 4; ++i) s += static_cast<char>((v >> (8 * i)) & 0xFF);
}

// isText decides which of the other two members Animate writes.
struct Value {
  bool isText;
  int32_t number;
  std::string text;
};
Value N(int32_t v) { return {false, v, {}}; }
Value S(std::string s) { return {true, 0, std::move(s)}; }
// Curves travel as text, in the form Controller1D saves itself. Const does the same for a fixed
// value.
Value Ctrl(std::vector<TimedKey1D> keys) { return S(Controller1D(keys).SaveText()); }
Value Const(float v) { return S(Controller1D(v).SaveText()); }

// An Animate entry (id 2) of "demo_script.bin": effect, time base 0, duration, target, channel, then
// the effect's values.
void Animate(std::string& file, int32_t time, const std::string& effect, int32_t duration, int32_t target,
             int32_t channel, const std::vector<Value>& values) {
  std::string record(1, '\x02');
  Put32(record, static_cast<uint32_t>(time));
  std::vector<Value> all = {S(effect), N(0), N(duration), N(target), N(channel)};
  all.insert(all.end(), values.begin(), values.end());
  for (const Value& v : all) {
    // Text is a two-byte length, high byte first, and then its bytes; a number is the marker FF
    // and four bytes, low byte first. "Fade" starts with 00 04. A text of 65280 bytes or more
    // would begin with FF as well and look like a number, so texts have to stay shorter.
    if (v.isText) {
      record += static_cast<char>(v.text.size() >> 8);
      record += static_cast<char>(v.text.size() & 0xFF);
      record += v.text;
    } else {
      record += '\xFF';
      Put32(record, static_cast<uint32_t>(v.number));
    }
  }
  // The size counts the record without this prefix.
  Put32(file, static_cast<uint32_t>(record.size()));
  file += record;
}

// A dumped 24-bit frame: width, height and 0xRRGGBB pixels, rows from the top.
struct Picture {
  uint32_t width = 0, height = 0;
  std::vector<uint32_t> rgb;
  uint32_t At(uint32_t x, uint32_t y) const { return rgb[y * width + x]; }
};

// A missing or truncated file gives a picture of width 0. Callers compare the width before they
// use At, which does no range check.
Picture ReadBmp(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  const std::string b((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  Picture p;
  if (b.size() < 54) return p;
  const auto u32 = [&](size_t o) {
    // The casts to uint8_t keep bytes from 0x80 up from being sign-extended and spoiling the
    // higher bits.
    return static_cast<uint32_t>(static_cast<uint8_t>(b[o]) | static_cast<uint8_t>(b[o + 1]) << 8 |
                                 static_cast<uint8_t>(b[o + 2]) << 16 | static_cast<uint8_t>(b[o + 3]) << 24);
  };
  p.width = u32(18);
  p.height = u32(22);
  // BMP rows are padded to a multiple of four bytes: a width of 641 needs 1923 bytes and takes
  // 1924.
  const size_t stride = (p.width * 3 + 3) & ~3u, offset = u32(10);
  if (b.size() < offset + stride * p.height) return {};
  p.rgb.resize(static_cast<size_t>(p.width) * p.height);
  for (uint32_t y = 0; y < p.height; ++y)
    for (uint32_t x = 0; x < p.width; ++x) {
      // The file stores the bottom row first, so y = 0 is read from the last row. Pixels are
      // stored blue, green, red, which puts blue in the lowest byte.
      const size_t o = offset + (p.height - 1 - y) * stride + x * 3;
      p.rgb[y * p.width + x] = static_cast<uint8_t>(b[o]) | static_cast<uint8_t>(b[o + 1]) << 8 |
                               static_cast<uint8_t>(b[o + 2]) << 16;
    }
  return p;
}

int Red(uint32_t c) { return static_cast<int>(c >> 16); }

// Plays four effects one after another in a single run, then checks frames from inside each time
// span: frames 34, 40 and 46 show 1100, 1300 and 1500 ms, each 100 ms from either end of its span.
TEST(Effects, DumpedFramesShowTheEffectsFormulas) {
  KES_REQUIRE_ENGINE();
  std::string commands;
  // 0..1000 ms: red over black, opacity 1 -> 0.
  Animate(commands, 0, "Fade", 1000, 0, 0,
          {N(0xFF0000), Ctrl({{0, {LINEAR, 1, 0, 0}}, {1000, {LINEAR, 0, 0, 0}}})});
  // 1000..1200: a green frame.
  Animate(commands, 1000, "Frame", 200, 0, 1, {N(0x00FF00)});
  // 1200..1400: target 1 turned white, cross-faded at 0.5 over black.
  Animate(commands, 1200, "Fade", 200, 1, 3, {N(0xFFFFFF), Const(0)});
  // Needs the Fade above, which whitens target 1 during the same 200 ms; the grey expected later
  // is that white at half strength over black.
  Animate(commands, 1200, "CrossFade", 200, 0, 2, {N(1), N(2), Const(0.5f)});
  // 1400..1600: stencil set by a centred picture (white, untextured), then a black fade over
  // the rest.
  Animate(commands, 1400, "StencilWorks", 200, 0, 7, {N(3), S(""), Const(0)});
  Animate(commands, 1400, "Image", 200, 0, 6,
          {S(""), N(0), Const(1), N(1), Const(0), Const(0), Const(0.5f), Const(0.5f)});
  // The channels fall from 7 to 4 in the order in which the steps build on each other:
  // StencilWorks, Image, StencilWorks, Fade.
  Animate(commands, 1400, "StencilWorks", 200, 0, 5, {N(1), S(""), Const(0)});
  Animate(commands, 1400, "Fade", 200, 0, 4, {N(0x000000), Const(0)});
  Animate(commands, 1400, "Fade", 200, 1, 8, {N(0xFFFFFF), Const(0)});  // keeps the white of target 1
  const std::string targets = WriteTargetsRecord(0, 0, 0, {5, 5});

  // The process id keeps test processes that run at the same time from mixing their frames.
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("kes-e2e-effects-" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  // The harness keeps a folder that was named by the caller, so the test removes it. A destructor
  // does so even when an ASSERT returns early.
  struct Cleanup {
    std::filesystem::path dir;
    ~Cleanup() { std::filesystem::remove_all(dir); }
  } cleanup{dir};
  RunOptions options;
  options.workDir = dir.string();
  options.extraArgs = {"--dump-to-bmp"};
  const EngineRun run = RunEngine({{"demo_script.bin", commands}, {"targets.bin", targets}}, options);
  ASSERT_FALSE(run.timedOut);
  ASSERT_EQ(run.exitCode, 0) << run.err << run.log;
  const auto frame = [&](int n) {
    char name[32];
    std::snprintf(name, sizeof name, "frame%06d.bmp", n);
    return ReadBmp(dir / name);
  };

  // The file of frame n + 1 shows time n × 1000 / 30 ms: red 255 - trunc(o × 255).
  const Picture first = frame(1);
  // The size comes from the first frame, and the checks below also stop the test if that frame is
  // missing, as its width is then 0.
  const uint32_t w = first.width, h = first.height;
  ASSERT_GE(w, 640u);
  ASSERT_GE(h, 480u);
  // Frame 3 is at 100 ms with opacity 0.9: 255 - trunc(229.5) = 26. Frame 15 is at 500 ms with
  // opacity 0.5: 255 - 127 = 128.
  for (const auto& [n, red] : {std::pair{0, 0}, {3, 26}, {15, 128}}) {
    const Picture p = frame(n + 1);
    ASSERT_EQ(p.width, w) << n;
    EXPECT_NEAR(Red(p.At(w / 2, h / 2)), red, 1) << "frame " << n;
    EXPECT_EQ(p.At(w / 2, h / 2) & 0xFFFF, 0u) << "frame " << n;
  }
  {
    const Picture p = frame(34);
    ASSERT_EQ(p.width, w);
    // Mismatches are counted so that a broken frame gives one failure instead of one for each
    // pixel, 307200 at 640 by 480.
    int wrong = 0;
    for (uint32_t y = 0; y < h; ++y)
      for (uint32_t x = 0; x < w; ++x)
        if (p.At(x, y) != ((x == 0 || x == w - 1 || y == 0 || y == h - 1) ? 0x00FF00u : 0u)) ++wrong;
    EXPECT_EQ(wrong, 0) << "frame";
  }
  {
    const Picture p = frame(40);
    ASSERT_EQ(p.width, w);
    // Half of 255 is 127.5, so a tolerance of 1 accepts either rounding. Two opposite corners show
    // that the blend covers the whole frame.
    EXPECT_NEAR(Red(p.At(10, 10)), 127, 1) << "cross-fade";
    EXPECT_NEAR(Red(p.At(w - 10, h - 10)), 127, 1) << "cross-fade";
  }
  {
    // The centre square is x w/4 .. 3w/4, y h/4 .. 3h/4.
    const Picture p = frame(46);
    ASSERT_EQ(p.width, w);
    // The points lie two pixels to either side of the square's edges. At 640 by 480, (162, 122)
    // and (478, 358) are inside and white, while (158, 240) and (320, 362) are just outside and
    // black.
    for (const auto& [x, y, colour] : {std::tuple{w / 4 + 2, h / 4 + 2, 0xFFFFFFu},
                                       {w * 3 / 4 - 2, h * 3 / 4 - 2, 0xFFFFFFu},
                                       {w / 4 - 2, h / 2, 0u},
                                       {w / 2, h * 3 / 4 + 2, 0u},
                                       {2u, 2u, 0u}})
      EXPECT_EQ(p.At(x, y), colour) << "stencil at " << x << "," << y;
  }
}

}  // namespace
}  // namespace kes::e2e
