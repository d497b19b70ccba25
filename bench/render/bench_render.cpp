// Painter costs: frames of 10 000 FillRect or DrawTexturedRect calls at 800 × 600 on the
// headless device, and batched runs of quads. "per_call" is the time of one call (frame time /
// 10 000). Run headless:
// SDL_VIDEODRIVER=offscreen build/bench/render/bench_render
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "../Headless.h"
#include "render/Painter.h"

namespace {

constexpr int kCalls = 10000;
constexpr uint32_t kWidth = 800, kHeight = 600;

struct Screen {
  std::unique_ptr<kes::Window> window;
  std::unique_ptr<kes::gfx::Device> device;
  std::shared_ptr<kes::gfx::Texture> texture;

  Screen() {
    kes::bench::CreateHeadlessDevice(kWidth, kHeight, window, device);
    if (device)
      device->CreateTexture(64, 64, 1, 0, kes::gfx::Format::A8R8G8B8, kes::gfx::Pool::Managed, &texture);
  }
  ~Screen() {
    kes::DeleteAllStateBlocks();
    kes::gfx::Display() = kes::gfx::DisplayInfo{};
    texture.reset();
    device.reset();
  }
};

Screen& TheScreen() {
  static Screen screen;
  return screen;
}

// A rectangle of edge pixels at a position that moves with i across the screen.
kes::PaintRect At(int i, int edge) {
  const int x = (i * 37) % (static_cast<int>(kWidth) - edge), y = (i * 53) % (static_cast<int>(kHeight) - edge);
  return {x, y, x + edge, y + edge};
}

template <typename Draw>
void Frames(benchmark::State& state, Draw draw) {
  Screen& s = TheScreen();
  if (!s.device) {
    state.SkipWithError("no device");
    return;
  }
  s.device->SetNullDraw(state.range(1) != 0);
  for (auto _ : state) {
    s.device->BeginScene();
    for (int i = 0; i < kCalls; ++i) draw(i, static_cast<int>(state.range(0)));
    s.device->EndScene();
    s.device->Present();
  }
  s.device->SetNullDraw(false);
  state.counters["per_call"] =
      benchmark::Counter(static_cast<double>(kCalls), benchmark::Counter::kIsIterationInvariantRate |
                                                          benchmark::Counter::kInvert);
}

// Arguments: rectangle edge in pixels, and 1 to skip the final draw command (CPU side only).
void BM_FillRect(benchmark::State& state) {
  Frames(state, [](int i, int edge) { kes::FillRect(0xFF000000 | static_cast<uint32_t>(i), At(i, edge)); });
}
BENCHMARK(BM_FillRect)->Args({16, 0})->Args({64, 0})->Args({16, 1})->Unit(benchmark::kMillisecond)->UseRealTime();

// Third argument: the blend mode (0 opaque, 2 blended, -1 alternating between the two).
void BM_DrawTexturedRect(benchmark::State& state) {
  const auto mode = static_cast<int>(state.range(2));
  Frames(state, [mode](int i, int edge) {
    const int blend = mode >= 0 ? mode : (i % 2 ? kes::BLENDMODE_BLEND : kes::BLENDMODE_NONE);
    kes::DrawTexturedRect(blend, {}, At(i, edge), TheScreen().texture.get(), 0, 128, 1);
  });
}
BENCHMARK(BM_DrawTexturedRect)
    ->Args({16, 0, 0})
    ->Args({16, 0, 2})
    ->Args({16, 0, -1})
    ->Args({64, 0, 2})
    ->Args({16, 1, -1})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// A painter run of 1 000 same-texture quads (text, particles, grids), batched; "draws" counts
// the device's draw calls per run, "per_quad" the time of one quad. Argument: 1 to skip the
// final draw command.
void BM_QuadBatchRun(benchmark::State& state) {
  constexpr int kQuads = 1000;
  Screen& s = TheScreen();
  if (!s.device) {
    state.SkipWithError("no device");
    return;
  }
  s.device->SetNullDraw(state.range(0) != 0);
  const uint64_t drawsBefore = s.device->GetStats().drawCalls;
  for (auto _ : state) {
    s.device->BeginScene();
    {
      kes::QuadBatch batch({s.texture.get(), kes::BLENDMODE_BLEND, 128});
      for (int i = 0; i < kQuads; ++i) batch.Rect(At(i, 8));
    }
    s.device->EndScene();
    s.device->Present();
  }
  s.device->SetNullDraw(false);
  state.counters["draws"] = benchmark::Counter(
      static_cast<double>(s.device->GetStats().drawCalls - drawsBefore) / static_cast<double>(state.iterations()));
  state.counters["per_quad"] = benchmark::Counter(
      static_cast<double>(kQuads), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_QuadBatchRun)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
