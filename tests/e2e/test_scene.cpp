// A scene on screen through the whole engine: a container with a scene, its textures and a
// command file that shows it with the "Scene" effect, dumped as frames.
#include <gtest/gtest.h>
#include <stb_image.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "Harness.h"
#include "render/TextureManager.h"
#include "scene/SceneDescription.h"

namespace kes::e2e {
namespace {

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
  auto solid = [](uint32_t argb) {
    const std::vector<uint8_t> b = MakeArgbDds(4, 4, std::vector<uint32_t>(16, argb));
    return std::string(b.begin(), b.end());
  };
  files["white.dds"] = solid(0xFFFFFFFF);
  files["texel.dds"] = solid(0xFF0AC81E);
  std::string commands;
  // Animate( Scene s ): time base 0, 200 ms, target 0, channel 0, camera 0.
  Entry(commands, 2, 0, {Text("Scene"), Int(0), Int(200), Int(0), Int(0), Text("s"), Int(0)});
  files["demo_script.bin"] = commands;

  namespace fs = std::filesystem;
  const fs::path dir = fs::path(testing::TempDir()) / ("kes-e2e-scene-" + std::to_string(getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  RunOptions options;
  options.workDir = dir.string();
  options.extraArgs = {"--dump-to-bmp"};
  const EngineRun run = RunEngine(files, options);
  ASSERT_FALSE(run.timedOut);
  ASSERT_EQ(run.exitCode, 0) << run.err << run.log;
  EXPECT_NE(run.log.find("Animate( Scene s ) on chn 0"), std::string::npos) << run.log;

  int w = 0, h = 0, n = 0;
  stbi_uc* rgb = stbi_load((dir / "frame000002.bmp").c_str(), &w, &h, &n, 3);
  ASSERT_NE(rgb, nullptr);
  auto at = [&](int x, int y) {
    const stbi_uc* p = rgb + (static_cast<size_t>(y) * w + x) * 3;
    return std::vector<int>{p[0], p[1], p[2]};
  };
  EXPECT_EQ(at(2, 2), (std::vector<int>{0x20, 0x40, 0x60})) << "background";
  // Quads at x = ∓3 of a camera 10 away: a quarter of the half-height at the centre row.
  const int left = w / 2 - static_cast<int>(h / 2 * 3 / (10 * 0.41421f)), right = w - left;
  EXPECT_EQ(at(left, h / 2), (std::vector<int>{64, 64, 64})) << "ambient × white";
  EXPECT_EQ(at(right, h / 2), (std::vector<int>{10, 200, 30})) << "unlit texel";
  stbi_image_free(rgb);
  fs::remove_all(dir);
}

TEST(SceneOnScreen, CommandForAnUnknownSceneEndsStartUpWithItsName) {
  KES_REQUIRE_ENGINE();
  std::string commands;
  Entry(commands, 2, 0, {Text("Scene"), Int(0), Int(200), Int(0), Int(0), Text("nope"), Int(0)});
  const EngineRun run = RunEngine({{"demo_script.bin", commands}});
  ASSERT_FALSE(run.timedOut);
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_NE(run.err.find("Error!: Scene \"nope\" not found"), std::string::npos) << run.err;
}

}  // namespace
}  // namespace kes::e2e
