// A scene on screen through the whole engine: a container with a scene, its textures and a
// command file that shows it with the "Scene" effect, dumped as frames.
#include <gtest/gtest.h>
#include <stb_image.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "Harness.h"
#include "render/TextureManager.h"
#include "scene/SceneDescription.h"

namespace kes::e2e {
namespace {

// Low byte first: 200 becomes C8 00 00 00.
void Put32(std::string& s, uint32_t v) {
  for (int i = 0; i < 4; ++i) s += static_cast<char>((v >> (8 * i)) & 0xFF);
}

// One "demo_script.bin" entry of integer and text values.
struct Value {
  bool text;
  int32_t number;
  std::string bytes;
};
Value Int(int32_t v) { return {false, v, {}}; }
Value Text(std::string s) { return {true, 0, std::move(s)}; }

// Appends one entry: size, id byte, time, then the values. Text has a two-byte length, high byte
// first; a number has the marker FF and four bytes. The "Scene" entry of the first test takes 5
// bytes for id and time, 7 and 3 for its texts and 5 for each of five numbers: 40 in all, which is
// the size written in front.
void Entry(std::string& file, int8_t id, int32_t time, const std::vector<Value>& values) {
  std::string record;
  record += static_cast<char>(id);
  Put32(record, static_cast<uint32_t>(time));
  for (const Value& v : values) {
    if (v.text) {
      record += static_cast<char>(v.bytes.size() >> 8);
      record += static_cast<char>(v.bytes.size() & 0xFF);
      record += v.bytes;
    } else {
      record += '\xFF';
      Put32(record, static_cast<uint32_t>(v.number));
    }
  }
  Put32(file, static_cast<uint32_t>(record.size()));
  file += record;
}

// Runs the engine over files with frames dumped; the frame's pixels as RGB, or an empty list.
struct Dumped {
  EngineRun run;
  int width = 0, height = 0;
  std::vector<uint8_t> rgb;
  // There is no range check, so rgb must not be empty. Returning ints lets a failed comparison
  // print numbers.
  std::vector<int> At(int x, int y) const {
    const uint8_t* p = rgb.data() + (static_cast<size_t>(y) * width + x) * 3;
    return {p[0], p[1], p[2]};
  }
};
Dumped RunDumping(const GameFiles& files, const std::string& folder, const char* frame) {
  namespace fs = std::filesystem;
  const fs::path dir = fs::path(testing::TempDir()) / (folder + "-" + std::to_string(getpid()));
  // Clears what an earlier process with the same id may have left, so an old frame can't pass for
  // a new one.
  fs::remove_all(dir);
  fs::create_directories(dir);
  RunOptions options;
  // Naming the folder makes the harness keep it after the run, and the frame can still be read.
  options.workDir = dir.string();
  options.extraArgs = {"--dump-to-bmp"};
  Dumped out;
  out.run = RunEngine(files, options);
  int n = 0;
  // The 3 asks for RGB whatever the file holds. If the frame is missing, the result is null and
  // rgb stays empty, which the tests check before using At.
  if (stbi_uc* rgb = stbi_load((dir / frame).c_str(), &out.width, &out.height, &n, 3)) {
    out.rgb.assign(rgb, rgb + static_cast<size_t>(out.width) * out.height * 3);
    stbi_image_free(rgb);
  }
  // By now the pixels are copied and the log is held in out.run, so nothing returned depends on
  // the folder.
  fs::remove_all(dir);
  return out;
}

// Shows two quads side by side, one lit and one unlit. The scene has no light, so the lit one gets
// nothing but the ambient colour.
TEST(SceneOnScreen, AnimateSceneDrawsTheSceneIntoTheFrames) {
  KES_REQUIRE_ENGINE();
  SceneDescription d;
  ParseSceneDescription(
      "geometry \"plane.geo\" { plane 4 4 }\n"
      "scene \"s\" {\n  bg_color 0x204060 ambient_color 0x404040\n"
      "  material \"lit\" { texture \"white.dds\" }\n"
      "  material \"unlit\" { texture \"texel.dds\" material_type 1 }\n"
      "  object \"t\" group {}\n"
      "  object \"a\" mesh { geometry \"plane.geo\" material \"lit\" position -3 0 0 }\n"
      "  object \"b\" mesh { geometry \"plane.geo\" material \"unlit\" position 3 0 0 }\n"
      "  object \"cam\" camera { position 0 0 -10 target \"t\" }\n}\n",
      "e2e.scene", d);
  GameFiles files;
  for (const auto& [name, bytes] : BuildContent(d, true)) files[name] = std::string(bytes.begin(), bytes.end());
  std::vector<TEXTUREPARAMS> textures(2);
  textures[0].filename = "white.dds";
  textures[1].filename = "texel.dds";
  for (TEXTUREPARAMS& t : textures) t.compression = 0;
  files["textures.bin"] = WriteTextureList(textures);
  // All 16 pixels are alike, so the expected colour doesn't depend on which texel is sampled or
  // how it is filtered.
  auto solid = [](uint32_t argb) {
    const std::vector<uint8_t> b = MakeArgbDds(4, 4, std::vector<uint32_t>(16, argb));
    return std::string(b.begin(), b.end());
  };
  files["white.dds"] = solid(0xFFFFFFFF);
  // As red, green and blue this is 10, 200, 30, the values expected from the unlit quad.
  files["texel.dds"] = solid(0xFF0AC81E);
  std::string commands;
  // Animate( Scene s ): time base 0, 200 ms, target 0, channel 0, camera 0.
  Entry(commands, 2, 0, {Text("Scene"), Int(0), Int(200), Int(0), Int(0), Text("s"), Int(0)});
  files["demo_script.bin"] = commands;

  const Dumped shown = RunDumping(files, "kes-e2e-scene", "frame000002.bmp");
  ASSERT_FALSE(shown.run.timedOut);
  ASSERT_EQ(shown.run.exitCode, 0) << shown.run.err << shown.run.log;
  EXPECT_NE(shown.run.log.find("Animate( Scene s ) on chn 0"), std::string::npos) << shown.run.log;
  ASSERT_FALSE(shown.rgb.empty());
  const int w = shown.width, h = shown.height;
  EXPECT_EQ(shown.At(2, 2), (std::vector<int>{0x20, 0x40, 0x60})) << "background";
  // Quads at x = ∓3 of a camera 10 away: a quarter of the half-height at the centre row.
  const int left = w / 2 - static_cast<int>(h / 2 * 3 / (10 * 0.41421f)), right = w - left;
  // White times the ambient 0x40 is 64 in each channel.
  EXPECT_EQ(shown.At(left, h / 2), (std::vector<int>{64, 64, 64})) << "ambient × white";
  EXPECT_EQ(shown.At(right, h / 2), (std::vector<int>{10, 200, 30})) << "unlit texel";
}

TEST(SceneOnScreen, MappedLightShadowsAndScriptParticlesThroughTheEngine) {
  KES_REQUIRE_ENGINE();
  // A depth-shadowing light at (-6, 0, -8) straight over a white receiver; its caster at
  // (-5, 2, -4) shadows x -6..-2, y 2..6 of the receiver; a script makes a particle system.
  SceneDescription d;
  // The caster is halfway between the light's depth and the receiver, so its shadow is twice its
  // size. Seen from the camera, the caster itself covers receiver points x -10 to -6.7 and y 1.7
  // to 5, which hides neither of the points sampled below.
  ParseSceneDescription(
      "geometry \"plane.geo\" { plane 80 80 subdivide 4 }\n"
      "geometry \"small.geo\" { plane 2 2 }\n"
      "scene \"s\" {\n  length 100000\n"
      "  material \"m\" { texture \"white.dds\" }\n"
      "  material \"spark\" { texture \"white.dds\" material_type 10 translucency_type 1 translucency_base 1 }\n"
      "  object \"t\" group {}\n  object \"lt\" group { position -6 0 0 }\n"
      "  object \"cam\" camera { position 0 0 -10 target \"t\" fov 1.8 far 1000 }\n"
      "  object \"floor\" mesh { geometry \"plane.geo\" material \"m\" flags 1 }\n"
      "  object \"caster\" mesh { geometry \"small.geo\" material \"m\" position -5 2 -4 flags 2 }\n"
      "  object \"l\" mapped-light { position -6 0 -8 target \"lt\" cone 2.0 light_type 2 texture \"white.dds\" }\n"
      "}\n",
      "e2e.scene", d);
  GameFiles files;
  for (const auto& [name, bytes] : BuildContent(d, true)) files[name] = std::string(bytes.begin(), bytes.end());
  std::vector<TEXTUREPARAMS> textures(1);
  textures[0].filename = "white.dds";
  textures[0].compression = 0;
  files["textures.bin"] = WriteTextureList(textures);
  const std::vector<uint8_t> white = MakeArgbDds(4, 4, std::vector<uint32_t>(16, 0xFFFFFFFF));
  files["white.dds"] = std::string(white.begin(), white.end());
  // Lists fx.py as a script with an empty value; the source itself is a separate file of the
  // container.
  files["scripts.bin"] = Record("Type", "ScriptList") + Record("fx.py", "");
  // %r writes p into the command as a Python literal, quotes included if it is a string, so the
  // script run at 100 ms is valid code. That falls within the scene's 400 ms.
  files["fx.py"] =
      "import kx\n"
      "def start():\n"
      "    kx.SelectScene('s')\n"
      "    p = kx.CreateParticleSystem('spark', max_particles=50, birth_rate=500.0, initial_size=0.2)\n"
      "    kx.CreateCommand('Script', 100, script='kx.InitiateParticlesDeath(%r)' % p)\n"
      "    print('particles', p)\n";
  // The script entry stands before the scene's in the file, and both have time 0.
  std::string commands = ScriptEntry(0, "start()");
  Entry(commands, 2, 0, {Text("Scene"), Int(0), Int(400), Int(0), Int(0), Text("s"), Int(0)});
  files["demo_script.bin"] = commands;

  const Dumped f = RunDumping(files, "kes-e2e-shadows", "frame000002.bmp");
  ASSERT_FALSE(f.run.timedOut);
  ASSERT_EQ(f.run.exitCode, 0) << f.run.err << f.run.log;
  EXPECT_NE(f.run.log.find("particles obj"), std::string::npos) << f.run.log;
  // Searches the whole log, so an error reported by the command at 100 ms is caught too, well
  // after the frame that is examined.
  EXPECT_EQ(f.run.log.find("Error"), std::string::npos) << f.run.log;
  ASSERT_FALSE(f.rgb.empty());
  // Receiver points (x, y, 0) are seen at x / 10 over tan(0.9) of the half-height from the centre.
  auto at = [&](float x, float y) {
    // At 480 rows one unit is about 19.04 pixels. With 640 columns the point (-4, 4) falls on
    // column 244, row 164; y is subtracted because rows run downwards.
    const float unit = static_cast<float>(f.height) / 2 / (10 * std::tan(0.9f));
    return f.At(f.width / 2 + static_cast<int>(x * unit), f.height / 2 - static_cast<int>(y * unit));
  };
  EXPECT_EQ(at(-6, -0.5f), (std::vector<int>{255, 255, 255})) << "under the light";
  // The point is the middle of the shadow. This scene sets no ambient_color, unlike the one in the
  // first test, so the 64 rests on the default.
  EXPECT_EQ(at(-4, 4), (std::vector<int>{64, 64, 64})) << "in the caster's shadow: ambient only";
}

// The container holds nothing but the command file, so the name can't be found. Exit status 1
// tells an orderly refusal from a signal (128 and up) or a failed launch (127).
TEST(SceneOnScreen, CommandForAnUnknownSceneEndsStartUpWithItsName) {
  KES_REQUIRE_ENGINE();
  std::string commands;
  Entry(commands, 2, 0, {Text("Scene"), Int(0), Int(200), Int(0), Int(0), Text("nope"), Int(0)});
  const EngineRun run = RunEngine({{"demo_script.bin", commands}});
  ASSERT_FALSE(run.timedOut);
  EXPECT_EQ(run.exitCode, 1);
  // The message is looked for on standard error, not in the log file.
  EXPECT_NE(run.err.find("Error!: Scene \"nope\" not found"), std::string::npos) << run.err;
}

}  // namespace
}  // namespace kes::e2e
