// Pixel shaders beside a vertex shader: arithmetic with modifiers on known inputs, constant
// clamping, texture sampling and texkill.
#include <cstring>
#include <vector>

#include "GfxTest.h"
#include "gfx/Shader.h"

namespace kes::gfx {
namespace {

// Draws one quad through hand-built shader tokens and compares the pixel at (32, 32) with a colour
// worked out beforehand. The short helpers here encode register operands, and F gives the raw bits
// of a float for def tokens. The fixture's vertex shader takes v0 and t0 from constants, so their
// values do not vary across the quad and a single pixel is enough to judge a case. Run adds the
// version and end tokens to a body, draws with it and deletes the shader again, while vertex
// constants, textures and render states stay as the test set them.
uint32_t F(float f) {
  uint32_t u;
  std::memcpy(&u, &f, 4);
  return u;
}
// The mask has one bit per component, x lowest. Callers OR a result shift into bits 24 to 27: 1
// doubles the result and 0xF, which is -1 in four bits, halves it.
uint32_t R(uint32_t i, uint32_t mask = 0xF) { return ShaderDst(SRT_TEMP, i, mask); }
// The swizzle takes two bits per component, lowest first: 0xE4 is the identity xyzw, 0xFF repeats
// w and 0xAA repeats z.
uint32_t Rs(uint32_t i, uint32_t sw = 0xE4, uint32_t mod = SSM_NONE) { return ShaderSrc(SRT_TEMP, i, sw, mod); }
uint32_t C(uint32_t i, uint32_t sw = 0xE4, uint32_t mod = SSM_NONE) { return ShaderSrc(SRT_CONST, i, sw, mod); }
uint32_t Tx(uint32_t i, uint32_t mod = SSM_NONE) { return ShaderSrc(SRT_TEXTURE, i, 0xE4, mod); }
const uint32_t kV0 = ShaderSrc(SRT_INPUT, 0);

struct Vtx {
  float x, y, z;
};

// Derived tests may change vertex constant 1 or swap vs_ before calling Run, which binds whatever
// vs_ holds at that moment.
class PixelShaderDraw : public testing::GfxTest {
 protected:
  void SetUp() override {
    GfxTest::SetUp();
    // oD0 = vertex c0, oT0 = vertex c1.
    const uint32_t decl[] = {VsdStream(0), VsdReg(0, VSDT_FLOAT3), VSD_END_TOKEN};
    // The position passes through untransformed, so vertices are given directly in clip space and
    // -1 to 1 spans the target.
    const uint32_t code[] = {VS_VERSION_TOKEN(1, 1), SIO_MOV, ShaderDst(SRT_RASTOUT, SRO_POSITION), ShaderSrc(SRT_INPUT, 0),
                             SIO_MOV, ShaderDst(SRT_ATTROUT, 0), C(0), SIO_MOV, ShaderDst(SRT_TEXCRDOUT, 0), C(1),
                             SHADER_END_TOKEN};
    ASSERT_EQ(dev()->CreateVertexShader(decl, std::size(decl), code, std::size(code), 0, &vs_), res::OK);
    const float c[2][4] = {{0.5f, 0.25f, 1.0f, 1.0f}, {0.75f, 0.25f, 0, 1}};
    ASSERT_EQ(dev()->SetVertexShaderConstant(0, c, 2), res::OK);
    Set2D();
  }
  // Failures are reported with EXPECT because the fatal ASSERT macros need a function that returns
  // void. The result has its alpha bits removed, so expected values must have zero alpha too.
  uint32_t Run(const std::vector<uint32_t>& body, const std::vector<std::array<float, 4>>& constants = {}) {
    std::vector<uint32_t> code = {PS_VERSION_TOKEN(1, 3)};
    code.insert(code.end(), body.begin(), body.end());
    code.push_back(SHADER_END_TOKEN);
    uint32_t ps = 0;
    EXPECT_EQ(dev()->CreatePixelShader(code.data(), code.size(), &ps), res::OK);
    // Constants load from c0 upward. Without any, the values of the previous call stay in place,
    // so a body that reads a constant must supply it or define it with def.
    if (!constants.empty()) {
      EXPECT_EQ(dev()->SetPixelShaderConstant(0, constants.data(), static_cast<uint32_t>(constants.size())), res::OK);
    }
    // A discarded pixel leaves this black behind, which is how texkill is recognised.
    ClearTarget(0xFF000000);
    EXPECT_EQ(dev()->SetVertexShader(vs_), res::OK);
    EXPECT_EQ(dev()->SetPixelShader(ps), res::OK);
    const Vtx v[4] = {{-1, 1, 0.5f}, {1, 1, 0.5f}, {-1, -1, 0.5f}, {1, -1, 0.5f}};
    EXPECT_EQ(dev()->DrawPrimitiveUP(PrimitiveType::TriangleStrip, 2, v, sizeof(Vtx)), res::OK);
    const uint32_t p = Pixel(32, 32) & 0xFFFFFF;
    // The shader is unbound before it is deleted, so the next call starts with no pixel shader
    // set.
    EXPECT_EQ(dev()->SetPixelShader(0), res::OK);
    EXPECT_EQ(dev()->DeletePixelShader(ps), res::OK);
    return p;
  }
  uint32_t vs_ = 0;
};

uint32_t Rgb(float r, float g, float b) { return testing::Argb(0, r, g, b); }

TEST_F(PixelShaderDraw, ArithmeticAndModifiers) {
  struct Case {
    const char* what;
    // Instructions only, as Run adds the version and end tokens.
    std::vector<uint32_t> body;
    std::vector<std::array<float, 4>> c;
    uint32_t rgb;
  };
  // v0 = (0.5, 0.25, 1, 1).
  const std::vector<Case> cases = {
      {"mov v0", {SIO_MOV, R(0), kV0}, {}, Rgb(0.5f, 0.25f, 1)},
      {"constants clamp", {SIO_MOV, R(0), C(0)}, {{2, 0.5f, -1, 1}}, Rgb(1, 0.5f, 0)},
      {"def clamps", {SIO_DEF, ShaderDst(SRT_CONST, 1), F(3), F(-2), F(0.25f), F(1), SIO_ADD, R(0), C(1), C(0)},
       {{0, 1, 0, 0}}, Rgb(1, 0, 0.25f)},
      {"bias complement", {SIO_ADD, R(0), ShaderSrc(SRT_INPUT, 0, 0xE4, SSM_BIAS), ShaderSrc(SRT_INPUT, 0, 0xE4, SSM_COMP)},
       {}, Rgb(0.5f, 0.5f, 0.5f)},
      {"bx2 x2 shift", {SIO_MOV, R(0) | 1u << 24, ShaderSrc(SRT_INPUT, 0, 0xE4, SSM_SIGN)}, {}, Rgb(0, 0, 1)},
      {"d2 negate", {SIO_SUB, R(0) | 0xFu << 24, kV0, ShaderSrc(SRT_INPUT, 0, 0xE4, SSM_NEG)}, {}, Rgb(0.5f, 0.25f, 1)},
      {"saturate keeps range", {SIO_SUB, R(1) | SHADER_DSTMOD_SATURATE, C(0), kV0, SIO_MUL, R(0) | 1u << 24, Rs(1), C(1)},
       {{0, 1, 0, 0}, {1, 1, 1, 1}}, Rgb(0, 1, 0)},
      {"intermediate range past one", {SIO_ADD, R(1), kV0, kV0, SIO_MUL, R(0), Rs(1), C(0)}, {{0.5f, 0.5f, 0.5f, 1}},
       Rgb(0.5f, 0.25f, 1)},
      {"mad", {SIO_MAD, R(0), kV0, C(0), C(1)}, {{0.5f, 0.5f, 0.5f, 1}, {0.25f, 0.25f, 0, 0}}, Rgb(0.5f, 0.375f, 0.5f)},
      {"dp3", {SIO_DP3, R(0), kV0, C(0)}, {{0.5f, 1, 0, 0}}, Rgb(0.5f, 0.5f, 0.5f)},
      {"dp4", {SIO_DP4, R(0), kV0, C(0)}, {{0, 0, 0.25f, 0.25f}}, Rgb(0.5f, 0.5f, 0.5f)},
      {"lrp", {SIO_LRP, R(0), C(0), kV0, C(1)}, {{0.25f, 0.25f, 0.25f, 0}, {1, 1, 0, 0}}, Rgb(0.875f, 0.8125f, 0.25f)},
      {"cnd", {SIO_MOV, R(0), C(0), SIO_CND, R(0), Rs(0, 0xFF), C(1), kV0}, {{0, 0, 0, 0.75f}, {0, 1, 0, 1}}, Rgb(0, 1, 0)},
      {"cmp", {SIO_CMP, R(0), C(0), kV0, C(1)}, {{-0.5f, 0, 0.5f, 0}, {0, 0, 0, 0}}, Rgb(0, 0.25f, 1)},
      {"co-issue", {SIO_MOV, R(0, 7), C(0), SIO_MOV | SHADER_COISSUE, R(0, 8), kV0}, {{0, 0.5f, 0, 0}}, Rgb(0, 0.5f, 0)},
      // The alpha half reads r1.b from before the colour half writes it.
      {"co-issue reads first", {SIO_MOV, R(1, 7), C(0), SIO_MOV | SHADER_COISSUE, R(1, 8), Rs(1, 0xAA), SIO_MOV, R(0), Rs(1, 0xFF)},
       {{1, 1, 1, 1}}, Rgb(0, 0, 0)},
  };
  // For "lrp" red is 0.25 * 0.5 + 0.75 * 1 = 0.875. For "cmp" the tested values are -0.5, 0 and
  // 0.5, and zero counts as passing, so green comes from v0.
  for (const Case& c : cases) {
    const uint32_t got = Run(c.body, c.c);
    EXPECT_TRUE(testing::Near(got, c.rgb)) << c.what << ": " << testing::Hex(got) << " want " << testing::Hex(c.rgb);
  }
}

TEST_F(PixelShaderDraw, TextureAndTexkill) {
  // The left column is red and the right one blue, so t0 = (0.75, 0.25) must read blue.
  auto tex = MakeTexture(2, 2, Format::X8R8G8B8, {0xFFFF0000, 0xFF0000FF, 0xFFFF0000, 0xFF0000FF});
  ASSERT_EQ(dev()->SetTexture(0, tex.get()), res::OK);
  EXPECT_EQ(Run({SIO_TEX, ShaderDst(SRT_TEXTURE, 0), SIO_MOV, R(0), Tx(0)}), 0x0000FFu);
  EXPECT_EQ(Run({SIO_TEXCOORD, ShaderDst(SRT_TEXTURE, 0), SIO_MOV, R(0), Tx(0)}), Rgb(0.75f, 0.25f, 0));
  // One negative coordinate is enough for texkill to discard the pixel. The result is then the
  // black clear colour instead of v0.
  const float neg[4] = {0.75f, -0.25f, 0, 1};
  ASSERT_EQ(dev()->SetVertexShaderConstant(1, neg, 1), res::OK);
  EXPECT_EQ(Run({SIO_TEXKILL, ShaderDst(SRT_TEXTURE, 0), SIO_MOV, R(0), kV0}), 0u);
  dev()->SetTexture(0, nullptr);
}

TEST_F(PixelShaderDraw, FixedVertexProcessingAndHandles) {
  const uint32_t code[] = {PS_VERSION_TOKEN(1, 1), SIO_MOV, R(0), kV0, SHADER_END_TOKEN};
  uint32_t ps = 0;
  ASSERT_EQ(dev()->CreatePixelShader(code, std::size(code), &ps), res::OK);
  ASSERT_EQ(dev()->SetPixelShader(ps), res::OK);
  // Pre-transformed vertices: v0 is their colour.
  ClearTarget(0xFF000000);
  Quad(0, 0, 64, 64, 0xFF4080C0);
  // Unlike the results of Run, this comparison includes alpha.
  EXPECT_TRUE(testing::Near(Pixel(32, 32), 0xFF4080C0)) << testing::Hex(Pixel(32, 32));
  EXPECT_EQ(dev()->SetPixelShader(ps + 100), res::INVALIDCALL);
  // The shader is still bound here; deleting it must also reset the binding to 0. Starting got at
  // 1 proves that the query writes it.
  EXPECT_EQ(dev()->DeletePixelShader(ps), res::OK);
  uint32_t got = 1;
  dev()->GetPixelShader(&got);
  EXPECT_EQ(got, 0u);
}

TEST_F(PixelShaderDraw, FixedFogAfterTheShader) {
  const uint32_t decl[] = {VsdStream(0), VsdReg(0, VSDT_FLOAT3), VSD_END_TOKEN};
  // The fog output takes its x component from c2.x, through a mask of 1 and a swizzle of 0x00.
  const uint32_t code[] = {VS_VERSION_TOKEN(1, 1), SIO_MOV, ShaderDst(SRT_RASTOUT, SRO_POSITION), ShaderSrc(SRT_INPUT, 0),
                           SIO_MOV, ShaderDst(SRT_ATTROUT, 0), C(0), SIO_MOV, ShaderDst(SRT_RASTOUT, SRO_FOG, 1),
                           C(2, 0x00), SHADER_END_TOKEN};
  uint32_t fogVs = 0;
  ASSERT_EQ(dev()->CreateVertexShader(decl, std::size(decl), code, std::size(code), 0, &fogVs), res::OK);
  // The fog factor is the share of the shader colour that remains: green becomes 0.25 * 0.25 +
  // 0.75 = 0.8125.
  const float f[4] = {0.25f, 0, 0, 0};
  ASSERT_EQ(dev()->SetVertexShaderConstant(2, f, 1), res::OK);
  // Run draws with vs_, so the swap makes it use the fog shader. The second swap must come before
  // the delete below, or the fixture's own shader would be deleted.
  std::swap(vs_, fogVs);
  dev()->SetRenderState(RenderState::FogEnable, 1);
  dev()->SetRenderState(RenderState::FogColor, 0xFF00FF00);
  // v0 = (0.5, 0.25, 1): a quarter of it, three quarters of the green fog.
  const uint32_t got = Run({SIO_MOV, R(0), kV0});
  EXPECT_TRUE(testing::Near(got, Rgb(0.125f, 0.0625f + 0.75f, 0.25f))) << testing::Hex(got);
  std::swap(vs_, fogVs);
  dev()->SetRenderState(RenderState::FogEnable, 0);
  EXPECT_EQ(dev()->DeleteVertexShader(fogVs), res::OK);
}

}  // namespace
}  // namespace kes::gfx
