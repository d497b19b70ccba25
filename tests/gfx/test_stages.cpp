// Texture stages: every colour and alpha operation and argument against a reference cascade
// written from the documented formulas, the temporary register, bump-environment mapping,
// coordinate generation and transforms, addressing modes.
#include "GfxTest.h"

namespace kes::gfx::testing {
namespace {

using StageTest = GfxTest;

// The array order puts alpha at index 3, so loops over channels 0 to 2 touch colour alone, and a
// channel argument of 3 means alpha throughout the reference code.
struct V4 {
  float c[4];  // r, g, b, a
};
// Each byte becomes a fraction of 255 and moves to the r, g, b, a order: 0xC0806040 gives r =
// 128/255, g = 96/255, b = 64/255 and a = 192/255.
V4 Unpack(uint32_t argb) {
  return {{static_cast<float>((argb >> 16) & 255) / 255, static_cast<float>((argb >> 8) & 255) / 255,
           static_cast<float>(argb & 255) / 255, static_cast<float>(argb >> 24) / 255}};
}
// Argb takes alpha first while V4 keeps it last, so index 3 leads the argument list.
uint32_t PackV(const V4& v) { return Argb(v.c[3], v.c[0], v.c[1], v.c[2]); }

// The defaults describe a disabled stage. Run pads its list with such stages, and Cascade stops at
// the first one it meets.
struct StageSetup {
  uint32_t colorOp = TOP_DISABLE, colorArg1 = TA_TEXTURE, colorArg2 = TA_CURRENT, colorArg0 = TA_CURRENT;
  uint32_t alphaOp = TOP_DISABLE, alphaArg1 = TA_TEXTURE, alphaArg2 = TA_CURRENT, alphaArg0 = TA_CURRENT;
  uint32_t result = TA_CURRENT;
};

// There are only two texture entries and Arg indexes them by stage. Op evaluates all three
// arguments whatever the operation needs, so a third stage must not name TA_TEXTURE in any of its
// arguments.
struct Registers {
  V4 diffuse, specular, tfactor, texture[2], current, temp;
};

// One argument, modifiers applied; alpha picks the alpha channel.
float Arg(uint32_t arg, const Registers& r, int stage, int ch) {
  const V4* src = nullptr;
  // The mask strips the modifier bits, so TA_TEXTURE | TA_COMPLEMENT still selects the texture.
  // TA_TEMP has no case of its own and is served by the default.
  switch (arg & TA_SELECTMASK) {
    case TA_DIFFUSE: src = &r.diffuse; break;
    case TA_CURRENT: src = &r.current; break;
    case TA_TEXTURE: src = &r.texture[stage]; break;
    case TA_TFACTOR: src = &r.tfactor; break;
    case TA_SPECULAR: src = &r.specular; break;
    default: src = &r.temp; break;
  }
  // Replication is applied before the complement, so both together give one minus alpha in every
  // channel. For the texture factor 0x80204080 that is 1 - 128/255 = 127/255 in red, green and
  // blue alike.
  float v = (arg & TA_ALPHAREPLICATE) ? src->c[3] : src->c[ch];
  if (arg & TA_COMPLEMENT) v = 1 - v;
  return v;
}

// The documented result of op for channel ch (3 = alpha).
float Op(uint32_t op, uint32_t a0s, uint32_t a1s, uint32_t a2s, const Registers& r, int stage, int ch) {
  const float a0 = Arg(a0s, r, stage, ch), a1 = Arg(a1s, r, stage, ch), a2 = Arg(a2s, r, stage, ch);
  // This alpha goes through the modifiers of argument 1 as well: with TA_COMPLEMENT the four mixed
  // operations below see the inverted alpha.
  const float a1alpha = Arg(a1s, r, stage, 3);
  switch (op) {
    case TOP_SELECTARG1: return a1;
    case TOP_SELECTARG2: return a2;
    case TOP_MODULATE: return a1 * a2;
    case TOP_MODULATE2X: return 2 * a1 * a2;
    case TOP_MODULATE4X: return 4 * a1 * a2;
    case TOP_ADD: return a1 + a2;
    // The result ranges from -0.5 to 1.5 and is left unclamped here, as with the other operations.
    // Cascade saturates it before storing.
    case TOP_ADDSIGNED: return a1 + a2 - 0.5f;
    case TOP_ADDSIGNED2X: return 2 * (a1 + a2 - 0.5f);
    case TOP_SUBTRACT: return a1 - a2;
    case TOP_ADDSMOOTH: return a1 + a2 - a1 * a2;
    // In the blend operations the weight is read straight from the register, so modifiers on the
    // arguments don't affect it. Argument 1 gets the weight and argument 2 the remainder.
    case TOP_BLENDDIFFUSEALPHA: return a1 * r.diffuse.c[3] + a2 * (1 - r.diffuse.c[3]);
    case TOP_BLENDTEXTUREALPHA: return a1 * r.texture[stage].c[3] + a2 * (1 - r.texture[stage].c[3]);
    case TOP_BLENDFACTORALPHA: return a1 * r.tfactor.c[3] + a2 * (1 - r.tfactor.c[3]);
    // Unlike TOP_BLENDTEXTUREALPHA, argument 1 is added unscaled because premultiplied colour
    // already contains its alpha.
    case TOP_BLENDTEXTUREALPHAPM: return a1 + a2 * (1 - r.texture[stage].c[3]);
    case TOP_BLENDCURRENTALPHA: return a1 * r.current.c[3] + a2 * (1 - r.current.c[3]);
    case TOP_MODULATEALPHA_ADDCOLOR: return a1 + a1alpha * a2;
    case TOP_MODULATECOLOR_ADDALPHA: return a1 * a2 + a1alpha;
    case TOP_MODULATEINVALPHA_ADDCOLOR: return (1 - a1alpha) * a2 + a1;
    case TOP_MODULATEINVCOLOR_ADDALPHA: return (1 - a1) * a2 + a1alpha;
    // The sum runs over red, green and blue whatever ch is, so every channel gets the same value.
    // The factor 4 comes from scaling both operands from -0.5..0.5 to -1..1. Diffuse 0x806040 with
    // factor 0x204080 gives about 4 * 0.0295 = 0.118, while texture 0xA0C020 with that factor is
    // negative and saturates to 0.
    case TOP_DOTPRODUCT3: {
      float d = 0;
      for (int i = 0; i < 3; ++i) d += (Arg(a1s, r, stage, i) - 0.5f) * (Arg(a2s, r, stage, i) - 0.5f);
      return 4 * d;
    }
    case TOP_MULTIPLYADD: return a0 + a1 * a2;
    // Argument 0 is the weight of argument 1, per channel: 0 yields argument 2 and 1 yields
    // argument 1.
    case TOP_LERP: return a0 * a1 + (1 - a0) * a2;
    default: return 0;
  }
}

// Registers hold values in 0..1, so a result is clamped before the next stage can read it.
float Sat(float v) { return std::fmin(std::fmax(v, 0.0f), 1.0f); }

// Runs the cascade of stages over the registers.
V4 Cascade(const std::vector<StageSetup>& stages, Registers r) {
  // Before any stage has run, current equals diffuse, so TA_CURRENT in stage 0 reads the diffuse
  // colour. The registers were passed by value, so the caller's copy stays as it was.
  r.current = r.diffuse;
  r.temp = {{0, 0, 0, 0}};
  for (size_t s = 0; s < stages.size(); ++s) {
    const StageSetup& st = stages[s];
    // This leaves the loop instead of skipping one stage: whatever follows a disabled colour
    // operation has no effect, and its alpha operation isn't looked at either.
    if (st.colorOp == TOP_DISABLE) break;
    // Results collect in a separate value because all channels of a stage must read the registers
    // as they were before it. Writing into current directly would let the alpha operation see the
    // new colour.
    V4 out;
    for (int ch = 0; ch < 3; ++ch)
      out.c[ch] = Sat(Op(st.colorOp, st.colorArg0, st.colorArg1, st.colorArg2, r, static_cast<int>(s), ch));
    // A dot product also fills alpha and overrides the alpha operation. Otherwise a disabled alpha
    // operation copies the alpha of current, even when the stage writes to temp.
    if (st.colorOp == TOP_DOTPRODUCT3) out.c[3] = out.c[0];
    else if (st.alphaOp == TOP_DISABLE) out.c[3] = r.current.c[3];
    else out.c[3] = Sat(Op(st.alphaOp, st.alphaArg0, st.alphaArg1, st.alphaArg2, r, static_cast<int>(s), 3));
    (st.result == TA_TEMP ? r.temp : r.current) = out;
  }
  // The final colour is current, so a last stage that writes to temp would leave its own result
  // unseen.
  return r.current;
}

// Each test hands one stage list to Run, which draws it on the device, and to Expect, which
// computes it with Cascade. Both use the same constants, so a changed input has to change in the
// constants and not on one side.
class CascadeTest : public GfxTest {
 protected:
  // The five alphas all differ (0xC0, 0x00, 0x80, 0x60, 0x40), so an operation that takes its
  // alpha from the wrong register gives a different number.
  static constexpr uint32_t kDiffuse = 0xC0806040, kSpecular = 0x00302010, kFactor = 0x80204080;
  static constexpr uint32_t kTex0 = 0x60A0C020, kTex1 = 0x40E01090;

  void SetUp() override {
    GfxTest::SetUp();
    std::shared_ptr<Surface> depth;
    // The target has an alpha channel because the alpha operations are checked through the colour
    // read back from it.
    ASSERT_EQ(dev()->CreateRenderTarget(16, 16, Format::A8R8G8B8, 0, false, &target_), res::OK);
    ASSERT_EQ(dev()->SetRenderTarget(target_.get(), nullptr), res::OK);
    Set2D();
    tex_[0] = SolidTexture(kTex0);
    tex_[1] = SolidTexture(kTex1);
    dev()->SetTexture(0, tex_[0].get());
    dev()->SetTexture(1, tex_[1].get());
    RS(RenderState::TextureFactor, kFactor);
  }

  uint32_t Run(const std::vector<StageSetup>& stages) {
    // All three stages are written on every call, with disabled ones after the end of the list.
    // Otherwise a stage left over from the previous case of the same test would still run. Entries
    // beyond the third would be ignored.
    for (uint32_t s = 0; s < 3; ++s) {
      const StageSetup st = s < stages.size() ? stages[s] : StageSetup{};
      Stage(s, TextureStageState::ColorOp, st.colorOp);
      Stage(s, TextureStageState::ColorArg1, st.colorArg1);
      Stage(s, TextureStageState::ColorArg2, st.colorArg2);
      Stage(s, TextureStageState::ColorArg0, st.colorArg0);
      Stage(s, TextureStageState::AlphaOp, st.alphaOp);
      Stage(s, TextureStageState::AlphaArg1, st.alphaArg1);
      Stage(s, TextureStageState::AlphaArg2, st.alphaArg2);
      Stage(s, TextureStageState::AlphaArg0, st.alphaArg0);
      Stage(s, TextureStageState::ResultArg, st.result);
      // The vertices carry a single coordinate set, so stages 1 and 2 are pointed at set 0 too.
      Stage(s, TextureStageState::TexCoordIndex, 0);
    }
    // The member order must follow the vertex format given to SetVertexShader: position with rhw,
    // diffuse, specular, then one coordinate pair.
    struct V {
      float x, y, z, rhw;
      uint32_t diffuse, specular;
      float u, v;
    };
    // Screen positions are shifted by half a pixel, so the quad covers pixels 0 to 7 exactly. All
    // four vertices have the same colours and the textures are solid, so interpolation can't alter
    // the result.
    const V q[4] = {{-0.5f, -0.5f, 1, 1, kDiffuse, kSpecular, 0, 0}, {7.5f, -0.5f, 1, 1, kDiffuse, kSpecular, 1, 0},
                    {-0.5f, 7.5f, 1, 1, kDiffuse, kSpecular, 0, 1}, {7.5f, 7.5f, 1, 1, kDiffuse, kSpecular, 1, 1}};
    // With a cleared target a draw that produces nothing reads back as 0 and not as the result of
    // the previous case.
    ClearTarget(0);
    // EXPECT is used here because ASSERT returns without a value and can't appear in a function
    // that returns one.
    EXPECT_EQ(dev()->SetVertexShader(FVF_XYZRHW | FVF_DIFFUSE | FVF_SPECULAR | FVF_TEX1), res::OK);
    EXPECT_EQ(dev()->DrawPrimitiveUP(PrimitiveType::TriangleStrip, 2, q, sizeof(V)), res::OK);
    return Pixel(4, 4);
  }

  uint32_t Expect(const std::vector<StageSetup>& stages) {
    // Current and temp stay unset here, as Cascade initialises both before it reads them.
    Registers r;
    r.diffuse = Unpack(kDiffuse);
    r.specular = Unpack(kSpecular);
    r.tfactor = Unpack(kFactor);
    r.texture[0] = Unpack(kTex0);
    r.texture[1] = Unpack(kTex1);
    return PackV(Cascade(stages, r));
  }

  std::shared_ptr<Surface> target_;
  std::shared_ptr<Texture> tex_[2];
};

// Alpha is fixed to the diffuse alpha, so a case isolates the colour operation. The exception is
// TOP_DOTPRODUCT3, which overwrites alpha as well.
StageSetup Colour(uint32_t op, uint32_t a1, uint32_t a2, uint32_t a0 = TA_CURRENT) {
  StageSetup s;
  s.colorOp = op;
  s.colorArg1 = a1;
  s.colorArg2 = a2;
  s.colorArg0 = a0;
  s.alphaOp = TOP_SELECTARG1;
  s.alphaArg1 = TA_DIFFUSE;
  return s;
}
// The colour operation must be an enabled one even though only alpha is under test, since a
// disabled colour operation would end the cascade before the alpha operation ran.
StageSetup Alpha(uint32_t op, uint32_t a1, uint32_t a2, uint32_t a0 = TA_CURRENT) {
  StageSetup s;
  s.colorOp = TOP_SELECTARG1;
  s.colorArg1 = TA_DIFFUSE;
  s.alphaOp = op;
  s.alphaArg1 = a1;
  s.alphaArg2 = a2;
  s.alphaArg0 = a0;
  return s;
}

TEST_F(CascadeTest, EveryColourOperation) {
  const uint32_t T = TA_TEXTURE, D = TA_DIFFUSE, F = TA_TFACTOR;
  // The two subtractions clamp in different channels: texture minus diffuse gives 0x20, 0x60, 0
  // and the reverse gives 0, 0, 0x20. With a single stage current equals diffuse, so the
  // current-alpha blend uses the same weight, 192/255, as the diffuse-alpha blend.
  const std::vector<StageSetup> cases = {
      Colour(TOP_SELECTARG1, T, D),
      Colour(TOP_SELECTARG2, T, D),
      Colour(TOP_MODULATE, T, D),
      Colour(TOP_MODULATE2X, T, D),
      Colour(TOP_MODULATE4X, T, D),
      Colour(TOP_ADD, T, D),
      Colour(TOP_ADDSIGNED, T, D),
      Colour(TOP_ADDSIGNED2X, T, D),
      Colour(TOP_SUBTRACT, T, D),
      Colour(TOP_SUBTRACT, D, T),
      Colour(TOP_ADDSMOOTH, T, D),
      Colour(TOP_BLENDDIFFUSEALPHA, T, F),
      Colour(TOP_BLENDTEXTUREALPHA, T, D),
      Colour(TOP_BLENDFACTORALPHA, T, D),
      Colour(TOP_BLENDTEXTUREALPHAPM, T, D),
      Colour(TOP_BLENDCURRENTALPHA, T, F),
      Colour(TOP_MODULATEALPHA_ADDCOLOR, T, D),
      Colour(TOP_MODULATECOLOR_ADDALPHA, T, D),
      Colour(TOP_MODULATEINVALPHA_ADDCOLOR, T, D),
      Colour(TOP_MODULATEINVCOLOR_ADDALPHA, T, D),
      Colour(TOP_DOTPRODUCT3, T, F),
      Colour(TOP_DOTPRODUCT3, D, F),
      Colour(TOP_MULTIPLYADD, T, D, F),
      Colour(TOP_LERP, T, D, F),
  };
  for (const StageSetup& c : cases) {
    // Both sides come from the same case. They are compared with Near because the device and the
    // float reference may round differently on the way to 8 bits.
    const uint32_t got = Run({c}), expected = Expect({c});
    EXPECT_TRUE(Near(got, expected)) << "colour op " << c.colorOp << " (" << c.colorArg1 << ", " << c.colorArg2
                                     << "): " << Hex(got) << " expected " << Hex(expected);
  }
}

TEST_F(CascadeTest, EveryArgumentAndModifier) {
  // In a single stage TA_CURRENT reads diffuse. The replicated specular alpha is 0, so that case
  // turns black when modulated.
  const uint32_t args[] = {TA_DIFFUSE,
                           TA_CURRENT,
                           TA_TEXTURE,
                           TA_TFACTOR,
                           TA_SPECULAR,
                           TA_TEXTURE | TA_COMPLEMENT,
                           TA_TEXTURE | TA_ALPHAREPLICATE,
                           TA_TFACTOR | TA_ALPHAREPLICATE | TA_COMPLEMENT,
                           TA_DIFFUSE | TA_COMPLEMENT,
                           TA_SPECULAR | TA_ALPHAREPLICATE};
  for (uint32_t a : args) {
    // Each argument goes through three routes: as colour argument 1, as alpha argument 1 and as
    // colour argument 2. A modifier that works on one route but not on another is caught.
    for (const StageSetup& c : {Colour(TOP_SELECTARG1, a, TA_DIFFUSE), Alpha(TOP_SELECTARG1, a, TA_DIFFUSE),
                                Colour(TOP_MODULATE, TA_TFACTOR, a)}) {
      const uint32_t got = Run({c}), expected = Expect({c});
      EXPECT_TRUE(Near(got, expected)) << "argument " << a << " op " << c.colorOp << "/" << c.alphaOp << ": "
                                       << Hex(got) << " expected " << Hex(expected);
    }
  }
}

TEST_F(CascadeTest, EveryAlphaOperation) {
  const uint32_t T = TA_TEXTURE, D = TA_DIFFUSE, F = TA_TFACTOR;
  // Diffuse minus texture is used for the subtraction because 0xC0 - 0x60 = 0x60 stays positive,
  // whereas the reverse would clamp to 0. The premultiplied blend does exceed one: 0.753 + 0.502 *
  // 0.624 is about 1.07, which tests saturation.
  const std::vector<StageSetup> cases = {
      Alpha(TOP_SELECTARG1, T, D),       Alpha(TOP_SELECTARG2, T, D),  Alpha(TOP_MODULATE, T, F),
      Alpha(TOP_MODULATE2X, T, F),       Alpha(TOP_MODULATE4X, T, F),  Alpha(TOP_ADD, T, F),
      Alpha(TOP_ADDSIGNED, T, D),        Alpha(TOP_ADDSIGNED2X, T, F), Alpha(TOP_SUBTRACT, D, T),
      Alpha(TOP_ADDSMOOTH, T, D),        Alpha(TOP_BLENDDIFFUSEALPHA, T, F), Alpha(TOP_BLENDTEXTUREALPHA, D, F),
      Alpha(TOP_BLENDFACTORALPHA, T, D), Alpha(TOP_BLENDCURRENTALPHA, T, F), Alpha(TOP_BLENDTEXTUREALPHAPM, D, F),
      Alpha(TOP_MULTIPLYADD, T, D, F),   Alpha(TOP_LERP, T, D, F),     Alpha(TOP_MODULATE, T | TA_COMPLEMENT, D),
  };
  for (const StageSetup& c : cases) {
    const uint32_t got = Run({c}), expected = Expect({c});
    EXPECT_TRUE(Near(got, expected)) << "alpha op " << c.alphaOp << ": " << Hex(got) << " expected " << Hex(expected);
  }
}

TEST_F(CascadeTest, StagesChainThroughCurrentAndTemp) {
  // This stage writes temp and leaves current at the diffuse colour. Its alpha is the texture's,
  // so temp and current differ in alpha as well as in colour.
  StageSetup toTemp = Colour(TOP_MODULATE, TA_TEXTURE, TA_DIFFUSE);
  toTemp.alphaOp = TOP_SELECTARG1;
  toTemp.alphaArg1 = TA_TEXTURE;
  toTemp.result = TA_TEMP;
  StageSetup disabledAlpha = Colour(TOP_ADD, TA_TEXTURE, TA_CURRENT);
  disabledAlpha.alphaOp = TOP_DISABLE;  // the alpha of stage 0 passes through
  // In the third case temp gets red 0.627 * 0.502 = 0.315, stage 1 puts the factor red 0.125 in
  // current, and stage 2 adds both to 0.440. If stage 0 had written current instead, stage 1 would
  // have overwritten its result.
  const std::vector<std::vector<StageSetup>> cases = {
      {Colour(TOP_SELECTARG1, TA_TEXTURE, TA_DIFFUSE), Colour(TOP_MODULATE, TA_TEXTURE, TA_CURRENT)},
      {Colour(TOP_MODULATE, TA_TEXTURE, TA_DIFFUSE), disabledAlpha},
      {toTemp, Colour(TOP_SELECTARG1, TA_TFACTOR, TA_CURRENT), Colour(TOP_ADD, TA_CURRENT, TA_TEMP)},
      {toTemp, Alpha(TOP_ADD, TA_TEMP, TA_DIFFUSE)},
      {Colour(TOP_MODULATE, TA_TEXTURE, TA_DIFFUSE), Colour(TOP_MULTIPLYADD, TA_TEXTURE, TA_TFACTOR, TA_CURRENT)},
      // A disabled stage ends the cascade even when later stages are set.
      {Colour(TOP_SELECTARG1, TA_TEXTURE, TA_DIFFUSE), StageSetup{}, Colour(TOP_SELECTARG1, TA_TFACTOR, TA_CURRENT)},
  };
  for (const auto& c : cases) {
    const uint32_t got = Run(c), expected = Expect(c);
    EXPECT_TRUE(Near(got, expected)) << c.size() << " stages, stage 1 op " << (c.size() > 1 ? c[1].colorOp : 0)
                                     << ": " << Hex(got) << " expected " << Hex(expected);
  }
}

TEST_F(CascadeTest, AbsentTexturesFollowTheReferenceRule) {
  // Argument 1 on a missing texture turns the stage (and the rest) off; elsewhere the
  // missing texture reads opaque black.
  dev()->SetTexture(0, nullptr);
  // The expected values are written out because Cascade knows no unbound texture. With stage 0
  // off, the result is current, which is still the diffuse colour.
  EXPECT_TRUE(Near(Run({Colour(TOP_MODULATE, TA_TEXTURE, TA_TFACTOR)}), kDiffuse));
  // Adding black leaves the factor's colour 0x204080, while alpha comes from the diffuse 0xC0
  // through the helper's alpha operation.
  EXPECT_TRUE(Near(Run({Colour(TOP_ADD, TA_TFACTOR, TA_TEXTURE)}), Argb(0xC0 / 255.0f, 0x20 / 255.0f, 0x40 / 255.0f, 0x80 / 255.0f)));
  dev()->SetTexture(0, tex_[0].get());
}

TEST_F(CascadeTest, SpecularIsAddedWhenEnabled) {
  RS(RenderState::SpecularEnable, 1);
  const StageSetup c = Colour(TOP_SELECTARG1, TA_DIFFUSE, TA_DIFFUSE);
  const V4 d = Unpack(kDiffuse), s = Unpack(kSpecular);
  // Specular is added after the stages and to colour only: 0x80 + 0x30, 0x60 + 0x20 and 0x40 +
  // 0x10 give 0xB08050, and alpha remains 0xC0.
  EXPECT_TRUE(Near(Run({c}), Argb(d.c[3], d.c[0] + s.c[0], d.c[1] + s.c[1], d.c[2] + s.c[2])));
  RS(RenderState::SpecularEnable, 0);
  EXPECT_TRUE(Near(Run({c}), kDiffuse));
}

// Columns of distinct colours for coordinate tests.
std::vector<uint32_t> Columns(uint32_t w, uint32_t h) {
  // Red encodes the column and green the row in steps of 30, so a pixel read back names its texel.
  // Neither side may exceed 9: index 8 gives 250, but index 9 would give 280 and spill into the
  // next channel.
  std::vector<uint32_t> p(w * h);
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x) p[y * w + x] = 0xFF000000 | (x * 30 + 10) << 16 | (y * 30 + 10) << 8 | 0x55;
  return p;
}
// This must stay the same formula as in Columns, since the tests compare pixels of those textures
// with it.
uint32_t ColumnColour(uint32_t x, uint32_t y) { return 0xFF000000 | (x * 30 + 10) << 16 | (y * 30 + 10) << 8 | 0x55; }

TEST_F(StageTest, BumpEnvironmentMappingMovesTheNextStagesCoordinates) {
  Set2D();
  // Red carries the u offset and green the v offset, each biased by 128: 192 means +64 and 160
  // means +32, which become 64/127 and 32/127 when read as signed values.
  auto bump = MakeTexture(4, 4, Format::V8U8, std::vector<uint32_t>(16, 0xFF000000 | (128 + 64) << 16 | (128 + 32) << 8));
  auto image = MakeTexture(8, 8, Format::X8R8G8B8, Columns(8, 8));
  dev()->SetTexture(0, bump.get());
  dev()->SetTexture(1, image.get());
  Stage(0, TextureStageState::AlphaOp, TOP_SELECTARG1);
  Stage(0, TextureStageState::AlphaArg1, TA_DIFFUSE);
  Stage(1, TextureStageState::ColorOp, TOP_SELECTARG1);
  Stage(1, TextureStageState::ColorArg1, TA_TEXTURE);
  Stage(1, TextureStageState::AlphaOp, TOP_SELECTARG1);
  Stage(1, TextureStageState::AlphaArg1, TA_CURRENT);
  // Stage 1 uses the same coordinates as stage 0, so without a bump offset each pixel would show
  // its own texel.
  Stage(1, TextureStageState::TexCoordIndex, 0);
  const float du = 64.0f / 127, dv = 32.0f / 127;
  // m00 and m10 carry du and dv into u, m01 and m11 carry them into v. The shifts are in texels of
  // an 8-texel image: 0.504 * 0.25 * 8 is about 1.01, so dx is 1. For the luminance operation lum
  // is scale plus offset, as V8U8 has no luminance of its own.
  struct Case {
    uint32_t op;
    float m00, m01, m10, m11, scale, offset;
    int dx, dy;  // expected texel shift
    float lum;
  } cases[] = {
      {TOP_BUMPENVMAP, 0.25f, 0, 0, 0, 0, 0, 1, 0, 1},              // u += du / 4: one texel
      {TOP_BUMPENVMAP, 0, 0, 0, 0.5f, 0, 0, 0, 1, 1},               // v += dv / 2
      {TOP_BUMPENVMAP, 0, 0, 1.0f, 0, 0, 0, 2, 0, 1},               // u += dv
      {TOP_BUMPENVMAP, 0, 0.5f, 0, 0, 0, 0, 0, 2, 1},               // v += du / 2
      {TOP_BUMPENVMAP, 0, 0, 0, 0, 0, 0, 0, 0, 1},                  // identity: no shift
      {TOP_BUMPENVMAPLUMINANCE, 0.25f, 0, 0, 0, 0.5f, 0, 1, 0, 0.5f},  // the colour scaled too
      {TOP_BUMPENVMAPLUMINANCE, 0, 0, 0, 0, 0.25f, 0.5f, 0, 0, 0.75f},
  };
  (void)du;
  (void)dv;
  for (const Case& c : cases) {
    Stage(0, TextureStageState::ColorOp, c.op);
    // Stage states are 32-bit integers, so float values are passed as their bit patterns and not
    // converted.
    Stage(0, TextureStageState::BumpEnvMat00, FloatBits(c.m00));
    Stage(0, TextureStageState::BumpEnvMat01, FloatBits(c.m01));
    Stage(0, TextureStageState::BumpEnvMat10, FloatBits(c.m10));
    Stage(0, TextureStageState::BumpEnvMat11, FloatBits(c.m11));
    Stage(0, TextureStageState::BumpEnvLScale, FloatBits(c.scale));
    Stage(0, TextureStageState::BumpEnvLOffset, FloatBits(c.offset));
    ClearTarget(0);
    Quad(0, 0, 8, 8, 0xFFFFFFFF);
    // With x at most 3, y = 2 and shifts of at most 2, the shifted texel stays inside the image
    // and addressing plays no part.
    for (int x : {1, 3}) {
      const uint32_t t = ColumnColour(static_cast<uint32_t>(x + c.dx), static_cast<uint32_t>(2 + c.dy));
      const V4 v = Unpack(t);
      const uint32_t expected = Argb(1, v.c[0] * c.lum, v.c[1] * c.lum, v.c[2] * c.lum);
      EXPECT_TRUE(Near(Pixel(x, 2), expected)) << "op " << c.op << " m " << c.m00 << "," << c.m01 << "," << c.m10
                                               << "," << c.m11 << ": " << Hex(Pixel(x, 2)) << " expected "
                                               << Hex(expected);
    }
  }
}

TEST_F(StageTest, CoordinatesAreGeneratedInCameraSpace) {
  RS(RenderState::Lighting, 0);
  RS(RenderState::CullMode, CULL_NONE);
  RS(RenderState::ZEnable, ZB_FALSE);
  // The projection spans -1 to 1 in x and y, so the quad drawn below fills the whole target.
  dev()->SetTransform(TransformState::Projection, OrthoLH(2, 2, 0, 100));
  dev()->SetTransform(TransformState::View, Translation(0, 0, 3));  // generation happens after the view
  auto image = MakeTexture(4, 4, Format::X8R8G8B8, Columns(4, 4));
  PassTexture();
  dev()->SetTexture(0, image.get());
  // The vertices have no texture coordinates at all, so what the stage samples can only come from
  // coordinate generation.
  struct V {
    float x, y, z, nx, ny, nz;
  };
  // The ASSERT macros leave only this lambda on failure, and the test goes on to its next check.
  auto draw = [&](Vec3 n) {
    const V q[4] = {{-1, 1, 2, n.x, n.y, n.z}, {1, 1, 2, n.x, n.y, n.z}, {-1, -1, 2, n.x, n.y, n.z}, {1, -1, 2, n.x, n.y, n.z}};
    ClearTarget(0);
    ASSERT_EQ(dev()->SetVertexShader(FVF_XYZ | FVF_NORMAL), res::OK);
    ASSERT_EQ(dev()->DrawPrimitiveUP(PrimitiveType::TriangleStrip, 2, q, sizeof(V)), res::OK);
  };
  // With row vectors this maps x to x / 2 + 1 / 2 and y to -y / 2 + 1 / 2. The sign of y is turned
  // because v grows downwards while camera y grows upwards.
  Mat4 sphere;
  sphere.m[0][0] = 0.5f;
  sphere.m[1][1] = -0.5f;
  sphere.m[3][0] = 0.5f;
  sphere.m[3][1] = 0.5f;

  // Camera-space position: u = x / 2 + 1 / 2 across the quad.
  Stage(0, TextureStageState::TexCoordIndex, TSS_TCI_CAMERASPACEPOSITION);
  Stage(0, TextureStageState::TextureTransformFlags, TTFF_COUNT2);
  dev()->SetTransform(TransformState::Texture0, sphere);
  draw({0, 0, -1});
  // The target is 64 pixels wide and the image has 4 columns, so column col is sampled in its
  // middle at col * 16 + 8. Row 40 lies at about 0.63 of the height, inside image row 2.
  for (uint32_t col = 0; col < 4; ++col) EXPECT_EQ(Pixel(static_cast<int>(col * 16 + 8), 40), ColumnColour(col, 2)) << col;

  // Camera-space normal through the sphere transform.
  Stage(0, TextureStageState::TexCoordIndex, TSS_TCI_CAMERASPACENORMAL);
  // The normals are of unit length. For (0.6, 0, -0.8) u is 0.6 / 2 + 0.5 = 0.8, which is column 3
  // of 4, and v is 0.5, which is row 2.
  struct NCase {
    Vec3 n;
    uint32_t col, row;
  } ncases[] = {{{0.6f, 0, -0.8f}, 3, 2}, {{-0.6f, 0, -0.8f}, 0, 2}, {{0, 0.6f, -0.8f}, 2, 0}, {{0, -0.6f, -0.8f}, 2, 3}};
  for (const NCase& c : ncases) {
    draw(c.n);
    EXPECT_EQ(Pixel(32, 32), ColumnColour(c.col, c.row)) << c.n.x << "," << c.n.y;
  }

  // Reflection vector into a cube map with a colour per face.
  std::shared_ptr<CubeTexture> cube;
  ASSERT_EQ(dev()->CreateCubeTexture(4, 1, 0, Format::X8R8G8B8, Pool::Managed, &cube), res::OK);
  // The order follows the face index: +x, -x, +y, -y, +z, -z. The expected faces below are indices
  // into this array.
  const uint32_t faceColour[6] = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFF00, 0xFF00FFFF, 0xFFFF00FF};
  for (uint32_t f = 0; f < 6; ++f) {
    LockedRect lr;
    ASSERT_EQ(cube->LockRect(static_cast<CubeFace>(f), 0, &lr, nullptr, 0), res::OK);
    // The pitch is in bytes, hence the division by 4 for 32-bit texels. It may be larger than the
    // width of a row.
    for (int y = 0; y < 4; ++y)
      for (int x = 0; x < 4; ++x) static_cast<uint32_t*>(lr.bits)[y * (lr.pitch / 4) + x] = faceColour[f];
    cube->UnlockRect(static_cast<CubeFace>(f), 0);
  }
  dev()->SetTexture(0, cube.get());
  Stage(0, TextureStageState::TexCoordIndex, TSS_TCI_CAMERASPACEREFLECTIONVECTOR);
  // A cube lookup needs a direction, so three components must pass through the transform, not two.
  Stage(0, TextureStageState::TextureTransformFlags, TTFF_COUNT3);
  dev()->SetTransform(TransformState::Texture0, Mat4::Identity());
  const float r = 0.70710678f;
  // At the centre the direction to the viewer is E = (0, 0, -1) and the reflection is 2(E·N)N - E.
  // For N = (-r, 0, -r) this is 2r * (-r, 0, -r) + (0, 0, 1) = (-1, 0, 0), the -x face.
  struct RCase {
    Vec3 n;
    uint32_t face;
  } rcases[] = {
      {{0, 0, -1}, 5},   // straight back towards the viewer: -z
      {{-r, 0, -r}, 1},  // tilted 45 degrees: -x
      {{r, 0, -r}, 0},   // +x
      {{0, r, -r}, 2},   // +y
      {{0, -r, -r}, 3},  // -y
  };
  for (const RCase& c : rcases) {
    draw(c.n);
    EXPECT_EQ(Pixel(32, 32), faceColour[c.face]) << c.n.x << "," << c.n.y;
  }
}

TEST_F(StageTest, CoordinateSetsTransformsAndProjection) {
  Set2D();
  auto image = MakeTexture(8, 8, Format::X8R8G8B8, Columns(8, 8));
  PassTexture();
  dev()->SetTexture(0, image.get());
  // The last member is the third component of set 1, so set 0 has two floats and set 1 has three.
  struct V {
    float x, y, z, rhw, u0, v0, u1, v1, v1w;
  };
  // Set 0 spans the texture; set 1 is (u, v, w) with w = 2.
  auto draw = [&]() {
    const V q[4] = {{-0.5f, -0.5f, 1, 1, 0, 0, 0, 0, 2}, {7.5f, -0.5f, 1, 1, 1, 0, 2, 0, 2},
                    {-0.5f, 7.5f, 1, 1, 0, 1, 0, 2, 2}, {7.5f, 7.5f, 1, 1, 1, 1, 2, 2, 2}};
    ClearTarget(0);
    // The size flag for set 1 must match the struct. Without it the set would count as two floats
    // and the w component wouldn't be read.
    ASSERT_EQ(dev()->SetVertexShader(FVF_XYZRHW | FVF_TEX2 | FVF_TEXCOORDSIZE3(1)), res::OK);
    ASSERT_EQ(dev()->DrawPrimitiveUP(PrimitiveType::TriangleStrip, 2, q, sizeof(V)), res::OK);
  };
  // Set 1 without projection wraps twice over the quad.
  Stage(0, TextureStageState::TexCoordIndex, 1);
  draw();
  EXPECT_EQ(Pixel(5, 1), ColumnColour(3, 3));  // u = 2 × 5.5 / 8 = 1.375 wraps to 0.375, v = 0.375
  // Projected with three counted components: (u, v) / w spans the texture once.
  Stage(0, TextureStageState::TextureTransformFlags, TTFF_COUNT3 | TTFF_PROJECTED);
  draw();
  // After the division by w = 2, pixel x has u = (x + 0.5) / 8, so every pixel shows the texel
  // with its own index.
  for (int x : {0, 3, 7}) EXPECT_EQ(Pixel(x, 5), ColumnColour(static_cast<uint32_t>(x), 5)) << x;
  Stage(0, TextureStageState::TextureTransformFlags, TTFF_DISABLE);
  Stage(0, TextureStageState::TexCoordIndex, 0);

  // A texture transform on 2D coordinates takes its translation from the third row.
  RS(RenderState::Lighting, 0);
  // The view is 2 units wide on 64 pixels, so the 0.25 units of the quad below cover 8 pixels, one
  // per texel.
  dev()->SetTransform(TransformState::Projection, OrthoLH(2, 2, 0, 10));
  Mat4 shift;
  shift.m[2][0] = 0.25f;  // (u, v, 1, 0) × M: u + 0.25
  shift.m[2][1] = 0.5f;
  dev()->SetTransform(TransformState::Texture0, shift);
  Stage(0, TextureStageState::TextureTransformFlags, TTFF_COUNT2);
  struct W {
    float x, y, z, u, v;
  };
  // A quad covering 8 × 8 pixels from the top-left corner.
  const W q[4] = {{-1, 1, 1, 0, 0}, {-0.75f, 1, 1, 1, 0}, {-1, 0.75f, 1, 0, 1}, {-0.75f, 0.75f, 1, 1, 1}};
  ClearTarget(0);
  ASSERT_EQ(dev()->SetVertexShader(FVF_XYZ | FVF_TEX1), res::OK);
  ASSERT_EQ(dev()->DrawPrimitiveUP(PrimitiveType::TriangleStrip, 2, q, sizeof(W)), res::OK);
  // The shifts of 0.25 and 0.5 are 2 and 4 texels: pixel (1, 1) shows texel (3, 5), and column 6
  // moves to 8, which wraps to 0.
  EXPECT_EQ(Pixel(1, 1), ColumnColour(3, 5));
  EXPECT_EQ(Pixel(6, 1), ColumnColour(0, 5));  // wrapped
}

TEST_F(StageTest, AddressModesAndFiltering) {
  Set2D();
  auto image = MakeTexture(4, 1, Format::X8R8G8B8, Columns(4, 1));
  PassTexture();
  dev()->SetTexture(0, image.get());
  // 16 pixels spanning u from -1 to 3: each texel four... one texel per pixel, 4 per unit.
  struct Case {
    uint32_t mode;
    uint32_t expected[16];
  };
  // The image is one texel high, so every expected colour comes from row 0.
  auto col = [](uint32_t x) { return ColumnColour(x, 0); };
  const uint32_t border = 0xFF123456;
  Stage(0, TextureStageState::BorderColor, border);
  // Pixel 0 has u = -1 + 0.5 / 4 = -0.875. Wrapping gives 0.125 and texel 0, clamping gives texel
  // 0, mirroring gives 0.875 and texel 3, and border mode gives the border colour. Pixels 4 to 7
  // lie inside 0..1 and are the same in every mode.
  const Case cases[] = {
      {TADDRESS_WRAP, {col(0), col(1), col(2), col(3), col(0), col(1), col(2), col(3), col(0), col(1), col(2), col(3),
                       col(0), col(1), col(2), col(3)}},
      {TADDRESS_CLAMP, {col(0), col(0), col(0), col(0), col(0), col(1), col(2), col(3), col(3), col(3), col(3), col(3),
                        col(3), col(3), col(3), col(3)}},
      {TADDRESS_MIRROR, {col(3), col(2), col(1), col(0), col(0), col(1), col(2), col(3), col(3), col(2), col(1), col(0),
                         col(0), col(1), col(2), col(3)}},
      {TADDRESS_BORDER, {border, border, border, border, col(0), col(1), col(2), col(3), border, border, border, border,
                         border, border, border, border}},
  };
  for (const Case& c : cases) {
    Stage(0, TextureStageState::AddressU, c.mode);
    ClearTarget(0);
    // The last four arguments are the coordinates of the corners, u from -1 to 3 and v from 0 to
    // 1.
    Quad(0, 0, 16, 1, 0xFFFFFFFF, -1, 0, 3, 1);
    for (int x = 0; x < 16; ++x) EXPECT_EQ(Pixel(x, 0), c.expected[x]) << "mode " << c.mode << " pixel " << x;
  }
  // Linear magnification between two texels gives their mean.
  Stage(0, TextureStageState::AddressU, TADDRESS_CLAMP);
  Stage(0, TextureStageState::MagFilter, TEXF_LINEAR);
  ClearTarget(0);
  Quad(0, 0, 8, 1, 0xFFFFFFFF);  // 2 pixels per texel: pixel 2 samples between texels 0 and 1
  const V4 a = Unpack(col(0)), b = Unpack(col(1));
  const float t = 0.25f;  // centre of pixel 2 is at u = 2.5 / 8: texel coordinate 1.25, weight 0.25 on texel 0
  // Red is 10 in texel 0 and 40 in texel 1, so the expected value is 10 * 0.25 + 40 * 0.75 = 32.5.
  // Green and blue are equal in both texels and stay as they are.
  EXPECT_TRUE(Near(Pixel(2, 0), Argb(1, a.c[0] * t + b.c[0] * (1 - t), a.c[1] * t + b.c[1] * (1 - t),
                                    a.c[2] * t + b.c[2] * (1 - t))))
      << Hex(Pixel(2, 0));
}

}  // namespace
}  // namespace kes::gfx::testing
