// Scene loading and subdivision benchmarks. Peak memory is the process's peak resident size
// (run one benchmark per process with --benchmark_filter to read each one's own peak).
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <string>
#include <vector>

#include "archive/FileTable.h"
#include "platform/DebugLog.h"
#include "scene/GeometryWriter.h"
#include "scene/SceneList.h"
#include "scene/SceneLoader.h"
#include "scene/SceneWriter.h"
#include "scene/Subdivide.h"

namespace kes {
namespace {

// Times four pieces of scene work: loading a whole scene list, loading one scene file, updating
// transforms and subdividing a mesh. The first three take their input from Content(), which builds
// an in-memory file table on first use and keeps it for the process, so nothing is read from disk.
// The subdivision benchmark makes its own, larger mesh with Grid(). Input is prepared before the
// timed loops or, where a pass needs a fresh copy, mostly with the timer paused.
constexpr int kObjects = 2000;
constexpr int kGeometries = 200;
// 25 × 20 quads: 500 quads, 1000 triangles, 546 shared vertices per geometry.
constexpr int kGridX = 25, kGridY = 20;

double PeakMegabytes() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  // Linux reports ru_maxrss in kilobytes, hence the single division. The value is a high-water
  // mark and does not drop when memory is freed.
  return static_cast<double>(u.ru_maxrss) / 1024.0;
}

GeometryFileData Grid(int nx, int ny, const std::string& name) {
  GeometryFileData g;
  g.name = name;
  g.faceSize = 4;
  // Both bounds are inclusive because n quads in a row need n + 1 vertices.
  for (int y = 0; y <= ny; ++y)
    for (int x = 0; x <= nx; ++x) {
      g.positions.push_back({static_cast<float>(x), static_cast<float>(y), 0});
      g.normals.push_back({0, 0, -1});
      g.texcoords.push_back({static_cast<float>(x) / nx, static_cast<float>(y) / ny});
    }
  for (int y = 0; y < ny; ++y)
    for (int x = 0; x < nx; ++x) {
      // Rows are nx + 1 vertices apart. With nx = 25, the quad at x = 2, y = 1 has v = 28 and
      // corners 28, 54, 55, 29. Indices are 16-bit, so a grid of more than 65 536 vertices would
      // wrap.
      const int v = y * (nx + 1) + x;
      for (int i : {v, v + nx + 1, v + nx + 2, v + 1}) g.indices.push_back(static_cast<uint16_t>(i));
    }
  return g;
}

// One camera and 1999 meshes in chains of ten, each moving along a two-key track; 200
// geometries of 1000 triangles (200 000 in all) shared round-robin.
FileTable& Content() {
  // Every caller asks for the table before its timed loop, so building it is not measured.
  static FileTable files = [] {
    FileTable f;
    SceneFileData scene;
    scene.animationLength = 10000;
    for (int m = 0; m < 8; ++m) scene.materials.push_back({"mat" + std::to_string(m), {200, 200, 200}, {50, 50, 50}, "t.png", {}, {}});
    SceneObjectRecord cam;
    cam.type = 5;
    cam.name = "camera";
    // The camera takes index 0, so mesh i sits at index i and parent numbers can be used directly.
    scene.objects.push_back(cam);
    for (int i = 1; i < kObjects; ++i) {
      SceneObjectRecord o;
      o.type = 2;
      o.name = "object" + std::to_string(i);
      // 0xFFFF marks a root. Objects 1, 11, 21 and so on are roots, and 2 to 10 each hang from the
      // one before, so a parent precedes its child.
      o.parent = (i - 1) % 10 == 0 ? 0xFFFF : static_cast<uint16_t>(i - 1);
      o.material = static_cast<uint16_t>(i % 8);
      // These names must match the geometry files inserted below, which use the same kGeometries
      // range.
      o.geometry = "geo" + std::to_string(i % kGeometries) + ".geo";
      o.transform.axis = {0, 1, 0};
      o.transform.angle = 0.1f * static_cast<float>(i % 7);
      // The second key lies at animationLength, so the track spans the whole animation.
      o.position.keys = {{0, {LINEAR, {0, 0, 0}, {}, {}}}, {10000, {LINEAR, {1, 2, 3}, {}, {}}}};
      scene.objects.push_back(o);
    }
    const std::vector<uint8_t> bytes = WriteSceneFile(scene);
    f.Insert("big.scn") = bytes;
    for (int g = 0; g < kGeometries; ++g)
      f.Insert("geo" + std::to_string(g) + ".geo") = WriteGeometryFile(Grid(kGridX, kGridY, "g" + std::to_string(g)));
    const std::string list = FormatSceneList({{"big.scn", ScenePackData{}}});
    f.Insert("scenes.bin") = std::vector<uint8_t>(list.begin(), list.end());
    return f;
  }();
  return files;
}

// The whole stage: list, scene, 200 geometries parsed, converted and packed, renderables bound.
void BM_LoadSceneList(benchmark::State& state) {
  SetLogToStderr(false);
  const FileTable& source = Content();
  size_t triangles = 0;
  for (auto _ : state) {
    state.PauseTiming();
    FileTable files;
    // Each pass loads from its own copy of the table, made while the timer is paused.
    for (const auto& [name, bytes] : source.AllFiles()) files.Insert(name) = bytes;
    state.ResumeTiming();
    SceneList list;
    list.LoadList(files);
    // Reset so the counter reports one load, not the sum of all passes.
    triangles = 0;
    for (const auto& [name, g] : list.Geometries().Geometries()) triangles += g.indexCount / 3;
    benchmark::DoNotOptimize(list.FindScene("big.scn"));
    state.PauseTiming();
    list.UnloadAll();
    state.ResumeTiming();
  }
  state.counters["objects"] = kObjects;
  state.counters["triangles"] = static_cast<double>(triangles);
  state.counters["peak_rss_mb"] = PeakMegabytes();
}
BENCHMARK(BM_LoadSceneList)->Unit(benchmark::kMillisecond);

// The scene file alone: 2000 object records with their controllers.
void BM_LoadSceneFile(benchmark::State& state) {
  const std::vector<uint8_t>& bytes = Content().AllFiles().at("big.scn");
  for (auto _ : state) {
    FileTable files;
    // Only the scene file is put in the table, so no geometry file is there to be parsed. This
    // copy is part of the measured time.
    files.Insert("big.scn") = bytes;
    GeometryList geometries;
    Scene scene;
    scene.params.filename = "big.scn";
    LoadScene(scene, files, geometries, "");
    benchmark::DoNotOptimize(scene.roots.data());
  }
  state.counters["peak_rss_mb"] = PeakMegabytes();
}
BENCHMARK(BM_LoadSceneFile)->Unit(benchmark::kMillisecond);

// Transforms of the loaded scene at one frame.
void BM_UpdateTransforms(benchmark::State& state) {
  FileTable files;
  files.Insert("big.scn") = Content().AllFiles().at("big.scn");
  GeometryList geometries;
  Scene scene;
  scene.params.filename = "big.scn";
  LoadScene(scene, files, geometries, "");
  int32_t t = 0;
  for (auto _ : state) {
    scene.UpdateAllTransforms(t);
    // Steps by 16 and wraps at the animation length: 9984 is followed by 0, giving 625 different
    // times.
    t = (t + 16) % 10000;
  }
}
BENCHMARK(BM_UpdateTransforms)->Unit(benchmark::kMicrosecond);

// One level of a 100 × 100 quad grid (10 000 quads, 10 201 shared vertices) into 40 000 quads.
void BM_Subdivide(benchmark::State& state) {
  const GeometryFileData g = Grid(100, 100, "grid");
  ParsedMesh source;
  source.faceSize = 4;
  source.positions = g.positions;
  source.normals = g.normals;
  source.texcoords = g.texcoords;
  source.indices.assign(g.indices.begin(), g.indices.end());
  size_t vertices = 0;
  for (auto _ : state) {
    state.PauseTiming();
    // Subdivide changes the mesh in place, so without a fresh copy the second pass would start
    // from 40 000 quads.
    ParsedMesh mesh = source;
    state.ResumeTiming();
    Subdivide(mesh, 1);
    vertices = mesh.positions.size();
    benchmark::DoNotOptimize(mesh.positions.data());
  }
  state.counters["quads_in"] = 10000;
  state.counters["vertices_out"] = static_cast<double>(vertices);
  state.counters["peak_rss_mb"] = PeakMegabytes();
}
BENCHMARK(BM_Subdivide)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace kes
