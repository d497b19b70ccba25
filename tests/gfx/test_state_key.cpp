// The program key and the stage checks from a device state alone, without GL.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "gfx/DeviceState.h"

namespace kes::gfx {
namespace {

// A texture with nothing behind it: enough for the key, which reads its kind and format.
class FakeTexture final : public Texture {
 public:
  // The format is a parameter because the key can depend on it: R5G6B5 in place of A8R8G8B8 keeps
  // the key, D24S8 changes it. The overrides below fail on each call, so no test here can rely on
  // texel data.
  explicit FakeTexture(Format f) : Texture(4, 4, 1, 0, f, Pool::Managed) {}
  Result GetSurfaceLevel(uint32_t, std::shared_ptr<Surface>*) override { return res::INVALIDCALL; }
  Result LockRect(uint32_t, LockedRect*, const Rect*, uint32_t) override { return res::INVALIDCALL; }
  Result UnlockRect(uint32_t) override { return res::INVALIDCALL; }
};

class FakeCube final : public CubeTexture {
 public:
  FakeCube() : CubeTexture(4, 4, 1, 0, Format::A8R8G8B8, Pool::Managed) {}
  Result GetCubeMapSurface(CubeFace, uint32_t, std::shared_ptr<Surface>*) override { return res::INVALIDCALL; }
  Result LockRect(CubeFace, uint32_t, LockedRect*, const Rect*, uint32_t) override { return res::INVALIDCALL; }
  Result UnlockRect(CubeFace, uint32_t) override { return res::INVALIDCALL; }
};

constexpr uint32_t kLitFvf = FVF_XYZ | FVF_NORMAL | FVF_DIFFUSE | FVF_TEX1;

// Kept apart from the gtest fixture so that table entries can take it by reference and a test can
// build a new one for each case.
struct KeyState {
  KeyState() : state(kMaxVertexShaderConsts) {
    state.Reset(true);
    state.SetVertexShader(kLitFvf, nullptr);
    state.SetTexture(0, std::make_shared<FakeTexture>(Format::A8R8G8B8));
  }
  ProgramKey Key() {
    // The slots are rebuilt on each call, so that lights changed since the last key and a changed
    // caps.maxActiveLights both show in the next one.
    state.RebuildLightSlots(caps.maxActiveLights);
    return MakeProgramKey(state, caps);
  }
  void Rs(RenderState s, uint32_t v) { state.SetRenderState(RS(s), v); }
  void Tss(uint32_t stage, TextureStageState t, uint32_t v) { state.SetStageState(stage, TS(t), v); }
  Light PointLight() {
    Light l;
    l.type = LIGHT_POINT;
    l.range = 10;
    l.attenuation0 = 1;
    return l;
  }

  Caps caps;
  DeviceState state;
};

// gtest builds a new fixture object for each test, so edits to caps or state end with that test;
// within one test they add up.
struct KeyTest : ::testing::Test, KeyState {};

// Values travel as uniforms: the key, and so the program, stays. Switches change it.
TEST_F(KeyTest, ValuesKeepTheKeyAndSwitchesChangeIt) {
  // An enabled point light has to exist before the loop: the moved-light case needs one that
  // counts, and the light-type case replaces it with a default light, which is directional.
  state.SetLight(0, PointLight());
  state.LightEnable(0, true);
  struct Case {
    const char* name;
    std::function<void(KeyState&)> change;
    bool changesKey;
  };
  // Changes are not undone between cases, so order matters: the depth texture replaces the cube,
  // not a 2D texture, and the second light joins a first one already turned directional. A new
  // case has to be judged against the state the earlier ones leave.
  const Case cases[] = {
      {"texture factor", [](KeyState& t) { t.Rs(RenderState::TextureFactor, 0x80112233); }, false},
      {"fog colour and range", [](KeyState& t) {
         t.Rs(RenderState::FogColor, 0xFF00FF00);
         t.Rs(RenderState::FogEnd, FloatBits(50.0f));
       }, false},
      {"alpha reference", [](KeyState& t) { t.Rs(RenderState::AlphaRef, 0x40); }, false},
      {"ambient", [](KeyState& t) { t.Rs(RenderState::Ambient, 0xFF202020); }, false},
      {"material", [](KeyState& t) {
         Material m;
         m.diffuse = {0.5f, 0.25f, 1, 1};
         t.state.SetMaterial(m);
       }, false},
      {"light moved, same type", [](KeyState& t) {
         Light l = t.PointLight();
         l.position = {1, 2, 3};
         t.state.SetLight(0, l);
       }, false},
      {"world and view", [](KeyState& t) {
         Mat4 m = Mat4::Identity();
         m.m[3][0] = 5;
         t.state.SetTransform(XF_WORLD0, m);
         t.state.SetTransform(XF_VIEW, m);
       }, false},
      {"bump matrix", [](KeyState& t) { t.Tss(0, TextureStageState::BumpEnvMat00, FloatBits(0.5f)); }, false},
      {"filter", [](KeyState& t) { t.Tss(0, TextureStageState::MinFilter, TEXF_LINEAR); }, false},
      {"another 2D texture", [](KeyState& t) { t.state.SetTexture(0, std::make_shared<FakeTexture>(Format::R5G6B5)); },
       false},
      {"colour operation", [](KeyState& t) { t.Tss(0, TextureStageState::ColorOp, TOP_ADD); }, true},
      {"alpha test", [](KeyState& t) {
         t.Rs(RenderState::AlphaTestEnable, 1);
         t.Rs(RenderState::AlphaFunc, CMP_GREATER);
       }, true},
      {"flat shading", [](KeyState& t) { t.Rs(RenderState::ShadeMode, SHADE_FLAT); }, true},
      {"light type of an enabled light", [](KeyState& t) {
         Light l;
         l.direction = {0, 0, 1};
         t.state.SetLight(0, l);
       }, true},
      {"cube texture", [](KeyState& t) { t.state.SetTexture(0, std::make_shared<FakeCube>()); }, true},
      {"depth texture", [](KeyState& t) { t.state.SetTexture(0, std::make_shared<FakeTexture>(Format::D24S8)); },
       true},
      {"second light", [](KeyState& t) { t.state.LightEnable(3, true); }, true},
  };
  for (const Case& c : cases) {
    KeyState& t = *this;
    const ProgramKey before = t.Key();
    // Cleared after the first key is made and before the change, so that bits from the set-up or
    // from earlier cases cannot pass for this one's. The second Key() call runs before the bit is
    // read, so a mark made there would count too.
    t.state.dirty = 0;
    c.change(t);
    EXPECT_EQ(!(t.Key() == before), c.changesKey) << c.name;
    EXPECT_EQ((t.state.dirty & DIRTY_KEY) != 0, c.changesKey) << c.name << ": the key's dirty bit";
  }
}

TEST_F(KeyTest, StagesStopAtTheFirstOffOrTexturelessStage) {
  // No texture is bound to stage 1, so its colour argument is set to diffuse and the stage can
  // stay on. Stage 2 is left as it was and shows 0, which is how the key writes a stage that is
  // off.
  Tss(1, TextureStageState::ColorOp, TOP_MODULATE);
  Tss(1, TextureStageState::ColorArg1, TA_DIFFUSE);
  Tss(1, TextureStageState::AlphaOp, TOP_SELECTARG1);
  ProgramKey k = Key();
  EXPECT_EQ(k.stages[0].colorOp, TOP_MODULATE);
  EXPECT_EQ(k.stages[0].sampler, SAMPLER_2D);
  EXPECT_EQ(k.stages[1].colorOp, TOP_MODULATE);
  EXPECT_EQ(k.stages[1].sampler, SAMPLER_NONE) << "stage 1 reads no texture";
  EXPECT_EQ(k.stages[2].colorOp, 0);

  // Stage 0 reads an absent texture: it and every later stage are off.
  state.SetTexture(0, nullptr);
  k = Key();
  EXPECT_EQ(k.stages[0].colorOp, 0);
  // The settings of stage 1 are untouched and it reads no texture itself; it goes off because the
  // chain already ended at stage 0.
  EXPECT_EQ(k.stages[1].colorOp, 0);

  // Dot product 3 computes alpha itself; the alpha operation is dropped.
  state.SetTexture(0, std::make_shared<FakeTexture>(Format::A8R8G8B8));
  Tss(0, TextureStageState::ColorOp, TOP_DOTPRODUCT3);
  EXPECT_EQ(Key().stages[0].alphaOp, 0);
}

TEST_F(KeyTest, FogFallsBackToWhatTheDeviceCanDo) {
  Rs(RenderState::FogEnable, 1);
  Rs(RenderState::FogTableMode, FOG_LINEAR);
  Rs(RenderState::FogVertexMode, FOG_EXP);
  // With both modes set and the cap present, the table mode wins. The two modes differ so that
  // fogMode shows which one was taken.
  EXPECT_EQ(Key().fogKind, FOGKIND_TABLE);
  EXPECT_EQ(Key().fogMode, FOG_LINEAR);

  caps.rasterCaps &= ~RASTERCAPS_FOGTABLE;
  EXPECT_EQ(Key().fogKind, FOGKIND_VERTEX);
  EXPECT_EQ(Key().fogMode, FOG_EXP);

  // The table cap is still missing here and the vertex mode is still FOG_EXP, so the new layout
  // alone moves the kind from vertex to specular.
  state.SetVertexShader(FVF_XYZRHW | FVF_DIFFUSE | FVF_SPECULAR, nullptr);
  EXPECT_EQ(Key().fogKind, FOGKIND_SPECULAR) << "pre-transformed vertices carry the factor";

  // w fog needs a projection with a w column and the cap.
  caps.rasterCaps |= RASTERCAPS_FOGTABLE;
  state.SetVertexShader(kLitFvf, nullptr);
  Mat4 p = Mat4::Identity();
  // With row vectors the new w is z * m[2][3] + m[3][3], here z * 1 + 0 = z, where the identity
  // gives a constant 1.
  p.m[2][3] = 1;
  p.m[3][3] = 0;
  state.SetTransform(XF_PROJECTION, p);
  EXPECT_TRUE(Key().fogFlags & FOGF_WFOG);
  caps.rasterCaps &= ~RASTERCAPS_WFOG;
  EXPECT_FALSE(Key().fogFlags & FOGF_WFOG);
}

TEST_F(KeyTest, LayoutAndLightsAsTheProgramSeesThem) {
  // Coordinate sizes of sets the vertex does not have do not split programs.
  const ProgramKey k = Key();
  // kLitFvf has one coordinate set, index 0. A size given for set 2 describes nothing and has to
  // stay out of the key, while the same size for set 0 alters the layout.
  state.SetVertexShader(kLitFvf | FVF_TEXCOORDSIZE3(2), nullptr);
  EXPECT_TRUE(Key() == k);
  state.SetVertexShader(kLitFvf | FVF_TEXCOORDSIZE3(0), nullptr);
  EXPECT_FALSE(Key() == k);

  // Lights take slots in index order, two bits of type each, up to the device's limit.
  state.SetLight(7, PointLight());
  state.LightEnable(7, true);
  state.LightEnable(2, true);  // the default light: directional
  // Light 7 was enabled first, but light 2 has the lower index and takes slot 0; light 7 goes to
  // slot 1, two bits up. With the limit lowered to 1, just slot 0 is left.
  EXPECT_EQ(Key().lightTypes, LIGHT_DIRECTIONAL | LIGHT_POINT << 2);
  caps.maxActiveLights = 1;
  EXPECT_EQ(Key().lightTypes, LIGHT_DIRECTIONAL);

  // A diffuse material source the layout lacks falls back to the material.
  state.SetVertexShader(FVF_XYZ | FVF_NORMAL, nullptr);
  EXPECT_EQ(Key().matSources & 3, MCS_MATERIAL);
  state.SetVertexShader(kLitFvf, nullptr);
  EXPECT_EQ(Key().matSources & 3, MCS_COLOR1);
}

TEST_F(KeyTest, ValidateStagesReportsWhatTheCapsLack) {
  struct Case {
    const char* name;
    std::function<void(KeyState&)> change;
    Result expected;
  };
  // Operation n is bit n - 1 of textureOpCaps, hence the shift. The stage count case selects
  // argument 2 in stage 1, which turns on a second stage against a limit of 1 without binding
  // another texture. The last two cases share filter and caps; selecting argument 2 in stage 0 is
  // what makes the filter irrelevant.
  const Case cases[] = {
      {"defaults", [](KeyState&) {}, res::OK},
      {"operation not in the caps", [](KeyState& t) { t.caps.textureOpCaps &= ~(1u << (TOP_MODULATE - 1)); },
       res::UNSUPPORTEDCOLOROPERATION},
      {"unknown alpha operation", [](KeyState& t) { t.Tss(0, TextureStageState::AlphaOp, 99); },
       res::UNSUPPORTEDALPHAOPERATION},
      {"temporary argument without the cap", [](KeyState& t) {
         t.caps.primitiveMiscCaps &= ~PMISCCAPS_TSSARGTEMP;
         t.Tss(0, TextureStageState::ColorArg2, TA_TEMP);
       }, res::UNSUPPORTEDCOLORARG},
      {"more stages than the device blends", [](KeyState& t) {
         t.caps.maxTextureBlendStages = 1;
         t.Tss(1, TextureStageState::ColorOp, TOP_SELECTARG2);
         t.Tss(1, TextureStageState::AlphaOp, TOP_SELECTARG2);
       }, res::TOOMANYOPERATIONS},
      {"filter not in the caps", [](KeyState& t) {
         t.caps.textureFilterCaps &= ~FILTERCAPS_MINFANISOTROPIC;
         t.Tss(0, TextureStageState::MinFilter, TEXF_ANISOTROPIC);
       }, res::UNSUPPORTEDTEXTUREFILTER},
      {"filter of a stage that reads no texture", [](KeyState& t) {
         t.caps.textureFilterCaps &= ~FILTERCAPS_MINFANISOTROPIC;
         t.Tss(0, TextureStageState::MinFilter, TEXF_ANISOTROPIC);
         t.Tss(0, TextureStageState::ColorOp, TOP_SELECTARG2);
         t.Tss(0, TextureStageState::AlphaOp, TOP_SELECTARG2);
       }, res::OK},
  };
  for (const Case& c : cases) {
    // Each case gets a new state instead of the fixture's: a cap bit cleared by one case would
    // otherwise still be missing in the next and could change its result.
    KeyState t;
    c.change(t);
    EXPECT_EQ(ValidateStages(t.state, t.caps), c.expected) << c.name;
  }
}

// Each change marks the uniform group that holds its values and no other, so that a draw
// uploads only what moved (shader constants and stage values apart from the texture factor).
TEST_F(KeyTest, ChangesMarkTheirUniformGroup) {
  VertexDeclaration loads;
  loads.constants.push_back({5, {9, 8, 7, 6}});
  struct Case {
    const char* name;
    std::function<void(KeyState&)> change;
    UniformGroup group;
  };
  // The last entry captures loads by reference, so loads has to outlive the table. It passes the
  // handle that is already set; skipping such a repeated set as redundant would leave G_VSCONST
  // unmarked and fail the case.
  const Case cases[] = {
      {"texture factor", [](KeyState& t) { t.Rs(RenderState::TextureFactor, 1); }, G_PIXEL},
      {"fog end", [](KeyState& t) { t.Rs(RenderState::FogEnd, FloatBits(9.0f)); }, G_PIXEL},
      {"ambient", [](KeyState& t) { t.Rs(RenderState::Ambient, 0xFF101010); }, G_LIGHT},
      {"bump matrix", [](KeyState& t) { t.Tss(1, TextureStageState::BumpEnvMat10, FloatBits(0.25f)); }, G_STAGE},
      {"depth texture", [](KeyState& t) { t.state.SetTexture(2, std::make_shared<FakeTexture>(Format::D16)); },
       G_STAGE},
      {"texture transform", [](KeyState& t) { t.state.SetTransform(XF_TEXTURE0 + 3, Mat4{}); }, G_TEXMAT},
      {"world", [](KeyState& t) { t.state.SetTransform(XF_WORLD0, Mat4{}); }, G_XFORM},
      {"vertex shader constant", [](KeyState& t) { t.state.SetConstant(false, 3, {1, 2, 3, 4}); }, G_VSCONST},
      {"pixel shader constant", [](KeyState& t) { t.state.SetConstant(true, 1, {1, 2, 3, 4}); }, G_PSCONST},
      // A vertex shader's declaration loads its constants every time the shader is set.
      {"declaration constants, shader set again", [&](KeyState& t) { t.state.SetVertexShader(t.state.vertexShader, &loads); },
       G_VSCONST},
  };
  // Set before the loop so that the last case repeats a shader instead of changing it. The flags
  // this call raises are cleared before the first case runs.
  state.SetVertexShader(1, &loads);
  for (const Case& c : cases) {
    for (bool& s : state.stale) s = false;
    c.change(*this);
    // All groups are checked, not just the expected one, so a mark that spreads too wide fails as
    // surely as a missing one.
    for (uint32_t g = 0; g < G_COUNT; ++g) EXPECT_EQ(state.stale[g], g == c.group) << c.name << ", group " << g;
  }
  // Register 5 gets its value from the declaration, since the constant case above writes register
  // 3; 9 is the first of the four floats loaded.
  EXPECT_EQ(state.vsConstants[5][0], 9.0f);
}

}  // namespace
}  // namespace kes::gfx
