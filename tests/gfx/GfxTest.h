/*
 * Gives pixel tests a headless device with a scene already open, helpers that draw into it and
 * readers that return the result as ARGB values. SetUp makes a 64 by 64 target through Create,
 * which a test may call again for another size, depth format or capability set. Drawing and state
 * helpers act on the one device_, and ReadTarget and Pixel lock the current target and decode it
 * from its own format. Create begins the scene and TearDown ends it, so the helpers can draw
 * straight away.
 */
#pragma once
// Shared fixture of the pixel tests: a headless device, a reader of the current render
// target and helpers that draw screen-space quads the way the painter does.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "gfx/Device.h"
#include "gfx/Pixels.h"
#include "platform/Window.h"

namespace kes::gfx::testing {

// Pre-transformed vertex with a colour and one coordinate pair.
struct TLVertex {
  float x, y, z, rhw;
  uint32_t diffuse;
  float u, v;
};
// Must describe TLVertex member for member: 16 bytes of position with rhw, 4 of diffuse colour and
// 8 of texture coordinates, 28 in all.
constexpr uint32_t kTLFvf = FVF_XYZRHW | FVF_DIFFUSE | FVF_TEX1;

inline std::string Hex(uint32_t c) {
  char b[16];
  std::snprintf(b, sizeof b, "%08X", c);
  return b;
}

// True when every channel is within tol.
inline bool Near(uint32_t a, uint32_t b, int tol = 1) {
  // Bytes are compared one by one, so with tol 1 0xFF808080 matches 0xFF817F80 but not 0xFF828080.
  for (int sh = 0; sh < 32; sh += 8)
    if (std::abs(static_cast<int>((a >> sh) & 255) - static_cast<int>((b >> sh) & 255)) > tol) return false;
  return true;
}

// Colour from floats (clamped, rounded).
inline uint32_t Argb(float a, float r, float g, float b) {
  // Halves round away from zero: 0.5 becomes 127.5 and then 128. A NaN turns into 0, since fmax
  // returns its other argument.
  auto c = [](float v) { return static_cast<uint32_t>(std::lround(std::fmin(std::fmax(v, 0.0f), 1.0f) * 255.0f)); };
  return c(a) << 24 | c(r) << 16 | c(g) << 8 | c(b);
}

class GfxTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    ASSERT_TRUE(InitVideo(true, &error)) << error;
    Create(64, 64);
  }
  void TearDown() override {
    // TearDown also runs when SetUp failed, so device_ may be null here.
    if (device_ && inScene_) device_->EndScene();
    device_.reset();
    window_.reset();
  }

  void Create(uint32_t w, uint32_t h, const Caps* caps = nullptr, Format depth = Format::D24S8) {
    // The old device has to go before the window it was created on is replaced.
    device_.reset();
    window_ = std::make_unique<Window>("test", static_cast<int>(w), static_cast<int>(h), false);
    params_ = {};
    params_.backBufferWidth = w;
    params_.backBufferHeight = h;
    params_.backBufferFormat = Format::X8R8G8B8;
    params_.enableAutoDepthStencil = true;
    params_.autoDepthStencilFormat = depth;
    params_.presentationInterval = PRESENT_INTERVAL_IMMEDIATE;
    ASSERT_EQ(CreateDevice(*window_, params_, caps, &device_), res::OK);
    ASSERT_EQ(device_->BeginScene(), res::OK);
    inScene_ = true;
  }

  Device* dev() { return device_.get(); }

  // The current render target as ARGB pixels, rows from the top.
  std::vector<uint32_t> ReadTarget(uint32_t* width = nullptr) {
    std::shared_ptr<Surface> rt;
    EXPECT_EQ(device_->GetRenderTarget(&rt), res::OK);
    return ReadSurface(rt.get(), width);
  }
  std::vector<uint32_t> ReadSurface(Surface* s, uint32_t* width = nullptr) {
    std::vector<uint32_t> out(static_cast<size_t>(s->Width()) * s->Height());
    LockedRect lr;
    EXPECT_EQ(s->LockRect(&lr, nullptr, LOCK_READONLY), res::OK);
    // When the lock fails the caller still gets a full-size vector, filled with zeros, and *width
    // is left unset.
    if (!lr.bits) return out;
    DecodeToArgb(s->GetFormat(), static_cast<const uint8_t*>(lr.bits), static_cast<uint32_t>(lr.pitch), s->Width(),
                 s->Height(), out.data());
    s->UnlockRect();
    if (width) *width = s->Width();
    return out;
  }
  uint32_t Pixel(int x, int y) {
    uint32_t w = 0;
    // Copies and decodes the whole target for one pixel, so a test probing many pixels does better
    // with a single ReadTarget. At width 64, pixel (33, 32) is element 32 * 64 + 33 = 2081.
    const std::vector<uint32_t> p = ReadTarget(&w);
    return p[static_cast<size_t>(y) * w + static_cast<size_t>(x)];
  }

  void ClearTarget(uint32_t colour) {
    std::shared_ptr<Surface> depth;
    uint32_t flags = CLEAR_TARGET;
    // Depth is cleared only if a depth surface is bound, and stencil only if its format has
    // stencil bits.
    if (device_->GetDepthStencilSurface(&depth) == res::OK)
      flags |= CLEAR_ZBUFFER | (IsStencilFormat(depth->GetFormat()) ? CLEAR_STENCIL : 0);
    ASSERT_EQ(device_->Clear(0, nullptr, flags, colour, 1.0f, 0), res::OK);
  }

  // 2D states as the painter sets them: no depth, no lighting.
  void Set2D() {
    device_->SetRenderState(RenderState::ZEnable, ZB_FALSE);
    device_->SetRenderState(RenderState::Lighting, 0);
    device_->SetRenderState(RenderState::CullMode, CULL_NONE);
  }

  // A quad covering pixels x1 <= x < x2, y1 <= y < y2 with texture coordinates u0..u1, v0..v1.
  void Quad(float x1, float y1, float x2, float y2, uint32_t colour, float u0 = 0, float v0 = 0, float u1 = 1,
            float v1 = 1, float z = 1.0f, float rhw = 1.0f) {
    // Pixel centres lie at whole coordinates, so the half-pixel shift puts the edges between them:
    // x from 0 to 4 spans -0.5 to 3.5 and covers columns 0 to 3. The corners are in strip order:
    // top left, top right, bottom left, bottom right.
    const TLVertex v[4] = {{x1 - 0.5f, y1 - 0.5f, z, rhw, colour, u0, v0},
                           {x2 - 0.5f, y1 - 0.5f, z, rhw, colour, u1, v0},
                           {x1 - 0.5f, y2 - 0.5f, z, rhw, colour, u0, v1},
                           {x2 - 0.5f, y2 - 0.5f, z, rhw, colour, u1, v1}};
    ASSERT_EQ(device_->SetVertexShader(kTLFvf), res::OK);
    ASSERT_EQ(device_->DrawPrimitiveUP(PrimitiveType::TriangleStrip, 2, v, sizeof(TLVertex)), res::OK);
  }

  // A managed texture holding argb pixels (rows from the top) in format f.
  std::shared_ptr<Texture> MakeTexture(uint32_t w, uint32_t h, Format f, const std::vector<uint32_t>& argb,
                                       uint32_t levels = 1) {
    std::shared_ptr<Texture> t;
    EXPECT_EQ(device_->CreateTexture(w, h, levels, 0, f, Pool::Managed, &t), res::OK);
    // The check above does not stop the test, so a failed creation returns null to the caller.
    if (!t) return t;
    Fill(t.get(), 0, argb);
    return t;
  }
  void Fill(Texture* t, uint32_t level, const std::vector<uint32_t>& argb) {
    LockedRect lr;
    ASSERT_EQ(t->LockRect(level, &lr, nullptr, 0), res::OK);
    // Sizes come from the level itself, so argb must hold that level's pixel count: level 1 of a 4
    // by 4 texture takes 2 * 2 = 4 values.
    SurfaceDesc d;
    t->GetLevelDesc(level, &d);
    EncodeFromArgb(t->GetFormat(), argb.data(), d.width, d.height, static_cast<uint8_t*>(lr.bits),
                   static_cast<uint32_t>(lr.pitch));
    ASSERT_EQ(t->UnlockRect(level), res::OK);
  }
  std::shared_ptr<Texture> SolidTexture(uint32_t argb, Format f = Format::A8R8G8B8) {
    return MakeTexture(4, 4, f, std::vector<uint32_t>(16, argb));
  }

  // A failed ASSERT leaves only this helper; the calling test is marked as failed but carries on.
  void Stage(uint32_t s, TextureStageState t, uint32_t v) { ASSERT_EQ(device_->SetTextureStageState(s, t, v), res::OK); }
  // Stage 0 passes the texture's colour and alpha straight through.
  void PassTexture() {
    Stage(0, TextureStageState::ColorOp, TOP_SELECTARG1);
    Stage(0, TextureStageState::ColorArg1, TA_TEXTURE);
    Stage(0, TextureStageState::AlphaOp, TOP_SELECTARG1);
    Stage(0, TextureStageState::AlphaArg1, TA_TEXTURE);
  }
  void RS(RenderState s, uint32_t v) { ASSERT_EQ(device_->SetRenderState(s, v), res::OK); }

  // Declared before device_, so that it is also destroyed after it.
  std::unique_ptr<Window> window_;
  PresentParams params_;
  std::unique_ptr<Device> device_;
  bool inScene_ = false;
};

}  // namespace kes::gfx::testing
