// Frame loop costs: an empty drawn frame (no channels: clear and present) and start-up to the
// first present. Run headless: SDL_VIDEODRIVER=offscreen build/bench/app/bench_app
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "app/App.h"
#include "archive/ContainerWriter.h"
#include "platform/DebugLog.h"

namespace {

// A container whose only command lies far in the future, so the show never ends by itself.
std::string LongShowContainer() {
  static const std::string path = [] {
    std::vector<uint8_t> record = {3, 0x80, 0x96, 0x98, 0x00, 0xFF, 0, 0, 0, 0, 0xFF, 1, 0, 0, 0};
    std::vector<uint8_t> file = {static_cast<uint8_t>(record.size()), 0, 0, 0};
    file.insert(file.end(), record.begin(), record.end());
    kes::ArchiveFile f{"demo_script.bin", file};
    const std::string p = std::string(KES_BUILD_DIR) + "/bench-long-show.dat";
    kes::WriteContainerFile(p, "", kes::WriteStoredArchive(std::span<const kes::ArchiveFile>(&f, 1)));
    return p;
  }();
  return path;
}

kes::Options BenchOptions() {
  kes::Options o;
  o.headless = o.noDialog = o.dumpMode = true;  // fixed 30 fps: every pass draws
  o.dataPath = LongShowContainer();
  return o;
}

void BM_EmptyFrame(benchmark::State& state) {
  kes::SetLogToStderr(false);
  kes::App app(BenchOptions());
  app.StartUp();
  for (auto _ : state) benchmark::DoNotOptimize(app.DrawFrame());
  app.ShutDown();
  kes::SetLogToStderr(true);
}
BENCHMARK(BM_EmptyFrame)->Unit(benchmark::kMicrosecond);

void BM_StartUpToFirstPresent(benchmark::State& state) {
  kes::SetLogToStderr(false);
  for (auto _ : state) {
    kes::App app(BenchOptions());
    app.StartUp();
    app.DrawFrame();
    state.PauseTiming();
    app.ShutDown();
    state.ResumeTiming();
  }
  kes::SetLogToStderr(true);
}
BENCHMARK(BM_StartUpToFirstPresent)->Unit(benchmark::kMillisecond)->Iterations(20);

}  // namespace

BENCHMARK_MAIN();
