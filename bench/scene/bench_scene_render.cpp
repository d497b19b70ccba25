// Drawing a game level: 600 textured lit bricks of four materials, 8 balls, a palette, walls,
// two lights and fog at 800 × 600 on the headless device. BM_LevelFrame is a dumped frame (draw
// and read-back); BM_LevelEngineSide the same with the device's final draw commands skipped
// (the engine's CPU time: render lists, sort, material applies, state set-up); BM_DirectDraws the
// same draws issued straight to the device in a loop, for comparison.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "gfx/Display.h"
#include "platform/DebugLog.h"
#include "render/Target.h"
#include "render/TextureManager.h"
#include "scene/GeometryList.h"
#include "scene/SceneDescription.h"
#include "scene/ScenePreview.h"
#include "scene/SceneRenderer.h"

namespace kes {
namespace {

// Builds one brick-wall level in memory and times drawing it, through the scene renderer and
// through bare device calls. The description text is parsed into content, which joins generated
// textures in a file table, and a ScenePreview made from that table is kept in one static Level.
// Each benchmark draws one untimed frame, notes the device counters and clears the scene
// statistics before its loop, so Counters reports the loop's work alone. The benchmarks share one
// device, so a switch set on it for one run must be undone before the next.
std::string LevelDescription() {
  std::string d =
      "geometry \"brick.geo\" { box 1.8 0.8 0.8 }\n"
      "geometry \"ball.geo\" { box 0.5 0.5 0.5 subdivide 2 }\n"
      "geometry \"wall.geo\" { box 1 40 1 }\n"
      "geometry \"palette.geo\" { box 4 0.5 0.5 }\n"
      "scene \"level\" {\n  fog_percentage 80 bg_color 0x000010 ambient_color 0x303030\n";
  for (int m = 0; m < 4; ++m)
    d += "  material \"brick" + std::to_string(m) + "\" { texture \"brick" + std::to_string(m) + ".dds\" }\n";
  d += "  material \"ball\" { texture \"ball.dds\" specular 0xFFFFFFFF power 20 }\n"
       "  material \"wall\" { texture \"wall.dds\" }\n"
       "  object \"t\" group { position 0 10 0 }\n"
       "  object \"cam\" camera { position 0 10 -45 target \"t\" far 1000 }\n"
       "  object \"l1\" omni { position -10 20 -20 colour 1 0.9 0.8 }\n"
       "  object \"l2\" omni { position 10 20 -20 colour 0.6 0.6 0.8 }\n";
  // Columns 2 apart and rows 0.9 apart leave narrow gaps between bricks of 1.8 by 0.8. The
  // material index (x + y) % 4 changes from each brick to the next along a row or column: i = 45
  // is x = 5, y = 2, so it gets brick3 at -9, 1.8.
  for (int i = 0; i < 600; ++i) {
    const int x = i % 20, y = i / 20;
    d += "  object \"b" + std::to_string(i) + "\" mesh { geometry \"brick.geo\" material \"brick" +
         std::to_string((x + y) % 4) + "\" position " + std::to_string(x * 2 - 19) + " " + std::to_string(y * 0.9) +
         " 0 }\n";
  }
  for (int i = 0; i < 8; ++i)
    d += "  object \"ball" + std::to_string(i) + "\" mesh { geometry \"ball.geo\" material \"ball\" position " +
         std::to_string(i * 3 - 10) + " -5 -1 }\n";
  d += "  object \"palette\" mesh { geometry \"palette.geo\" material \"wall\" position 0 -8 0 }\n"
       "  object \"wl\" mesh { geometry \"wall.geo\" material \"wall\" position -21 10 0 }\n"
       "  object \"wr\" mesh { geometry \"wall.geo\" material \"wall\" position 21 10 0 }\n}\n";
  return d;
}

struct Level {
  Level() {
    SetLogToStderr(false);
    SceneDescription d;
    ParseSceneDescription(LevelDescription(), "level.scene", d);
    FileTable files;
    for (const auto& [name, bytes] : BuildContent(d, true)) files.Insert(LowerCaseName(name)) = bytes;
    std::vector<TEXTUREPARAMS> list;
    const char* names[] = {"brick0.dds", "brick1.dds", "brick2.dds", "brick3.dds", "ball.dds", "wall.dds"};
    for (int i = 0; i < 6; ++i) {
      TEXTUREPARAMS p;
      p.filename = names[i];
      p.compression = 0;
      list.push_back(p);
      std::vector<uint32_t> pixels(64 * 64);
      // The product scatters k over the colour bits, and the OR with 0xFF000000 keeps alpha at 255
      // whatever reaches the top byte. The term with i tells the textures apart: at k = 0 brick0
      // has 0xFF000000 and brick3 has 0xFF300000.
      for (size_t k = 0; k < pixels.size(); ++k) pixels[k] = 0xFF000000u | (k * 2654435761u >> 8) | (i << 20);
      files.Insert(names[i]) = MakeArgbDds(64, 64, pixels);
    }
    const std::string rec = WriteTextureList(list);
    files.Insert("textures.bin").assign(rec.begin(), rec.end());
    // The table must be complete by here, textures.bin included, because the preview is
    // constructed from it.
    preview = std::make_unique<ScenePreview>(files, 800, 600);
    scene = preview->Scenes().FindScene("level");
  }
  std::unique_ptr<ScenePreview> preview;
  Scene* scene = nullptr;
};

Level& TheLevel() {
  // Built on the first call, which each benchmark makes ahead of its timed loop, so parsing and
  // content building are not timed.
  static Level level;
  return level;
}

// The device counters run on, so only the difference from before counts; the scene statistics are
// divided as they stand, so the caller must have zeroed them.
void Counters(benchmark::State& state, const gfx::DeviceStats& before, uint64_t compiledAfterFirst) {
  const gfx::DeviceStats after = TheLevel().preview->Device()->GetStats();
  const SceneRenderStats& s = TheSceneRenderStats();
  const double frames = static_cast<double>(state.iterations());
  state.counters["draws/frame"] = static_cast<double>(after.drawCalls - before.drawCalls) / frames;
  state.counters["materials/frame"] = static_cast<double>(s.materialApplies) / frames;
  state.counters["blocks/frame"] = static_cast<double>(s.stateBlockApplies) / frames;
  state.counters["programs_after_1st"] = static_cast<double>(compiledAfterFirst);
  state.counters["fps"] = benchmark::Counter(frames, benchmark::Counter::kIsRate);
}

void LevelFrames(benchmark::State& state, bool nullDraw) {
  Level& level = TheLevel();
  gfx::Device* dev = level.preview->Device();
  int32_t time = 0;
  // This untimed frame takes the first-use costs. Programs compiled later than this are reported
  // as programs_after_1st.
  level.preview->Render(*level.scene, time, 0);
  level.preview->ReadBackBuffer();
  const uint64_t compiled = dev->GetStats().programsCompiled;
  dev->SetNullDraw(nullDraw);
  const gfx::DeviceStats before = dev->GetStats();
  TheSceneRenderStats() = {};
  for (auto _ : state) {
    level.preview->Render(*level.scene, time += 33, 0);
    if (!nullDraw) benchmark::DoNotOptimize(level.preview->ReadBackBuffer());
  }
  dev->SetNullDraw(false);
  Counters(state, before, dev->GetStats().programsCompiled - compiled);
}

void BM_LevelFrame(benchmark::State& state) { LevelFrames(state, false); }
void BM_LevelEngineSide(benchmark::State& state) { LevelFrames(state, true); }

void BM_DirectDraws(benchmark::State& state) {
  Level& level = TheLevel();
  gfx::Device* dev = level.preview->Device();
  level.preview->Render(*level.scene, 0, 0);
  const gfx::DeviceStats before = dev->GetStats();
  TheSceneRenderStats() = {};
  for (auto _ : state) {
    // Per object the loop sets only texture 0, the world matrix, the vertex format and the
    // buffers, in list order, without a sort or a material apply.
    level.preview->RenderWith([&] {
      level.preview->Targets().SelectTarget(0, 1, 0, true, false);
      for (RenderableObject* r : level.scene->opaque) {
        // The cast is unchecked, so each entry of the opaque list must really be a GeomObject;
        // keep that true when adding objects to the level.
        auto* g = static_cast<GeomObject*>(r);
        TextureManager::BindTexture(0, r->material->texture);
        dev->SetTransform(gfx::TransformState::World, g->world);
        dev->SetVertexShader(kRigidVertexFormat);
        dev->SetStreamSource(0, g->geometry->vertexBuffer, 32);
        dev->SetIndices(g->geometry->indexBuffer, g->geometry->baseVertex);
        dev->DrawIndexedPrimitive(gfx::PrimitiveType::TriangleList, 0, g->geometry->vertexCount,
                                  g->geometry->startIndex, g->geometry->indexCount / 3);
      }
    });
    benchmark::DoNotOptimize(level.preview->ReadBackBuffer());
  }
  // The 0 is a constant, not a measurement, so programs_after_1st says nothing about this loop.
  Counters(state, before, 0);
}

// UseRealTime bases the iteration count and the fps rate on wall-clock time. The engine-side run
// keeps the default, CPU time.
BENCHMARK(BM_LevelFrame)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_LevelEngineSide)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DirectDraws)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace kes
