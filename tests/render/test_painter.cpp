// The 2D painter on the headless device: exact pixel coverage, blend modes, alpha, colour
// operations, alpha testing and the multitexture blit with its stage-count probe.
#include <cmath>

#include "RenderTest.h"

namespace kes::testing {
namespace {

// Gives each test a 64 by 64 target. The base SetUp runs first, and a test that needs another size
// calls Create again, as the frame test does.
class PainterTest : public RenderTest {
 protected:
  void SetUp() override {
    RenderTest::SetUp();
    Create(64, 64);
  }

  // Pixels that differ from the clear colour must be exactly those of inside(x, y).
  template <typename Inside>
  int WrongPixels(uint32_t clear, Inside inside) {
    uint32_t w = 0;
    const std::vector<uint32_t> p = ReadTarget(&w);
    const auto h = static_cast<uint32_t>(p.size() / w);
    int wrong = 0;
    for (uint32_t y = 0; y < h; ++y)
      for (uint32_t x = 0; x < w; ++x) {
        // Alpha is ignored, and a pixel painted in the clear colour counts as not drawn, so a test
        // has to draw in an RGB different from its clear.
        const bool drawn = (p[y * w + x] & 0xFFFFFF) != (clear & 0xFFFFFF);
        // The count goes up only on a mismatch, and only the first five are reported: a fully
        // wrong 64 by 64 target gives five messages and returns 4096.
        if (drawn != inside(static_cast<int>(x), static_cast<int>(y)) && ++wrong <= 5)
          ADD_FAILURE() << "pixel " << x << "," << y << " " << Hex(p[y * w + x]);
      }
    return wrong;
  }
};

TEST_F(PainterTest, FillRectCoversExactlyItsPixels) {
  // Right and bottom are exclusive: {10, 3, 11, 4} is the single pixel (10, 3), and {63, 63, 64,
  // 64} is the last one of the target.
  const PaintRect cases[] = {{0, 0, 64, 64}, {10, 3, 11, 4}, {5, 7, 37, 20}, {63, 63, 64, 64}, {0, 30, 64, 31}};
  for (const PaintRect& r : cases) {
    Begin();
    Clear(0xFF000000);
    FillRect(0xFF20C040, r);
    EXPECT_EQ(WrongPixels(0xFF000000, [&](int x, int y) {
                return x >= r.left && x < r.right && y >= r.top && y < r.bottom;
              }),
              0)
        << r.left << "," << r.top << "-" << r.right << "," << r.bottom;
    EXPECT_EQ(Pixel(r.left, r.top) & 0xFFFFFF, 0x20C040u);
  }
}

TEST_F(PainterTest, FrameRectTouchesExactlyItsBorder) {
  Create(640, 480);  // the loading screen's bar at 640 × 480
  Begin();
  Clear(0xFF102030);
  // With exclusive edges the border's last column is 599 and its last row 368. The clear is not
  // black, since a black frame would not show on it.
  FrameRect({40, 353, 600, 369}, 0xFF000000);
  EXPECT_EQ(WrongPixels(0xFF102030, [](int x, int y) {
              const bool inside = x >= 40 && x < 600 && y >= 353 && y < 369;
              return inside && (x == 40 || x == 599 || y == 353 || y == 368);
            }),
            0);
  EXPECT_EQ(Pixel(40, 353) & 0xFFFFFF, 0u);
}

TEST_F(PainterTest, DrawTexturedRectBlendModes) {
  // Destination (0x40, 0x80, 0xC0); source (0xC0, 0x40, 0x20) with texture alpha 0x80.
  const float dst[3] = {0x40 / 255.0f, 0x80 / 255.0f, 0xC0 / 255.0f};
  const float src[3] = {0xC0 / 255.0f, 0x40 / 255.0f, 0x20 / 255.0f};
  const float alpha = 0x80 / 255.0f;
  auto tex = MakeTexture(4, 4, std::vector<uint32_t>(16, 0x80C04020));
  const struct {
    int mode;
    // The expected result per channel from source s, destination d and texture alpha a, before
    // clamping. Red in mode 2: 192 * 0.502 + 64 * 0.498 = 128.
    float (*f)(float s, float d, float a);
  } cases[] = {
      {1, [](float s, float d, float a) { return s * a + d; }},
      {2, [](float s, float d, float a) { return s * a + d * (1 - a); }},
      {3, [](float s, float d, float a) { return d - s * a; }},
      {4, [](float s, float d, float a) { return s * a - d; }},
      {5, [](float s, float d, float a) { return s + d * (1 - a); }},
      {6, [](float s, float d, float a) { return s * a; }},
  };
  for (const auto& c : cases) {
    Begin();
    Clear(0xFF4080C0);
    DrawTexturedRect(c.mode, {}, {8, 8, 24, 24}, tex.get(), 0, 255, 1);
    uint32_t want = 0;
    for (int i = 0; i < 3; ++i) {
      // The subtracting modes can leave the range: green in mode 4 is 32 - 128, which the target
      // holds as 0.
      const float v = std::fmin(std::fmax(c.f(src[i], dst[i], alpha), 0.0f), 1.0f);
      want |= static_cast<uint32_t>(std::lround(v * 255)) << (16 - 8 * i);
    }
    EXPECT_TRUE(NearRgb(Pixel(10, 10), want)) << "mode " << c.mode << ": " << Hex(Pixel(10, 10)) << " want "
                                              << Hex(want);
    EXPECT_EQ(Pixel(30, 30) & 0xFFFFFF, 0x4080C0u) << "mode " << c.mode << " outside the rectangle";
  }
}

TEST_F(PainterTest, DrawTexturedRectAlpha) {
  auto opaque = MakeTexture(4, 4, std::vector<uint32_t>(16, 0xFFFF0000));
  const struct {
    int blend, alpha;
    uint32_t want;
  } cases[] = {
      {2, 0, 0x0000FF},    // blended with alpha 0: nothing drawn
      {0, 0, 0xFF0000},    // opaque: alpha does not matter
      {2, 255, 0xFF0000},  // fully opaque blend
      {2, 64, 0x4000BF},   // 64 / 255 of the texture over the blue
      {2, 300, 0xFF0000},  // beyond 255 counts as 255
  };
  for (const auto& c : cases) {
    Begin();
    Clear(0xFF0000FF);
    DrawTexturedRect(c.blend, {}, {0, 0, 16, 16}, opaque.get(), 0, c.alpha, 1);
    EXPECT_TRUE(NearRgb(Pixel(5, 5), c.want)) << "blend " << c.blend << " alpha " << c.alpha << ": "
                                              << Hex(Pixel(5, 5));
  }
}

TEST_F(PainterTest, AlphaAboveRangeIgnoresFactorOfEarlierDraws) {
  // The blit leaves a texture factor with alpha 0 behind; a later blended rectangle with an
  // alpha beyond 255 must still draw opaquely.
  auto white = MakeTexture(8, 8, std::vector<uint32_t>(64, 0xFFFFFFFF));
  auto red = MakeTexture(4, 4, std::vector<uint32_t>(16, 0xFFFF0000));
  Begin();
  Clear(0xFF000000);
  MultitextureParams p;
  p.right = p.bottom = 4;
  p.texture = white.get();
  p.layers.resize(4);
  DrawMultitexture(p);
  // If the factor left by the blit still scaled the alpha, the rectangle would vanish and the
  // pixel would stay black.
  DrawTexturedRect(2, {}, {8, 8, 16, 16}, red.get(), 0, 1000, 1);
  EXPECT_TRUE(NearRgb(Pixel(10, 10), 0xFF0000)) << Hex(Pixel(10, 10));
}

TEST_F(PainterTest, ColourOperationsAndAlphaReference) {
  auto tex = MakeTexture(4, 4, std::vector<uint32_t>(16, 0xFF305070));
  const struct {
    // Operation 2 doubles and 4 quadruples the texture colour, each channel stopping at 255: 0x50
    // * 4 = 0x140 becomes 0xFF. Operation 0 draws like 1.
    int op;
    uint32_t want;
  } ops[] = {{1, 0x305070}, {0, 0x305070}, {2, 0x60A0E0}, {4, 0xC0FFFF}};
  for (const auto& c : ops) {
    Begin();
    Clear(0xFF000000);
    DrawTexturedRect(0, {}, {0, 0, 8, 8}, tex.get(), 0, 255, c.op);
    EXPECT_TRUE(NearRgb(Pixel(3, 3), c.want)) << "colour op " << c.op << ": " << Hex(Pixel(3, 3));
  }

  // Left half alpha 0x40, right half 0xF0: reference 0x80 keeps only the right half.
  std::vector<uint32_t> halves(16);
  for (int i = 0; i < 16; ++i) halves[i] = (i % 4 < 2 ? 0x40000000u : 0xF0000000u) | 0x00FFFF00;
  auto tested = MakeTexture(4, 4, halves);
  DefaultStates frame;  // the frame's alpha-test function, greater-or-equal
  // DrawTexturedRect is given the reference but no comparison, so the frame block has to be
  // applied before it: 0xF0 >= 0x80 passes, 0x40 does not.
  frame.Apply(DefaultStates::Frame);
  Begin();
  Clear(0xFF000000);
  DrawTexturedRect(0, {}, {0, 0, 4, 4}, tested.get(), 0x80, 255, 1);
  EXPECT_EQ(Pixel(1, 1) & 0xFFFFFF, 0u);
  EXPECT_EQ(Pixel(2, 1) & 0xFFFFFF, 0xFFFF00u);
  // The restore block turns the test off again: the next rectangle draws everywhere.
  DrawTexturedRect(0, {}, {0, 0, 4, 4}, tested.get(), 0, 255, 1);
  EXPECT_EQ(Pixel(1, 1) & 0xFFFFFF, 0xFFFF00u);
}

TEST_F(PainterTest, TexCoordsSelectThePartOfTheTexture) {
  // Upper-left texel red, the rest green: drawing only the upper-left quarter of a 2 × 2
  // texture fills the rectangle red.
  auto tex = MakeTexture(2, 2, {0xFFFF0000, 0xFF00FF00, 0xFF00FF00, 0xFF00FF00});
  Begin();
  Clear(0xFF000000);
  // Exact red at both corners needs point sampling: pixel 7 reads u = 7.5 / 8 * 0.5 = 0.47, where
  // linear filtering would mix in green.
  DrawTexturedRect(0, {0.0f, 0.0f, 0.5f, 0.5f}, {0, 0, 8, 8}, tex.get(), 0, 255, 1);
  EXPECT_EQ(Pixel(0, 0) & 0xFFFFFF, 0xFF0000u);
  EXPECT_EQ(Pixel(7, 7) & 0xFFFFFF, 0xFF0000u);
}

TEST_F(PainterTest, TexelsLandOnTheirPixelsWithLinearFiltering) {
  std::vector<uint32_t> texels(32);
  // Red and green change by 8 and blue by at least 100 from one texel to the next in a row, so
  // sampling a neighbour goes far beyond the tolerance of 1.
  for (uint32_t i = 0; i < 32; ++i) texels[i] = 0xFF000000 | (i * 8) << 16 | (255 - i * 8) << 8 | (i % 3) * 100;
  auto tex = MakeTexture(8, 4, texels);
  // With linear filtering a sample off the texel centre becomes a mix of neighbours; point
  // sampling would hide a shift of less than half a texel.
  dev()->SetTextureStageState(0, gfx::TextureStageState::MinFilter, gfx::TEXF_LINEAR);
  dev()->SetTextureStageState(0, gfx::TextureStageState::MagFilter, gfx::TEXF_LINEAR);
  Begin();
  Clear(0xFF000000);
  DrawTexturedRect(0, {}, {20, 30, 28, 34}, tex.get(), 0, 255, 1);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 8; ++x)
      EXPECT_TRUE(NearRgb(Pixel(20 + x, 30 + y), texels[static_cast<size_t>(y * 8 + x)], 1))
          << x << "," << y << " " << Hex(Pixel(20 + x, 30 + y)) << " want " << Hex(texels[static_cast<size_t>(y * 8 + x)]);
}

TEST_F(PainterTest, PainterLeavesThe3DStates) {
  Begin();
  auto tex = MakeTexture(4, 4, std::vector<uint32_t>(16, 0xFFFFFFFF));
  FillRect(0xFFFFFFFF, {0, 0, 4, 4});
  // A blend mode, an alpha reference, a partial alpha and colour operation 2 are used together, so
  // blending, alpha test and colour operation all have to be put back afterwards.
  DrawTexturedRect(2, {}, {0, 0, 4, 4}, tex.get(), 10, 128, 2);
  uint32_t v = 0;
  const struct {
    gfx::RenderState state;
    uint32_t want;
  } states[] = {{gfx::RenderState::ZEnable, gfx::ZB_TRUE},  {gfx::RenderState::ZWriteEnable, 1},
                {gfx::RenderState::Lighting, 1},           {gfx::RenderState::AlphaBlendEnable, 0},
                {gfx::RenderState::AlphaTestEnable, 0},    {gfx::RenderState::BlendOp, gfx::BLENDOP_ADD}};
  for (const auto& s : states) {
    dev()->GetRenderState(s.state, &v);
    EXPECT_EQ(v, s.want) << "render state " << static_cast<int>(s.state);
  }
  dev()->GetTextureStageState(0, gfx::TextureStageState::ColorOp, &v);
  EXPECT_EQ(v, gfx::TOP_MODULATE);
}

TEST_F(PainterTest, QuadBatchDrawsRunsTogetherAndFlushesOnAStateChange) {
  auto red = MakeTexture(4, 4, std::vector<uint32_t>(16, 0xFFFF0000));
  auto green = MakeTexture(4, 4, std::vector<uint32_t>(16, 0xFF00FF00));
  Begin();
  Clear(0xFF000000);
  const uint64_t before = dev()->GetStats().drawCalls;
  {
    // The batch needs this scope: quads are held until 256 are waiting, the states change or the
    // batch is destroyed, so the blue run is drawn only at the closing brace.
    QuadBatch batch({red.get()});
    // i % 32 repeats the columns, so each is drawn 31 or 32 times with the same result; 1000 / 256
    // rounds up to four draws.
    for (int i = 0; i < 1000; ++i) batch.Rect({i % 32, 0, i % 32 + 1, 8});  // fills columns 0..31 of rows 0..7
    batch.SetStates({green.get()});
    batch.Rect({0, 8, 32, 16});
    batch.SetStates({green.get(), BLENDMODE_BLEND, 0});  // alpha 0: nothing drawn
    batch.Rect({0, 16, 32, 24});
    batch.SetStates({nullptr});  // the corners' colours alone
    for (int x = 0; x < 32; x += 8) batch.Rect({x, 24, x + 8, 32}, {}, 0xFF0000FF);
  }
  // 1 000 quads of 256 a draw, then one draw each for the green and the blue run.
  EXPECT_EQ(dev()->GetStats().drawCalls - before, 4u + 1u + 1u);
  // Row 16 belongs to the strip with alpha 0 and row 33 lies below the last strip, so both keep
  // the clear colour.
  const struct {
    int y;
    uint32_t want;
  } rows[] = {{0, 0xFF0000}, {7, 0xFF0000}, {8, 0x00FF00}, {15, 0x00FF00}, {16, 0x000000}, {24, 0x0000FF}, {33, 0}};
  for (const auto& r : rows)
    for (int x : {0, 17, 31}) EXPECT_EQ(Pixel(x, r.y) & 0xFFFFFF, r.want) << x << "," << r.y;
  EXPECT_EQ(Pixel(32, 0) & 0xFFFFFF, 0u);
  uint32_t z = 0;
  dev()->GetRenderState(gfx::RenderState::ZEnable, &z);
  EXPECT_EQ(z, gfx::ZB_TRUE);  // back in 3D at the end
}

TEST_F(PainterTest, QuadBatchThatDrawsNothingChangesNoState) {
  auto tex = MakeTexture(4, 4, std::vector<uint32_t>(16, 0xFFFFFFFF));
  Begin();
  // Set against the value the painter leaves behind, ZB_TRUE, so that applying its 2D and 3D
  // blocks even without a draw would be noticed.
  dev()->SetRenderState(gfx::RenderState::ZEnable, gfx::ZB_FALSE);
  const uint64_t before = dev()->GetStats().drawCalls;
  { QuadBatch batch({tex.get()}); }
  DrawTexturedRect(BLENDMODE_ADD, {}, {0, 0, 4, 4}, tex.get(), 0, 0, 1);
  EXPECT_EQ(dev()->GetStats().drawCalls, before);
  uint32_t z = 0;
  dev()->GetRenderState(gfx::RenderState::ZEnable, &z);
  EXPECT_EQ(z, gfx::ZB_FALSE);
}

TEST_F(PainterTest, SetBlendModeStates) {
  const struct {
    bool alphaBased;
    int mode;
    uint32_t op, src, dst;
  } cases[] = {
      {true, 1, gfx::BLENDOP_ADD, gfx::BLEND_SRCALPHA, gfx::BLEND_ONE},
      {false, 2, gfx::BLENDOP_ADD, gfx::BLEND_SRCCOLOR, gfx::BLEND_INVSRCCOLOR},
      {true, 3, gfx::BLENDOP_REVSUBTRACT, gfx::BLEND_SRCALPHA, gfx::BLEND_ONE},
      {true, 4, gfx::BLENDOP_SUBTRACT, gfx::BLEND_SRCALPHA, gfx::BLEND_ONE},
      {false, 5, gfx::BLENDOP_ADD, gfx::BLEND_ONE, gfx::BLEND_INVSRCCOLOR},
      {true, 6, gfx::BLENDOP_ADD, gfx::BLEND_SRCALPHA, gfx::BLEND_ZERO},
      {true, 7, gfx::BLENDOP_ADD, gfx::BLEND_SRCALPHA, gfx::BLEND_ZERO},  // unknown: unchanged
  };
  // The order matters: mode 7 is expected to show what mode 6 left in the device, so it has to run
  // right after it.
  for (const auto& c : cases) {
    SetBlendMode(c.alphaBased, c.mode);
    uint32_t op = 0, src = 0, dst = 0;
    dev()->GetRenderState(gfx::RenderState::BlendOp, &op);
    dev()->GetRenderState(gfx::RenderState::SrcBlend, &src);
    dev()->GetRenderState(gfx::RenderState::DestBlend, &dst);
    EXPECT_EQ(op, c.op) << "mode " << c.mode;
    EXPECT_EQ(src, c.src) << "mode " << c.mode;
    EXPECT_EQ(dst, c.dst) << "mode " << c.mode;
  }
}

// ---- Multitexture ----

constexpr uint32_t kGrey1 = 255, kGrey2 = 102;

// Nothing is created up front: each test calls Create with the caps it wants, and has to do so
// before it draws.
class MultitextureTest : public RenderTest {
 protected:
  // The weight the blit gives each layer: a texture 8 texels wide whose texel j alone is
  // grey 200; layer l samples texel l everywhere. Returns the weights (0..255) and counts
  // the draw calls of each blit in passes.
  std::vector<int> Weights(int layers, uint64_t* passes) {
    std::vector<int> weights;
    // One complete blit is made per layer: with texel j alone lit, the pixel shows the share of
    // layer j and nothing of the others.
    for (int j = 0; j < layers; ++j) {
      std::vector<uint32_t> texels(8, 0xFF000000);
      texels[static_cast<size_t>(j)] = 0xFFC8C8C8;
      auto tex = MakeTexture(8, 1, texels);
      Begin();
      Clear(0xFF000000);
      // A blit ends with blending switched off, so it has to be switched on again for each one.
      // With it off, the blit would replace the target instead of adding to it.
      dev()->SetRenderState(gfx::RenderState::AlphaBlendEnable, 1);
      MultitextureParams p;
      p.left = 4, p.top = 4, p.right = 12, p.bottom = 12;
      p.texture = tex.get();
      p.grey1 = kGrey1;
      p.grey2 = kGrey2;
      for (int l = 0; l < layers; ++l) {
        MultitextureLayer layer;
        for (int c = 0; c < 4; ++c) {
          // All four corners get the centre of texel l, for example 2.5 / 8 = 0.3125 for layer 2,
          // so the whole rectangle samples one texel. The texture's width limits this to 8 layers.
          layer.u[c] = (static_cast<float>(l) + 0.5f) / 8.0f;
          layer.v[c] = 0.5f;
        }
        p.layers.push_back(layer);
      }
      const uint64_t before = dev()->GetStats().drawCalls;
      DrawMultitexture(p);
      *passes = dev()->GetStats().drawCalls - before;
      const uint32_t px = Pixel(8, 8);
      // Undoes the scale by grey 200: weight 102 shows as 102 * 200 / 255 = 80, and 80 * 255 / 200
      // gives 102 again.
      weights.push_back(static_cast<int>(std::lround(static_cast<double>(px & 0xFF) * 255.0 / 200.0)));
      EXPECT_EQ(Pixel(2, 2) & 0xFFFFFF, 0u) << "outside the rectangle";
    }
    return weights;
  }
};

TEST_F(MultitextureTest, StageCountProbeFollowsTheDevice) {
  const struct {
    const char* caps;
    int stages;
  } cases[] = {
      {nullptr, 4},
      {"maxTextureBlendStages=3", 3},
      {"maxTextureBlendStages=2", 2},
      {"maxSimultaneousTextures=3", 3},
      {"textureOpCaps-=MULTIPLYADD", 1},
  };
  for (const auto& c : cases) {
    // A new device for each case also lets the probe run anew; on the same device the second call
    // below must add no line to the log.
    Create(32, 32, c.caps);
    log.clear();
    ThePainterStates().ProbeStageCount();
    EXPECT_EQ(ThePainterStates().stageCount, c.stages) << (c.caps ? c.caps : "default caps");
    EXPECT_EQ(log, "Kestrane: Multitexture blending performed using " + std::to_string(c.stages) + " stages\r\n");
    ThePainterStates().ProbeStageCount();  // once per run
    EXPECT_EQ(log, "Kestrane: Multitexture blending performed using " + std::to_string(c.stages) + " stages\r\n");
  }
}

TEST_F(MultitextureTest, LayerWeightsAndPasses) {
  const int g1 = kGrey1, g2 = kGrey2;
  const struct {
    const char* caps;
    int stages, layers;
    // Layers divided by stages, rounded up: 8 layers on 3 stages take 3 passes.
    uint64_t passes;
    // The weights follow from stage count and number of layers together, not from the index alone:
    // with 3 stages, layer 3 weighs grey2 in a blit of four but grey1 in a blit of eight.
    std::vector<int> weights;
  } cases[] = {
      {nullptr, 4, 3, 1, {g1, g1, g2}},
      {nullptr, 4, 4, 1, {g1, g1, g2, g2}},
      {nullptr, 4, 8, 2, {g1, g1, g2, g2, g1, g1, g2, g2}},
      {"maxTextureBlendStages=3", 3, 3, 1, {g1, g1, g2}},
      {"maxTextureBlendStages=3", 3, 4, 2, {g1, g1, g2, g2}},
      {"maxTextureBlendStages=3", 3, 8, 3, {g1, g1, g2, g1, g1, g2, g1, g1}},
      {"maxTextureBlendStages=2", 2, 3, 2, {g1, g1, g2}},
      {"maxTextureBlendStages=2", 2, 4, 2, {g1, g1, g2, g2}},
      {"maxTextureBlendStages=2", 2, 8, 4, {g1, g1, g2, g2, g2, g2, g2, g2}},
  };
  for (const auto& c : cases) {
    Create(16, 16, c.caps);
    ThePainterStates().ProbeStageCount();
    ASSERT_EQ(ThePainterStates().stageCount, c.stages);
    uint64_t passes = 0;
    const std::vector<int> w = Weights(c.layers, &passes);
    const std::string what = std::to_string(c.stages) + " stages, " + std::to_string(c.layers) + " layers";
    EXPECT_EQ(passes, c.passes) << what;
    ASSERT_EQ(w.size(), c.weights.size());
    // One step of the pixel value is 255 / 200, about 1.3, in weight, so an exact match cannot be
    // expected; 3 leaves room for two steps.
    for (size_t i = 0; i < w.size(); ++i) EXPECT_NEAR(w[i], c.weights[i], 3) << what << ", layer " << i;
  }
}

TEST_F(MultitextureTest, BlendingSwitchDecidesAddOrReplaceAndEndsOff) {
  Create(16, 16);
  auto tex = MakeTexture(4, 4, std::vector<uint32_t>(16, 0xFF404040));
  MultitextureParams p;
  p.right = p.bottom = 8;
  p.texture = tex.get();
  p.grey1 = p.grey2 = 255;
  p.layers.resize(1);
  for (const bool blend : {false, true}) {
    Begin();
    Clear(0xFF202020);
    // Switched off, the blit replaces the target with 0x40; switched on, it adds to the clear
    // colour: 0x20 + 0x40 = 0x60.
    dev()->SetRenderState(gfx::RenderState::AlphaBlendEnable, blend ? 1 : 0);
    DrawMultitexture(p);
    EXPECT_TRUE(NearRgb(Pixel(3, 3), blend ? 0x606060 : 0x404040)) << "blending " << blend << ": " << Hex(Pixel(3, 3));
    // Starts at 1, so that a read which stores nothing cannot pass for a switch that is off.
    uint32_t on = 1;
    dev()->GetRenderState(gfx::RenderState::AlphaBlendEnable, &on);
    EXPECT_EQ(on, 0u);
  }
}

}  // namespace
}  // namespace kes::testing
