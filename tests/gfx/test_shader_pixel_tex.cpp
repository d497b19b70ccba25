// Pixel shader texture instructions, ps.1.4 phases and the cnd rule drawn on known inputs;
// expected colours follow each instruction's definition. Texture coordinates come from vertex
// shader constants (oT0..oT5 = c1..c6, oD0 = c0) unless a test uses fixed vertex processing.
#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "GfxTest.h"
#include "gfx/Shader.h"
#include "gfx/ShaderAsm.h"

namespace kes::gfx {
namespace {

using Vec4 = std::array<float, 4>;
using testing::Hex;
using testing::Near;

// Assembles shader text, draws a quad with it and compares the centre pixel with a colour derived
// by hand from the instruction's arithmetic. Most tests are tables of cases: a case sets textures,
// coordinates and stage states through the fixture's helpers, then Draw creates, binds, draws with
// and deletes the pixel shader. The 2 × 2 texture with four different colours turns a computed
// coordinate into a recognisable texel, so address arithmetic can be checked by colour alone.
// Constants and stage states outlive a draw, so a case has to set whatever it reads. F passes
// floats as raw bits to states that take integers.
uint32_t F(float f) {
  uint32_t u;
  std::memcpy(&u, &f, 4);
  return u;
}
uint32_t Rgb(float r, float g, float b) { return testing::Argb(0, r, g, b); }
// Expected values are built from the stored byte because eight bits cannot hold 0.5 exactly: 0x80
// gives 128 / 255, about 0.502.
float Byte(uint32_t argb, int shift) { return static_cast<float>((argb >> shift) & 255) / 255.0f; }

constexpr uint32_t kRed = 0xFFFF0000, kBlue = 0xFF0000FF, kGreen = 0xFF00FF00, kWhite = 0xFFFFFFFF;

// A failed assembly is reported with its message and the function still returns the tokens it has,
// so the caller carries on. The fatal ASSERT form is not possible in a function that returns a
// value.
std::vector<uint32_t> Asm(const std::string& text) {
  std::vector<uint32_t> tokens;
  std::string error;
  EXPECT_TRUE(AssembleShader(text, &tokens, &error)) << error;
  return tokens;
}

// Tests steer the shaders through constants: Diffuse fills v0 and Coords fills the texture
// coordinates. Both are uniform across the quad.
class PixelTexDraw : public testing::GfxTest {
 protected:
  void SetUp() override {
    GfxTest::SetUp();
    const uint32_t decl[] = {VsdStream(0), VsdReg(0, VSDT_FLOAT3), VSD_END_TOKEN};
    // Colour and six coordinate sets are copied straight from c0 to c6, so changing an input needs
    // a constant upload and no new vertex shader.
    const std::vector<uint32_t> code = Asm(
        "vs.1.1\nmov oPos, v0\nmov oD0, c0\nmov oT0, c1\nmov oT1, c2\nmov oT2, c3\nmov oT3, c4\nmov oT4, c5\n"
        "mov oT5, c6\n");
    ASSERT_EQ(dev()->CreateVertexShader(decl, std::size(decl), code.data(), code.size(), 0, &vs_), res::OK);
    // White makes v0 neutral in a multiplication until a test chooses another colour.
    Diffuse({1, 1, 1, 1});
    Set2D();
    // A 2 × 2 texture: red, blue on the top row, green, white below.
    quad_ = MakeTexture(2, 2, Format::X8R8G8B8, {kRed, kBlue, kGreen, kWhite});
  }
  void TearDown() override {
    // Six stages are cleared because ps.1.4 cases bind textures up to stage 5. This runs while the
    // device is still set up, before the base class tears it down.
    for (uint32_t s = 0; s < 6; ++s) dev()->SetTexture(s, nullptr);
    GfxTest::TearDown();
  }

  // A failing ASSERT in this helper, as in the ones below, returns from the helper alone; the
  // calling test goes on.
  void Diffuse(const Vec4& c) { ASSERT_EQ(dev()->SetVertexShaderConstant(0, c.data(), 1), res::OK); }
  // Texture coordinates of sets 0, 1, ...
  void Coords(const std::vector<Vec4>& tc) {
    // Set n lands in constant n + 1. Sets beyond the end of the vector keep the values of an
    // earlier call.
    ASSERT_EQ(dev()->SetVertexShaderConstant(1, tc.data(), static_cast<uint32_t>(tc.size())), res::OK);
  }
  // Arguments follow the state names: the first digit picks the bump component (du or dv), the
  // second the coordinate it moves (u or v).
  void Bump(uint32_t stage, float m00, float m01, float m10, float m11) {
    Stage(stage, TextureStageState::BumpEnvMat00, F(m00));
    Stage(stage, TextureStageState::BumpEnvMat01, F(m01));
    Stage(stage, TextureStageState::BumpEnvMat10, F(m10));
    Stage(stage, TextureStageState::BumpEnvMat11, F(m11));
  }
  // An empty pointer unbinds the stage.
  void Tex(uint32_t stage, const std::shared_ptr<BaseTexture>& t) {
    ASSERT_EQ(dev()->SetTexture(stage, t.get()), res::OK);
  }
  // With a single texel the coordinates do not matter, so tests can leave set 0 at zero and still
  // know what t0 holds.
  std::shared_ptr<Texture> Solid(uint32_t argb) { return MakeTexture(1, 1, Format::A8R8G8B8, {argb}); }

  // Draws a full-target quad at depth z with the pixel shader text; the colour at the centre.
  uint32_t Draw(const std::string& ps, float z = 0.5f, bool clear = true) {
    const std::vector<uint32_t> code = Asm(ps);
    uint32_t handle = 0;
    EXPECT_EQ(dev()->CreatePixelShader(code.data(), code.size(), &handle), res::OK) << ps;
    // Handle 0 means no pixel shader, so drawing on would test something else. The returned value
    // has bits above the low 24, which a normal result never has.
    if (!handle) return 0xDEADBEEF;
    // Callers that pass false have cleared the target themselves, as the depth test does to set
    // the depth buffer as well.
    if (clear) ClearTarget(0xFF000000);
    EXPECT_EQ(dev()->SetVertexShader(vs_), res::OK);
    EXPECT_EQ(dev()->SetPixelShader(handle), res::OK);
    const float v[4][3] = {{-1, 1, z}, {1, 1, z}, {-1, -1, z}, {1, -1, z}};
    EXPECT_EQ(dev()->DrawPrimitiveUP(PrimitiveType::TriangleStrip, 2, v, sizeof v[0]), res::OK);
    // Alpha is dropped, so expected colours are masked the same way before they are compared.
    const uint32_t p = Pixel(32, 32) & 0xFFFFFF;
    EXPECT_EQ(dev()->SetPixelShader(0), res::OK);
    EXPECT_EQ(dev()->DeletePixelShader(handle), res::OK);
    return p;
  }

  uint32_t vs_ = 0;
  std::shared_ptr<Texture> quad_;
};

// u' = u + M00 du + M10 dv, v' = v + M01 du + M11 dv with the matrix of the sampled stage.
TEST_F(PixelTexDraw, BumpMatrix) {
  // The signed format is filled from ordinary colour values: a byte of FF becomes 1 and 80 becomes
  // 0, with red supplying du and green dv.
  auto du = MakeTexture(1, 1, Format::V8U8, {0xFFFF8080});  // du = 1, dv = 0
  auto dv = MakeTexture(1, 1, Format::V8U8, {0xFF80FF80});  // du = 0, dv = 1
  Tex(1, quad_);
  // Set 1 starts at the centre of the red texel. A move of 0.5 in u reaches (0.75, 0.25), blue; in
  // v it reaches (0.25, 0.75), green; in both it reaches white.
  Coords({{0.5f, 0.5f, 0, 1}, {0.25f, 0.25f, 0, 1}});
  struct Case {
    const char* what;
    std::shared_ptr<Texture> bump;
    Vec4 m1;  // stage 1: 00, 01, 10, 11
    // Filled in one case only, to show that the matrix of the stage holding the bump texture has
    // no influence.
    Vec4 m0;  // stage 0 (not used)
    uint32_t rgb;
  };
  const std::vector<Case> cases = {
      {"00 moves u by du", du, {0.5f, 0, 0, 0}, {}, kBlue},
      {"01 moves v by du", du, {0, 0.5f, 0, 0}, {}, kGreen},
      {"10 moves u by dv", dv, {0, 0, 0.5f, 0}, {}, kBlue},
      {"11 moves v by dv", dv, {0, 0, 0, 0.5f}, {}, kGreen},
      {"both", du, {0.5f, 0.5f, 0, 0}, {}, kWhite},
      {"dv ignores 00 and 01", dv, {0.5f, 0.5f, 0, 0}, {}, kRed},
      {"the bump stage's matrix is not used", du, {0, 0, 0, 0}, {0.5f, 0.5f, 0.5f, 0.5f}, kRed},
  };
  for (const Case& c : cases) {
    Tex(0, c.bump);
    // Both matrices are written on each pass, so no value of the previous case can decide the
    // result.
    Bump(1, c.m1[0], c.m1[1], c.m1[2], c.m1[3]);
    Bump(0, c.m0[0], c.m0[1], c.m0[2], c.m0[3]);
    const uint32_t got = Draw("ps.1.1\ntex t0\ntexbem t1, t0\nmov r0, t1");
    EXPECT_TRUE(Near(got, c.rgb & 0xFFFFFF)) << c.what << ": " << Hex(got);
    // ps.1.4: bem computes the same coordinates for a dependent read of stage 1.
    const uint32_t got14 =
        Draw("ps.1.4\ntexld r0, t0\ntexcrd r1.rgb, t1\nbem r1.rg, r1, r0\nphase\ntexld r1, r1\nmov r0, r1");
    // In the first phase r0 receives the bump sample and r1 the plain coordinates, which bem then
    // moves. The read through the changed r1 has to wait for the second phase.
    EXPECT_TRUE(Near(got14, c.rgb & 0xFFFFFF)) << c.what << " (bem): " << Hex(got14);
  }
  // texbeml scales the sample by the bump texture's third component (1 for V8U8) times the
  // luminance scale plus the offset.
  Tex(0, du);
  // The matrix moves the read to the blue texel, and the sample is scaled by 1 * 0.5 + 0.25 =
  // 0.75.
  Bump(1, 0.5f, 0, 0, 0);
  Stage(1, TextureStageState::BumpEnvLScale, F(0.5f));
  Stage(1, TextureStageState::BumpEnvLOffset, F(0.25f));
  const uint32_t got = Draw("ps.1.1\ntex t0\ntexbeml t1, t0\nmov r0, t1");
  EXPECT_TRUE(Near(got, Rgb(0, 0, 0.75f))) << Hex(got);
}

TEST_F(PixelTexDraw, RegisterReadsAndDotProducts) {
  // The channels differ enough that each pair used as an address falls on a texel of its own: (a,
  // r) is (0.75, 0.75), (g, b) is (0.25, 0.75) and (r, g) is (0.75, 0.25).
  const uint32_t c = 0xBFBF40BF;  // a 0.75, r 0.75, g 0.25, b 0.75
  const float r = Byte(c, 16), g = Byte(c, 8), b = Byte(c, 0);
  Tex(0, Solid(c));
  Tex(1, quad_);
  // Set 1 is the vector for the dot products; the texreg2 instructions take their address from t0
  // and ignore it.
  Coords({{0.5f, 0.5f, 0, 1}, {0.5f, 0.5f, 0.25f, 1}});
  // About 0.375 + 0.125 + 0.187 = 0.69. As the u of texdp3tex it lies in the right half, with v =
  // 0 in the top row, hence blue.
  const float dot = 0.5f * r + 0.5f * g + 0.25f * b;
  struct Case {
    const char* ps;
    uint32_t rgb;
  };
  const std::vector<Case> cases = {
      {"ps.1.1\ntex t0\ntexreg2ar t1, t0\nmov r0, t1", kWhite},  // (a, r)
      {"ps.1.1\ntex t0\ntexreg2gb t1, t0\nmov r0, t1", kGreen},  // (g, b)
      {"ps.1.2\ntex t0\ntexreg2rgb t1, t0\nmov r0, t1", kBlue},  // (r, g)
      {"ps.1.2\ntex t0\ntexdp3 t1, t0\nmov r0, t1", Rgb(dot, dot, dot)},
      {"ps.1.2\ntex t0\ntexdp3tex t1, t0\nmov r0, t1", kBlue},   // (0.69, 0)
  };
  for (const Case& k : cases) {
    const uint32_t got = Draw(k.ps);
    EXPECT_TRUE(Near(got, k.rgb & 0xFFFFFF)) << k.ps << ": " << Hex(got);
  }
}

TEST_F(PixelTexDraw, MatrixRows) {
  std::shared_ptr<CubeTexture> cube;
  ASSERT_EQ(dev()->CreateCubeTexture(2, 1, 0, Format::X8R8G8B8, Pool::Managed, &cube), res::OK);
  // +x red, -x green, +y blue, -y yellow, +z white, -z magenta.
  const uint32_t faces[6] = {kRed, kGreen, kBlue, 0xFFFFFF00, kWhite, 0xFFFF00FF};
  for (int f = 0; f < 6; ++f) {
    LockedRect lr;
    // All four texels of a face get the same colour, so the case checks which face is chosen and
    // not where on it the read falls. Rows are stepped by the returned pitch, which may exceed the
    // eight bytes of two texels.
    ASSERT_EQ(cube->LockRect(static_cast<CubeFace>(f), 0, &lr, nullptr, 0), res::OK);
    for (int y = 0; y < 2; ++y)
      for (int x = 0; x < 2; ++x) std::memcpy(static_cast<uint8_t*>(lr.bits) + y * lr.pitch + x * 4, &faces[f], 4);
    cube->UnlockRect(static_cast<CubeFace>(f), 0);
  }
  // Three different components make a swapped row or column show up in the result.
  const uint32_t n = 0xFFFF8000;  // (1, 0.5, 0)
  const float ny = Byte(n, 8);
  Tex(0, Solid(n));
  // The two-row form samples at stage 2, where its last row sits, and the three-row form at stage
  // 3.
  Tex(2, quad_);
  struct Case {
    const char* what;
    const char* ps;
    // Set 0 stays empty because t0 comes from a single-texel texture. Sets 1 to 3 are the matrix
    // rows, and the dot product of each with t0 gives one component. For the first case 0.75 * 1 =
    // 0.75 and 0.5 * 0.502 = 0.25, which is the blue texel.
    std::vector<Vec4> tc;
    uint32_t rgb;
    // Last and defaulted, so cases without a cube texture can omit it.
    bool cube = false;
  };
  const std::vector<Case> cases = {
      {"texm3x2tex (0.75, 0.25)",
       "ps.1.1\ntex t0\ntexm3x2pad t1, t0\ntexm3x2tex t2, t0\nmov r0, t2",
       {{}, {0.75f, 0, 0, 1}, {0, 0.5f, 0, 1}},
       kBlue},
      {"texm3x2tex (0.25, 0.75)",
       "ps.1.1\ntex t0\ntexm3x2pad t1, t0\ntexm3x2tex t2, t0\nmov r0, t2",
       {{}, {0, 0.5f, 0, 1}, {0.75f, 0, 0, 1}},
       kGreen},
      {"texm3x3 writes the vector",
       "ps.1.2\ntex t0\ntexm3x3pad t1, t0\ntexm3x3pad t2, t0\ntexm3x3 t3, t0\nmov r0, t3",
       {{}, {0.5f, 0, 0, 1}, {0, 1, 0, 1}, {0.25f, 0, 1, 1}},
       Rgb(0.5f, ny, 0.25f)},
      {"texm3x3tex +x",
       "ps.1.1\ntex t0\ntexm3x3pad t1, t0\ntexm3x3pad t2, t0\ntexm3x3tex t3, t0\nmov r0, t3",
       {{}, {1, 0, 0, 1}, {0, 1, 0, 1}, {0, 0, 1, 1}},
       kRed,
       true},
      {"texm3x3tex +z",
       "ps.1.1\ntex t0\ntexm3x3pad t1, t0\ntexm3x3pad t2, t0\ntexm3x3tex t3, t0\nmov r0, t3",
       {{}, {0, 0, 1, 1}, {0, 1, 0, 1}, {1, 0, 0, 1}},
       kWhite,
       true},
      {"texm3x3tex -y through _bx2",
       "ps.1.1\ntex t0\ntexm3x3pad t1, t0_bx2\ntexm3x3pad t2, t0_bx2\ntexm3x3tex t3, t0_bx2\nmov r0, t3",
       {{}, {0, 0, 0.25f, 1}, {0, 0, 1, 1}, {0, 0, 0.25f, 1}},
       0xFFFF00,
       true},  // (1, 0, -1) -> (-0.25, -1, -0.25)
  };
  for (const Case& c : cases) {
    // texm3x3 writes the vector without sampling, so stage 3 is left empty for it. For "+z" the
    // rows give (0, 0.5, 1), whose largest component selects the +z face.
    Tex(3, c.cube ? std::shared_ptr<BaseTexture>(cube) : nullptr);
    Coords(c.tc);
    const uint32_t got = Draw(c.ps);
    EXPECT_TRUE(Near(got, c.rgb & 0xFFFFFF)) << c.what << ": " << Hex(got);
  }
}

// texm3x3spec and texm3x3vspec sample the reflection 2 N (N.E) / (N.N) - E of the eye
// vector E about the computed normal N.
TEST_F(PixelTexDraw, Reflection) {
  std::shared_ptr<CubeTexture> cube;
  ASSERT_EQ(dev()->CreateCubeTexture(1, 1, 0, Format::X8R8G8B8, Pool::Managed, &cube), res::OK);
  const uint32_t faces[6] = {kRed, kGreen, kBlue, 0xFFFFFF00, kWhite, 0xFFFF00FF};
  for (int f = 0; f < 6; ++f) {
    LockedRect lr;
    ASSERT_EQ(cube->LockRect(static_cast<CubeFace>(f), 0, &lr, nullptr, 0), res::OK);
    // A face is one texel, so a single copy fills it and the pitch plays no part.
    std::memcpy(lr.bits, &faces[f], 4);
    cube->UnlockRect(static_cast<CubeFace>(f), 0);
  }
  // The normal comes out unchanged and has length 1, which leaves the reflection as 2 N (N.E) - E.
  Tex(0, Solid(0xFF0000FF));  // N = (0, 0, 1) through identity rows
  Tex(3, cube);
  struct Case {
    const char* what;
    // The same eye vector serves both instructions; its fourth component is not used.
    Vec4 eye;
    uint32_t rgb;
  };
  const std::vector<Case> cases = {
      {"straight back", {0, 0, 1, 0}, kWhite},
      {"-x", {1, 0, 0.5f, 0}, kGreen},    // (-1, 0, 0.5)
      {"-y", {0, 1, 0.25f, 0}, 0xFFFF00},  // (0, -1, 0.25)
      {"+x", {-1, 0, 0.5f, 0}, kRed},
  };
  for (const Case& c : cases) {
    // texm3x3vspec collects the eye vector from the w components of the three rows, while
    // texm3x3spec reads it from c0. Both are set from one case so the two draws must agree.
    Coords({{}, {1, 0, 0, c.eye[0]}, {0, 1, 0, c.eye[1]}, {0, 0, 1, c.eye[2]}});
    const float e[4] = {c.eye[0], c.eye[1], c.eye[2], 0};
    ASSERT_EQ(dev()->SetPixelShaderConstant(0, e, 1), res::OK);
    uint32_t got = Draw("ps.1.1\ntex t0\ntexm3x3pad t1, t0\ntexm3x3pad t2, t0\ntexm3x3spec t3, t0, c0\nmov r0, t3");
    // For E = (1, 0, 0.5), N.E is 0.5 and 2 N (N.E) is (0, 0, 1). Subtracting E leaves (-1, 0,
    // 0.5), which points at the -x face.
    EXPECT_TRUE(Near(got, c.rgb & 0xFFFFFF)) << c.what << " (spec): " << Hex(got);
    got = Draw("ps.1.1\ntex t0\ntexm3x3pad t1, t0\ntexm3x3pad t2, t0\ntexm3x3vspec t3, t0\nmov r0, t3");
    EXPECT_TRUE(Near(got, c.rgb & 0xFFFFFF)) << c.what << " (vspec): " << Hex(got);
  }
}

// texm3x2depth and texdepth replace the depth the depth test sees: the quad lies at 0.9
// behind a buffer cleared to 0.5 and shows only when the shader moves it in front.
TEST_F(PixelTexDraw, DepthReplacement) {
  // With LESS against a buffer at 0.5, a replaced depth of 0.25 passes, while 0.75 and 1 fail.
  RS(RenderState::ZEnable, ZB_TRUE);
  RS(RenderState::ZFunc, CMP_LESS);
  // With t0 = (1, 1, 1) a dot product is the sum of the row's x, y and z. In the first case z is
  // 0.25 and w is 0.5 + 0.5 = 1.
  Tex(0, Solid(0xFFFFFFFF));
  const float green[4] = {0, 1, 0, 1};
  ASSERT_EQ(dev()->SetPixelShaderConstant(0, green, 1), res::OK);
  struct Case {
    const char* what;
    const char* ps;
    std::vector<Vec4> tc;
    bool shows;
  };
  // The pad row yields z and the last row yields w; the quotient becomes the depth.
  const char* m3x2 = "ps.1.3\ntex t0\ntexm3x2pad t1, t0\ntexm3x2depth t2, t0\nmov r0, c0";
  // The first phase copies the coordinates into r5, and texdepth in the second divides red by
  // green: 0.125 / 0.5 = 0.25.
  const char* d14 = "ps.1.4\ntexcrd r5.rgb, t0\nphase\ntexdepth r5\nmov r0, c0";
  const std::vector<Case> cases = {
      {"z/w = 0.25", m3x2, {{}, {0.25f, 0, 0, 1}, {0.5f, 0.5f, 0, 1}}, true},
      {"z/w = 0.75", m3x2, {{}, {0.75f, 0, 0, 1}, {1, 0, 0, 1}}, false},
      {"w = 0 gives 1", m3x2, {{}, {0.25f, 0, 0, 1}, {0, 0, 0, 1}}, false},
      {"r/g = 0.25", d14, {{0.125f, 0.5f, 0, 1}}, true},
      {"r/g = 0.75", d14, {{0.375f, 0.5f, 0, 1}}, false},
      {"g = 0 gives 1", d14, {{0.25f, 0, 0, 1}}, false},
      {"without replacement", "ps.1.4\nmov r0, c0", {}, false},
  };
  for (const Case& c : cases) {
    if (!c.tc.empty()) Coords(c.tc);
    // Depth is reset together with colour for each case, since a quad that passed has left its own
    // depth in the buffer.
    ASSERT_EQ(dev()->Clear(0, nullptr, CLEAR_TARGET | CLEAR_ZBUFFER, 0xFF000000, 0.5f, 0), res::OK);
    // The quad itself lies at 0.9, so without a replaced depth it fails the test and the pixel
    // stays black.
    const uint32_t got = Draw(c.ps, 0.9f, false);
    EXPECT_EQ(got, c.shows ? 0x00FF00u : 0u) << c.what << ": " << Hex(got);
  }
}

TEST_F(PixelTexDraw, Ps14PhasesAndCoordinates) {
  // In ps.1.4 the destination register number of texld picks the stage and the t number picks the
  // coordinates. The textures at stages 0, 2 and 5 are equal, so the last two cases differ in the
  // stage as well as in the coordinates they use.
  Tex(0, quad_);
  Tex(1, Solid(0xFF800000));  // (0.5, 0, 0)
  Tex(2, quad_);
  Tex(5, quad_);
  const float half = Byte(0xFF800000, 16);
  // Blue at one half shows that the dependent read is multiplied by v0: (0.25, 0.25) + (0.5, 0)
  // reads blue at (0.75, 0.25), and the product is half blue.
  Diffuse({1, 1, 0.5f, 1});
  struct Case {
    const char* what;
    const char* ps;
    std::vector<Vec4> tc;
    uint32_t rgb;
  };
  const std::vector<Case> cases = {
      {"dependent read",
       "ps.1.4\ntexld r1, t1\ntexcrd r0.rgb, t2\nadd r0.rg, r0, r1\nphase\ntexld r2, r0\nmul r0, r2, v0",
       {{}, {}, {0.25f, 0.25f, 0, 1}},
       Rgb(0, 0, 0.5f)},
      {"_dw divides by w", "ps.1.4\ntexld r0, t0_dw.xyw", {{0.375f, 0.125f, 0, 0.5f}}, kBlue},
      {"_dz divides by z", "ps.1.4\ntexld r0, t0_dz", {{0.125f, 0.375f, 0.5f, 1}}, kGreen},
      {"texcrd copies", "ps.1.4\ntexcrd r0.rgb, t3", {{}, {}, {}, {0.25f, 0.5f, 0.75f, 1}}, Rgb(0.25f, 0.5f, 0.75f)},
      {"texcrd keeps negative values",
       "ps.1.4\ndef c0, 1, 0, 0, 1\ntexcrd r1.rgb, t3\nadd r0, r1, c0",
       {{}, {}, {}, {-0.5f, 0, 0, 1}},
       Rgb(0.5f, 0, 0)},
      {"texcoord clamps them",
       "ps.1.1\ndef c0, 1, 0, 0, 1\ntexcoord t3\nadd r0, t3, c0",
       {{}, {}, {}, {-0.5f, 0, 0, 1}},
       Rgb(1, 0, 0)},
      {"phase keeps colour",
       "ps.1.4\ntexld r1, t1\nmov r3, r1\nphase\nmov r0, r3",
       {{}, {0.5f, 0.5f, 0, 1}},
       Rgb(half, 0, 0)},
      {"more registers and shifts",
       "ps.1.4\ndef c0, 1, 1, 1, 1\ndef c1, 1, 0.5, 0.25, 1\nmov_d8 r4, c0\nmul_x8 r0, r4, c1",
       {},
       Rgb(1, 0.5f, 0.25f)},
      {"_x2 source", "ps.1.4\ndef c0, 0.25, 0.5, 0, 1\nmov r0, c0_x2", {}, Rgb(0.5f, 1, 0)},
      {"sixth stage", "ps.1.4\ntexld r5, t5\nmov r0, r5", {{}, {}, {}, {}, {}, {0.25f, 0.75f, 0, 1}}, kGreen},
      {"sixth coordinates at stage 0", "ps.1.4\ntexld r0, t5", {{}, {}, {}, {}, {}, {0.75f, 0.25f, 0, 1}}, kBlue},
  };
  for (const Case& c : cases) {
    // Cases without coordinates do not read them, so whatever an earlier case left behind is
    // harmless. For the projected ones, (0.375, 0.125) / 0.5 is (0.75, 0.25), blue, and (0.125,
    // 0.375) / 0.5 is (0.25, 0.75), green.
    if (!c.tc.empty()) Coords(c.tc);
    const uint32_t got = Draw(c.ps);
    EXPECT_TRUE(Near(got, c.rgb & 0xFFFFFF)) << c.what << ": " << Hex(got);
  }
}

// ps.1.0-1.3 tex divides by the last counted coordinate when the stage says PROJECTED;
// ps.1.4 texld does not (it has _dz and _dw).
TEST_F(PixelTexDraw, ProjectedTex) {
  Tex(0, quad_);
  // The third and fourth components differ, so dividing by the wrong one, or not at all, lands on
  // another texel.
  Coords({{0.375f, 0.125f, 0.5f, 0.2f}});
  struct Case {
    uint32_t flags;
    const char* ps;
    uint32_t rgb;
  };
  const std::vector<Case> cases = {
      {TTFF_COUNT3 | TTFF_PROJECTED, "ps.1.1\ntex t0\nmov r0, t0", kBlue},   // (0.75, 0.25)
      {TTFF_COUNT3, "ps.1.1\ntex t0\nmov r0, t0", kRed},                     // (0.375, 0.125)
      {TTFF_COUNT4 | TTFF_PROJECTED, "ps.1.3\ntex t0\nmov r0, t0", kWhite},  // (1.875, 0.625) wraps to (0.875, 0.625)
      {TTFF_COUNT3 | TTFF_PROJECTED, "ps.1.4\ntexld r0, t0", kRed},
  };
  for (const Case& c : cases) {
    Stage(0, TextureStageState::TextureTransformFlags, c.flags);
    const uint32_t got = Draw(c.ps);
    EXPECT_TRUE(Near(got, c.rgb & 0xFFFFFF)) << c.ps << " flags " << c.flags << ": " << Hex(got);
  }
  // One shader across a change of the flag and of the stage's texture kind.
  const std::vector<uint32_t> code = Asm("ps.1.1\ntex t0\nmov r0, t0");
  // The shader is created once and stays bound for the three draws below, whereas Draw would make
  // a new one each time. A change of state alone must therefore be enough to alter how it samples.
  uint32_t ps = 0;
  ASSERT_EQ(dev()->CreatePixelShader(code.data(), code.size(), &ps), res::OK);
  ASSERT_EQ(dev()->SetVertexShader(vs_), res::OK);
  ASSERT_EQ(dev()->SetPixelShader(ps), res::OK);
  const float v[4][3] = {{-1, 1, 0.5f}, {1, 1, 0.5f}, {-1, -1, 0.5f}, {1, -1, 0.5f}};
  std::shared_ptr<CubeTexture> cube;
  ASSERT_EQ(dev()->CreateCubeTexture(1, 1, 0, Format::X8R8G8B8, Pool::Managed, &cube), res::OK);
  for (int f = 0; f < 6; ++f) {
    LockedRect lr;
    ASSERT_EQ(cube->LockRect(static_cast<CubeFace>(f), 0, &lr, nullptr, 0), res::OK);
    // Only one face is green, so the colour confirms that the lookup treats (0.375, 0.125, 0.5) as
    // a direction: z is the largest component and selects +z.
    const uint32_t c = f == 4 ? kGreen : kRed;  // +z green
    std::memcpy(lr.bits, &c, 4);
    cube->UnlockRect(static_cast<CubeFace>(f), 0);
  }
  struct Step {
    uint32_t flags;
    bool cube;
    uint32_t rgb;
  };
  for (const Step& st :
       std::vector<Step>{{TTFF_COUNT3 | TTFF_PROJECTED, false, kBlue}, {0, false, kRed}, {0, true, kGreen}}) {
    // Flags and texture change between draws with no new call to SetPixelShader. The projected
    // flat read gives blue, the plain one red and the cube one green.
    Stage(0, TextureStageState::TextureTransformFlags, st.flags);
    Tex(0, st.cube ? std::shared_ptr<BaseTexture>(cube) : quad_);
    ClearTarget(0xFF000000);
    ASSERT_EQ(dev()->DrawPrimitiveUP(PrimitiveType::TriangleStrip, 2, v, sizeof v[0]), res::OK);
    EXPECT_TRUE(Near(Pixel(32, 32) & 0xFFFFFF, st.rgb & 0xFFFFFF)) << Hex(Pixel(32, 32));
  }
  dev()->SetPixelShader(0);
  dev()->DeletePixelShader(ps);
  // The stage is returned to plain coordinates, with no count and no projection.
  Stage(0, TextureStageState::TextureTransformFlags, 0);
}

// ps.1.0-1.3 cnd decides on r0.a for all four components; ps.1.4 decides per component.
TEST_F(PixelTexDraw, CndRule) {
  struct Case {
    // Owns its text because the cases are joined from a version line, the shared definitions and a
    // body.
    std::string ps;
    uint32_t rgb;
  };
  // The condition is a value above 0.5. In c0 red and blue pass while green and alpha fail, so the
  // two rules give different colours: black when alpha decides for all, (1, 0, 1) when each
  // component decides for itself. Moving c0.b into r0.a makes the older rule pass, which gives
  // white.
  const std::string defs = "def c0, 0.9, 0.1, 0.9, 0.25\ndef c1, 1, 1, 1, 1\ndef c2, 0, 0, 0, 0\n";
  const std::vector<Case> cases = {
      {"ps.1.1\n" + defs + "mov r0, c0\ncnd r0, r0.a, c1, c2", Rgb(0, 0, 0)},
      {"ps.1.1\n" + defs + "mov r0.a, c0.b\ncnd r0, r0.a, c1, c2", Rgb(1, 1, 1)},
      {"ps.1.3\n" + defs + "mov r0, c0\ncnd r0, r0.a, c1, c2", Rgb(0, 0, 0)},
      {"ps.1.4\n" + defs + "cnd r0, c0, c1, c2", Rgb(1, 0, 1)},
      {"ps.1.4\n" + defs + "cnd r0, c0.a, c1, c2", Rgb(0, 0, 0)},
  };
  for (const Case& c : cases) {
    const uint32_t got = Draw(c.ps);
    EXPECT_TRUE(Near(got, c.rgb)) << c.ps << ": " << Hex(got);
  }
}

// The alpha test applies to the shader's result.
TEST_F(PixelTexDraw, AlphaTestAfterTheShader) {
  RS(RenderState::AlphaTestEnable, 1);
  // A pixel survives only when its alpha exceeds the reference. Equality is a failure.
  RS(RenderState::AlphaFunc, CMP_GREATER);
  struct Case {
    uint32_t ref;
    uint32_t rgb;
  };
  // r0.a = 0.25 (64 of 255).
  for (const Case& c : std::vector<Case>{{0x80, 0}, {0x3F, 0x00FF00}, {0x40, 0}}) {
    // The references lie on both sides of the rounded alpha: 64 > 63 passes, while 64 > 64 and 64
    // > 128 fail and leave the black clear colour.
    RS(RenderState::AlphaRef, c.ref);
    const uint32_t got = Draw("ps.1.1\ndef c0, 0, 1, 0, 0.25\nmov r0, c0");
    EXPECT_EQ(got, c.rgb) << "reference " << c.ref << ": " << Hex(got);
  }
  RS(RenderState::AlphaTestEnable, 0);
}

// Table fog follows the shader with fixed vertex processing: linear from 0 to 1, a quad at
// depth 0.25 keeps three quarters of its colour.
TEST_F(PixelTexDraw, TableFogAfterTheShader) {
  const std::vector<uint32_t> code = Asm("ps.1.1\nmov r0, v0");
  uint32_t ps = 0;
  ASSERT_EQ(dev()->CreatePixelShader(code.data(), code.size(), &ps), res::OK);
  ASSERT_EQ(dev()->SetPixelShader(ps), res::OK);
  RS(RenderState::FogEnable, 1);
  RS(RenderState::FogColor, 0xFF00FF00);
  RS(RenderState::FogTableMode, FOG_LINEAR);
  // Start and end are float states passed as bits. The factor is (end - depth) / (end - start) =
  // (1 - 0.25) / 1 = 0.75.
  RS(RenderState::FogStart, F(0));
  RS(RenderState::FogEnd, F(1));
  ClearTarget(0xFF000000);
  // The quad is red at depth 0.25, so 0.75 of red remains and 0.25 of the green fog is added.
  Quad(0, 0, 64, 64, 0xFFFF0000, 0, 0, 1, 1, 0.25f);
  EXPECT_TRUE(Near(Pixel(32, 32) & 0xFFFFFF, Rgb(0.75f, 0.25f, 0))) << Hex(Pixel(32, 32));
  RS(RenderState::FogEnable, 0);
  dev()->SetPixelShader(0);
  dev()->DeletePixelShader(ps);
}

// With flexible-format vertices the pixel shader reads what the fixed vertex stage produces:
// the vertex colour, and coordinates chosen and transformed by each stage's settings.
TEST_F(PixelTexDraw, FixedVertexProcessing) {
  struct Vtx {
    float x, y, z;
    uint32_t diffuse;
    float u0, v0, u1, v1;
  };
  const uint32_t colour = 0xFF804020;
  const float r = Byte(colour, 16), g = Byte(colour, 8), b = Byte(colour, 0);
  // The four vertices share colour and coordinates, so interpolation cannot change them. Set 0
  // points at the red texel and set 1 at the white one.
  const Vtx v[4] = {{-1, 1, 0.5f, colour, 0.25f, 0.25f, 0.75f, 0.75f},
                    {1, 1, 0.5f, colour, 0.25f, 0.25f, 0.75f, 0.75f},
                    {-1, -1, 0.5f, colour, 0.25f, 0.25f, 0.75f, 0.75f},
                    {1, -1, 0.5f, colour, 0.25f, 0.25f, 0.75f, 0.75f}};
  Tex(0, quad_);
  Mat4 shift;
  // The offset sits in the third row because two-component coordinates are extended with a 1 in
  // third place: u becomes 0.25 + 0.5 = 0.75 and v stays 0.25.
  shift.m[2][0] = 0.5f;  // 2D coordinates: u += 0.5
  // The matrix stays set for all cases but takes effect only where the stage 1 flags ask for two
  // coordinates.
  ASSERT_EQ(dev()->SetTransform(TransformState::Texture1, shift), res::OK);
  struct Case {
    const char* what;
    // The index states choose which vertex set a stage's coordinates come from, so t0 and t1 in
    // the shader follow the stage and not the set number.
    uint32_t stage0Index, stage1Index, stage1Flags;
    const char* ps;
    uint32_t rgb;
  };
  const std::vector<Case> cases = {
      {"set 0 by default", 0, 1, 0, "ps.1.1\ntex t0\nmul r0, t0, v0", Rgb(r, 0, 0)},
      {"stage 0 reads set 1", 1, 1, 0, "ps.1.1\ntex t0\nmul r0, t0, v0", Rgb(r, g, b)},
      {"texcoord of set 1", 0, 1, 0, "ps.1.1\ndef c0, 1, 1, 0, 0\ntexcoord t1\nmul r0, t1, c0", Rgb(0.75f, 0.75f, 0)},
      {"stage 1 reads set 0", 0, 0, 0, "ps.1.1\ndef c0, 1, 1, 0, 0\ntexcoord t1\nmul r0, t1, c0", Rgb(0.25f, 0.25f, 0)},
      {"stage 1 transform", 0, 0, TTFF_COUNT2, "ps.1.1\ndef c0, 1, 1, 0, 0\ntexcoord t1\nmul r0, t1, c0",
       Rgb(0.75f, 0.25f, 0)},
      {"ps.1.4 reads set 1 through stage 0", 1, 1, 0, "ps.1.4\ntexld r0, t0", kWhite},
      {"specular is black", 0, 1, 0, "ps.1.1\nadd r0, v1, c0", Rgb(0, 0, 0)},
  };
  for (const Case& c : cases) {
    // All three states are written for each case, so the order of the table does not matter.
    Stage(0, TextureStageState::TexCoordIndex, c.stage0Index);
    Stage(1, TextureStageState::TexCoordIndex, c.stage1Index);
    Stage(1, TextureStageState::TextureTransformFlags, c.stage1Flags);
    const std::vector<uint32_t> code = Asm(c.ps);
    uint32_t ps = 0;
    ASSERT_EQ(dev()->CreatePixelShader(code.data(), code.size(), &ps), res::OK) << c.ps;
    ClearTarget(0xFF000000);
    // A vertex format code takes the place of a shader handle and selects fixed vertex processing.
    // Draw is not used here because it binds vs_ and sends positions alone.
    ASSERT_EQ(dev()->SetVertexShader(FVF_XYZ | FVF_DIFFUSE | FVF_TEX2), res::OK);
    ASSERT_EQ(dev()->SetPixelShader(ps), res::OK);
    ASSERT_EQ(dev()->DrawPrimitiveUP(PrimitiveType::TriangleStrip, 2, v, sizeof v[0]), res::OK);
    const uint32_t got = Pixel(32, 32) & 0xFFFFFF;
    // White times v0 gives the vertex colour itself, while red times v0 keeps its red channel
    // alone; that tells which coordinate set stage 0 read.
    EXPECT_TRUE(Near(got, c.rgb & 0xFFFFFF)) << c.what << ": " << Hex(got);
    dev()->SetPixelShader(0);
    dev()->DeletePixelShader(ps);
  }
}

}  // namespace
}  // namespace kes::gfx
