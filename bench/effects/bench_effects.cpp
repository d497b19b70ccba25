// Screen effects at 800 × 600 on the headless device, each beside its fill-rate bound: the same
// full-screen quads, with the same targets, textures, texture layers per pass and blending,
// drawn straight to the device with its states set once. Frames of the effect and of the bound
// alternate, so that both see the same load from other programs; the counters are medians per
// frame of wall time (drawing, waiting for it, present) and of the main thread's CPU time spent
// issuing the frame's drawing. The second argument 1 skips the final draw commands, leaving the
// engine's own CPU cost. Run headless:
//   SDL_VIDEODRIVER=offscreen build/bench/effects/bench_effects
#include <benchmark/benchmark.h>

#include <time.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "../Headless.h"
#include "anim/Controller1D.h"
#include "archive/FileTable.h"
#include "gfx/Device.h"
#include "gfx/Display.h"
#include "platform/DebugLog.h"
#include "render/Painter.h"
#include "render/StateSet.h"
#include "render/Target.h"
#include "render/TextureManager.h"
#include "timeline/Effect.h"

namespace {

using namespace kes;
using RS = gfx::RenderState;
using TSS = gfx::TextureStageState;

constexpr uint32_t kWidth = 800, kHeight = 600;

Param Text(std::string s) { return Param::FromText(std::move(s)); }
Param Int(int32_t v) { return Param::FromInt(v); }
Param Const(float v) { return Param::FromText(Controller1D(v).SaveText()); }

std::vector<uint32_t> Pattern(uint32_t w, uint32_t h, uint32_t seed) {
  std::vector<uint32_t> p(static_cast<size_t>(w) * h);
  for (uint32_t& c : p) c = 0xFF000000 | ((seed = seed * 1664525u + 1013904223u) >> 8);
  return p;
}

// One full-screen quad of the bound: the target it goes to, the texture it samples, its layers,
// blended or not.
struct Quad {
  uint32_t target;
  gfx::BaseTexture* texture;
  int layers;
  bool blend;
};

struct Kind {
  const char* effect;
  uint32_t target;
  ParamList params;
  std::vector<Quad> bound;
  int clearMode;  // how the effect selects its first target: 1 performs the pending clear
};

struct Stage {
  std::unique_ptr<Window> window;
  std::unique_ptr<gfx::Device> device;
  std::unique_ptr<Target> targets;
  std::unique_ptr<TextureManager> textures;
  std::vector<Kind> kinds;

  Stage() {
    bench::CreateHeadlessDevice(kWidth, kHeight, window, device);
    if (!device) return;
    FileTable files;
    const std::string rec = WriteTargetsRecord(0, 0, 0, {5, 5, 5});
    files.Insert("targets.bin").assign(rec.begin(), rec.end());
    files.Insert("pic.dds") = MakeArgbDds(256, 256, Pattern(256, 256, 1));
    files.Insert("noise.dds") = MakeArgbDds(64, 64, Pattern(64, 64, 2));
    std::vector<TEXTUREPARAMS> list(2);
    list[0].filename = "pic.dds";
    list[1].filename = "noise.dds";
    for (TEXTUREPARAMS& t : list) t.texture_format = 1, t.compression = 0;
    const std::string texRec = WriteTextureList(list);
    files.Insert("textures.bin").assign(texRec.begin(), texRec.end());
    targets = std::make_unique<Target>(&files);
    textures = std::make_unique<TextureManager>(&files);
    ThePainterStates().ProbeStageCount();
    const int stages = ThePainterStates().stageCount;
    // A blit of n layers in passes of at most the probed stage count (four as two and two).
    gfx::BaseTexture* pic = textures->FindTexture("pic.dds")->texture.get();
    gfx::BaseTexture* noiseTexture = textures->FindTexture("noise.dds")->texture.get();
    const auto targetTexture = [this](uint32_t i) { return targets->Slot(i)->texture.get(); };
    const auto blit = [stages](uint32_t target, gfx::BaseTexture* texture, int n, bool blend, std::vector<Quad>& out) {
      for (int done = 0; done < n;) {
        int k = std::min(stages, n - done);
        if (k == 3 && n == 4) k = 2;
        out.push_back({target, texture, k, blend});
        done += k;
      }
    };
    Kind blur{"Blur", 0, {Text("pic.dds"), Int(1), Const(2)}, {}, 0};
    // Horizontal pass from the picture into target 1, vertical pass from target 1 to the screen.
    for (const auto& [t, texture] : {std::pair{1u, pic}, {0u, targetTexture(1)}}) {
      blit(t, texture, 1, false, blur.bound);
      blit(t, texture, 4, true, blur.bound);
      blit(t, texture, 4, true, blur.bound);
    }
    // Density 8: batches of 4, 3 and 1 copies, all added.
    Kind radial{"RadialBlur", 0,
                {Text("pic.dds"), Param{}, Int(BLENDMODE_ADD), Int(8), Const(1.2f), Const(0.5f), Const(0.5f),
                 Const(10)},
                {},
                1};
    for (const int n : {4, 3, 1}) blit(0, pic, n, true, radial.bound);
    Kind noise{"Noise", 0, {Text("noise.dds"), Int(BLENDMODE_BLEND), Const(0.5f), Int(2)},
               {{0, noiseTexture, 1, true}}, 1};
    Kind cross{"CrossFade", 0, {Int(2), Int(BLENDMODE_BLEND), Const(0.5f)}, {{0, targetTexture(2), 1, true}}, 1};
    kinds = {blur, radial, noise, cross};
  }
  ~Stage() {
    textures.reset();
    targets.reset();
    DeleteAllStateBlocks();
    gfx::Display() = gfx::DisplayInfo{};
    device.reset();
  }

  // Ends the frame as the engine does, waiting for the drawing by reading one pixel back before
  // the present.
  void EndFrame() {
    targets->SelectTarget(0, 1, 0xFF000000, false, false);
    gfx::DisplayInfo& d = gfx::Display();
    if (d.inScene) device->EndScene();
    d.inScene = false;
    gfx::LockedRect lr;
    const gfx::Rect one{0, 0, 1, 1};
    if (targets->Slot(0)->surface->LockRect(&lr, &one, gfx::LOCK_READONLY) == res::OK)
      targets->Slot(0)->surface->UnlockRect();
    device->Present();
  }

  // The bound's quads with their states set straight on the device.
  void DrawBound(const std::vector<Quad>& quads, int clearMode) {
    struct Vertex {
      float x, y, z, rhw;
      uint32_t diffuse;
      float uv[4][2];
    };
    const float l = -0.5f, t = -0.5f, r = kWidth - 0.5f, b = kHeight - 0.5f;
    Vertex v[4] = {{l, t, 1, 1, 0x808080, {{0, 0}, {0, 0}, {0, 0}, {0, 0}}},
                   {r, t, 1, 1, 0x808080, {{1, 0}, {1, 0}, {1, 0}, {1, 0}}},
                   {l, b, 1, 1, 0x808080, {{0, 1}, {0, 1}, {0, 1}, {0, 1}}},
                   {r, b, 1, 1, 0x808080, {{1, 1}, {1, 1}, {1, 1}, {1, 1}}}};
    device->SetRenderState(RS::ZEnable, gfx::ZB_FALSE);
    device->SetRenderState(RS::Lighting, 0);
    device->SetRenderState(RS::SrcBlend, gfx::BLEND_ONE);
    device->SetRenderState(RS::DestBlend, gfx::BLEND_ONE);
    device->SetVertexShader(gfx::FVF_XYZRHW | gfx::FVF_DIFFUSE | gfx::FVF_TEX4);
    uint32_t current = 99;
    for (const Quad& q : quads) {
      if (q.target != current) {
        targets->SelectTarget(q.target, clearMode, 0xFF000000, false, false);
        current = q.target;
      }
      device->SetRenderState(RS::AlphaBlendEnable, q.blend ? 1 : 0);
      for (uint32_t s = 0; s < 4; ++s) {
        const bool on = static_cast<int>(s) < q.layers;
        device->SetTexture(s, on ? q.texture : nullptr);
        if (s == 0) continue;
        device->SetTextureStageState(s, TSS::ColorArg1, gfx::TA_TEXTURE);
        device->SetTextureStageState(s, TSS::ColorArg2, gfx::TA_DIFFUSE);
        device->SetTextureStageState(s, TSS::ColorArg0, gfx::TA_CURRENT);
        device->SetTextureStageState(s, TSS::ColorOp, on ? gfx::TOP_MULTIPLYADD : gfx::TOP_DISABLE);
        device->SetTextureStageState(s, TSS::AlphaOp, on ? gfx::TOP_SELECTARG2 : gfx::TOP_DISABLE);
      }
      device->DrawPrimitiveUP(gfx::PrimitiveType::TriangleStrip, 2, v, sizeof(Vertex));
    }
    for (uint32_t s = 0; s < 4; ++s) {
      device->SetTexture(s, nullptr);
      if (s > 0) device->SetTextureStageState(s, TSS::ColorOp, gfx::TOP_DISABLE);
    }
    device->SetRenderState(RS::AlphaBlendEnable, 0);
    device->SetRenderState(RS::ZEnable, gfx::ZB_TRUE);
    device->SetRenderState(RS::Lighting, 1);
  }
};

Stage& TheStage() {
  static Stage stage;
  return stage;
}

// The frame's base states, as the engine applies them before the channels draw.
DefaultStates defaults;

double ThreadCpuMs() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) * 1e3 + static_cast<double>(ts.tv_nsec) / 1e6;
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

// Arguments: the kind (0 Blur, 1 RadialBlur, 2 Noise, 3 CrossFade), 1 to skip the draw commands.
// Every iteration draws one frame of the effect and one of its bound, each waited for; the
// counters are the medians per frame (wall and main-thread CPU) and their ratio.
void BM_EffectAndBound(benchmark::State& state) {
  Stage& s = TheStage();
  if (!s.device) {
    state.SkipWithError("no device");
    return;
  }
  const Kind& k = s.kinds[static_cast<size_t>(state.range(0))];
  auto effect = TheEffectRegistry().CreateEffect(k.effect, 0, 1 << 30, static_cast<int32_t>(k.target), k.params);
  s.device->SetNullDraw(state.range(1) != 0);
  std::vector<double> wall[2], cpu[2];
  int32_t t = 0;
  for (auto _ : state) {
    for (int which = 0; which < 2; ++which) {
      const auto w0 = std::chrono::steady_clock::now();
      const double c0 = ThreadCpuMs();
      s.targets->BeginFrame();
      defaults.Apply(0);
      if (which == 0)
        effect->Draw(t += 33);
      else
        s.DrawBound(k.bound, k.clearMode);
      cpu[which].push_back(ThreadCpuMs() - c0);
      s.EndFrame();
      wall[which].push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - w0).count());
    }
  }
  s.device->SetNullDraw(false);
  const double effectMs = Median(wall[0]), boundMs = Median(wall[1]);
  state.counters["effect_ms"] = effectMs;
  state.counters["bound_ms"] = boundMs;
  state.counters["ratio"] = boundMs > 0 ? effectMs / boundMs : 0;
  state.counters["effect_cpu_ms"] = Median(cpu[0]);
  state.counters["bound_cpu_ms"] = Median(cpu[1]);
  state.SetLabel(std::string(k.effect) + ", bound " + std::to_string(k.bound.size()) + " quads");
}

void Kinds(benchmark::internal::Benchmark* b) {
  for (int kind = 0; kind < 4; ++kind)
    for (int null = 0; null < 2; ++null) b->Args({kind, null});
}
BENCHMARK(BM_EffectAndBound)->Apply(Kinds)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
