// Pre-transformed geometry, the half-pixel rule and the draw calls.
#include "GfxTest.h"

namespace kes::gfx::testing {
namespace {

using DrawingTest = GfxTest;

// Draws small known shapes, reads the target back and compares it pixel by pixel with the
// half-open rectangle the shape should fill. Direct3D places pixel centres at whole coordinates,
// so the rectangle tests shift hand-written screen vertices up and left by 0.5. Covered turns a
// readback into a mask against the clear colour, so a shape needs a fresh clear and a colour
// different from it. Other tests make invalid calls and check the returned code, often beside a
// valid twin that isolates the reason.
struct ColourVertex {
  float x, y, z, rhw;
  uint32_t diffuse;
};

// Which pixels of the target differ from the clear colour.
std::vector<bool> Covered(const std::vector<uint32_t>& p, uint32_t clear) {
  std::vector<bool> c(p.size());
  for (size_t i = 0; i < p.size(); ++i) c[i] = p[i] != clear;
  return c;
}

TEST_F(DrawingTest, FrameRectTouchesExactlyItsBorder) {
  // The loading screen's bar outline at 640 × 480.
  Create(640, 480);
  ClearTarget(0xFF102030);
  Set2D();
  ASSERT_EQ(dev()->SetVertexShader(FVF_XYZRHW | FVF_DIFFUSE), res::OK);
  const float l = 40, t = 353, r = 600, b = 369;
  const float bars[4][4] = {{l, t, r, t + 1}, {l, t, l + 1, b}, {l, b - 1, r, b}, {r - 1, t, r, b}};
  std::vector<ColourVertex> v;
  for (const auto& q : bars) {
    // With the shift the left bar spans x from 39.5 to 40.5, so the centre of column 40 is the
    // only one inside it.
    const ColourVertex a{q[0] - 0.5f, q[1] - 0.5f, 1, 1, 0xFF000000}, bb{q[2] - 0.5f, q[1] - 0.5f, 1, 1, 0xFF000000},
        c{q[0] - 0.5f, q[3] - 0.5f, 1, 1, 0xFF000000}, d{q[2] - 0.5f, q[3] - 0.5f, 1, 1, 0xFF000000};
    // Both triangles run clockwise on screen and share the edge from bb to c, so the fill rule
    // gives a pixel on that edge to one of them and leaves no gap.
    v.insert(v.end(), {a, bb, c, c, bb, d});
  }
  ASSERT_EQ(dev()->DrawPrimitiveUP(PrimitiveType::TriangleList, 8, v.data(), sizeof(ColourVertex)), res::OK);
  const std::vector<bool> c = Covered(ReadTarget(), 0xFF102030);
  int wrong = 0;
  for (int y = 0; y < 480; ++y)
    for (int x = 0; x < 640; ++x) {
      const bool inside = x >= 40 && x < 600 && y >= 353 && y < 369;
      const bool border = inside && (x == 40 || x == 599 || y == 353 || y == 368);
      // The increment runs only on a mismatch, so wrong counts all of them while just the first
      // nine are printed.
      if (c[static_cast<size_t>(y) * 640 + x] != border && ++wrong < 10) ADD_FAILURE() << "pixel " << x << "," << y;
    }
  EXPECT_EQ(wrong, 0);
}

TEST_F(DrawingTest, FilledRectanglesCoverTheirPixels) {
  // x2 and y2 are exclusive. The cases include a single pixel at (10, 3), the last pixel of the 64
  // × 64 target and a row one pixel high, where an offset of one would show at once.
  struct Case {
    int x1, y1, x2, y2;
  } cases[] = {{0, 0, 64, 64}, {10, 3, 11, 4}, {5, 7, 37, 20}, {63, 63, 64, 64}, {0, 30, 64, 31}};
  Set2D();
  for (const Case& k : cases) {
    ClearTarget(0xFF000000);
    Quad(static_cast<float>(k.x1), static_cast<float>(k.y1), static_cast<float>(k.x2), static_cast<float>(k.y2),
         0xFFFFFFFF);
    const std::vector<bool> c = Covered(ReadTarget(), 0xFF000000);
    int wrong = 0;
    for (int y = 0; y < 64; ++y)
      for (int x = 0; x < 64; ++x)
        wrong += c[static_cast<size_t>(y) * 64 + x] != (x >= k.x1 && x < k.x2 && y >= k.y1 && y < k.y2);
    EXPECT_EQ(wrong, 0) << k.x1 << "," << k.y1 << "-" << k.x2 << "," << k.y2;
  }
}

TEST_F(DrawingTest, TexelsMapOneToOneOntoPixels) {
  // An 8 × 4 texture drawn at its own size lands texel for pixel, with point, linear or
  // anisotropic filter.
  std::vector<uint32_t> texels(32);
  // Red climbs by 8 per texel, green falls by 8 and blue cycles through 0, 100 and 200, so
  // neighbours differ in all three. Texel 9 is red 72, green 183, blue 0.
  for (uint32_t i = 0; i < 32; ++i) texels[i] = 0xFF000000 | (i * 8) << 16 | (255 - i * 8) << 8 | (i % 3) * 100;
  auto tex = MakeTexture(8, 4, Format::A8R8G8B8, texels);
  Set2D();
  ASSERT_EQ(dev()->SetTexture(0, tex.get()), res::OK);
  Stage(0, TextureStageState::MaxAnisotropy, 16);
  for (uint32_t filter : {TEXF_POINT, TEXF_LINEAR, TEXF_ANISOTROPIC}) {
    Stage(0, TextureStageState::MagFilter, filter);
    Stage(0, TextureStageState::MinFilter, filter);
    ClearTarget(0);
    // 8 × 4 pixels for 8 × 4 texels puts each sample on a texel centre, where linear filtering
    // gives full weight to one texel; a half-pixel slip would blend neighbours.
    Quad(20, 30, 28, 34, 0xFFFFFFFF);
    for (int y = 0; y < 4; ++y)
      for (int x = 0; x < 8; ++x)
        EXPECT_TRUE(Near(Pixel(20 + x, 30 + y), texels[y * 8 + x])) << "filter " << filter << " " << x << "," << y;
  }
}

TEST_F(DrawingTest, PrimitiveTypesFromMemoryAndBuffers) {
  Set2D();
  ASSERT_EQ(dev()->SetVertexShader(FVF_XYZRHW | FVF_DIFFUSE), res::OK);
  // A 10 × 10 square at (10, 10) as a list, a strip, a fan, indexed, and from buffers.
  const uint32_t c = 0xFF00FF00;
  const ColourVertex tl{9.5f, 9.5f, 1, 1, c}, tr{19.5f, 9.5f, 1, 1, c}, bl{9.5f, 19.5f, 1, 1, c},
      br{19.5f, 19.5f, 1, 1, c};
  const ColourVertex list[6] = {tl, tr, bl, bl, tr, br};
  const ColourVertex strip[4] = {tl, tr, bl, br};
  // A fan needs its corners in order around the outline; the strip order would leave part of the
  // square empty.
  const ColourVertex fan[4] = {tl, tr, br, bl};
  const uint16_t idx[6] = {0, 1, 2, 2, 1, 3};
  const uint32_t idx32[6] = {0, 1, 2, 2, 1, 3};

  std::unique_ptr<VertexBuffer> vb;
  ASSERT_EQ(dev()->CreateVertexBuffer(sizeof(ColourVertex) * 8, USAGE_WRITEONLY, FVF_XYZRHW | FVF_DIFFUSE,
                                      Pool::Managed, &vb),
            res::OK);
  uint8_t* p = nullptr;
  ASSERT_EQ(vb->Lock(0, 0, &p, 0), res::OK);
  std::memcpy(p, strip, sizeof strip);  // vertices 0..3 unused padding for the base vertex
  std::memcpy(p + sizeof strip, strip, sizeof strip);
  vb->Unlock();
  std::unique_ptr<IndexBuffer> ib;
  // The extra 4 bytes hold two 16-bit indices in front of the list, so the buffer is 16 bytes long
  // and the draw has to start at index 2.
  ASSERT_EQ(dev()->CreateIndexBuffer(sizeof idx + 4, USAGE_WRITEONLY, FMT_INDEX16, Pool::Managed, &ib), res::OK);
  ASSERT_EQ(ib->Lock(0, 0, &p, 0), res::OK);
  std::memcpy(p + 4, idx, sizeof idx);  // two dummy indices before the list
  ib->Unlock();

  struct Case {
    const char* name;
    std::function<Result()> draw;
  } cases[] = {
      {"list", [&] { return dev()->DrawPrimitiveUP(PrimitiveType::TriangleList, 2, list, sizeof(ColourVertex)); }},
      {"strip", [&] { return dev()->DrawPrimitiveUP(PrimitiveType::TriangleStrip, 2, strip, sizeof(ColourVertex)); }},
      {"fan", [&] { return dev()->DrawPrimitiveUP(PrimitiveType::TriangleFan, 2, fan, sizeof(ColourVertex)); }},
      {"indexed16",
       [&] {
         return dev()->DrawIndexedPrimitiveUP(PrimitiveType::TriangleList, 0, 4, 2, idx, FMT_INDEX16, strip,
                                              sizeof(ColourVertex));
       }},
      {"indexed32 from 1",
       [&] {
         // Indices shifted by one with vertex 0 absent from the copy.
         const uint32_t shifted[6] = {1, 2, 3, 3, 2, 4};
         // The zeroed vertex 0 lies outside the declared range of 4 vertices from index 1, which
         // is vertices 1 to 4.
         const ColourVertex five[5] = {{}, tl, tr, bl, br};
         (void)idx32;
         return dev()->DrawIndexedPrimitiveUP(PrimitiveType::TriangleList, 1, 4, 2, shifted, FMT_INDEX32, five,
                                              sizeof(ColourVertex));
       }},
      {"buffer strip",
       [&] {
         // Draws from user memory unbind stream 0, so a buffer case binds its own stream instead
         // of relying on earlier setup.
         dev()->SetStreamSource(0, vb.get(), sizeof(ColourVertex));
         return dev()->DrawPrimitive(PrimitiveType::TriangleStrip, 4, 2);
       }},
      {"buffer indexed",
       [&] {
         dev()->SetStreamSource(0, vb.get(), sizeof(ColourVertex));
         // The base vertex 4 is added to each index, so indices 0 to 3 fetch vertices 4 to 7.
         dev()->SetIndices(ib.get(), 4);
         return dev()->DrawIndexedPrimitive(PrimitiveType::TriangleList, 0, 4, 2, 2);
       }},
  };
  for (const Case& k : cases) {
    ClearTarget(0xFF000000);
    ASSERT_EQ(k.draw(), res::OK) << k.name;
    const std::vector<bool> cov = Covered(ReadTarget(), 0xFF000000);
    int wrong = 0;
    for (int y = 0; y < 64; ++y)
      for (int x = 0; x < 64; ++x) wrong += cov[static_cast<size_t>(y) * 64 + x] != (x >= 10 && x < 20 && y >= 10 && y < 20);
    EXPECT_EQ(wrong, 0) << k.name;
  }
}

TEST_F(DrawingTest, DrawingFromMemoryClearsTheStreamAndTheIndices) {
  Set2D();
  ASSERT_EQ(dev()->SetVertexShader(FVF_XYZRHW | FVF_DIFFUSE), res::OK);
  std::unique_ptr<VertexBuffer> vb;
  // 60 bytes hold exactly three 20-byte vertices, so the last draw is within range and its refusal
  // has to come from the missing stream.
  ASSERT_EQ(dev()->CreateVertexBuffer(60, 0, FVF_XYZRHW | FVF_DIFFUSE, Pool::Managed, &vb), res::OK);
  dev()->SetStreamSource(0, vb.get(), sizeof(ColourVertex));
  const ColourVertex v[3] = {{0, 0, 1, 1, 0xFFFFFFFF}, {5, 0, 1, 1, 0xFFFFFFFF}, {0, 5, 1, 1, 0xFFFFFFFF}};
  ASSERT_EQ(dev()->DrawPrimitiveUP(PrimitiveType::TriangleList, 1, v, sizeof(ColourVertex)), res::OK);
  EXPECT_EQ(dev()->DrawPrimitive(PrimitiveType::TriangleList, 0, 1), res::INVALIDCALL);
}

TEST_F(DrawingTest, InvalidDrawsAreRefused) {
  Set2D();
  const ColourVertex v[3] = {};
  ASSERT_EQ(dev()->SetVertexShader(FVF_XYZRHW | FVF_DIFFUSE), res::OK);
  EXPECT_EQ(dev()->DrawPrimitiveUP(PrimitiveType::TriangleList, 0, v, sizeof(ColourVertex)), res::INVALIDCALL);
  EXPECT_EQ(dev()->DrawPrimitiveUP(PrimitiveType::TriangleList, 1, nullptr, sizeof(ColourVertex)), res::INVALIDCALL);
  // Outside a scene.
  ASSERT_EQ(dev()->EndScene(), res::OK);
  inScene_ = false;
  EXPECT_EQ(dev()->DrawPrimitiveUP(PrimitiveType::TriangleList, 1, v, sizeof(ColourVertex)), res::INVALIDCALL);
  ASSERT_EQ(dev()->BeginScene(), res::OK);
  inScene_ = true;
  // Past the end of the buffer.
  std::unique_ptr<VertexBuffer> vb;
  ASSERT_EQ(dev()->CreateVertexBuffer(60, 0, FVF_XYZRHW | FVF_DIFFUSE, Pool::Managed, &vb), res::OK);
  dev()->SetStreamSource(0, vb.get(), sizeof(ColourVertex));
  // Starting at vertex 1 needs bytes 20 to 79 of a 60-byte buffer. The next call starts at 0 and
  // fits exactly, so the range is the only difference between them.
  EXPECT_EQ(dev()->DrawPrimitive(PrimitiveType::TriangleList, 1, 1), res::INVALIDCALL);
  EXPECT_EQ(dev()->DrawPrimitive(PrimitiveType::TriangleList, 0, 1), res::OK);
  // A buffer destroyed while bound is forgotten.
  vb.reset();
  // The same call succeeded just above, so the refusal shows that destroying the buffer also
  // cleared the binding.
  EXPECT_EQ(dev()->DrawPrimitive(PrimitiveType::TriangleList, 0, 1), res::INVALIDCALL);
}

TEST_F(DrawingTest, TransformedGeometryMatchesTheViewport) {
  // A unit square in front of an orthographic camera fills the viewport rectangle exactly.
  ClearTarget(0xFF000000);
  RS(RenderState::Lighting, 0);
  // The rectangle covers columns 8 to 39 and rows 16 to 31. Direct3D clips Clear to the viewport,
  // so the full clear comes before this call.
  ASSERT_EQ(dev()->SetViewport({8, 16, 32, 16, 0, 1}), res::OK);
  dev()->SetTransform(TransformState::Projection, OrthoLH(2, 2, 0, 10));
  struct V {
    float x, y, z;
    uint32_t c;
  } quad[4] = {{-1, 1, 5, 0xFFFF0000}, {1, 1, 5, 0xFFFF0000}, {-1, -1, 5, 0xFFFF0000}, {1, -1, 5, 0xFFFF0000}};
  ASSERT_EQ(dev()->SetVertexShader(FVF_XYZ | FVF_DIFFUSE), res::OK);
  ASSERT_EQ(dev()->DrawPrimitiveUP(PrimitiveType::TriangleStrip, 2, quad, sizeof(V)), res::OK);
  const std::vector<bool> cov = Covered(ReadTarget(), 0xFF000000);
  int wrong = 0;
  // The corners land on pixel centres, and the top-left fill rule keeps column 8 and row 16 but
  // drops column 40 and row 32.
  for (int y = 0; y < 64; ++y)
    for (int x = 0; x < 64; ++x) wrong += cov[static_cast<size_t>(y) * 64 + x] != (x >= 8 && x < 40 && y >= 16 && y < 32);
  EXPECT_EQ(wrong, 0);
  // The clockwise-on-screen strip is front facing: culling counter-clockwise keeps it.
  ClearTarget(0xFF000000);
  RS(RenderState::CullMode, CULL_CCW);
  ASSERT_EQ(dev()->DrawPrimitiveUP(PrimitiveType::TriangleStrip, 2, quad, sizeof(V)), res::OK);
  EXPECT_EQ(Pixel(20, 20), 0xFFFF0000u);
  ClearTarget(0xFF000000);
  // The opposite mode has to remove the whole strip. Direct3D flips the winding test for every
  // second strip triangle, so both halves share one facing.
  RS(RenderState::CullMode, CULL_CW);
  ASSERT_EQ(dev()->DrawPrimitiveUP(PrimitiveType::TriangleStrip, 2, quad, sizeof(V)), res::OK);
  EXPECT_EQ(Pixel(20, 20), 0xFF000000u);
}

}  // namespace
}  // namespace kes::gfx::testing
