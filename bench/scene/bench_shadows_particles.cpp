// Mapped lights and particles at 800 × 600 on the headless device.
// Shadows: 600 casters over a receiving floor, drawn without mapped lights (BM_ShadowsNone),
// with two shadowing lights (a colour light map and a depth map, BM_ShadowsTwoLights), and
// without lights but with the casters drawn once more (BM_ShadowsCastersTwice): the shadow
// passes cost TwoLights − None, one more caster pass CastersTwice − None.
// Particles: four systems of 500 live particles each (2 000), fading so that no two steps'
// particles share an alpha; BM_ParticlesFrame draws and reads back, BM_ParticlesEngineSide
// skips the device's final draws (the engine's CPU: stepping, quads, vertices), and
// BM_ParticlesNone is the same frame without the systems.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "gfx/Display.h"
#include "platform/DebugLog.h"
#include "render/Target.h"
#include "render/TextureManager.h"
#include "scene/SceneDescription.h"
#include "scene/ScenePreview.h"
#include "scene/SceneRenderer.h"

namespace kes {
namespace {

// Generates four small scenes, two for shadows and two for particles, and times frames of each
// through one shared routine. All four are parsed from one description and live in a single
// ScenePreview, built on first use. Frames looks a scene up by name, warms it up, and then times
// frames with or without the device's final draws. The scenes come in pairs that differ only in
// the feature measured, so subtracting one result from the other gives that feature's cost.
std::string ShadowScene(const std::string& name, const std::string& lights) {
  std::string d = "scene \"" + name + "\" {\n  ambient_color 0x303030\n"
                  "  material \"brick\" { texture \"brick.dds\" }\n"
                  "  object \"t\" group { position 0 0 0 }\n"
                  "  object \"cam\" camera { position 0 -30 -45 target \"t\" far 1000 }\n"
                  "  object \"floor\" mesh { geometry \"floor.geo\" material \"brick\" position 0 0 4 flags 1 }\n" +
                  lights;
  // Lays the casters out as 30 columns by 20 rows at a pitch of 1.3, which leaves 0.5 between
  // cubes of 0.8. They span -19 to 18.7 across and -13 to 11.7 up, at depth 0 in front of the
  // floor at depth 4. For example, i = 31 is x = 1, y = 1, placed at -17.7, -11.7.
  for (int i = 0; i < 600; ++i) {
    const int x = i % 30, y = i / 30;
    d += "  object \"b" + std::to_string(i) + "\" mesh { geometry \"brick.geo\" material \"brick\" position " +
         std::to_string(x * 1.3 - 19) + " " + std::to_string(y * 1.3 - 13) + " 0 flags 2 }\n";
  }
  return d + "}\n";
}

std::string Description() {
  std::string d = "geometry \"brick.geo\" { box 0.8 0.8 0.8 }\n"
                  "geometry \"floor.geo\" { plane 80 80 subdivide 3 }\n";
  d += ShadowScene("none", "");
  // Apart from its name, this scene differs from "none" only by the lights and their target, which
  // sits at the floor's position.
  d += ShadowScene("lit", "  object \"lt\" group { position 0 0 4 }\n"
                          "  object \"l1\" mapped-light { position -10 -5 -40 target \"lt\" cone 1.2 light_type 1 }\n"
                          "  object \"l2\" mapped-light { position 10 5 -40 target \"lt\" cone 1.2 light_type 2 }\n");
  auto particles = [](const std::string& name, int systems) {
    std::string s = "scene \"" + name + "\" {\n  length 100000000\n"
                    "  material \"spark\" { texture \"spark.dds\" material_type 10 translucency_type 1 "
                    "translucency_base 1 }\n"
                    "  object \"t\" group {}\n"
                    "  object \"cam\" camera { position 0 0 -40 target \"t\" far 1000 }\n";
    // The four systems stand at -6, -2, 2 and 6. A birth rate far above the cap of 500 fills each
    // pool early, and the huge lifetime keeps particles from dying during a run, so the load stays
    // steady. With systems = 0 the loop adds nothing, which leaves the matching empty scene.
    for (int i = 0; i < systems; ++i)
      s += "  object \"p" + std::to_string(i) + "\" particles { material \"spark\" position " + std::to_string(i * 4 - 6) +
           " 0 0 max_particles 500 birth_rate 100000 min_lifetime 100000000 max_lifetime 100000000 "
           "fading_time 100000000 generator_size 3 initial_size 0.3 final_size 0.3 brown 2 }\n";
    return s + "}\n";
  };
  return d + particles("particles", 4) + particles("empty", 0);
}

struct Content {
  Content() {
    SetLogToStderr(false);
    SceneDescription d;
    ParseSceneDescription(Description(), "bench.scene", d);
    FileTable files;
    for (const auto& [name, bytes] : BuildContent(d, true)) files.Insert(LowerCaseName(name)) = bytes;
    std::vector<TEXTUREPARAMS> list;
    for (const char* name : {"brick.dds", "spark.dds", "spot.dds"}) {
      TEXTUREPARAMS p;
      p.filename = name;
      p.compression = 0;
      list.push_back(p);
      std::vector<uint32_t> pixels(64 * 64);
      for (size_t k = 0; k < pixels.size(); ++k) pixels[k] = 0xFF000000u | (k * 2654435761u >> 8);
      files.Insert(name) = MakeArgbDds(64, 64, pixels);
    }
    const std::string rec = WriteTextureList(list);
    files.Insert("textures.bin").assign(rec.begin(), rec.end());
    preview = std::make_unique<ScenePreview>(files, 800, 600);
  }
  std::unique_ptr<ScenePreview> preview;
};

Content& TheContent() {
  static Content content;
  return content;
}

// sceneName must be one of the four names in Description(), because the lookup result is
// dereferenced unchecked. The scene is shared between runs, while time starts again from 0 on each
// call.
void Frames(benchmark::State& state, const char* sceneName, bool nullDraw, bool castersTwice = false) {
  ScenePreview& preview = *TheContent().preview;
  Scene& scene = *preview.Scenes().FindScene(sceneName);
  gfx::Device* dev = preview.Device();
  int32_t time = 0;
  auto frame = [&] {
    preview.RenderWith([&] {
      RenderScene(time, scene, 0, 0, {});
      // The extra pass runs inside the same RenderWith call as RenderScene and uses the same
      // camera, so it adds to that frame instead of making a second one.
      if (castersTwice) {
        const Camera& cam = *scene.cameras[0];
        const SceneView view = MakeSceneView(scene, cam.view, cam.projection, cam.WorldPosition());
        DrawList(BuildRenderList(scene.opaque, view.view, view.projection, 16), false, DrawMode::Normal, view);
      }
    });
    time += 33;
  };
  // The warm-up frames run at times 0, 33 and 66, so the first timed frame is at 99. They come
  // before the counter snapshot and therefore do not count in draws/frame.
  for (int i = 0; i < 3; ++i) frame();  // fills the particle pools
  preview.ReadBackBuffer();
  // Set after the warm-up, so those frames are drawn in full even for the engine-side runs.
  dev->SetNullDraw(nullDraw);
  const gfx::DeviceStats before = dev->GetStats();
  for (auto _ : state) {
    frame();
    if (!nullDraw) benchmark::DoNotOptimize(preview.ReadBackBuffer());
  }
  // The device is shared by every benchmark here, so leaving null draw on would make later runs
  // skip their drawing too.
  dev->SetNullDraw(false);
  const double frames = static_cast<double>(state.iterations());
  state.counters["draws/frame"] = static_cast<double>(dev->GetStats().drawCalls - before.drawCalls) / frames;
  // Totals the particles alive after the last frame, not an average: four full pools give 4 * 500
  // = 2000. Scenes without live particles leave the counter out.
  int64_t live = 0;
  for (const Particles* p : scene.particleSystems) live += p->liveCount;
  if (live) state.counters["particles"] = static_cast<double>(live);
  state.counters["fps"] = benchmark::Counter(frames, benchmark::Counter::kIsRate);
}

void BM_ShadowsNone(benchmark::State& state) { Frames(state, "none", false); }
void BM_ShadowsTwoLights(benchmark::State& state) { Frames(state, "lit", false); }
void BM_ShadowsCastersTwice(benchmark::State& state) { Frames(state, "none", false, true); }
// The lit scene without the device's final draws, which shows how much of BM_ShadowsTwoLights is
// the engine's own CPU time.
void BM_ShadowsTwoLightsEngineSide(benchmark::State& state) { Frames(state, "lit", true); }
void BM_ParticlesNone(benchmark::State& state) { Frames(state, "empty", false); }
void BM_ParticlesFrame(benchmark::State& state) { Frames(state, "particles", false); }
void BM_ParticlesEngineSide(benchmark::State& state) { Frames(state, "particles", true); }
// The baseline for BM_ParticlesEngineSide: the difference between the two is the engine's CPU cost
// of the four systems.
void BM_ParticlesNoneEngineSide(benchmark::State& state) { Frames(state, "empty", true); }

BENCHMARK(BM_ShadowsNone)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ShadowsTwoLights)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ShadowsCastersTwice)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ShadowsTwoLightsEngineSide)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ParticlesNone)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ParticlesFrame)->Unit(benchmark::kMillisecond)->UseRealTime();
// The two particle engine-side runs report in microseconds, so scale them before comparing with
// the millisecond results above.
BENCHMARK(BM_ParticlesEngineSide)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ParticlesNoneEngineSide)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace kes
