// Vertex shaders on the device: each instruction on known constants, the result written to
// oD0 of a full-target quad and read back.
#include <cstring>
#include <vector>

#include "GfxTest.h"
#include "gfx/Shader.h"

namespace kes::gfx {
namespace {

constexpr uint32_t kVs11 = VS_VERSION_TOKEN(1, 1);
const uint32_t kPos = ShaderDst(SRT_RASTOUT, SRO_POSITION);
const uint32_t kD0 = ShaderDst(SRT_ATTROUT, 0);
// R builds the destination form of a temporary and Rs the source form. The mask has one bit per
// component from x = 1 up to w = 8, so R(0, 2) writes r0.y and keeps the rest.
uint32_t R(uint32_t i, uint32_t mask = 0xF) { return ShaderDst(SRT_TEMP, i, mask); }
uint32_t Rs(uint32_t i, uint32_t sw = 0xE4, uint32_t mod = SSM_NONE) { return ShaderSrc(SRT_TEMP, i, sw, mod); }
uint32_t V(uint32_t i) { return ShaderSrc(SRT_INPUT, i); }
uint32_t C(uint32_t i, uint32_t sw = 0xE4, uint32_t mod = SSM_NONE) { return ShaderSrc(SRT_CONST, i, sw, mod); }
// Each argument is a component index from 0 to 3, packed two bits apiece with x lowest. Sw(0, 1,
// 2, 3) gives 0xE4, the unchanged order, and Sw(2, 1, 0, 3) gives 0xC6, which swaps x and z.
constexpr uint32_t Sw(int x, int y, int z, int w) { return static_cast<uint32_t>(x | y << 2 | z << 4 | w << 6); }

struct Vtx {
  float x, y, z;
};

// Run creates, binds and deletes its own shader on every call, but constants stay on the device
// between calls. A body should therefore be given values for the registers it reads, or it may see
// those of an earlier case.
class VertexShaderDraw : public testing::GfxTest {
 protected:
  // Draws the full target with the shader "mov oPos, v0" + body; returns the centre pixel.
  uint32_t Run(const std::vector<uint32_t>& body, const std::vector<std::array<float, 4>>& constants) {
    const uint32_t decl[] = {VsdStream(0), VsdReg(0, VSDT_FLOAT3), VSD_END_TOKEN};
    // The corners are given in clip space and v0 has three floats, so its w is filled in as 1 and
    // the position needs no matrix.
    std::vector<uint32_t> code = {kVs11, SIO_MOV, kPos, V(0)};
    code.insert(code.end(), body.begin(), body.end());
    code.push_back(SHADER_END_TOKEN);
    uint32_t h = 0;
    // The checks here are EXPECT and not ASSERT because a fatal assertion returns without a value,
    // which does not compile in a function returning uint32_t.
    EXPECT_EQ(dev()->CreateVertexShader(decl, std::size(decl), code.data(), code.size(), 0, &h), res::OK);
    // The low bit tells a shader handle from an FVF code, since SetVertexShader accepts both
    // through the same argument.
    EXPECT_EQ(h & 1, 1u);
    if (!constants.empty()) {
      EXPECT_EQ(dev()->SetVertexShaderConstant(0, constants.data(), static_cast<uint32_t>(constants.size())), res::OK);
    }
    Set2D();
    ClearTarget(0xFF000000);
    EXPECT_EQ(dev()->SetVertexShader(h), res::OK);
    const Vtx v[4] = {{-1, 1, 0.5f}, {1, 1, 0.5f}, {-1, -1, 0.5f}, {1, -1, 0.5f}};
    EXPECT_EQ(dev()->DrawPrimitiveUP(PrimitiveType::TriangleStrip, 2, v, sizeof(Vtx)), res::OK);
    // Alpha is masked off, so expected colours are built with alpha 0 by Rgb.
    const uint32_t p = Pixel(32, 32) & 0xFFFFFF;
    // The shader is replaced as the current one before it is deleted, so the next call does not
    // start with a dead handle bound.
    EXPECT_EQ(dev()->SetVertexShader(testing::kTLFvf), res::OK);
    EXPECT_EQ(dev()->DeleteVertexShader(h), res::OK);
    return p;
  }
};

uint32_t Rgb(float r, float g, float b) { return testing::Argb(0, r, g, b); }

TEST_F(VertexShaderDraw, Instructions) {
  // The constants in c are loaded from c0 upwards, and rgb is the colour expected in the centre
  // pixel after clamping to 0..1.
  struct Case {
    const char* what;
    std::vector<uint32_t> body;
    std::vector<std::array<float, 4>> c;
    uint32_t rgb;
  };
  // With no swizzle, rcp and rsq read w, so 4 gives 1/4 = 0.25 and 1/sqrt(4) = 0.5, both exact and
  // within the colour range.
  const std::array<float, 4> q = {0.25f, 0.5f, 0.75f, 4.0f};
  // Many bodies first copy c0 to r0, because a vs.1.1 instruction may read only one constant
  // register. Results outside 0..1 are scaled by c1 so that clamping cannot hide an error: expp of
  // 1.5 yields 2, 0.5 and about 2.83, and the factors 0.25, 1, 0.25 bring that to 0.5, 0.5,
  // 0.7071. The relative cases expect a0.x to round to nearest: 2.4 becomes 2 and picks c3, 0.6
  // becomes 1 and picks c2.
  const std::vector<Case> cases = {
      {"mov", {SIO_MOV, kD0, C(0)}, {q}, Rgb(0.25f, 0.5f, 0.75f)},
      // v0.z is 0.5 at every corner (x and y vary, and colours clamp per vertex).
      {"add", {SIO_ADD, kD0, C(0), ShaderSrc(SRT_INPUT, 0, Sw(2, 2, 2, 2))}, {q}, Rgb(0.75f, 1.0f, 1.0f)},
      {"mad", {SIO_MOV, R(0), C(0), SIO_MAD, kD0, Rs(0), Rs(0), C(1)}, {q, {0.1f, 0.1f, 0.1f, 0}},
       Rgb(0.1625f, 0.35f, 0.6625f)},
      {"mul negate swizzle", {SIO_MOV, R(0), C(0, Sw(2, 1, 0, 3), SSM_NEG), SIO_MUL, kD0, Rs(0), C(1)},
       {q, {-1, -1, -1, 0}}, Rgb(0.75f, 0.5f, 0.25f)},
      {"rcp", {SIO_RCP, kD0, C(0)}, {q}, Rgb(0.25f, 0.25f, 0.25f)},
      {"rsq", {SIO_RSQ, kD0, C(0)}, {q}, Rgb(0.5f, 0.5f, 0.5f)},
      {"dp3", {SIO_MOV, R(0), C(0), SIO_DP3, kD0, Rs(0), Rs(0)}, {{0.2f, 0.4f, 0.4f, 9}}, Rgb(0.36f, 0.36f, 0.36f)},
      {"dp4", {SIO_MOV, R(0), C(0), SIO_DP4, kD0, Rs(0), C(1)}, {q, {0, 0, 0, 0.125f}}, Rgb(0.5f, 0.5f, 0.5f)},
      {"min max", {SIO_MOV, R(0), C(0), SIO_MAX, R(1), Rs(0), C(1), SIO_MIN, kD0, Rs(1), Rs(0, Sw(2, 2, 2, 2))},
       {q, {0.5f, 0.5f, 0.5f, 0.5f}}, Rgb(0.5f, 0.5f, 0.75f)},
      {"slt sge", {SIO_MOV, R(0), C(0), SIO_SLT, R(1, 1), Rs(0), C(1), SIO_SGE, R(1, 6), Rs(0), C(1), SIO_MOV, kD0, Rs(1)},
       {q, {0.5f, 0.5f, 0.5f, 0.5f}}, Rgb(1, 1, 1)},
      {"write mask", {SIO_MOV, R(0), C(1), SIO_MOV, R(0, 2), C(0), SIO_MOV, kD0, Rs(0)}, {q, {0, 0, 0, 0}},
       Rgb(0, 0.5f, 0)},
      {"exp log", {SIO_EXP, R(0), C(0, Sw(0, 0, 0, 0)), SIO_LOG, R(1), C(0, Sw(1, 1, 1, 1)), SIO_MOV, R(0, 2), Rs(1, 0),
                   SIO_MUL, kD0, Rs(0), C(1)},
       {{-1, 0.25f, 0, 0}, {1, -0.25f, 1, 0}}, Rgb(0.5f, 0.5f, 0.5f)},
      {"expp", {SIO_EXPP, R(0), C(0, Sw(3, 3, 3, 3)), SIO_MUL, kD0, Rs(0), C(1)},
       {{0, 0, 0, 1.5f}, {0.25f, 1, 0.25f, 0}}, Rgb(0.5f, 0.5f, 0.7071f)},
      {"logp", {SIO_LOGP, R(0), C(0, Sw(3, 3, 3, 3)), SIO_MUL, kD0, Rs(0), C(1)},
       {{0, 0, 0, -6.0f}, {0.25f, 0.5f, 0.25f, 0}}, Rgb(0.5f, 0.75f, 0.6462f)},
      {"lit", {SIO_LIT, R(0), C(0), SIO_MUL, kD0, Rs(0, Sw(1, 2, 0, 3)), C(1)},
       {{0.5f, 0.25f, 0, 2}, {1, 1, 0.5f, 0}}, Rgb(0.5f, 0.0625f, 0.5f)},
      {"lit unlit side", {SIO_LIT, R(0), C(0), SIO_MOV, kD0, Rs(0, Sw(1, 2, 0, 3))}, {{-0.5f, 0.25f, 0, 2}},
       Rgb(0, 0, 1)},
      {"dst", {SIO_MOV, R(0), C(0), SIO_DST, R(1), Rs(0), C(1), SIO_MOV, kD0, Rs(1, Sw(1, 2, 3, 0))},
       {{9, 0.5f, 0.25f, 9}, {9, 0.5f, 9, 0.75f}}, Rgb(0.25f, 0.25f, 0.75f)},
      {"frc", {SIO_FRC, R(0, 3), C(0), SIO_MOV, R(0, 4), C(1), SIO_MOV, kD0, Rs(0)}, {{1.25f, -0.25f, 0, 0}, {0, 0, 0.5f, 0}},
       Rgb(0.25f, 0.75f, 0.5f)},
      {"relative", {SIO_MOV, ShaderDst(SRT_ADDR, 0, 1), C(0, Sw(0, 0, 0, 0)), SIO_MOV, kD0,
                    ShaderSrc(SRT_CONST, 1) | SHADER_ADDR_RELATIVE},
       {{2.4f, 0, 0, 0}, {1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}}, Rgb(0, 0, 1)},
      {"relative rounds", {SIO_MOV, ShaderDst(SRT_ADDR, 0, 1), C(0, Sw(0, 0, 0, 0)), SIO_MOV, kD0,
                           ShaderSrc(SRT_CONST, 1) | SHADER_ADDR_RELATIVE},
       {{0.6f, 0, 0, 0}, {1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}}, Rgb(0, 1, 0)},
      {"relative past the file reads zero", {SIO_MOV, ShaderDst(SRT_ADDR, 0, 1), C(0, Sw(0, 0, 0, 0)), SIO_ADD, kD0,
                                              ShaderSrc(SRT_CONST, 1) | SHADER_ADDR_RELATIVE, ShaderSrc(SRT_INPUT, 0, Sw(2, 2, 2, 2))},
       {{200, 0, 0, 0}, {1, 1, 1, 1}}, Rgb(0.5f, 0.5f, 0.5f)},
      {"m3x3", {SIO_MOV, R(0), C(0), SIO_M3x3, R(1, 7), Rs(0), C(1), SIO_MOV, kD0, Rs(1)},
       {{1, 0.5f, 0.25f, 0}, {0, 0, 1, 0}, {0, 1, 0, 0}, {0.5f, 0, 0, 0}}, Rgb(0.25f, 0.5f, 0.5f)},
      {"m4x4", {SIO_MOV, R(0), C(0), SIO_M4x4, kD0, Rs(0), C(1)},
       {{1, 0.5f, 0.25f, 1}, {0, 0, 0, 0.25f}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}, Rgb(0.25f, 0.5f, 0.25f)},
  };
  for (const Case& c : cases) {
    const uint32_t got = Run(c.body, c.c);
    // A failed case does not stop the loop, and its name is printed with both colours.
    EXPECT_TRUE(testing::Near(got, c.rgb)) << c.what << ": " << testing::Hex(got) << " want " << testing::Hex(c.rgb);
  }
}

TEST_F(VertexShaderDraw, DeclarationLoadsConstantsAndTransformsPosition) {
  // These are the rows for m4x4: x and y are halved, z and w pass through unchanged.
  float c4[4] = {0.5f, 0, 0, 0}, c5[4] = {0, 0.5f, 0, 0}, c6[4] = {0, 0, 1, 0}, c7[4] = {0, 0, 0, 1};
  std::vector<uint32_t> decl = {VsdConst(4, 4)};
  for (const float* r : {c4, c5, c6, c7})
    for (int i = 0; i < 4; ++i) {
      uint32_t u;
      // The declaration is an array of 32-bit tokens, so the floats go in as their raw bits; a
      // plain conversion would turn 0.5 into 0. The 16 values must directly follow the VsdConst
      // token that announces four registers from c4.
      std::memcpy(&u, &r[i], 4);
      decl.push_back(u);
    }
  decl.insert(decl.end(), {VsdStream(0), VsdReg(0, VSDT_FLOAT3), VsdReg(5, VSDT_D3DCOLOR), VSD_END_TOKEN});
  const uint32_t code[] = {kVs11, SIO_M4x4, kPos, V(0), C(4), SIO_MOV, kD0, V(5), SHADER_END_TOKEN};
  uint32_t h = 0;
  ASSERT_EQ(dev()->CreateVertexShader(decl.data(), decl.size(), code, std::size(code), 0, &h), res::OK);
  Set2D();
  ClearTarget(0xFF000000);
  ASSERT_EQ(dev()->SetVertexShader(h), res::OK);
  // The layout follows the stream part of the declaration: 12 bytes of position for v0, then the
  // packed colour for v5.
  struct CV {
    float x, y, z;
    uint32_t c;
  };
  const CV v[4] = {{-1, 1, 0.5f, 0xFF00FF00}, {1, 1, 0.5f, 0xFF00FF00}, {-1, -1, 0.5f, 0xFF00FF00},
                   {1, -1, 0.5f, 0xFF00FF00}};
  ASSERT_EQ(dev()->DrawPrimitiveUP(PrimitiveType::TriangleStrip, 2, v, sizeof(CV)), res::OK);
  // Scaled by a half about the centre: pixels 16..47 covered, y up.
  EXPECT_EQ(Pixel(16, 16) & 0xFFFFFF, 0x00FF00u);
  // On the 64-pixel target the corner at 0.5 lands at (0.5 + 1) / 2 * 64 = 48, which is the first
  // pixel outside, so 47 is the last one covered.
  EXPECT_EQ(Pixel(47, 47) & 0xFFFFFF, 0x00FF00u);
  EXPECT_EQ(Pixel(15, 32) & 0xFFFFFF, 0u);
  EXPECT_EQ(Pixel(48, 32) & 0xFFFFFF, 0u);
  uint32_t got = 0;
  ASSERT_EQ(dev()->GetVertexShader(&got), res::OK);
  EXPECT_EQ(got, h);
  EXPECT_EQ(dev()->DeleteVertexShader(h), res::OK);
  // The handle dies with the first delete; deleting or binding it again must be refused.
  EXPECT_EQ(dev()->DeleteVertexShader(h), res::INVALIDCALL);
  EXPECT_EQ(dev()->SetVertexShader(h), res::INVALIDCALL);
}

TEST_F(VertexShaderDraw, CreateRefusesBadInput) {
  const uint32_t decl[] = {VsdStream(0), VsdReg(0, VSDT_FLOAT3), VSD_END_TOKEN};
  const uint32_t decl1[] = {VsdStream(1), VsdReg(0, VSDT_FLOAT3), VSD_END_TOKEN};
  const uint32_t good[] = {kVs11, SIO_MOV, kPos, V(0), SHADER_END_TOKEN};
  // The same code as good without the end token, so the reader has to stop at the given length.
  const uint32_t bad[] = {kVs11, SIO_MOV, kPos, V(0)};
  uint32_t h = 0;
  EXPECT_EQ(dev()->CreateVertexShader(decl, std::size(decl), bad, std::size(bad), 0, &h), res::INVALIDCALL);
  // A length of 2 cuts the declaration off before its end token.
  EXPECT_EQ(dev()->CreateVertexShader(decl, 2, good, std::size(good), 0, &h), res::INVALIDCALL);
  // decl1 differs from decl only in naming stream 1, so the refusal is due to that.
  EXPECT_EQ(dev()->CreateVertexShader(decl1, std::size(decl1), good, std::size(good), 0, &h), res::INVALIDCALL);
  EXPECT_EQ(dev()->CreateVertexShader(decl, std::size(decl), nullptr, 0, 0, &h), res::INVALIDCALL);
  EXPECT_EQ(dev()->CreateVertexShader(decl, std::size(decl), good, std::size(good), 0, nullptr), res::INVALIDCALL);
  // 3 has the low bit of a shader handle, but no shader was created under it.
  EXPECT_EQ(dev()->SetVertexShader(3), res::INVALIDCALL);
}


// A shader with oD0 = c0, oT0 = c1 and oFog = c2.x, for the fixed parts beside a shader.
class VertexShaderFixedParts : public VertexShaderDraw {
 protected:
  // The shader is created but left unbound, so a test can set its own state first and must bind h_
  // before calling Draw.
  void SetUp() override {
    VertexShaderDraw::SetUp();
    const uint32_t decl[] = {VsdStream(0), VsdReg(0, VSDT_FLOAT3), VSD_END_TOKEN};
    const uint32_t code[] = {kVs11, SIO_MOV, kPos, V(0), SIO_MOV, kD0, C(0), SIO_MOV, ShaderDst(SRT_TEXCRDOUT, 0), C(1),
                             SIO_MOV, ShaderDst(SRT_RASTOUT, SRO_FOG, 1), C(2, Sw(0, 0, 0, 0)), SHADER_END_TOKEN};
    ASSERT_EQ(dev()->CreateVertexShader(decl, std::size(decl), code, std::size(code), 0, &h_), res::OK);
    // c0 is a white diffuse, c1 the texture coordinate (0.75, 0.25), and c2.x a fog factor of
    // 0.25.
    const float c[3][4] = {{1, 1, 1, 1}, {0.75f, 0.25f, 0, 1}, {0.25f, 0, 0, 0}};
    ASSERT_EQ(dev()->SetVertexShaderConstant(0, c, 3), res::OK);
    Set2D();
    ClearTarget(0xFF000000);
  }
  // Draws with whatever shader and state are current. A failed ASSERT leaves only this function,
  // and the calling test carries on.
  void Draw() {
    const Vtx v[4] = {{-1, 1, 0.5f}, {1, 1, 0.5f}, {-1, -1, 0.5f}, {1, -1, 0.5f}};
    ASSERT_EQ(dev()->DrawPrimitiveUP(PrimitiveType::TriangleStrip, 2, v, sizeof(Vtx)), res::OK);
  }
  uint32_t h_ = 0;
};

TEST_F(VertexShaderFixedParts, FogFactorFromOFog) {
  // The factor is taken from oFog as the shader wrote it, where 1 means no fog and 0 means fog
  // colour only.
  dev()->SetRenderState(RenderState::FogEnable, 1);
  dev()->SetRenderState(RenderState::FogColor, 0xFFFF0000);
  ASSERT_EQ(dev()->SetVertexShader(h_), res::OK);
  Draw();
  // A quarter of the white, three quarters of the red fog.
  EXPECT_TRUE(testing::Near(Pixel(32, 32) & 0xFFFFFF, Rgb(1, 0.25f, 0.25f))) << testing::Hex(Pixel(32, 32));
}

TEST_F(VertexShaderFixedParts, StageSamplesOT0) {
  // Left column red, right column blue; oT0 = (0.75, 0.25) picks the right one.
  auto tex = MakeTexture(2, 2, Format::X8R8G8B8, {0xFFFF0000, 0xFF0000FF, 0xFFFF0000, 0xFF0000FF});
  // The coordinate (0.75, 0.25) is the exact centre of the top right texel, so filtering would not
  // mix in red.
  ASSERT_EQ(dev()->SetTexture(0, tex.get()), res::OK);
  ASSERT_EQ(dev()->SetVertexShader(h_), res::OK);
  Draw();
  EXPECT_EQ(Pixel(32, 32) & 0xFFFFFF, 0x0000FFu);
  // The device must let go of the texture before tex is destroyed at the end of the test.
  dev()->SetTexture(0, nullptr);
}

TEST_F(VertexShaderFixedParts, StateBlockAndVertexBuffer) {
  ASSERT_EQ(dev()->BeginStateBlock(), res::OK);
  // Between BeginStateBlock and EndStateBlock the call is recorded into the block.
  ASSERT_EQ(dev()->SetVertexShader(h_), res::OK);
  uint32_t block = 0;
  ASSERT_EQ(dev()->EndStateBlock(&block), res::OK);
  // A different shader is bound first, so finding h_ afterwards proves that the block set it.
  ASSERT_EQ(dev()->SetVertexShader(testing::kTLFvf), res::OK);
  ASSERT_EQ(dev()->ApplyStateBlock(block), res::OK);
  uint32_t got = 0;
  dev()->GetVertexShader(&got);
  EXPECT_EQ(got, h_);

  std::unique_ptr<VertexBuffer> vb;
  // The FVF argument is 0 because the shader's declaration describes the layout.
  ASSERT_EQ(dev()->CreateVertexBuffer(4 * sizeof(Vtx), 0, 0, Pool::Managed, &vb), res::OK);
  uint8_t* data = nullptr;
  // An offset and size of 0 lock the whole buffer.
  ASSERT_EQ(vb->Lock(0, 0, &data, 0), res::OK);
  const Vtx v[4] = {{-1, 1, 0.5f}, {1, 1, 0.5f}, {-1, -1, 0.5f}, {1, -1, 0.5f}};
  std::memcpy(data, v, sizeof v);
  vb->Unlock();
  ASSERT_EQ(dev()->SetStreamSource(0, vb.get(), sizeof(Vtx)), res::OK);
  ASSERT_EQ(dev()->DrawPrimitive(PrimitiveType::TriangleStrip, 0, 2), res::OK);
  // White is c0, which shows that the shader restored by the block ran on vertices fetched from
  // stream 0.
  EXPECT_EQ(Pixel(32, 32) & 0xFFFFFF, 0xFFFFFFu);
  // Unbound here because vb is destroyed when the test returns.
  dev()->SetStreamSource(0, nullptr, 0);
}

}  // namespace
}  // namespace kes::gfx
