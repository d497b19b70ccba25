/*
 * Sets up video and log capture for each test and leaves the device to Create, which a test calls
 * before it draws. Between Begin and End the test draws to the render target, and the read-back
 * helpers turn surfaces into ARGB words for comparison. The device's address and abilities are
 * shared through the global display record, which Destroy clears again.
 */
#pragma once
// Shared fixture of the render tests: a headless device published through gfx::Display()
// the way the display set-up does it, pixel read-back, log capture and picture makers.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdlib>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "gfx/Device.h"
#include "gfx/Display.h"
#include "gfx/Pixels.h"
#include "platform/DebugLog.h"
#include "platform/Window.h"
#include "render/Painter.h"
#include "render/StateSet.h"

namespace kes::testing {

inline std::string Hex(uint32_t c) {
  char b[16];
  std::snprintf(b, sizeof b, "%08X", c);
  return b;
}

// True when every colour channel (alpha ignored) is within tol.
inline bool NearRgb(uint32_t a, uint32_t b, int tol = 2) {
  // Shifts 0, 8 and 16 cover blue, green and red; alpha at 24 is left out.
  for (int sh = 0; sh < 24; sh += 8)
    if (std::abs(static_cast<int>((a >> sh) & 255) - static_cast<int>((b >> sh) & 255)) > tol) return false;
  return true;
}

class RenderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetLogToStderr(false);
    SetLogSink([this](std::string_view t) { log.append(t); });
    std::string error;
    ASSERT_TRUE(InitVideo(true, &error)) << error;
  }
  void TearDown() override {
    // The device goes while the sink is still in place, so messages from its release land in the
    // log and not on stderr. The sink holds this fixture and must be gone before the fixture is.
    Destroy();
    SetLogSink(nullptr);
    SetLogToStderr(true);
  }

  // A device of w × h; capsOverride goes through KESTRANE_GFX_CAPS as a user would set it.
  void Create(uint32_t w, uint32_t h, const char* capsOverride = nullptr) {
    // Dropping the old device first lets a test call Create again with another size or other caps.
    Destroy();
    window_ = std::make_unique<Window>("render", static_cast<int>(w), static_cast<int>(h), false);
    gfx::PresentParams pp;
    pp.backBufferWidth = w;
    pp.backBufferHeight = h;
    pp.backBufferFormat = gfx::Format::X8R8G8B8;
    pp.enableAutoDepthStencil = true;
    pp.autoDepthStencilFormat = gfx::Format::D24S8;
    pp.presentationInterval = gfx::PRESENT_INTERVAL_IMMEDIATE;
    if (capsOverride) setenv("KESTRANE_GFX_CAPS", capsOverride, 1);
    const Result r = gfx::CreateDevice(*window_, pp, nullptr, &device_);
    // Unset before the assertion, which returns from this function on failure and would leave the
    // override to later tests.
    if (capsOverride) unsetenv("KESTRANE_GFX_CAPS");
    ASSERT_EQ(r, res::OK);
    gfx::DisplayInfo& d = gfx::Display();
    // Starting from a blank record keeps flags of an earlier device, such as inScene, from
    // carrying over.
    d = gfx::DisplayInfo{};
    // A plain pointer that owns nothing; Destroy must clear it before the device is freed.
    d.device = device_.get();
    d.presentParams = pp;
    device_->GetDeviceCaps(&d.caps);
    auto texture = [&](gfx::Format f) {
      return Succeeded(device_->CheckDeviceFormat(0, gfx::ResourceType::Texture, f));
    };
    d.supportsDXT1 = texture(gfx::Format::DXT1);
    d.supportsDXT3 = texture(gfx::Format::DXT3);
    d.supportsV8U8 = texture(gfx::Format::V8U8);
    d.supportsL8 = texture(gfx::Format::L8);
    d.supportsA8L8 = texture(gfx::Format::A8L8);
    ThePainterStates().stageCount = 0;  // probed again on this device
  }

  void Destroy() {
    if (!device_) return;
    // The order matters: state blocks are deleted while their device still exists, the global
    // record is cleared before its pointer would dangle, and the device goes before the window it
    // was made on.
    DeleteAllStateBlocks();
    gfx::Display() = gfx::DisplayInfo{};
    device_.reset();
    window_.reset();
  }

  gfx::Device* dev() { return device_.get(); }

  void Begin() {
    gfx::DisplayInfo& d = gfx::Display();
    // The shared flag makes a second Begin, or an End without a scene, do nothing.
    if (!d.inScene) {
      ASSERT_EQ(dev()->BeginScene(), res::OK);
      d.inScene = true;
    }
  }
  void End() {
    gfx::DisplayInfo& d = gfx::Display();
    if (d.inScene) dev()->EndScene();
    d.inScene = false;
  }

  // The stencil buffer keeps its contents, as its clear flag isn't passed.
  void Clear(uint32_t colour) { dev()->Clear(0, nullptr, gfx::CLEAR_TARGET | gfx::CLEAR_ZBUFFER, colour, 1.0f, 0); }

  std::vector<uint32_t> ReadSurface(gfx::Surface* s) {
    std::vector<uint32_t> out(static_cast<size_t>(s->Width()) * s->Height());
    gfx::LockedRect lr;
    // EXPECT is used because ASSERT can't return from a function with a result. If the lock gives
    // no bits, the caller gets all-zero pixels.
    EXPECT_EQ(s->LockRect(&lr, nullptr, gfx::LOCK_READONLY), res::OK);
    if (!lr.bits) return out;
    // The pitch is passed along because a locked row may be longer than its pixels.
    gfx::DecodeToArgb(s->GetFormat(), static_cast<const uint8_t*>(lr.bits), static_cast<uint32_t>(lr.pitch),
                      s->Width(), s->Height(), out.data());
    s->UnlockRect();
    return out;
  }
  // The current render target as ARGB pixels, rows from the top; width in *width.
  std::vector<uint32_t> ReadTarget(uint32_t* width = nullptr) {
    std::shared_ptr<gfx::Surface> rt;
    EXPECT_EQ(dev()->GetRenderTarget(&rt), res::OK);
    if (width) *width = rt->Width();
    return ReadSurface(rt.get());
  }
  // Reads back the whole target for one pixel, so ReadTarget is cheaper for many probes. The
  // coordinates aren't checked and must lie inside the target; at width 32, (4, 10) is index 10 ×
  // 32 + 4 = 324.
  uint32_t Pixel(int x, int y) {
    uint32_t w = 0;
    const std::vector<uint32_t> p = ReadTarget(&w);
    return p[static_cast<size_t>(y) * w + static_cast<size_t>(x)];
  }

  // A managed A8R8G8B8 texture of argb pixels, rows from the top.
  std::shared_ptr<gfx::Texture> MakeTexture(uint32_t w, uint32_t h, const std::vector<uint32_t>& argb) {
    std::shared_ptr<gfx::Texture> t;
    EXPECT_EQ(dev()->CreateTexture(w, h, 1, 0, gfx::Format::A8R8G8B8, gfx::Pool::Managed, &t), res::OK);
    gfx::LockedRect lr;
    EXPECT_EQ(t->LockRect(0, &lr, nullptr, 0), res::OK);
    gfx::EncodeFromArgb(gfx::Format::A8R8G8B8, argb.data(), w, h, static_cast<uint8_t*>(lr.bits),
                        static_cast<uint32_t>(lr.pitch));
    t->UnlockRect(0);
    return t;
  }

  std::string log;
  std::unique_ptr<Window> window_;
  // Declared after the window so that default destruction also frees the device first.
  std::unique_ptr<gfx::Device> device_;
};

}  // namespace kes::testing
