// Textures in every format, locks, mip levels, render targets, cube faces, depth surfaces and
// depth textures, and the device reset with its resources.
#include "GfxTest.h"

namespace kes::gfx::testing {
namespace {

using ResourceTest = GfxTest;

// An A8R8G8B8 render-target texture as the current target, so that alpha reads back too.
struct AlphaTarget {
  std::shared_ptr<Texture> texture;
  std::shared_ptr<Surface> surface;
};
AlphaTarget MakeAlphaTarget(Device* d, uint32_t w, uint32_t h) {
  AlphaTarget t;
  EXPECT_EQ(d->CreateTexture(w, h, 1, USAGE_RENDERTARGET, Format::A8R8G8B8, Pool::Default, &t.texture), res::OK);
  EXPECT_EQ(t.texture->GetSurfaceLevel(0, &t.surface), res::OK);
  EXPECT_EQ(d->SetRenderTarget(t.surface.get(), nullptr), res::OK);
  return t;
}

TEST_F(ResourceTest, EveryTextureFormatSamplesAsDocumented) {
  // Two texels, written as ARGB and stored in the format, and what sampling them gives.
  const uint32_t a = 0x80FF4020, b = 0x20104080;
  struct Case {
    Format format;
    uint32_t expectA, expectB;
    int tolerance = 1;
  } cases[] = {
      {Format::A8R8G8B8, 0x80FF4020, 0x20104080},
      {Format::X8R8G8B8, 0xFFFF4020, 0xFF104080},  // alpha 1
      {Format::R8G8B8, 0xFFFF4020, 0xFF104080},
      {Format::R5G6B5, 0xFFFF4121, 0xFF104184},
      {Format::X1R5G5B5, 0xFFFF4221, 0xFF104284},
      {Format::A1R5G5B5, 0xFFFF4221, 0x00104284},  // alpha 0x80 rounds to 1, 0x20 to 0
      {Format::A4R4G4B4, 0x88FF4422, 0x22114488},
      {Format::L8, 0xFF666666, 0xFF3B3B3B},  // 0.2125 r + 0.7154 g + 0.0721 b
      {Format::A8L8, 0x80666666, 0x203B3B3B},
      {Format::A8, 0x80000000, 0x20000000},
      {Format::V8U8, 0xFFFF00FF, 0xFF0000FF},  // signed (u, v, 1, 1): negative reads as 0
      // Block colours are 5:6:5 end points and their blends: within 4 of the source. DXT1
      // keeps alpha >= 128 opaque and makes the rest transparent black.
      {Format::DXT1, 0xFFFF4020, 0x00000000, 4},
      {Format::DXT3, 0x88FF4020, 0x22104080, 4},  // 4-bit explicit alpha
  };
  Set2D();
  PassTexture();
  AlphaTarget target = MakeAlphaTarget(dev(), 16, 16);
  for (const Case& c : cases) {
    // Texels a in the left 4 × 8 half, b in the right half (DXT blocks stay uniform).
    std::vector<uint32_t> texels(8 * 8);
    for (int y = 0; y < 8; ++y)
      for (int x = 0; x < 8; ++x) texels[y * 8 + x] = x < 4 ? a : b;
    auto tex = MakeTexture(8, 8, c.format, texels);
    ASSERT_TRUE(tex) << Hex(static_cast<uint32_t>(c.format));
    ASSERT_EQ(dev()->SetTexture(0, tex.get()), res::OK);
    ClearTarget(0x00000000);
    Quad(0, 0, 8, 8, 0xFFFFFFFF);
    EXPECT_TRUE(Near(Pixel(1, 1), c.expectA, c.tolerance)) << static_cast<uint32_t>(c.format) << ": " << Hex(Pixel(1, 1))
                                              << " expected " << Hex(c.expectA);
    EXPECT_TRUE(Near(Pixel(6, 6), c.expectB, c.tolerance)) << static_cast<uint32_t>(c.format) << ": " << Hex(Pixel(6, 6))
                                              << " expected " << Hex(c.expectB);
  }
}

TEST_F(ResourceTest, LocksReadBackWhatWasWrittenAndKeepTheirBounds) {
  std::shared_ptr<Texture> t;
  ASSERT_EQ(dev()->CreateTexture(8, 8, 2, 0, Format::A8R8G8B8, Pool::Managed, &t), res::OK);
  EXPECT_EQ(t->GetLevelCount(), 2u);
  LockedRect lr;
  const Rect r{2, 1, 4, 3};
  ASSERT_EQ(t->LockRect(0, &lr, &r, 0), res::OK);
  EXPECT_EQ(t->LockRect(0, &lr, nullptr, 0), res::INVALIDCALL);  // already locked
  static_cast<uint32_t*>(lr.bits)[0] = 0x11223344;                 // texel (2, 1)
  static_cast<uint32_t*>(static_cast<void*>(static_cast<uint8_t*>(lr.bits) + lr.pitch))[1] = 0x55667788;  // (3, 2)
  ASSERT_EQ(t->UnlockRect(0), res::OK);
  EXPECT_EQ(t->UnlockRect(0), res::INVALIDCALL);
  ASSERT_EQ(t->LockRect(0, &lr, nullptr, LOCK_READONLY), res::OK);
  EXPECT_EQ(lr.pitch, 32);
  const uint32_t* p = static_cast<const uint32_t*>(lr.bits);
  EXPECT_EQ(p[1 * 8 + 2], 0x11223344u);
  EXPECT_EQ(p[2 * 8 + 3], 0x55667788u);
  t->UnlockRect(0);
  const Rect outside{6, 6, 9, 8};
  EXPECT_EQ(t->LockRect(0, &lr, &outside, 0), res::INVALIDCALL);
  EXPECT_EQ(t->LockRect(2, &lr, nullptr, 0), res::INVALIDCALL);  // no such level
  SurfaceDesc d;
  ASSERT_EQ(t->GetLevelDesc(1, &d), res::OK);
  EXPECT_EQ(d.width, 4u);
  EXPECT_EQ(d.height, 4u);

  // Block-compressed levels lock whole 4 × 4 blocks.
  std::shared_ptr<Texture> dxt;
  ASSERT_EQ(dev()->CreateTexture(16, 16, 1, 0, Format::DXT1, Pool::Managed, &dxt), res::OK);
  const Rect unaligned{2, 0, 8, 4}, aligned{4, 4, 8, 8};
  EXPECT_EQ(dxt->LockRect(0, &lr, &unaligned, 0), res::INVALIDCALL);
  ASSERT_EQ(dxt->LockRect(0, &lr, &aligned, 0), res::OK);
  EXPECT_EQ(lr.pitch, 32);  // four blocks of 8 bytes a row
  dxt->UnlockRect(0);

  // A surface level keeps its texture alive and locks the same storage.
  std::shared_ptr<Surface> level;
  ASSERT_EQ(t->GetSurfaceLevel(0, &level), res::OK);
  std::shared_ptr<Surface> again;
  t->GetSurfaceLevel(0, &again);
  EXPECT_EQ(level, again);
  std::weak_ptr<Texture> weak = t;
  t.reset();
  again.reset();
  ASSERT_FALSE(weak.expired());
  EXPECT_EQ(level->GetContainer().get(), weak.lock().get());
  ASSERT_EQ(level->LockRect(&lr, nullptr, LOCK_READONLY), res::OK);
  EXPECT_EQ(static_cast<const uint32_t*>(lr.bits)[8 + 2], 0x11223344u);
  level->UnlockRect();
  level.reset();
  EXPECT_TRUE(weak.expired());
}

TEST_F(ResourceTest, MipLevelsFollowTheScreenSize) {
  const uint32_t colours[5] = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFF00, 0xFF00FFFF};
  std::shared_ptr<Texture> t;
  ASSERT_EQ(dev()->CreateTexture(16, 16, 0, 0, Format::X8R8G8B8, Pool::Managed, &t), res::OK);
  ASSERT_EQ(t->GetLevelCount(), 5u);
  for (uint32_t l = 0; l < 5; ++l) Fill(t.get(), l, std::vector<uint32_t>((16 >> l) * (16 >> l), colours[l]));
  Set2D();
  PassTexture();
  dev()->SetTexture(0, t.get());
  Stage(0, TextureStageState::MipFilter, TEXF_POINT);
  struct Case {
    int size;
    uint32_t maxMipLevel, expected;
  } cases[] = {{16, 0, colours[0]}, {8, 0, colours[1]}, {4, 0, colours[2]}, {2, 0, colours[3]},
               {16, 3, colours[3]}, {4, 1, colours[2]}};
  for (const Case& c : cases) {
    Stage(0, TextureStageState::MaxMipLevel, c.maxMipLevel);
    ClearTarget(0);
    Quad(0, 0, static_cast<float>(c.size), static_cast<float>(c.size), 0xFFFFFFFF);
    EXPECT_EQ(Pixel(0, 0), c.expected) << "size " << c.size << " max level " << c.maxMipLevel;
  }
  // Without a mip filter only level 0 is read.
  Stage(0, TextureStageState::MipFilter, TEXF_NONE);
  Stage(0, TextureStageState::MaxMipLevel, 0);
  ClearTarget(0);
  Quad(0, 0, 2, 2, 0xFFFFFFFF);
  EXPECT_EQ(Pixel(0, 0), colours[0]);
}

TEST_F(ResourceTest, RenderTargetTexturesAreDrawnAndSampled) {
  std::shared_ptr<Texture> rt;
  ASSERT_EQ(dev()->CreateTexture(32, 32, 1, USAGE_RENDERTARGET, Format::X8R8G8B8, Pool::Default, &rt), res::OK);
  std::shared_ptr<Surface> level, back, depth;
  ASSERT_EQ(rt->GetSurfaceLevel(0, &level), res::OK);
  ASSERT_EQ(dev()->GetRenderTarget(&back), res::OK);
  ASSERT_EQ(dev()->GetDepthStencilSurface(&depth), res::OK);
  std::shared_ptr<Surface> bb;
  ASSERT_EQ(dev()->GetBackBuffer(0, BackBufferType::Mono, &bb), res::OK);
  EXPECT_EQ(bb, back);

  ASSERT_EQ(dev()->SetRenderTarget(level.get(), nullptr), res::OK);
  Viewport vp;
  dev()->GetViewport(&vp);
  EXPECT_EQ(vp.width, 32u);  // the viewport follows the new target
  std::shared_ptr<Surface> none;
  EXPECT_EQ(dev()->GetDepthStencilSurface(&none), res::NOTFOUND);
  EXPECT_EQ(dev()->Clear(0, nullptr, CLEAR_ZBUFFER, 0, 1, 0), res::INVALIDCALL);  // no depth buffer
  ASSERT_EQ(dev()->Clear(0, nullptr, CLEAR_TARGET, 0xFF0000FF, 1, 0), res::OK);
  Set2D();
  Quad(0, 0, 16, 8, 0xFFFF0000);  // top-left red band
  ASSERT_EQ(dev()->SetRenderTarget(back.get(), depth.get()), res::OK);
  ClearTarget(0xFF000000);
  PassTexture();
  dev()->SetTexture(0, rt.get());
  Quad(0, 0, 32, 32, 0xFFFFFFFF);
  // Rows keep their order through the render target: the red band is at the top.
  EXPECT_EQ(Pixel(2, 2), 0xFFFF0000u);
  EXPECT_EQ(Pixel(20, 2), 0xFF0000FFu);
  EXPECT_EQ(Pixel(2, 20), 0xFF0000FFu);

  // Copying the target to a system-memory surface reads the same picture.
  std::unique_ptr<Surface> copy;
  ASSERT_EQ(dev()->CreateImageSurface(32, 32, Format::X8R8G8B8, &copy), res::OK);
  ASSERT_EQ(dev()->CopyRects(level.get(), nullptr, 0, copy.get(), nullptr), res::OK);
  const std::vector<uint32_t> px = ReadSurface(copy.get());
  EXPECT_EQ(px[2 * 32 + 2], 0xFFFF0000u);
  EXPECT_EQ(px[20 * 32 + 2], 0xFF0000FFu);

  // Formats and pools that cannot be render targets are refused.
  std::shared_ptr<Texture> bad;
  EXPECT_EQ(dev()->CreateTexture(8, 8, 1, USAGE_RENDERTARGET, Format::DXT1, Pool::Default, &bad), res::INVALIDCALL);
  EXPECT_EQ(dev()->CreateTexture(8, 8, 1, USAGE_RENDERTARGET, Format::A8R8G8B8, Pool::Managed, &bad), res::INVALIDCALL);
  std::shared_ptr<Texture> plain;
  ASSERT_EQ(dev()->CreateTexture(8, 8, 1, 0, Format::A8R8G8B8, Pool::Managed, &plain), res::OK);
  std::shared_ptr<Surface> plainLevel;
  plain->GetSurfaceLevel(0, &plainLevel);
  EXPECT_EQ(dev()->SetRenderTarget(plainLevel.get(), nullptr), res::INVALIDCALL);
  // A depth surface smaller than the colour surface is refused.
  std::shared_ptr<Surface> smallDepth;
  ASSERT_EQ(dev()->CreateDepthStencilSurface(16, 16, Format::D24S8, 0, &smallDepth), res::OK);
  EXPECT_EQ(dev()->SetRenderTarget(level.get(), smallDepth.get()), res::INVALIDCALL);
}

TEST_F(ResourceTest, DepthStencilSurfacesTestAndShareByRenderTarget) {
  std::shared_ptr<Surface> rt, depth;
  ASSERT_EQ(dev()->CreateRenderTarget(32, 32, Format::A8R8G8B8, 0, false, &rt), res::OK);
  ASSERT_EQ(dev()->CreateDepthStencilSurface(64, 64, Format::D16, 0, &depth), res::OK);
  ASSERT_EQ(dev()->SetRenderTarget(rt.get(), depth.get()), res::OK);  // a larger depth surface is fine
  ASSERT_EQ(dev()->Clear(0, nullptr, CLEAR_TARGET | CLEAR_ZBUFFER, 0xFF000000, 1.0f, 0), res::OK);
  EXPECT_EQ(dev()->Clear(0, nullptr, CLEAR_STENCIL, 0, 1, 0), res::INVALIDCALL);  // D16 has no stencil
  RS(RenderState::Lighting, 0);
  RS(RenderState::ZEnable, ZB_TRUE);
  Quad(0, 0, 32, 32, 0xFF00FF00, 0, 0, 1, 1, 0.5f);  // near
  Quad(0, 0, 16, 32, 0xFFFF0000, 0, 0, 1, 1, 0.75f);  // behind: hidden
  Quad(16, 0, 32, 32, 0xFF0000FF, 0, 0, 1, 1, 0.25f);  // in front
  EXPECT_EQ(Pixel(4, 4), 0xFF00FF00u);
  EXPECT_EQ(Pixel(20, 4), 0xFF0000FFu);
  RS(RenderState::ZFunc, CMP_GREATER);
  Quad(0, 0, 16, 32, 0xFFFFFFFF, 0, 0, 1, 1, 0.75f);
  EXPECT_EQ(Pixel(4, 4), 0xFFFFFFFFu);
  // Without a depth surface the depth test is off.
  ASSERT_EQ(dev()->SetRenderTarget(rt.get(), nullptr), res::OK);
  RS(RenderState::ZFunc, CMP_NEVER);
  Quad(0, 0, 32, 32, 0xFF123456);
  EXPECT_EQ(Pixel(4, 4), 0xFF123456u);
}

TEST_F(ResourceTest, CubeFacesAreRenderTargetsAndSampleByDirection) {
  std::shared_ptr<CubeTexture> cube;
  ASSERT_EQ(dev()->CreateCubeTexture(16, 1, USAGE_RENDERTARGET, Format::X8R8G8B8, Pool::Default, &cube), res::OK);
  std::shared_ptr<Surface> back, depth;
  dev()->GetRenderTarget(&back);
  dev()->GetDepthStencilSurface(&depth);
  // Face f: its top half in colour top[f], its bottom half in bottom[f].
  const uint32_t top[6] = {0xFF800000, 0xFF008000, 0xFF000080, 0xFF808000, 0xFF008080, 0xFF800080};
  const uint32_t bottom[6] = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFF00, 0xFF00FFFF, 0xFFFF00FF};
  for (uint32_t f = 0; f < 6; ++f) {
    std::shared_ptr<Surface> face;
    ASSERT_EQ(cube->GetCubeMapSurface(static_cast<CubeFace>(f), 0, &face), res::OK);
    ASSERT_EQ(dev()->SetRenderTarget(face.get(), nullptr), res::OK);
    const Rect upper{0, 0, 16, 8}, lower{0, 8, 16, 16};
    dev()->Clear(1, &upper, CLEAR_TARGET, top[f], 1, 0);
    dev()->Clear(1, &lower, CLEAR_TARGET, bottom[f], 1, 0);
  }
  ASSERT_EQ(dev()->SetRenderTarget(back.get(), depth.get()), res::OK);
  Set2D();
  PassTexture();
  dev()->SetTexture(0, cube.get());
  struct V {
    float x, y, z, rhw, u, v, w;
  };
  ASSERT_EQ(dev()->SetVertexShader(FVF_XYZRHW | FVF_TEX1 | FVF_TEXCOORDSIZE3(0)), res::OK);
  // Directions into the upper and lower half of each face.
  struct Case {
    float dir[3];
    uint32_t expected;
  } cases[] = {
      {{1, 0.5f, 0}, top[0]},    {{1, -0.5f, 0}, bottom[0]}, {{-1, 0.5f, 0}, top[1]},   {{-1, -0.5f, 0}, bottom[1]},
      {{0, 1, -0.5f}, top[2]},   {{0, 1, 0.5f}, bottom[2]},  {{0, -1, 0.5f}, top[3]},   {{0, -1, -0.5f}, bottom[3]},
      {{0, 0.5f, 1}, top[4]},    {{0, -0.5f, 1}, bottom[4]}, {{0, 0.5f, -1}, top[5]},   {{0, -0.5f, -1}, bottom[5]},
  };
  for (const Case& c : cases) {
    ClearTarget(0);
    const V v[4] = {{-0.5f, -0.5f, 1, 1, c.dir[0], c.dir[1], c.dir[2]},
                    {3.5f, -0.5f, 1, 1, c.dir[0], c.dir[1], c.dir[2]},
                    {-0.5f, 3.5f, 1, 1, c.dir[0], c.dir[1], c.dir[2]},
                    {3.5f, 3.5f, 1, 1, c.dir[0], c.dir[1], c.dir[2]}};
    ASSERT_EQ(dev()->DrawPrimitiveUP(PrimitiveType::TriangleStrip, 2, v, sizeof(V)), res::OK);
    EXPECT_EQ(Pixel(1, 1), c.expected) << c.dir[0] << "," << c.dir[1] << "," << c.dir[2];
  }
}

TEST_F(ResourceTest, DepthTexturesSampleWithADepthCompare) {
  // Draw depth 0.25 into the left half of a depth texture, 1.0 stays on the right.
  std::shared_ptr<Texture> shadow;
  ASSERT_EQ(dev()->CreateTexture(32, 32, 1, USAGE_DEPTHSTENCIL, Format::D24S8, Pool::Default, &shadow), res::OK);
  std::shared_ptr<Surface> shadowLevel, colour, back, depth;
  ASSERT_EQ(shadow->GetSurfaceLevel(0, &shadowLevel), res::OK);
  ASSERT_EQ(dev()->CreateRenderTarget(32, 32, Format::X8R8G8B8, 0, false, &colour), res::OK);
  dev()->GetRenderTarget(&back);
  dev()->GetDepthStencilSurface(&depth);
  ASSERT_EQ(dev()->SetRenderTarget(colour.get(), shadowLevel.get()), res::OK);
  ASSERT_EQ(dev()->Clear(0, nullptr, CLEAR_TARGET | CLEAR_ZBUFFER, 0, 1.0f, 0), res::OK);
  RS(RenderState::Lighting, 0);
  RS(RenderState::ZEnable, ZB_TRUE);
  Quad(0, 0, 16, 32, 0xFFFFFFFF, 0, 0, 1, 1, 0.25f);

  // Sample it with (s, t, r, q) where r / q is the reference in units of 2^24 - 1.
  ASSERT_EQ(dev()->SetRenderTarget(back.get(), depth.get()), res::OK);
  Set2D();
  PassTexture();
  dev()->SetTexture(0, shadow.get());
  Stage(0, TextureStageState::TextureTransformFlags, TTFF_COUNT4 | TTFF_PROJECTED);
  struct V {
    float x, y, z, rhw, s, t, r, q;
  };
  ASSERT_EQ(dev()->SetVertexShader(FVF_XYZRHW | FVF_TEX1 | FVF_TEXCOORDSIZE4(0)), res::OK);
  const float scale = 16777215.0f;
  struct Case {
    float reference, q;
    uint32_t left, right;
  } cases[] = {
      {0.5f, 1, 0xFF000000, 0xFFFFFFFF},  // behind the stored 0.25: in shadow; 1.0: lit
      {0.1f, 1, 0xFFFFFFFF, 0xFFFFFFFF},
      {0.5f, 2, 0xFFFFFFFF, 0xFFFFFFFF},  // the division by q brings the reference to 0.25
      {1.0f, 1, 0xFF000000, 0xFFFFFFFF},
  };
  for (const Case& c : cases) {
    ClearTarget(0xFF808080);
    const float r = c.reference * scale;
    const V v[4] = {{-0.5f, -0.5f, 1, 1, 0, 0, r, c.q}, {31.5f, -0.5f, 1, 1, c.q, 0, r, c.q},
                    {-0.5f, 31.5f, 1, 1, 0, c.q, r, c.q}, {31.5f, 31.5f, 1, 1, c.q, c.q, r, c.q}};
    ASSERT_EQ(dev()->DrawPrimitiveUP(PrimitiveType::TriangleStrip, 2, v, sizeof(V)), res::OK);
    EXPECT_EQ(Pixel(4, 10), c.left) << c.reference << "/" << c.q;
    EXPECT_EQ(Pixel(24, 10), c.right) << c.reference << "/" << c.q;
  }
  // Depth textures cannot be locked.
  LockedRect lr;
  EXPECT_EQ(shadow->LockRect(0, &lr, nullptr, LOCK_READONLY), res::INVALIDCALL);
}

TEST_F(ResourceTest, ResetNeedsTheDefaultPoolReleasedAndKeepsManagedResources) {
  auto managed = SolidTexture(0xFF00FF00);
  std::shared_ptr<Texture> target;
  ASSERT_EQ(dev()->CreateTexture(16, 16, 1, USAGE_RENDERTARGET, Format::X8R8G8B8, Pool::Default, &target), res::OK);
  std::shared_ptr<Surface> depth;
  ASSERT_EQ(dev()->CreateDepthStencilSurface(16, 16, Format::D24S8, 0, &depth), res::OK);
  std::shared_ptr<Surface> level;
  target->GetSurfaceLevel(0, &level);
  ASSERT_EQ(dev()->SetRenderTarget(level.get(), depth.get()), res::OK);
  dev()->SetTexture(1, target.get());
  RS(RenderState::FogEnable, 1);
  ASSERT_EQ(dev()->EndScene(), res::OK);
  inScene_ = false;

  dev()->SimulateLoss(true);
  dev()->SimulateLoss(false);
  ASSERT_EQ(dev()->TestCooperativeLevel(), res::DEVICENOTRESET);
  EXPECT_EQ(dev()->Reset(params_), res::INVALIDCALL);  // the texture and the depth surface are alive
  level.reset();
  target.reset();  // the device's own references (render target, stage 1) do not count
  EXPECT_EQ(dev()->Reset(params_), res::INVALIDCALL);
  depth.reset();
  ASSERT_EQ(dev()->Reset(params_), res::OK);
  EXPECT_EQ(dev()->TestCooperativeLevel(), res::OK);

  // States are back to their defaults and the back buffer is the target again.
  uint32_t v = 7;
  dev()->GetRenderState(RenderState::FogEnable, &v);
  EXPECT_EQ(v, 0u);
  std::shared_ptr<BaseTexture> t1;
  dev()->GetTexture(1, &t1);
  EXPECT_EQ(t1, nullptr);
  std::shared_ptr<Surface> rt, bb;
  dev()->GetRenderTarget(&rt);
  dev()->GetBackBuffer(0, BackBufferType::Mono, &bb);
  EXPECT_EQ(rt, bb);

  // The managed texture still draws, and render targets can be made again.
  ASSERT_EQ(dev()->BeginScene(), res::OK);
  inScene_ = true;
  ASSERT_EQ(dev()->CreateTexture(16, 16, 1, USAGE_RENDERTARGET, Format::X8R8G8B8, Pool::Default, &target), res::OK);
  ClearTarget(0);
  Set2D();
  PassTexture();
  dev()->SetTexture(0, managed.get());
  Quad(0, 0, 8, 8, 0xFFFFFFFF);
  EXPECT_EQ(Pixel(3, 3), 0xFF00FF00u);
  target.reset();
  EXPECT_EQ(dev()->ResetBoundResources(), 0);
}

TEST_F(ResourceTest, CreationChecksFollowTheCapabilities) {
  Caps caps;
  caps.textureCaps |= TEXTURECAPS_POW2 | TEXTURECAPS_SQUAREONLY;
  caps.formats &= ~FormatCapsBit(Format::DXT1);
  caps.maxTextureWidth = caps.maxTextureHeight = 256;
  Create(64, 64, &caps);
  std::shared_ptr<Texture> t;
  EXPECT_EQ(dev()->CreateTexture(48, 48, 1, 0, Format::A8R8G8B8, Pool::Managed, &t), res::INVALIDCALL);
  EXPECT_EQ(dev()->CreateTexture(64, 32, 1, 0, Format::A8R8G8B8, Pool::Managed, &t), res::INVALIDCALL);
  EXPECT_EQ(dev()->CreateTexture(512, 512, 1, 0, Format::A8R8G8B8, Pool::Managed, &t), res::INVALIDCALL);
  EXPECT_EQ(dev()->CreateTexture(64, 64, 1, 0, Format::DXT1, Pool::Managed, &t), res::INVALIDCALL);
  EXPECT_EQ(dev()->CreateTexture(64, 64, 8, 0, Format::A8R8G8B8, Pool::Managed, &t), res::INVALIDCALL);  // > 7 levels
  EXPECT_EQ(dev()->CheckDeviceFormat(0, ResourceType::Texture, Format::DXT1), res::NOTAVAILABLE);
  EXPECT_EQ(dev()->CheckDeviceFormat(0, ResourceType::Texture, Format::DXT3), res::OK);
  EXPECT_EQ(dev()->CheckDeviceFormat(USAGE_DEPTHSTENCIL, ResourceType::Texture, Format::D24S8), res::OK);
  EXPECT_EQ(dev()->CheckDeviceFormat(USAGE_RENDERTARGET, ResourceType::Texture, Format::L8), res::NOTAVAILABLE);
  EXPECT_EQ(dev()->CheckDeviceFormat(0, ResourceType::Texture, Format::D24S8), res::NOTAVAILABLE);
  ASSERT_EQ(dev()->CreateTexture(64, 64, 0, 0, Format::A8R8G8B8, Pool::Managed, &t), res::OK);
  EXPECT_EQ(t->GetLevelCount(), 7u);
}

}  // namespace
}  // namespace kes::gfx::testing
