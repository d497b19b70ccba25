// Render states: blending and blend operations, alpha test, stencil operations, fog, write
// masks, shading, and state blocks.
#include <random>

#include "GfxTest.h"

namespace kes::gfx::testing {
namespace {

using StateTest = GfxTest;

// Alpha sits at index 3, which lets Blend run colour and alpha through one loop over four
// channels.
struct Rgba {
  float c[4];  // r, g, b, a
};
// Bytes become fractions of 255 in r, g, b, a order, so 0x60C08020 gives r = 192/255 and a =
// 96/255.
Rgba Floats(uint32_t argb) {
  return {{static_cast<float>((argb >> 16) & 255) / 255, static_cast<float>((argb >> 8) & 255) / 255,
           static_cast<float>(argb & 255) / 255, static_cast<float>(argb >> 24) / 255}};
}
// Alpha moves from the last place in the array to the first argument of Argb.
uint32_t Pack(const Rgba& v) { return Argb(v.c[3], v.c[0], v.c[1], v.c[2]); }

// Direct3D's blend factor for one channel.
float Factor(uint32_t f, const Rgba& s, const Rgba& d, int ch) {
  // The colour factors depend on ch, so for channel 3 BLEND_SRCCOLOR yields the source alpha. The
  // alpha factors return the same number for all four channels.
  switch (f) {
    case BLEND_ZERO: return 0;
    case BLEND_ONE: return 1;
    case BLEND_SRCCOLOR: return s.c[ch];
    case BLEND_INVSRCCOLOR: return 1 - s.c[ch];
    case BLEND_SRCALPHA: return s.c[3];
    case BLEND_INVSRCALPHA: return 1 - s.c[3];
    case BLEND_DESTALPHA: return d.c[3];
    case BLEND_INVDESTALPHA: return 1 - d.c[3];
    case BLEND_DESTCOLOR: return d.c[ch];
    case BLEND_INVDESTCOLOR: return 1 - d.c[ch];
    // Alpha always gets factor 1. For the colours of the test below it is the smaller of 96/255
    // and 1 - 160/255 = 95/255, so the destination decides.
    case BLEND_SRCALPHASAT: return ch == 3 ? 1 : std::fmin(s.c[3], 1 - d.c[3]);
    default: return 0;
  }
}

uint32_t Blend(uint32_t src, uint32_t dst, uint32_t fs, uint32_t fd, uint32_t op) {
  // The two BOTH modes set the destination factor as well and ignore the one passed in. Both
  // comma-joined assignments belong to the condition, and the first rewrite can't trigger the
  // second.
  if (fs == BLEND_BOTHSRCALPHA) fs = BLEND_SRCALPHA, fd = BLEND_INVSRCALPHA;
  if (fs == BLEND_BOTHINVSRCALPHA) fs = BLEND_INVSRCALPHA, fd = BLEND_SRCALPHA;
  const Rgba s = Floats(src), d = Floats(dst);
  Rgba r;
  for (int ch = 0; ch < 4; ++ch) {
    // Both factors are computed from the original source and destination, never from channels
    // already blended.
    const float a = s.c[ch] * Factor(fs, s, d, ch), b = d.c[ch] * Factor(fd, s, d, ch);
    switch (op) {
      case BLENDOP_SUBTRACT: r.c[ch] = a - b; break;
      case BLENDOP_REVSUBTRACT: r.c[ch] = b - a; break;
      // Minimum and maximum compare the plain colours. The factors computed above have no
      // influence on them.
      case BLENDOP_MIN: r.c[ch] = std::fmin(s.c[ch], d.c[ch]); break;
      case BLENDOP_MAX: r.c[ch] = std::fmax(s.c[ch], d.c[ch]); break;
      default: r.c[ch] = a + b; break;
    }
  }
  // Nothing is clamped before packing, so a channel can lie outside 0..1 here: alpha 0x60 plus
  // 0xA0 with factors of one is 256/255, and a subtraction can be negative.
  return Pack(r);
}

// An A8R8G8B8 target (destination alpha reads back) with the auto depth buffer.
std::shared_ptr<Surface> AlphaTarget(Device* d) {
  std::shared_ptr<Surface> rt, depth;
  EXPECT_EQ(d->CreateRenderTarget(64, 64, Format::A8R8G8B8, 0, false, &rt), res::OK);
  // The depth buffer in use is fetched first and bound again together with the new target, since
  // SetRenderTarget takes both at once.
  d->GetDepthStencilSurface(&depth);
  EXPECT_EQ(d->SetRenderTarget(rt.get(), depth.get()), res::OK);
  return rt;
}

TEST_F(StateTest, BlendFactorsAndOperationsFollowTheFormulas) {
  auto rt = AlphaTarget(dev());
  Set2D();
  RS(RenderState::AlphaBlendEnable, 1);
  // The alphas differ (0x60 and 0xA0), so a mix-up of source and destination alpha shows. With
  // source alpha blending, red is 0.753 * 0.376 + 0.188 * 0.624 = 0.401.
  const uint32_t src = 0x60C08020, dst = 0xA0306090;
  struct Case {
    uint32_t fs, fd, op;
  } cases[] = {
      {BLEND_ONE, BLEND_ZERO, BLENDOP_ADD},
      {BLEND_SRCALPHA, BLEND_INVSRCALPHA, BLENDOP_ADD},
      {BLEND_SRCALPHA, BLEND_ONE, BLENDOP_ADD},
      {BLEND_ONE, BLEND_INVSRCALPHA, BLENDOP_ADD},
      {BLEND_SRCALPHA, BLEND_ZERO, BLENDOP_ADD},
      {BLEND_SRCALPHA, BLEND_ONE, BLENDOP_REVSUBTRACT},
      {BLEND_SRCALPHA, BLEND_ONE, BLENDOP_SUBTRACT},
      {BLEND_SRCCOLOR, BLEND_INVSRCCOLOR, BLENDOP_ADD},
      {BLEND_DESTCOLOR, BLEND_ZERO, BLENDOP_ADD},
      {BLEND_ZERO, BLEND_SRCCOLOR, BLENDOP_ADD},
      {BLEND_INVDESTCOLOR, BLEND_DESTCOLOR, BLENDOP_ADD},
      {BLEND_DESTALPHA, BLEND_INVDESTALPHA, BLENDOP_ADD},
      {BLEND_SRCALPHASAT, BLEND_ONE, BLENDOP_ADD},
      {BLEND_BOTHSRCALPHA, BLEND_ZERO, BLENDOP_ADD},
      {BLEND_BOTHINVSRCALPHA, BLEND_ZERO, BLENDOP_ADD},
      {BLEND_ONE, BLEND_ONE, BLENDOP_MIN},
      {BLEND_ONE, BLEND_ONE, BLENDOP_MAX},
      {BLEND_ONE, BLEND_ONE, BLENDOP_ADD},
  };
  for (const Case& c : cases) {
    RS(RenderState::SrcBlend, c.fs);
    RS(RenderState::DestBlend, c.fd);
    RS(RenderState::BlendOp, c.op);
    // The target is reset to the destination colour for each case, because the quad would
    // otherwise blend with the result of the case before.
    ClearTarget(dst);
    Quad(0, 0, 8, 8, src);
    const uint32_t expected = Blend(src, dst, c.fs, c.fd, c.op);
    EXPECT_TRUE(Near(Pixel(4, 4), expected))
        << c.fs << "/" << c.fd << " op " << c.op << ": " << Hex(Pixel(4, 4)) << " expected " << Hex(expected);
  }
  // Without the blend-operation capability the operation is always add.
  Caps caps;
  caps.primitiveMiscCaps &= ~PMISCCAPS_BLENDOP;
  // This creates the device anew, so the target and the render states have to be set up again
  // before drawing.
  Create(64, 64, &caps);
  rt = AlphaTarget(dev());
  Set2D();
  RS(RenderState::AlphaBlendEnable, 1);
  RS(RenderState::SrcBlend, BLEND_ONE);
  RS(RenderState::DestBlend, BLEND_ONE);
  RS(RenderState::BlendOp, BLENDOP_REVSUBTRACT);
  ClearTarget(dst);
  Quad(0, 0, 8, 8, src);
  // The two operations give clearly different colours: red would be 0x30 - 0xC0, below zero, when
  // subtracted in reverse, but is 0xF0 when added.
  EXPECT_TRUE(Near(Pixel(4, 4), Blend(src, dst, BLEND_ONE, BLEND_ONE, BLENDOP_ADD)));
}

TEST_F(StateTest, AlphaTestComparesWithTheReference) {
  Set2D();
  RS(RenderState::AlphaTestEnable, 1);
  // The rows sit on either side of each comparison's limit, such as 128 against 127 for
  // greater-or-equal. The last two show that CMP_NEVER and CMP_ALWAYS ignore the values.
  struct Case {
    uint32_t func, ref, alpha;
    bool drawn;
  } cases[] = {
      {CMP_GREATEREQUAL, 128, 128, true}, {CMP_GREATEREQUAL, 128, 127, false}, {CMP_GREATER, 128, 128, false},
      {CMP_GREATER, 128, 129, true},      {CMP_LESS, 10, 9, true},             {CMP_LESS, 10, 10, false},
      {CMP_LESSEQUAL, 10, 10, true},      {CMP_EQUAL, 77, 77, true},           {CMP_EQUAL, 77, 78, false},
      {CMP_NOTEQUAL, 77, 77, false},      {CMP_NEVER, 0, 255, false},          {CMP_ALWAYS, 255, 0, true},
  };
  for (const Case& c : cases) {
    RS(RenderState::AlphaFunc, c.func);
    RS(RenderState::AlphaRef, c.ref);
    ClearTarget(0xFF000000);
    // The quad is white over black and only its alpha varies, so the pixel tells whether the
    // fragment passed.
    Quad(0, 0, 8, 8, c.alpha << 24 | 0xFFFFFF);
    // A drawn fragment must read as opaque white even for alpha 9, so this test relies on a target
    // whose read-back alpha is full.
    EXPECT_EQ(Pixel(4, 4) == 0xFFFFFFFF, c.drawn) << c.func << " ref " << c.ref << " alpha " << c.alpha;
  }
  // Off: everything passes.
  RS(RenderState::AlphaTestEnable, 0);
  // The function is set to reject everything, so a drawn pixel proves that the disabled test isn't
  // evaluated.
  RS(RenderState::AlphaFunc, CMP_NEVER);
  ClearTarget(0xFF000000);
  Quad(0, 0, 8, 8, 0x00FFFFFF);
  EXPECT_EQ(Pixel(4, 4), 0xFFFFFFFFu);
}

TEST_F(StateTest, StencilOperationsChangeTheBufferAsDocumented) {
  Set2D();
  // The stencil value left at a pixel is probed by drawing with "equal" at each candidate.
  auto stencilAt = [&](int x, int y) -> int {
    // The probe sets every stencil state it depends on, because the case before it has left its
    // own function, operations and depth function behind.
    RS(RenderState::StencilEnable, 1);
    RS(RenderState::StencilFunc, CMP_EQUAL);
    RS(RenderState::StencilMask, 0xFF);
    // All three operations keep the value, otherwise the first probe would change what the later
    // ones look for.
    RS(RenderState::StencilPass, STENCILOP_KEEP);
    RS(RenderState::StencilFail, STENCILOP_KEEP);
    RS(RenderState::StencilZFail, STENCILOP_KEEP);
    RS(RenderState::ZFunc, CMP_ALWAYS);
    // Only these values can be found. A new case that expects another result needs its value added
    // here, or the probe returns -1.
    for (int v : {0, 1, 2, 3, 4, 5, 6, 7, 250, 254, 255}) {
      RS(RenderState::StencilRef, static_cast<uint32_t>(v));
      // Only colour is cleared between probes. Clearing stencil too would destroy the value being
      // looked for.
      dev()->Clear(0, nullptr, CLEAR_TARGET, 0xFF000000, 1, 0);
      Quad(static_cast<float>(x), static_cast<float>(y), static_cast<float>(x + 1), static_cast<float>(y + 1), 0xFFFFFFFF);
      if (Pixel(x, y) == 0xFFFFFFFF) return v;
    }
    return -1;
  };
  // The depth test has to run for the depth-fail path, which is forced by a depth function of
  // CMP_NEVER.
  RS(RenderState::ZEnable, ZB_TRUE);
  // Initial is the stencil value after the clear, and expected the one after a single quad.
  // Inverting 5 gives 255 - 5 = 250. The saturating operations stay at 255 and 0 where the others
  // wrap round.
  struct Case {
    const char* what;
    uint32_t op;
    int initial;
    uint32_t ref, writeMask;
    int expected;
    int path;  // 0 pass, 1 stencil fail, 2 depth fail
  } cases[] = {
      {"keep", STENCILOP_KEEP, 5, 1, 0xFF, 5, 0},
      {"zero", STENCILOP_ZERO, 5, 1, 0xFF, 0, 0},
      {"replace", STENCILOP_REPLACE, 5, 1, 0xFF, 1, 0},
      {"incrsat", STENCILOP_INCRSAT, 5, 0, 0xFF, 6, 0},
      {"incrsat at top", STENCILOP_INCRSAT, 255, 0, 0xFF, 255, 0},
      {"decrsat", STENCILOP_DECRSAT, 5, 0, 0xFF, 4, 0},
      {"decrsat at zero", STENCILOP_DECRSAT, 0, 0, 0xFF, 0, 0},
      {"invert", STENCILOP_INVERT, 5, 0, 0xFF, 250, 0},
      {"incr wraps", STENCILOP_INCR, 255, 0, 0xFF, 0, 0},
      {"decr wraps", STENCILOP_DECR, 0, 0, 0xFF, 255, 0},
      {"write mask", STENCILOP_REPLACE, 5, 2, 0x2, 7, 0},  // only bit 1 written: 5 | 2
      {"fail op", STENCILOP_REPLACE, 5, 3, 0xFF, 3, 1},
      {"depth-fail op", STENCILOP_INVERT, 5, 0, 0xFF, 250, 2},
  };
  for (const Case& c : cases) {
    dev()->Clear(0, nullptr, CLEAR_TARGET | CLEAR_ZBUFFER | CLEAR_STENCIL, 0xFF000000, 1.0f,
                 static_cast<uint32_t>(c.initial));
    RS(RenderState::StencilEnable, 1);
    RS(RenderState::StencilRef, c.ref);
    RS(RenderState::StencilWriteMask, c.writeMask);
    // Only the path under test gets the operation and the other two keep the value. If the device
    // took the wrong path, the stencil would still hold its initial value and the check would
    // fail.
    RS(RenderState::StencilPass, c.path == 0 ? c.op : STENCILOP_KEEP);
    RS(RenderState::StencilFail, c.path == 1 ? c.op : STENCILOP_KEEP);
    RS(RenderState::StencilZFail, c.path == 2 ? c.op : STENCILOP_KEEP);
    // Path 1 fails the stencil test and path 2 passes it but fails the depth test, so each quad
    // takes exactly one path.
    RS(RenderState::StencilFunc, c.path == 1 ? CMP_NEVER : CMP_ALWAYS);
    RS(RenderState::ZFunc, c.path == 2 ? CMP_NEVER : CMP_ALWAYS);
    Quad(0, 0, 4, 4, 0xFF00FF00);
    RS(RenderState::StencilWriteMask, 0xFF);
    EXPECT_EQ(stencilAt(1, 1), c.expected) << c.what;
  }
  // The read mask applies to both sides of the comparison.
  dev()->Clear(0, nullptr, CLEAR_TARGET | CLEAR_STENCIL, 0xFF000000, 1.0f, 0x0F);
  RS(RenderState::StencilFunc, CMP_EQUAL);
  RS(RenderState::StencilRef, 0xF3);
  // Under the mask both sides are 3: 0x0F & 0x03 and 0xF3 & 0x03. Unmasked they differ, so the
  // quad appears only if the mask is applied to the reference too.
  RS(RenderState::StencilMask, 0x03);
  RS(RenderState::StencilPass, STENCILOP_KEEP);
  Quad(0, 0, 4, 4, 0xFFFFFFFF);
  EXPECT_EQ(Pixel(1, 1), 0xFFFFFFFFu);
}

TEST_F(StateTest, FogFollowsItsModes) {
  const uint32_t colour = 0xFFFF8000, fogColour = 0xFF2040C0;
  // The factor is the share of the object's own colour: 1 means no fog and 0 the pure fog colour.
  // Alpha is expected to be opaque and takes no part in the mix.
  auto fogged = [&](float f) {
    const Rgba c = Floats(colour), g = Floats(fogColour);
    Rgba r;
    for (int i = 0; i < 3; ++i) r.c[i] = f * c.c[i] + (1 - f) * g.c[i];
    r.c[3] = 1;
    return Pack(r);
  };
  struct V {
    float x, y, z;
    uint32_t c;
  };
  // A small quad facing the camera at depth d, centred on (cx, 0).
  auto drawAt = [&](float cx, float d) {
    // The size grows with the distance, so after the perspective division the quad is about 3
    // pixels to each side of its centre at every depth.
    const float h = 0.05f * d;
    const V q[4] = {{cx - h, h, d, colour}, {cx + h, h, d, colour}, {cx - h, -h, d, colour}, {cx + h, -h, d, colour}};
    ASSERT_EQ(dev()->SetVertexShader(FVF_XYZ | FVF_DIFFUSE), res::OK);
    ASSERT_EQ(dev()->DrawPrimitiveUP(PrimitiveType::TriangleStrip, 2, q, sizeof(V)), res::OK);
  };
  RS(RenderState::Lighting, 0);
  RS(RenderState::CullMode, CULL_NONE);
  RS(RenderState::FogEnable, 1);
  RS(RenderState::FogColor, fogColour);
  // At depth 5 the linear factor is (10 - 5) / 8 = 0.625, the exponential one exp(-0.75) = 0.472
  // and the squared one exp(-0.5625) = 0.570, far enough apart to tell the modes from each other.
  const float start = 2, end = 10, density = 0.15f;
  RS(RenderState::FogStart, FloatBits(start));
  RS(RenderState::FogEnd, FloatBits(end));
  RS(RenderState::FogDensity, FloatBits(density));
  const Mat4 perspective = PerspectiveFovLH(1.0f, 1.0f, 1.0f, 100.0f);
  dev()->SetTransform(TransformState::Projection, perspective);
  // Here d is the depth, x the sideways offset and f the expected factor. With x = 1 and d = 4 the
  // range is the square root of 17, about 4.12, so range fog gives 0.735 where depth fog gives
  // 0.75.
  struct Case {
    const char* what;
    uint32_t table, vertex, range;
    float x, d, f;
  } cases[] = {
      {"table linear (w)", FOG_LINEAR, FOG_NONE, 0, 0, 5, (end - 5) / (end - start)},
      {"table exp", FOG_EXP, FOG_NONE, 0, 0, 5, std::exp(-density * 5)},
      {"table exp2", FOG_EXP2, FOG_NONE, 0, 0, 5, std::exp(-(density * 5) * (density * 5))},
      {"table beyond the end", FOG_LINEAR, FOG_NONE, 0, 0, 20, 0.0f},
      {"table before the start", FOG_LINEAR, FOG_NONE, 0, 0, 1.5f, 1.0f},
      {"vertex linear", FOG_NONE, FOG_LINEAR, 0, 0, 6, (end - 6) / (end - start)},
      {"vertex exp", FOG_NONE, FOG_EXP, 0, 0, 6, std::exp(-density * 6)},
      {"vertex linear, depth", FOG_NONE, FOG_LINEAR, 0, 1, 4, (end - 4) / (end - start)},
      {"vertex linear, range", FOG_NONE, FOG_LINEAR, 1, 1, 4, (end - std::sqrt(17.0f)) / (end - start)},
      {"table wins over vertex", FOG_LINEAR, FOG_EXP, 0, 0, 5, (end - 5) / (end - start)},
  };
  for (const Case& c : cases) {
    // Both modes are set for every case, as a table mode left from the previous case would win
    // over the vertex mode.
    RS(RenderState::FogTableMode, c.table);
    RS(RenderState::FogVertexMode, c.vertex);
    RS(RenderState::RangeFogEnable, c.range);
    ClearTarget(0xFF000000);
    drawAt(c.x, c.d);
    // The quad's centre lands at column 32 + x / d × 32 / tan(0.5).
    const int px = 32 + static_cast<int>(std::lround(c.x / c.d * 32.0f / std::tan(0.5f)));
    EXPECT_TRUE(Near(Pixel(px, 32), fogged(c.f))) << c.what << ": " << Hex(Pixel(px, 32)) << " expected "
                                                  << Hex(fogged(c.f));
  }
  // An affine projection makes table fog use the depth value z (0..1).
  RS(RenderState::FogTableMode, FOG_LINEAR);
  RS(RenderState::FogVertexMode, FOG_NONE);
  RS(RenderState::RangeFogEnable, 0);
  // Start and end move into the 0..1 range, because the projection set below switches the fog
  // distance from w to z.
  RS(RenderState::FogStart, FloatBits(0.2f));
  RS(RenderState::FogEnd, FloatBits(0.8f));
  dev()->SetTransform(TransformState::Projection, OrthoLH(2, 2, 0, 10));
  ClearTarget(0xFF000000);
  drawAt(0, 5);  // z = 0.5
  // The depth is 5 / 10 = 0.5 and the factor (0.8 - 0.5) / (0.8 - 0.2) = 0.5, an even mix of both
  // colours.
  EXPECT_TRUE(Near(Pixel(32, 32), fogged(0.5f), 2)) << Hex(Pixel(32, 32));

  // Pre-transformed vertices take the fog factor from the specular alpha.
  struct T {
    float x, y, z, rhw;
    uint32_t diffuse, specular;
  };
  // The specular alpha is 0x40, so the factor is 64/255 and about a quarter of the object's colour
  // remains. The specular colour itself is black.
  const T q[4] = {{-0.5f, -0.5f, 1, 1, colour, 0x40000000}, {7.5f, -0.5f, 1, 1, colour, 0x40000000},
                  {-0.5f, 7.5f, 1, 1, colour, 0x40000000}, {7.5f, 7.5f, 1, 1, colour, 0x40000000}};
  // With the vertex mode already at none, turning the table mode off leaves the specular alpha as
  // the source of the factor.
  RS(RenderState::FogTableMode, FOG_NONE);
  ASSERT_EQ(dev()->SetVertexShader(FVF_XYZRHW | FVF_DIFFUSE | FVF_SPECULAR), res::OK);
  ClearTarget(0xFF000000);
  ASSERT_EQ(dev()->DrawPrimitiveUP(PrimitiveType::TriangleStrip, 2, q, sizeof(T)), res::OK);
  EXPECT_TRUE(Near(Pixel(4, 4), fogged(64.0f / 255.0f))) << Hex(Pixel(4, 4));
}

TEST_F(StateTest, WriteMasksFillAndShading) {
  Set2D();
  // Colour write mask: only red and blue change.
  RS(RenderState::ColorWriteEnable, COLORWRITEENABLE_RED | COLORWRITEENABLE_BLUE);
  ClearTarget(0xFF404040);
  Quad(0, 0, 8, 8, 0xFFFFFFFF);
  // Green keeps 0x40 from the clear while red and blue take 0xFF from the white quad.
  EXPECT_EQ(Pixel(4, 4), 0xFFFF40FFu);
  RS(RenderState::ColorWriteEnable, 0xF);

  // Wireframe draws the edges only.
  RS(RenderState::FillMode, FILL_WIREFRAME);
  ClearTarget(0xFF000000);
  Quad(10, 10, 30, 30, 0xFFFFFFFF);
  // The inner diagonal shared by the two triangles runs where x + y = 40, and is drawn in
  // wireframe as well. This pixel has a sum of 34, so it lies off the diagonal and away from the
  // outer edges.
  EXPECT_EQ(Pixel(20, 14), 0xFF000000u);
  // The edge lies at about x = 10, and the test accepts either neighbouring column.
  EXPECT_TRUE(Pixel(9, 20) == 0xFFFFFFFF || Pixel(10, 20) == 0xFFFFFFFF);  // the left edge
  RS(RenderState::FillMode, FILL_SOLID);

  // Flat shading takes the colour of each triangle's first vertex.
  struct V {
    float x, y, z, rhw;
    uint32_t c;
  };
  const V tri[3] = {{-0.5f, -0.5f, 1, 1, 0xFFFF0000}, {31.5f, -0.5f, 1, 1, 0xFF00FF00}, {-0.5f, 31.5f, 1, 1, 0xFF0000FF}};
  ASSERT_EQ(dev()->SetVertexShader(FVF_XYZRHW | FVF_DIFFUSE), res::OK);
  RS(RenderState::ShadeMode, SHADE_FLAT);
  ClearTarget(0);
  ASSERT_EQ(dev()->DrawPrimitiveUP(PrimitiveType::TriangleList, 1, tri, sizeof(V)), res::OK);
  // The two pixels lie near the green and the blue corner. Interpolated shading would colour them
  // mostly green and blue, so red at both proves that the first vertex decides.
  EXPECT_EQ(Pixel(20, 2), 0xFFFF0000u);
  EXPECT_EQ(Pixel(2, 20), 0xFFFF0000u);
  RS(RenderState::ShadeMode, SHADE_GOURAUD);
  ClearTarget(0);
  ASSERT_EQ(dev()->DrawPrimitiveUP(PrimitiveType::TriangleList, 1, tri, sizeof(V)), res::OK);
  const uint32_t p = Pixel(2, 28);  // near the blue corner
  // At (2, 28) the blue vertex has a weight of about 28.5 / 32 = 0.89, which gives roughly 227,
  // well above the limit of 0xB0.
  EXPECT_GT(p & 0xFF, 0xB0u);
}

TEST_F(StateTest, RecordingDoesNotApplyAndApplyRestoresExactly) {
  auto tex = SolidTexture(0xFF00FF00);
  // These two values are set before recording. The first is recorded with another value later and
  // the second isn't, which lets the test separate the block's states from the rest.
  RS(RenderState::TextureFactor, 0x11111111);
  RS(RenderState::AlphaRef, 5);
  ASSERT_EQ(dev()->BeginStateBlock(), res::OK);
  // Recordings don't nest: a second begin is refused, and the states set after it still go into
  // the first one.
  EXPECT_EQ(dev()->BeginStateBlock(), res::INVALIDCALL);
  RS(RenderState::TextureFactor, 0x22222222);
  RS(RenderState::Lighting, 0);
  Stage(1, TextureStageState::ColorOp, TOP_ADD);
  ASSERT_EQ(dev()->SetTexture(2, tex.get()), res::OK);
  ASSERT_EQ(dev()->SetTransform(TransformState::World, Translation(1, 2, 3)), res::OK);
  Light light;
  light.diffuse = {1, 0, 0, 1};
  light.direction = {0, 0, 1};
  ASSERT_EQ(dev()->SetLight(3, light), res::OK);
  ASSERT_EQ(dev()->LightEnable(3, true), res::OK);
  Material m;
  m.diffuse = {0.5f, 0.5f, 0.5f, 1};
  ASSERT_EQ(dev()->SetMaterial(m), res::OK);
  ASSERT_EQ(dev()->SetViewport({1, 2, 30, 20, 0, 1}), res::OK);
  ASSERT_EQ(dev()->SetVertexShader(FVF_XYZ | FVF_NORMAL), res::OK);
  const float vsc[4] = {1, 2, 3, 4};
  // One register of four floats is written at index 41. The first component is read back before
  // the block is applied and the last one after it.
  ASSERT_EQ(dev()->SetVertexShaderConstant(41, vsc, 1), res::OK);
  uint32_t handle = 0;
  ASSERT_EQ(dev()->EndStateBlock(&handle), res::OK);
  EXPECT_NE(handle, 0u);
  EXPECT_NE(handle, 0xFFFFFFFFu);
  // The recording ended with the call above, so there is nothing left to end.
  EXPECT_EQ(dev()->EndStateBlock(&handle), res::INVALIDCALL);

  // Nothing of it reached the device.
  uint32_t v;
  dev()->GetRenderState(RenderState::TextureFactor, &v);
  EXPECT_EQ(v, 0x11111111u);
  dev()->GetRenderState(RenderState::Lighting, &v);
  EXPECT_EQ(v, 1u);
  dev()->GetTextureStageState(1, TextureStageState::ColorOp, &v);
  EXPECT_EQ(v, static_cast<uint32_t>(TOP_DISABLE));
  std::shared_ptr<BaseTexture> t;
  dev()->GetTexture(2, &t);
  EXPECT_EQ(t, nullptr);
  Mat4 w;
  dev()->GetTransform(TransformState::World, &w);
  EXPECT_TRUE(w.IsIdentity());
  Light got;
  // Light 3 was set only while recording, so the device doesn't know it and reports an error
  // instead of returning defaults.
  EXPECT_EQ(dev()->GetLight(3, &got), res::INVALIDCALL);
  Viewport vp;
  dev()->GetViewport(&vp);
  EXPECT_EQ(vp.width, 64u);
  dev()->GetVertexShader(&v);
  EXPECT_EQ(v, 0u);
  float c[4] = {};
  dev()->GetVertexShaderConstant(41, c, 1);
  EXPECT_EQ(c[0], 0.0f);

  // Change some of the states and others; apply sets exactly the recorded ones.
  RS(RenderState::TextureFactor, 0x33333333);
  // Alpha reference gets a new value that differs from the 5 set at the start, so a block that
  // restored unrecorded states would be noticed.
  RS(RenderState::AlphaRef, 9);
  ASSERT_EQ(dev()->ApplyStateBlock(handle), res::OK);
  dev()->GetRenderState(RenderState::TextureFactor, &v);
  EXPECT_EQ(v, 0x22222222u);
  dev()->GetRenderState(RenderState::AlphaRef, &v);
  EXPECT_EQ(v, 9u);  // not in the block
  dev()->GetRenderState(RenderState::Lighting, &v);
  EXPECT_EQ(v, 0u);
  dev()->GetTextureStageState(1, TextureStageState::ColorOp, &v);
  EXPECT_EQ(v, static_cast<uint32_t>(TOP_ADD));
  dev()->GetTexture(2, &t);
  EXPECT_EQ(t, tex);
  dev()->GetTransform(TransformState::World, &w);
  EXPECT_EQ(w, Translation(1, 2, 3));
  ASSERT_EQ(dev()->GetLight(3, &got), res::OK);
  EXPECT_EQ(got, light);
  bool on = false;
  dev()->GetLightEnable(3, &on);
  EXPECT_TRUE(on);
  Material gm;
  dev()->GetMaterial(&gm);
  EXPECT_EQ(gm, m);
  dev()->GetViewport(&vp);
  EXPECT_EQ(vp.x, 1u);
  EXPECT_EQ(vp.height, 20u);
  dev()->GetVertexShader(&v);
  EXPECT_EQ(v, FVF_XYZ | FVF_NORMAL);
  dev()->GetVertexShaderConstant(41, c, 1);
  EXPECT_EQ(c[3], 4.0f);

  // The block holds its texture; capture takes the current values of its states only.
  std::weak_ptr<Texture> weak = tex;
  tex.reset();
  dev()->SetTexture(2, nullptr);
  EXPECT_FALSE(weak.expired());
  RS(RenderState::TextureFactor, 0x44444444);
  // Capture overwrites the stored values but not the list of states: the block now holds the
  // factor 0x44444444 and an empty texture stage 2.
  ASSERT_EQ(dev()->CaptureStateBlock(handle), res::OK);
  // The factor is changed once more, so reading 0x44444444 after the apply shows that the value
  // came from the block.
  RS(RenderState::TextureFactor, 0x55555555);
  ASSERT_EQ(dev()->ApplyStateBlock(handle), res::OK);
  dev()->GetRenderState(RenderState::TextureFactor, &v);
  EXPECT_EQ(v, 0x44444444u);
  dev()->GetTexture(2, &t);
  EXPECT_EQ(t, nullptr);  // captured as unbound
  t.reset();
  // The capture replaced the block's texture with none, and the local pointers are cleared, so no
  // owner is left and the texture has been destroyed.
  EXPECT_TRUE(weak.expired());

  ASSERT_EQ(dev()->DeleteStateBlock(handle), res::OK);
  // A deleted handle is refused both for applying and for a second deletion.
  EXPECT_EQ(dev()->ApplyStateBlock(handle), res::INVALIDCALL);
  EXPECT_EQ(dev()->DeleteStateBlock(handle), res::INVALIDCALL);
}

TEST_F(StateTest, AppliedBlocksDrawLikeTheStatesThemselves) {
  // Block 0 sets 2D blending states, block 1 restores 3D defaults, as the painter's do.
  auto tex = SolidTexture(0x80FF0000);
  // The two blocks cover the same states except for the blend factors, which only the first one
  // sets. Applying the second leaves those factors in place.
  uint32_t blocks[2];
  ASSERT_EQ(dev()->BeginStateBlock(), res::OK);
  RS(RenderState::ZEnable, ZB_FALSE);
  RS(RenderState::Lighting, 0);
  RS(RenderState::AlphaBlendEnable, 1);
  RS(RenderState::SrcBlend, BLEND_SRCALPHA);
  RS(RenderState::DestBlend, BLEND_INVSRCALPHA);
  Stage(0, TextureStageState::AlphaOp, TOP_MODULATE);
  // The second alpha argument is the texture factor, so the opacity of a draw can be changed by
  // that one state without touching the block.
  Stage(0, TextureStageState::AlphaArg2, TA_TFACTOR);
  ASSERT_EQ(dev()->EndStateBlock(&blocks[0]), res::OK);
  ASSERT_EQ(dev()->BeginStateBlock(), res::OK);
  RS(RenderState::ZEnable, ZB_TRUE);
  RS(RenderState::Lighting, 1);
  RS(RenderState::AlphaBlendEnable, 0);
  Stage(0, TextureStageState::AlphaOp, TOP_SELECTARG1);
  Stage(0, TextureStageState::AlphaArg2, TA_CURRENT);
  ASSERT_EQ(dev()->EndStateBlock(&blocks[1]), res::OK);

  ClearTarget(0xFF0000FF);
  // Neither block sets the cull mode or the bound texture, so both are set directly on the device.
  RS(RenderState::CullMode, CULL_NONE);
  dev()->SetTexture(0, tex.get());
  ASSERT_EQ(dev()->ApplyStateBlock(blocks[0]), res::OK);
  // The factor is set after the apply and is in no block. Its alpha of 0x80 halves the texture's
  // alpha of 0x80.
  RS(RenderState::TextureFactor, 0x80000000);
  Quad(0, 0, 8, 8, 0xFFFFFFFF);
  // Alpha 0x80 × 0x80 / 255 ≈ 0.251 of red over blue.
  const float a = (128.0f / 255) * (128.0f / 255);
  // With a of about 0.252 the pixel is a quarter red and three quarters of the blue it was cleared
  // to.
  EXPECT_TRUE(Near(Pixel(4, 4), Argb(1, a, 0, 1 - a))) << Hex(Pixel(4, 4));
  ASSERT_EQ(dev()->ApplyStateBlock(blocks[1]), res::OK);
  uint32_t v;
  dev()->GetRenderState(RenderState::AlphaBlendEnable, &v);
  EXPECT_EQ(v, 0u);
  dev()->GetRenderState(RenderState::TextureFactor, &v);
  EXPECT_EQ(v, 0x80000000u);  // untouched by either block
}

TEST_F(StateTest, WholeStateBlocksRoundTrip) {
  // The seed is fixed, so every run uses the same values.
  std::mt19937 rng(7);
  // The order matters: the checks below use index 1 for the source blend and index 4 for the
  // ambient colour.
  const RenderState states[] = {RenderState::ZFunc, RenderState::SrcBlend, RenderState::FogColor,
                                RenderState::StencilRef, RenderState::Ambient, RenderState::ColorWriteEnable};
  // The random values are at most 0xFF, so none can equal the 0x1234 written later, and a state
  // that wasn't restored always shows. The coordinate indices work the same way, with 0 to 3
  // against 7.
  for (RenderState s : states) RS(s, rng() & 0xFF);
  for (uint32_t st = 0; st < 4; ++st) Stage(st, TextureStageState::TexCoordIndex, rng() & 3);
  auto tex = SolidTexture(0xFFFFFFFF);
  dev()->SetTexture(5, tex.get());
  dev()->SetTransform(TransformState::View, Translation(4, 5, 6));
  uint32_t all = 0, pixel = 0, vertex = 0;
  // Unlike a recording, this takes the values the device holds at the time of the call, so all
  // three blocks must be created before the states are overwritten.
  ASSERT_EQ(dev()->CreateStateBlock(SBT_ALL, &all), res::OK);
  ASSERT_EQ(dev()->CreateStateBlock(SBT_PIXELSTATE, &pixel), res::OK);
  ASSERT_EQ(dev()->CreateStateBlock(SBT_VERTEXSTATE, &vertex), res::OK);
  std::vector<uint32_t> before;
  for (RenderState s : states) {
    uint32_t v;
    dev()->GetRenderState(s, &v);
    // The comparison uses what the device returns for each state and not the random number passed
    // in.
    before.push_back(v);
  }
  for (RenderState s : states) RS(s, 0x1234);
  for (uint32_t st = 0; st < 4; ++st) Stage(st, TextureStageState::TexCoordIndex, 7);
  dev()->SetTexture(5, nullptr);
  dev()->SetTransform(TransformState::View, Mat4::Identity());
  // The pixel block holds the blend state but not the ambient colour nor the coordinate indices.
  ASSERT_EQ(dev()->ApplyStateBlock(pixel), res::OK);
  uint32_t v;
  dev()->GetRenderState(RenderState::SrcBlend, &v);
  EXPECT_EQ(v, before[1]);
  dev()->GetRenderState(RenderState::Ambient, &v);
  EXPECT_EQ(v, 0x1234u);
  dev()->GetTextureStageState(0, TextureStageState::TexCoordIndex, &v);
  EXPECT_EQ(v, 7u);
  // The vertex block brings back the ambient colour, which the pixel block had left at 0x1234.
  ASSERT_EQ(dev()->ApplyStateBlock(vertex), res::OK);
  dev()->GetRenderState(RenderState::Ambient, &v);
  EXPECT_EQ(v, before[4]);
  // The complete block is applied last. The checks after it cover all six render states, the
  // texture at stage 5 and the view transform, none of which may still have the overwritten value.
  ASSERT_EQ(dev()->ApplyStateBlock(all), res::OK);
  for (size_t i = 0; i < std::size(states); ++i) {
    dev()->GetRenderState(states[i], &v);
    EXPECT_EQ(v, before[i]) << static_cast<uint32_t>(states[i]);
  }
  std::shared_ptr<BaseTexture> t;
  dev()->GetTexture(5, &t);
  EXPECT_EQ(t, tex);
  Mat4 m;
  dev()->GetTransform(TransformState::View, &m);
  EXPECT_EQ(m, Translation(4, 5, 6));
}

}  // namespace
}  // namespace kes::gfx::testing
