// Capabilities and their overrides, ValidateDevice, the program cache and user clip planes.
#include <cstdlib>

#include "GfxTest.h"

namespace kes::gfx::testing {
namespace {

// Covers the override text: = sets a field, += adds bits and -= clears them, with bit names joined
// by a bar. The one string deliberately mixes semicolons, commas and spaces between entries, and
// decimal, hexadecimal and fractional numbers.
TEST(CapsOverride, TextEntriesSetAddAndClearFields) {
  Caps caps;
  std::string error;
  ASSERT_TRUE(ApplyCapsOverride(caps,
                                "maxTextureBlendStages=3; devCaps-=HWTRANSFORMANDLIGHT|PUREDEVICE,"
                                "textureOpCaps-=MULTIPLYADD textureCaps+=POW2 maxTextureWidth=0x200 "
                                "formats-=DXT1|V8U8 maxPointSize=16.5",
                                &error))
      << error;
  EXPECT_EQ(caps.maxTextureBlendStages, 3u);
  EXPECT_EQ(caps.devCaps & (DEVCAPS_HWTRANSFORMANDLIGHT | DEVCAPS_PUREDEVICE), 0u);
  // A neighbouring bit survives, which shows that -= clears the named bits and does not overwrite
  // the field.
  EXPECT_NE(caps.devCaps & DEVCAPS_DRAWPRIMTLVERTEX, 0u);
  EXPECT_EQ(caps.textureOpCaps & TEXOPCAPS_MULTIPLYADD, 0u);
  EXPECT_NE(caps.textureOpCaps & TEXOPCAPS_DOTPRODUCT3, 0u);
  EXPECT_NE(caps.textureCaps & TEXTURECAPS_POW2, 0u);
  EXPECT_EQ(caps.maxTextureWidth, 512u);
  EXPECT_EQ(caps.formats & FormatCapsBit(Format::DXT1), 0u);
  EXPECT_NE(caps.formats & FormatCapsBit(Format::DXT3), 0u);
  EXPECT_FLOAT_EQ(caps.maxPointSize, 16.5f);

  // Each reason is the start of the expected message. The last case shows that a fractional field
  // refuses +=.
  struct Bad {
    const char* text;
    const char* reason;
  } bad[] = {{"noSuchField=1", "unknown field"},
             {"maxTextureBlendStages", "expected field=value"},
             {"devCaps-=NOSUCHBIT", "bad value"},
             {"maxTextureBlendStages=three", "bad value"},
             {"maxPointSize+=1", "bad value"}};
  for (const Bad& b : bad) {
    Caps c;
    error.clear();
    EXPECT_FALSE(ApplyCapsOverride(c, b.text, &error)) << b.text;
    // rfind with position 0 can match only at the start, so this is a prefix test.
    EXPECT_EQ(error.rfind(b.reason, 0), 0u) << error;
  }
  // Good entries around a bad one still apply.
  Caps c;
  // A false result does not mean the capabilities are untouched: the entries before and after the
  // bad one have both taken effect.
  EXPECT_FALSE(ApplyCapsOverride(c, "maxActiveLights=2;bogus=1;maxStreams=4", &error));
  EXPECT_EQ(c.maxActiveLights, 2u);
  EXPECT_EQ(c.maxStreams, 4u);
}

class CapsDeviceTest : public GfxTest {};

TEST_F(CapsDeviceTest, TheEnvironmentAdjustsTheCapabilities) {
  ::setenv("KESTRANE_GFX_CAPS", "maxTextureBlendStages=1;devCaps=0", 1);
  // The variable is read while the device is created, so it has to be set before this call. It is
  // unset straight afterwards to keep it from reaching later devices in the same process.
  Create(64, 64);
  ::unsetenv("KESTRANE_GFX_CAPS");
  Caps caps;
  ASSERT_EQ(dev()->GetDeviceCaps(&caps), res::OK);
  EXPECT_EQ(caps.maxTextureBlendStages, 1u);
  EXPECT_EQ(caps.devCaps, 0u);
  // A device created without the variable is back to 8 stages, so the override does not outlive
  // its device.
  Create(64, 64);
  ASSERT_EQ(dev()->GetDeviceCaps(&caps), res::OK);
  EXPECT_EQ(caps.maxTextureBlendStages, 8u);
}

// The painter's probe: stages 1 to k - 1 multiply-add, validated for one pass.
uint32_t ProbeStages(GfxTest& t, Device* d) {
  Caps caps;
  d->GetDeviceCaps(&caps);
  const bool madd = caps.textureOpCaps & TEXOPCAPS_MULTIPLYADD;
  // Tries the largest setup first. With maxTextureBlendStages=3, k = 4 enables stages 1 to 3 on
  // top of stage 0 and fails validation, then k = 3 passes. With maxSimultaneousTextures=3, k = 4
  // is skipped unvalidated because 3 > 3 is false. Without multiply-add no k is tried and the
  // result is 1.
  for (uint32_t k = 4; k >= 2; --k) {
    if (!(caps.maxSimultaneousTextures > k - 1 && madd)) continue;
    for (uint32_t s = 1; s < k; ++s) {
      d->SetTextureStageState(s, TextureStageState::ColorArg1, TA_TEXTURE);
      d->SetTextureStageState(s, TextureStageState::ColorArg2, s == 1 ? TA_DIFFUSE : TA_TFACTOR);
      // Multiply-add computes Arg0 + Arg1 * Arg2, so each stage adds its scaled texture to the
      // result of the stages before it.
      d->SetTextureStageState(s, TextureStageState::ColorArg0, TA_CURRENT);
      d->SetTextureStageState(s, TextureStageState::ColorOp, TOP_MULTIPLYADD);
      d->SetTextureStageState(s, TextureStageState::AlphaOp, TOP_SELECTARG2);
    }
    uint32_t passes = 0;
    const bool ok = Succeeded(d->ValidateDevice(&passes)) && passes == 1;
    // The stages are switched off before a smaller k is tried; otherwise stage 3 would still be
    // part of the chain when k = 3 is validated.
    for (uint32_t s = 1; s < k; ++s) {
      d->SetTextureStageState(s, TextureStageState::ColorOp, TOP_DISABLE);
      d->SetTextureStageState(s, TextureStageState::AlphaOp, TOP_DISABLE);
    }
    if (ok) return k;
  }
  (void)t;
  return 1;
}

TEST_F(CapsDeviceTest, ValidateDeviceChecksStagesOperationsAndTextures) {
  struct Case {
    const char* caps;
    uint32_t stages;
  } cases[] = {
      {"", 4},
      {"maxTextureBlendStages=3", 3},
      {"maxTextureBlendStages=2", 2},
      {"maxSimultaneousTextures=3", 3},
      {"textureOpCaps-=MULTIPLYADD", 1},
  };
  for (const Case& c : cases) {
    Caps caps;
    // The empty text in the first case is accepted and changes nothing, so that case measures the
    // default capabilities.
    ASSERT_TRUE(ApplyCapsOverride(caps, c.caps, nullptr));
    Create(64, 64, &caps);
    EXPECT_EQ(ProbeStages(*this, dev()), c.stages) << c.caps;
  }
  Caps caps;
  std::string error;
  // Removes the features that the checks below request one at a time: each setting is put right
  // before the next is broken, so that the expected error has a single cause.
  ASSERT_TRUE(ApplyCapsOverride(caps, "textureOpCaps-=DOTPRODUCT3;primitiveMiscCaps-=TSSARGTEMP;formats-=L8;"
                                      "textureFilterCaps-=MINFANISOTROPIC",
                                &error))
      << error;
  Create(64, 64, &caps);
  uint32_t passes = 0;
  EXPECT_EQ(dev()->ValidateDevice(&passes), res::OK);
  EXPECT_EQ(passes, 1u);
  Stage(0, TextureStageState::ColorOp, TOP_DOTPRODUCT3);
  EXPECT_EQ(dev()->ValidateDevice(&passes), res::UNSUPPORTEDCOLOROPERATION);
  Stage(0, TextureStageState::ColorOp, TOP_MODULATE);
  Stage(0, TextureStageState::AlphaOp, TOP_DOTPRODUCT3);
  EXPECT_EQ(dev()->ValidateDevice(&passes), res::UNSUPPORTEDALPHAOPERATION);
  Stage(0, TextureStageState::AlphaOp, TOP_SELECTARG1);
  // TA_TEMP is refused because the TSSARGTEMP capability was cleared above.
  Stage(0, TextureStageState::ColorArg2, TA_TEMP);
  EXPECT_EQ(dev()->ValidateDevice(&passes), res::UNSUPPORTEDCOLORARG);
  Stage(0, TextureStageState::ColorArg2, TA_CURRENT);
  // The filter is tested with a texture bound. The local pointer keeps the texture alive, as
  // SetTexture is given only a raw pointer.
  auto aniso = SolidTexture(0xFFFFFFFF);
  dev()->SetTexture(0, aniso.get());
  Stage(0, TextureStageState::MinFilter, TEXF_ANISOTROPIC);
  EXPECT_EQ(dev()->ValidateDevice(&passes), res::UNSUPPORTEDTEXTUREFILTER);
  Stage(0, TextureStageState::MinFilter, TEXF_LINEAR);
  EXPECT_EQ(dev()->ValidateDevice(&passes), res::OK);
  EXPECT_EQ(dev()->ValidateDevice(nullptr), res::INVALIDCALL);
}

// Draws the same 50 setups twice; the second round must add 50 draw calls but not a single
// compilation.
TEST_F(CapsDeviceTest, ProgramsAreCompiledOncePerSetup) {
  Set2D();
  auto tex = SolidTexture(0xFF808080);
  dev()->SetTexture(0, tex.get());
  dev()->SetTexture(1, tex.get());
  const uint32_t ops[] = {TOP_MODULATE, TOP_ADD, TOP_SUBTRACT, TOP_ADDSMOOTH, TOP_MODULATE2X,
                          TOP_SELECTARG1, TOP_BLENDTEXTUREALPHA, TOP_DOTPRODUCT3, TOP_ADDSIGNED, TOP_LERP};
  auto round = [&]() {
    for (uint32_t i = 0; i < 50; ++i) {
      Stage(0, TextureStageState::ColorOp, ops[i % 10]);
      // Stage 0 goes through all ten operations for each of five stage 1 settings: disabled for i
      // below 10, then ops[1] to ops[4]. That makes 50 different pairs, and the bound of 40 below
      // lets some of them share a program.
      Stage(1, TextureStageState::ColorOp, i < 10 ? TOP_DISABLE : ops[(i / 10) % 10]);
      Stage(1, TextureStageState::AlphaOp, TOP_SELECTARG2);
      RS(RenderState::TextureFactor, 0xFF000000 | i);  // a value, not part of the program
      Quad(0, 0, 4, 4, 0xFFFFFFFF);
    }
  };
  round();
  const DeviceStats first = dev()->GetStats();
  EXPECT_GE(first.programsCompiled, 40u);
  round();
  const DeviceStats second = dev()->GetStats();
  EXPECT_EQ(second.programsCompiled, first.programsCompiled);
  EXPECT_EQ(second.drawCalls, first.drawCalls + 50);
  // As many programs are cached as were compiled, so none has been dropped.
  EXPECT_EQ(second.programsCached, first.programsCompiled);
}

TEST_F(CapsDeviceTest, UserClipPlanesCutInWorldSpace) {
  RS(RenderState::Lighting, 0);
  RS(RenderState::CullMode, CULL_NONE);
  // View x from -1 to 1 spans the 64 columns, so column = (x + 1) * 32. The view shift of 0.5
  // moves the quad's world range of -1.5 to 0.5 onto exactly that span.
  dev()->SetTransform(TransformState::Projection, OrthoLH(2, 2, 0, 10));
  dev()->SetTransform(TransformState::View, Translation(0.5f, 0, 0));  // the plane follows the world, not the view
  struct V {
    float x, y, z;
    uint32_t c;
  } q[4] = {{-1.5f, 1, 5, 0xFFFFFFFF}, {0.5f, 1, 5, 0xFFFFFFFF}, {-1.5f, -1, 5, 0xFFFFFFFF}, {0.5f, -1, 5, 0xFFFFFFFF}};
  const float plane[4] = {1, 0, 0, 0.5f};  // keeps world x >= -0.5
  ASSERT_EQ(dev()->SetClipPlane(0, plane), res::OK);
  // The value is a bit mask, with bit 0 standing for plane 0.
  RS(RenderState::ClipPlaneEnable, 1);
  ClearTarget(0xFF000000);
  ASSERT_EQ(dev()->SetVertexShader(FVF_XYZ | FVF_DIFFUSE), res::OK);
  ASSERT_EQ(dev()->DrawPrimitiveUP(PrimitiveType::TriangleStrip, 2, q, sizeof(V)), res::OK);
  // World x = -0.5 is view x = 0: column 32.
  EXPECT_EQ(Pixel(31, 32), 0xFF000000u);
  // Had the plane been applied in view space, the cut would fall at column (-0.5 + 1) * 32 = 16
  // and pixel 31 above would be white.
  EXPECT_EQ(Pixel(33, 32), 0xFFFFFFFFu);
  RS(RenderState::ClipPlaneEnable, 0);
  ClearTarget(0xFF000000);
  ASSERT_EQ(dev()->DrawPrimitiveUP(PrimitiveType::TriangleStrip, 2, q, sizeof(V)), res::OK);
  // Column 20 lay on the cut side. It is drawn now although the plane is still set, since only its
  // enable bit was cleared.
  EXPECT_EQ(Pixel(20, 32), 0xFFFFFFFFu);
}

}  // namespace
}  // namespace kes::gfx::testing
