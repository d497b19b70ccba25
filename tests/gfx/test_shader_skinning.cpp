// A skinned mesh drawn by a vertex shader with the skinning stream layout (position v0,
// weights v1, normal v3, coordinates v7) matches the fixed-function vertex blending of the
// same mesh, for 2 and 4 matrices.
#include <cstring>
#include <vector>

#include "GfxTest.h"
#include "gfx/Shader.h"
#include "math/Matrix.h"

namespace kes::gfx {
namespace {

// Eleven floats in the order both passes read them: kSkinFvf describes them for the fixed pass,
// the declaration in the test for the shader pass. A moved or added field needs a change in both.
struct SkinVertex {
  float x, y, z;
  float w[3];
  float nx, ny, nz;
  float u, v;
};
static_assert(sizeof(SkinVertex) == 44);
// The vertex keeps three weights even when two matrices are blended; that run uses w[0] alone, so
// one mesh serves both.
constexpr uint32_t kSkinFvf = FVF_XYZB3 | FVF_NORMAL | FVF_TEX1;

uint32_t Dst(uint32_t t, uint32_t i, uint32_t m = 0xF) { return ShaderDst(t, i, m); }
uint32_t Src(uint32_t t, uint32_t i, uint32_t sw = 0xE4, uint32_t mod = SSM_NONE) { return ShaderSrc(t, i, sw, mod); }
// A swizzle holds two bits per component, x lowest: 0x55 is 01 01 01 01, which puts y in all four
// places, while 0xE4 keeps x, y, z, w.
constexpr uint32_t kXXXX = 0x00, kYYYY = 0x55, kZZZZ = 0xAA;

// Matrix i sits in the four constants from c(4i) and its transformed position goes to r(i). Those
// results are already in clip space, so their blend is written straight to oPos. c20 must hold
// ones before a draw.
std::vector<uint32_t> SkinShader(int matrices) {
  std::vector<uint32_t> c = {VS_VERSION_TOKEN(1, 1)};
  for (int i = 0; i < matrices; ++i)
    c.insert(c.end(), {SIO_M4x4, Dst(SRT_TEMP, static_cast<uint32_t>(i)), Src(SRT_INPUT, 0),
                       Src(SRT_CONST, 4 * static_cast<uint32_t>(i))});
  // r1 + w0 * (r0 - r1) equals w0 * r0 + (1 - w0) * r1; at w0 = 0.6 the second matrix counts for
  // 0.4.
  if (matrices == 2) {
    c.insert(c.end(), {SIO_ADD, Dst(SRT_TEMP, 4), Src(SRT_TEMP, 0), Src(SRT_TEMP, 1, 0xE4, SSM_NEG),
                       SIO_MAD, Dst(SRT_RASTOUT, SRO_POSITION), Src(SRT_TEMP, 4), Src(SRT_INPUT, 1, kXXXX), Src(SRT_TEMP, 1)});
  } else {
    // The last matrix takes 1 - w0 - w1 - w2.
    c.insert(c.end(), {SIO_MUL, Dst(SRT_TEMP, 4), Src(SRT_TEMP, 0), Src(SRT_INPUT, 1, kXXXX),
                       SIO_MAD, Dst(SRT_TEMP, 4), Src(SRT_TEMP, 1), Src(SRT_INPUT, 1, kYYYY), Src(SRT_TEMP, 4),
                       SIO_MAD, Dst(SRT_TEMP, 4), Src(SRT_TEMP, 2), Src(SRT_INPUT, 1, kZZZZ), Src(SRT_TEMP, 4),
                       SIO_ADD, Dst(SRT_TEMP, 5), Src(SRT_CONST, 20), Src(SRT_INPUT, 1, kXXXX, SSM_NEG),
                       SIO_ADD, Dst(SRT_TEMP, 5), Src(SRT_TEMP, 5), Src(SRT_INPUT, 1, kYYYY, SSM_NEG),
                       SIO_ADD, Dst(SRT_TEMP, 5), Src(SRT_TEMP, 5), Src(SRT_INPUT, 1, kZZZZ, SSM_NEG),
                       SIO_MAD, Dst(SRT_RASTOUT, SRO_POSITION), Src(SRT_TEMP, 3), Src(SRT_TEMP, 5, kXXXX), Src(SRT_TEMP, 4)});
  }
  c.insert(c.end(), {SIO_MOV, Dst(SRT_ATTROUT, 0), Src(SRT_CONST, 20), SHADER_END_TOKEN});
  return c;
}

class SkinningTest : public testing::GfxTest {};

TEST_F(SkinningTest, ShaderMatchesFixedBlending) {
  const Mat4 proj = OrthoLH(2, 2, 0, 100);
  const Mat4 world[4] = {RotationZ(0.3f) * Translation(-0.3f, 0.1f, 0), RotationZ(-0.5f) * Translation(0.4f, 0, 0),
                         Scaling(1.5f, 0.5f, 1) * Translation(0, 0.3f, 0), RotationZ(1.0f) * Translation(0, -0.2f, 0)};
  // A strip of 8 vertices whose weights change along it.
  std::vector<SkinVertex> mesh;
  // The three stored weights add up to 0.3 + 0.5a, so the derived last weight falls from 0.7 at i
  // = 0 to 0.2 at i = 7 and never turns negative.
  for (int i = 0; i < 8; ++i) {
    const float x = -0.6f + 0.17f * static_cast<float>(i / 2);
    const float y = (i % 2) ? -0.4f : 0.4f;
    const float a = static_cast<float>(i) / 7.0f;
    mesh.push_back({x, y, 5, {a * 0.6f, (1 - a) * 0.3f, 0.2f * a}, 0, 0, -1, 0, 0});
  }
  // Offsets follow from the order and size of the entries, so skipped register numbers leave no
  // gap in the stream: v3 starts at byte 24, v7 at byte 36.
  const uint32_t decl[] = {VsdStream(0), VsdReg(0, VSDT_FLOAT3), VsdReg(1, VSDT_FLOAT3), VsdReg(3, VSDT_FLOAT3),
                           VsdReg(7, VSDT_FLOAT2), VSD_END_TOKEN};
  for (int matrices : {2, 4}) {
    SCOPED_TRACE(matrices);
    Set2D();
    dev()->SetTransform(TransformState::Projection, proj);
    dev()->SetTransform(TransformState::View, Mat4::Identity());
    for (uint32_t i = 0; i < 4; ++i) dev()->SetTransform(WorldMatrix(i), world[i]);
    dev()->SetRenderState(RenderState::VertexBlend, matrices == 2 ? VBF_1WEIGHTS : VBF_3WEIGHTS);
    ClearTarget(0xFF000000);
    ASSERT_EQ(dev()->SetVertexShader(kSkinFvf), res::OK);
    ASSERT_EQ(dev()->DrawPrimitiveUP(PrimitiveType::TriangleStrip, 6, mesh.data(), sizeof(SkinVertex)), res::OK);
    const std::vector<uint32_t> fixed = ReadTarget();
    dev()->SetRenderState(RenderState::VertexBlend, VBF_DISABLE);

    const std::vector<uint32_t> code = SkinShader(matrices);
    uint32_t h = 0;
    ASSERT_EQ(dev()->CreateVertexShader(decl, std::size(decl), code.data(), code.size(), 0, &h), res::OK);
    for (int i = 0; i < matrices; ++i) {
      // m4x4 takes a dot product with one constant register per output component, so the columns
      // of world * proj must become rows. View is the identity and drops out.
      const Mat4 m = Transpose(world[i] * proj);
      ASSERT_EQ(dev()->SetVertexShaderConstant(4 * static_cast<uint32_t>(i), &m.m[0][0], 4), res::OK);
    }
    const float one[4] = {1, 1, 1, 1};
    ASSERT_EQ(dev()->SetVertexShaderConstant(20, one, 1), res::OK);
    ClearTarget(0xFF000000);
    ASSERT_EQ(dev()->SetVertexShader(h), res::OK);
    ASSERT_EQ(dev()->DrawPrimitiveUP(PrimitiveType::TriangleStrip, 6, mesh.data(), sizeof(SkinVertex)), res::OK);
    const std::vector<uint32_t> shaded = ReadTarget();
    ASSERT_EQ(fixed.size(), shaded.size());
    size_t covered = 0, differ = 0;
    for (size_t i = 0; i < fixed.size(); ++i) {
      covered += (fixed[i] & 0xFFFFFF) != 0;
      differ += !testing::Near(fixed[i], shaded[i]);
    }
    // Two empty images would also match, so the mesh has to cover a fair number of pixels.
    EXPECT_GT(covered, 100u);
    EXPECT_EQ(differ, 0u);
    dev()->SetVertexShader(testing::kTLFvf);
    dev()->DeleteVertexShader(h);
  }
}

}  // namespace
}  // namespace kes::gfx
