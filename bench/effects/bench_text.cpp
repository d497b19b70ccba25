// Text effect costs: a frame of 200 letters (10 lines of 20, 24 pixels high) at 800 × 600 on
// the headless device, beside the bound of the same 200 textured quads drawn straight to the
// device with the states set once. Each frame clears, draws and presents. "draws" is the draw
// calls per frame: one per run of letters of one blend mode (up to 256 letters). Run headless:
// SDL_VIDEODRIVER=offscreen build/bench/effects/bench_text
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "archive/FileTable.h"
#include "effects/Text.h"
#include "../Headless.h"
#include "render/Painter.h"
#include "render/StateSet.h"
#include "render/Target.h"
#include "render/TextureManager.h"

namespace {

constexpr uint32_t kWidth = 800, kHeight = 600;
constexpr int kLetters = 200;

struct Screen {
  std::unique_ptr<kes::Window> window;
  std::unique_ptr<kes::gfx::Device> device;
  std::unique_ptr<kes::Target> target;
  std::unique_ptr<kes::TextureManager> textures;
  std::unique_ptr<kes::Effect> text;

  Screen() {
    kes::bench::CreateHeadlessDevice(kWidth, kHeight, window, device);
    if (!device) return;
    // A 512 × 512 font picture of 16 × 32 cells with a soft-edged block of ink in each.
    std::vector<uint32_t> picture(512 * 512);
    for (uint32_t y = 0; y < 512; ++y)
      for (uint32_t x = 0; x < 512; ++x) {
        const uint32_t cx = x % 16, cy = y % 32;
        const uint32_t a = cx >= 3 && cx < 13 && cy >= 6 && cy < 26 ? (cx == 3 || cx == 12 ? 128 : 255) : 0;
        picture[y * 512 + x] = a * 0x01010101u;
      }
    kes::FileTable files;
    files.Insert("font.dds") = kes::MakeArgbDds(512, 512, picture);
    kes::TEXTUREPARAMS params;
    params.filename = "font.dds";
    params.compression = 0;
    params.mipmaps = 0;
    const std::string list = kes::WriteTextureList({params});
    files.Insert("textures.bin").assign(list.begin(), list.end());
    target = std::make_unique<kes::Target>(nullptr);
    textures = std::make_unique<kes::TextureManager>(&files);
    text = kes::TheEffectRegistry().CreateEffect("Text", 0, 1 << 30, 0, {});
  }
  ~Screen() {
    text.reset();
    textures.reset();
    target.reset();
    kes::DeleteAllStateBlocks();
    kes::gfx::Display() = kes::gfx::DisplayInfo{};
    device.reset();
  }
};

Screen& TheScreen() {
  static Screen screen;
  return screen;
}

// 95 glyphs of 16 × 32 texels for the codes 32..126, all in blend mode `blend`, or
// alternating between ADDSMOOTH and BLEND from one code to the next when blend is -1; then
// 200 letters in 10 lines.
void PlaceLetters(int blend) {
  kes::TheFont() = kes::Font{};
  kes::DeleteAllLetters();
  kes::SetFontTexture("font.dds", kWidth, kHeight);
  for (int c = 32; c < 127; ++c) {
    const int i = c - 32;
    const int mode = blend >= 0 ? blend : (c % 2 ? kes::BLENDMODE_ADDSMOOTH : kes::BLENDMODE_BLEND);
    kes::SetGlyph(static_cast<uint8_t>(c), {(i % 32) * 16, (i / 32) * 32, (i % 32) * 16 + 16, (i / 32) * 32 + 32, mode});
  }
  std::vector<uint8_t> line(kLetters / 10);
  for (int row = 0; row < 10; ++row) {
    for (size_t k = 0; k < line.size(); ++k) line[k] = static_cast<uint8_t>(33 + (row * 20 + k) % 94);
    kes::DrawText(40, 40 + 50.0f * static_cast<float>(row), 24, line, 0);
  }
}

// Frames of clear, draw(), present; counters: draw calls per frame.
template <typename Draw>
void Frames(benchmark::State& state, Draw draw, bool defaultStates = true) {
  Screen& s = TheScreen();
  if (!s.device || !s.text) {
    state.SkipWithError("no device");
    return;
  }
  static kes::DefaultStates defaults;
  const uint64_t before = s.device->GetStats().drawCalls;
  for (auto _ : state) {
    s.target->BeginFrame();
    if (defaultStates) defaults.Apply(0);
    draw(s);
    kes::gfx::DisplayInfo& d = kes::gfx::Display();
    if (d.inScene) s.device->EndScene();
    d.inScene = false;
    s.device->Present();
  }
  state.counters["draws"] = benchmark::Counter(static_cast<double>(s.device->GetStats().drawCalls - before),
                                               benchmark::Counter::kAvgIterations);
}

// Argument: the glyphs' blend mode (5 ADDSMOOTH for all, -1 a change at every letter).
void BM_Text(benchmark::State& state) {
  PlaceLetters(static_cast<int>(state.range(0)));
  Frames(state, [](Screen& s) { s.text->Draw(0); });
}
BENCHMARK(BM_Text)->Arg(5)->Arg(-1)->Unit(benchmark::kMillisecond)->UseRealTime();

// The letters as one DrawTexturedRect call each (two block applies and one draw per letter).
void BM_TextOneCallPerLetter(benchmark::State& state) {
  PlaceLetters(5);
  Screen& s = TheScreen();
  if (!s.device || !s.text) {
    state.SkipWithError("no device");
    return;
  }
  const std::vector<kes::LetterQuad> quads = kes::LayOutLetters(0, 0, kWidth, kHeight, 1 / 512.0f, 1 / 512.0f);
  kes::gfx::BaseTexture* texture = s.textures->FindTexture("font.dds")->texture.get();
  Frames(state, [&](Screen& screen) {
    screen.target->SelectTarget(0, 1, 0xFF000000, false, false);
    for (const kes::LetterQuad& q : quads)
      kes::DrawTexturedRect(q.blend, {q.uLeft, q.vTop, q.uRight, q.vBottom}, {q.left, q.top, q.right, q.bottom},
                            texture, 0, 255, 1);
  });
}
BENCHMARK(BM_TextOneCallPerLetter)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same 200 textured quads straight to the device: the states set once before the frames,
// one draw a frame.
void BM_TextFillBound(benchmark::State& state) {
  PlaceLetters(5);
  Screen& s = TheScreen();
  if (!s.device || !s.text) {
    state.SkipWithError("no device");
    return;
  }
  struct Vertex {
    float x, y, z, rhw, u, v;
  };
  std::vector<Vertex> vertices;
  for (const kes::LetterQuad& q : kes::LayOutLetters(0, 0, kWidth, kHeight, 1 / 512.0f, 1 / 512.0f)) {
    const float l = static_cast<float>(q.left) - 0.5f, t = static_cast<float>(q.top) - 0.5f,
                r = static_cast<float>(q.right) - 0.5f, b = static_cast<float>(q.bottom) - 0.5f;
    const Vertex lt{l, t, 1, 1, q.uLeft, q.vTop}, rt{r, t, 1, 1, q.uRight, q.vTop}, lb{l, b, 1, 1, q.uLeft, q.vBottom},
        rb{r, b, 1, 1, q.uRight, q.vBottom};
    vertices.insert(vertices.end(), {lt, rt, lb, lb, rt, rb});
  }
  kes::gfx::Device* dev = s.device.get();
  kes::ThePainterStates().Apply(kes::PainterStates::To2DBlended);
  kes::SetBlendMode(true, kes::BLENDMODE_ADDSMOOTH);
  dev->SetRenderState(kes::gfx::RenderState::TextureFactor, 0xFF000000);
  dev->SetTexture(0, s.textures->FindTexture("font.dds")->texture.get());
  dev->SetVertexShader(kes::gfx::FVF_XYZRHW | kes::gfx::FVF_TEX1);
  Frames(state, [&](Screen& screen) {
    screen.target->SelectTarget(0, 1, 0xFF000000, false, false);
    dev->DrawPrimitiveUP(kes::gfx::PrimitiveType::TriangleList, static_cast<uint32_t>(vertices.size() / 3),
                         vertices.data(), sizeof(Vertex));
  }, false);
  kes::ThePainterStates().Apply(kes::PainterStates::Back3D);
}
BENCHMARK(BM_TextFillBound)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
