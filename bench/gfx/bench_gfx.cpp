// Draw submission through the fixed-function pipeline: 1 000 small textured quads a frame
// at 800 × 600, cycling through 50 distinct stage setups. Runs headless (offscreen video)
// unless SDL_VIDEODRIVER says otherwise.
//   BM_Frame         whole frames rendered and finished by the GL driver (frames per second)
//   BM_Submit        the same calls with the final draw command skipped: the device's own
//                    cost per quad (state changes, program lookup, uniforms, vertex upload)
//   BM_SubmitSame    quads that change only their texture coordinates
// Each reports "compiles", the programs compiled after the warm-up frames (expected 0).
#include <benchmark/benchmark.h>
#include <epoxy/gl.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "gfx/Device.h"
#include "platform/Window.h"

namespace {

using namespace kes;
using namespace kes::gfx;

// Draws one scene of 1000 quads again and again through the device and reports the cost per quad.
// Scene owns the window, the device, the textures and the tables of setups and quads, built once;
// Frame plays those tables into the device, one draw call per quad. Run is the shared measuring
// code: it picks real or skipped draws, warms up, reads the program counter before and after the
// timed loop, and returns the device to real drawing because the next benchmark uses the same
// Scene.
struct Vertex {
  float x, y, z, rhw;
  uint32_t diffuse;
  float u, v;
};

struct Setup {
  uint32_t colorOp0, arg1, alphaOp0, colorOp1, colorArg2, alphaOp1;
  int texture0, texture1;
};

class Scene {
 public:
  Scene() {
    // The last argument 0 leaves a value already in the environment alone. This has to come before
    // InitVideo for SDL to see it.
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    std::string error;
    if (!InitVideo(true, &error)) std::abort();
    window_ = std::make_unique<Window>("bench", 800, 600, false);
    PresentParams p;
    p.backBufferWidth = 800;
    p.backBufferHeight = 600;
    p.backBufferFormat = Format::X8R8G8B8;
    p.enableAutoDepthStencil = true;
    p.autoDepthStencilFormat = Format::D24S8;
    p.presentationInterval = PRESENT_INTERVAL_IMMEDIATE;
    if (Failed(CreateDevice(*window_, p, nullptr, &device_))) std::abort();
    for (int i = 0; i < 4; ++i) {
      std::shared_ptr<Texture> t;
      device_->CreateTexture(64, 64, 0, 0, i == 3 ? Format::DXT1 : Format::A8R8G8B8, Pool::Managed, &t);
      for (uint32_t l = 0; l < t->GetLevelCount(); ++l) {
        LockedRect lr;
        t->LockRect(l, &lr, nullptr, 0);
        SurfaceDesc d;
        t->GetLevelDesc(l, &d);
        std::memset(lr.bits, 0x40 * (i + 1), d.size);
        t->UnlockRect(l);
      }
      textures_.push_back(t);
    }
    // 50 distinct setups: 10 stage-0 operations × 5 stage-1 variants.
    const uint32_t ops0[] = {TOP_MODULATE, TOP_MODULATE2X, TOP_ADD, TOP_ADDSIGNED, TOP_SUBTRACT,
                             TOP_ADDSMOOTH, TOP_BLENDTEXTUREALPHA, TOP_DOTPRODUCT3, TOP_SELECTARG1, TOP_MODULATE4X};
    const uint32_t ops1[] = {TOP_DISABLE, TOP_MODULATE, TOP_ADD, TOP_MULTIPLYADD, TOP_BLENDCURRENTALPHA};
    // i % 10 and i / 10 pair each stage-0 operation with each stage-1 operation once, so the
    // setups differ whatever the other fields hold. Setup 23 takes TOP_ADDSIGNED and TOP_ADD, with
    // textures 3 and 0.
    for (int i = 0; i < 50; ++i)
      setups_.push_back({ops0[i % 10], i % 3 == 0 ? TA_TEXTURE : TA_TEXTURE | TA_COMPLEMENT,
                         i % 2 ? TOP_MODULATE : TOP_SELECTARG1, ops1[i / 10], i % 4 ? TA_CURRENT : TA_TFACTOR,
                         TOP_SELECTARG2, i % 4, (i + 1) % 4});
    for (int q = 0; q < 1000; ++q) {
      // 40 columns by 25 rows at a spacing of 20 × 24 spread 16 × 16 quads over 800 × 600 without
      // overlap. With pixel centres at whole coordinates, the -0.5 puts the corners on pixel
      // edges; quad 999 starts at 779.5, 575.5.
      const float x = static_cast<float>((q % 40) * 20) - 0.5f, y = static_cast<float>((q / 40) * 24) - 0.5f;
      // The product wraps at 32 bits and its upper 24 become the RGB under full alpha: q = 1 gives
      // 0xFF9E3779.
      const uint32_t c = 0xFF000000 | static_cast<uint32_t>(q * 2654435761u >> 8);
      quads_.push_back({{{x, y, 1, 1, c, 0, 0}, {x + 16, y, 1, 1, c, 1, 0}, {x, y + 16, 1, 1, c, 0, 1},
                         {x + 16, y + 16, 1, 1, c, 1, 1}}});
    }
  }

  void Frame(bool changeStages, bool present) {
    Device* d = device_.get();
    d->BeginScene();
    d->Clear(0, nullptr, CLEAR_TARGET | CLEAR_ZBUFFER, 0xFF000000, 1, 0);
    d->SetRenderState(RenderState::ZEnable, ZB_FALSE);
    d->SetRenderState(RenderState::Lighting, 0);
    d->SetRenderState(RenderState::AlphaBlendEnable, 1);
    d->SetRenderState(RenderState::SrcBlend, BLEND_SRCALPHA);
    d->SetRenderState(RenderState::DestBlend, BLEND_INVSRCALPHA);
    // Must match Vertex field by field: four floats of position, a 32-bit colour, one pair of
    // texture coordinates. XYZRHW means positions already in pixels, so no transform is set.
    d->SetVertexShader(FVF_XYZRHW | FVF_DIFFUSE | FVF_TEX1);
    for (int i = 0; i < 2; ++i) {
      d->SetTextureStageState(i, TextureStageState::MinFilter, TEXF_LINEAR);
      d->SetTextureStageState(i, TextureStageState::MagFilter, TEXF_LINEAR);
      d->SetTextureStageState(i, TextureStageState::MipFilter, TEXF_POINT);
      d->SetTextureStageState(i, TextureStageState::TexCoordIndex, 0);
    }
    for (int q = 0; q < 1000; ++q) {
      // Without changeStages the quads use setup 0, and the same calls are still made with
      // unchanged values, which shows what repeated state costs. The texture factor and the
      // vertices differ from quad to quad in either case.
      const Setup& s = setups_[changeStages ? q % 50 : 0];
      d->SetTexture(0, textures_[s.texture0].get());
      d->SetTexture(1, textures_[s.texture1].get());
      d->SetTextureStageState(0, TextureStageState::ColorOp, s.colorOp0);
      d->SetTextureStageState(0, TextureStageState::ColorArg1, s.arg1);
      d->SetTextureStageState(0, TextureStageState::AlphaOp, s.alphaOp0);
      d->SetTextureStageState(1, TextureStageState::ColorOp, s.colorOp1);
      d->SetTextureStageState(1, TextureStageState::ColorArg2, s.colorArg2);
      d->SetTextureStageState(1, TextureStageState::AlphaOp, s.alphaOp1);
      d->SetRenderState(RenderState::TextureFactor, 0x80000000u | static_cast<uint32_t>(q));
      d->DrawPrimitiveUP(PrimitiveType::TriangleStrip, 2, quads_[q].v, sizeof(Vertex));
    }
    d->EndScene();
    if (present) d->Present();
  }

  Device* device() { return device_.get(); }

 private:
  struct Quad {
    Vertex v[4];
  };
  // Members are destroyed in reverse order, so the textures go before the device, and the device
  // before the window it was created on. Keep this order.
  std::unique_ptr<Window> window_;
  std::unique_ptr<Device> device_;
  std::vector<std::shared_ptr<Texture>> textures_;
  std::vector<Setup> setups_;
  std::vector<Quad> quads_;
};

Scene& TheScene() {
  static Scene scene;
  return scene;
}

void Run(benchmark::State& state, bool changeStages, bool nullDraw) {
  Scene& s = TheScene();
  s.device()->SetNullDraw(nullDraw);
  for (int i = 0; i < 3; ++i) s.Frame(true, !nullDraw);  // warm-up: every program compiled
  glFinish();
  const uint64_t compiled = s.device()->GetStats().programsCompiled;
  for (auto _ : state) {
    s.Frame(changeStages, !nullDraw);
    // Without this the loop could time only the queuing of commands, since the driver may run them
    // later.
    if (!nullDraw) glFinish();
  }
  state.counters["compiles"] = static_cast<double>(s.device()->GetStats().programsCompiled - compiled);
  state.counters["programs"] = static_cast<double>(s.device()->GetStats().programsCached);
  // 1000 per iteration, inverted, gives the seconds per quad: a 2 ms frame reads as 2 µs.
  state.counters["per_quad"] =
      benchmark::Counter(1000, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
  if (!nullDraw) state.counters["fps"] = benchmark::Counter(1, benchmark::Counter::kIsIterationInvariantRate);
  state.SetLabel(s.device()->GetAdapterIdentifier().description);
  s.device()->SetNullDraw(false);
}

void BM_Frame(benchmark::State& state) { Run(state, true, false); }
void BM_Submit(benchmark::State& state) { Run(state, true, true); }
void BM_SubmitSame(benchmark::State& state) { Run(state, false, true); }

// Measured in real time, because glFinish may wait without using this thread's CPU time.
BENCHMARK(BM_Frame)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Submit)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SubmitSame)->Unit(benchmark::kMicrosecond);

}  // namespace
