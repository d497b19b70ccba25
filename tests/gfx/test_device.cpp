/*
 * Tests the device's calls and their result codes: scene pairing, clears, presentation, refused
 * arguments, loss and reset, and capability overrides. DeviceTest creates a 64 by 48 headless
 * device without opening a scene, and its pixel checks read the front buffer, so a picture must be
 * presented before FrontPixel can see it. The two tests at the end need no device and check vertex
 * sizes and buffer locking directly.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "gfx/Device.h"
#include "platform/Window.h"

namespace kes::gfx {
namespace {

class DeviceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    ASSERT_TRUE(InitVideo(true, &error)) << error;
    window_ = std::make_unique<Window>("test", 64, 48, false);
    params_.backBufferWidth = 64;
    params_.backBufferHeight = 48;
    params_.backBufferFormat = Format::X8R8G8B8;
    params_.enableAutoDepthStencil = true;
    params_.autoDepthStencilFormat = Format::D24S8;
    params_.presentationInterval = PRESENT_INTERVAL_IMMEDIATE;
    ASSERT_EQ(CreateDevice(*window_, params_, nullptr, &device_), res::OK);
  }
  void TearDown() override {
    // The device is released before the window it was created on.
    device_.reset();
    window_.reset();
  }

  uint32_t FrontPixel(int x, int y) {
    std::unique_ptr<Surface> s;
    // The copy must have the size of the back buffer and this format, as GetFrontBuffer refuses
    // others; InvalidCallsAreRefused checks both.
    EXPECT_EQ(device_->CreateImageSurface(64, 48, Format::A8R8G8B8, &s), res::OK);
    EXPECT_EQ(device_->GetFrontBuffer(s.get()), res::OK);
    LockedRect lr;
    EXPECT_EQ(s->LockRect(&lr, nullptr, LOCK_READONLY), res::OK);
    // The pitch is in bytes, so it is divided by 4 to step through rows of 32-bit pixels.
    const uint32_t p = static_cast<const uint32_t*>(lr.bits)[y * (lr.pitch / 4) + x];
    s->UnlockRect();
    return p;
  }

  std::unique_ptr<Window> window_;
  // Kept as a member because tests pass the same parameters again to Reset and CreateDevice.
  PresentParams params_;
  std::unique_ptr<Device> device_;
};

TEST_F(DeviceTest, ClearPresentAndReadBackTheFrontBuffer) {
  ASSERT_EQ(device_->BeginScene(), res::OK);
  // Scenes do not nest: a second begin is refused, and so is the second end below.
  EXPECT_EQ(device_->BeginScene(), res::INVALIDCALL);
  ASSERT_EQ(device_->Clear(0, nullptr, CLEAR_TARGET | CLEAR_ZBUFFER | CLEAR_STENCIL, 0x00336699, 1.0f, 0),
            res::OK);
  // A rectangle clear is limited to the viewport; rows are counted from the top.
  ASSERT_EQ(device_->SetViewport({0, 0, 32, 48, 0.0f, 1.0f}), res::OK);
  // Right and bottom are exclusive and the viewport ends at column 32, so the clear reaches
  // columns 10 to 31 and rows 2 to 5. The probes sit on both sides of these edges.
  Rect r{10, 2, 40, 6};
  ASSERT_EQ(device_->Clear(1, &r, CLEAR_TARGET, 0xFFFF0000, 1.0f, 0), res::OK);
  ASSERT_EQ(device_->EndScene(), res::OK);
  EXPECT_EQ(device_->EndScene(), res::INVALIDCALL);
  ASSERT_EQ(device_->Present(), res::OK);

  struct Probe {
    int x, y;
    uint32_t argb;
  } probes[] = {
      {0, 0, 0xFF336699},   // X8 back buffer reads alpha 1
      {10, 2, 0xFFFF0000},  {31, 5, 0xFFFF0000}, {32, 5, 0xFF336699},  // viewport edge
      {10, 6, 0xFF336699},  {9, 2, 0xFF336699},  {63, 47, 0xFF336699},
  };
  for (const auto& p : probes) EXPECT_EQ(FrontPixel(p.x, p.y), p.argb) << p.x << "," << p.y;
}

TEST_F(DeviceTest, FrontBufferHoldsThePresentedPictureOnly) {
  device_->Clear(0, nullptr, CLEAR_TARGET, 0xFF00FF00, 1.0f, 0);
  device_->Present();
  device_->Clear(0, nullptr, CLEAR_TARGET, 0xFF0000FF, 1.0f, 0);
  // The blue clear is still only in the back buffer, so the front buffer goes on showing the green
  // picture until the next Present.
  EXPECT_EQ(FrontPixel(5, 5), 0xFF00FF00u);
  device_->Present();
  EXPECT_EQ(FrontPixel(5, 5), 0xFF0000FFu);
}

TEST_F(DeviceTest, InvalidCallsAreRefused) {
  std::unique_ptr<Surface> small, wrong;
  ASSERT_EQ(device_->CreateImageSurface(32, 48, Format::A8R8G8B8, &small), res::OK);
  EXPECT_EQ(device_->GetFrontBuffer(small.get()), res::INVALIDCALL);
  ASSERT_EQ(device_->CreateImageSurface(64, 48, Format::R5G6B5, &wrong), res::OK);
  EXPECT_EQ(device_->GetFrontBuffer(wrong.get()), res::INVALIDCALL);
  EXPECT_EQ(device_->CreateImageSurface(0, 4, Format::A8R8G8B8, &small), res::INVALIDCALL);
  // The viewport would end at column 60 + 8 = 68, beyond the width of 64.
  EXPECT_EQ(device_->SetViewport({60, 0, 8, 8, 0, 1}), res::INVALIDCALL);
  // A count of 1 with no rectangles is contradictory; whole-target clears pass a count of 0.
  EXPECT_EQ(device_->Clear(1, nullptr, CLEAR_TARGET, 0, 1, 0), res::INVALIDCALL);
}

// Follows the states in order: a lost device refuses Present and Reset, and once the loss ends it
// reports DEVICENOTRESET until a Reset succeeds.
TEST_F(DeviceTest, LossThenNotResetUntilReset) {
  EXPECT_EQ(device_->TestCooperativeLevel(), res::OK);
  device_->SimulateLoss(true);
  EXPECT_EQ(device_->TestCooperativeLevel(), res::DEVICELOST);
  EXPECT_EQ(device_->Present(), res::DEVICELOST);
  EXPECT_EQ(device_->Reset(params_), res::DEVICELOST);
  device_->SimulateLoss(false);
  EXPECT_EQ(device_->TestCooperativeLevel(), res::DEVICENOTRESET);
  // Asked twice to show that the query itself does not change the state.
  EXPECT_EQ(device_->TestCooperativeLevel(), res::DEVICENOTRESET);
  // A live render target blocks the reset until it is released.
  device_->AddResetBoundResource();
  // The refused reset does no lasting harm: the same call succeeds once the resource has been
  // released.
  EXPECT_EQ(device_->Reset(params_), res::INVALIDCALL);
  device_->RemoveResetBoundResource();
  EXPECT_EQ(device_->Reset(params_), res::OK);
  EXPECT_EQ(device_->TestCooperativeLevel(), res::OK);
  device_->Clear(0, nullptr, CLEAR_TARGET, 0xFF123456, 1.0f, 0);
  EXPECT_EQ(device_->Present(), res::OK);
  EXPECT_EQ(FrontPixel(1, 1), 0xFF123456u);
}

TEST_F(DeviceTest, MinimisedWindowLosesTheDevice) {
  window_->SimulateMinimize(true);
  EXPECT_EQ(device_->TestCooperativeLevel(), res::DEVICELOST);
  // Restoring the window ends the loss but does not bring the device back; that still takes a
  // Reset.
  window_->SimulateMinimize(false);
  EXPECT_EQ(device_->TestCooperativeLevel(), res::DEVICENOTRESET);
  EXPECT_EQ(device_->Reset(params_), res::OK);
}

TEST_F(DeviceTest, CapsCanBeOverridden) {
  Caps caps;
  ASSERT_EQ(device_->GetDeviceCaps(&caps), res::OK);
  EXPECT_GE(caps.maxTextureBlendStages, 2u);
  // The first device is released before another is created on the same window.
  device_.reset();
  Caps few;
  few.maxTextureBlendStages = 1;
  few.devCaps = 0;
  ASSERT_EQ(CreateDevice(*window_, params_, &few, &device_), res::OK);
  ASSERT_EQ(device_->GetDeviceCaps(&caps), res::OK);
  EXPECT_EQ(caps.maxTextureBlendStages, 1u);
  EXPECT_EQ(caps.devCaps, 0u);
}

}  // namespace
}  // namespace kes::gfx

namespace kes::gfx {

// Sizes are sums of 4-byte parts. In the fourth case position (12), two blend weights (8), normal
// (12) and two coordinate pairs (16) give 48. In the fifth, 12 + 4 + 4 plus a three-value set (12)
// and a one-value set (4) give 36.
TEST(VertexFormat, SizesOfTheFormatsInUse) {
  struct Case {
    uint32_t fvf, size;
  } cases[] = {
      {FVF_XYZRHW | FVF_TEX1, 24},
      {FVF_XYZRHW | FVF_DIFFUSE, 20},
      {FVF_XYZ | FVF_NORMAL | FVF_TEX1, 32},
      {FVF_XYZB2 | FVF_NORMAL | FVF_TEX2, 48},
      {FVF_XYZ | FVF_DIFFUSE | FVF_SPECULAR | FVF_TEX2 | FVF_TEXCOORDSIZE3(0) | FVF_TEXCOORDSIZE1(1), 36},
      {FVF_XYZ | FVF_PSIZE | FVF_DIFFUSE, 20},
      {FVF_NORMAL, 0},  // no position
  };
  for (const auto& c : cases) EXPECT_EQ(VertexSize(c.fvf), c.size) << std::hex << c.fvf;
}

TEST(Buffers, LockBoundsAndDirtyTracking) {
  VertexBuffer vb(64, USAGE_WRITEONLY, FVF_XYZ, Pool::Managed);
  uint8_t* p = nullptr;
  // Bytes 60 to 67 would run past the 64-byte buffer.
  EXPECT_EQ(vb.Lock(60, 8, &p, 0), res::INVALIDCALL);
  // Offset 0 with size 0 locks the whole buffer, so p[63] below is its last byte.
  ASSERT_EQ(vb.Lock(0, 0, &p, 0), res::OK);
  EXPECT_EQ(vb.Lock(0, 4, &p, 0), res::INVALIDCALL);  // already locked
  p[63] = 7;
  EXPECT_EQ(vb.Unlock(), res::OK);
  EXPECT_EQ(vb.Unlock(), res::INVALIDCALL);
  EXPECT_TRUE(vb.Dirty());
  vb.MarkClean();
  ASSERT_EQ(vb.Lock(32, 32, &p, LOCK_READONLY), res::OK);
  // The lock starts at byte 32, so p[31] is byte 63, written above.
  EXPECT_EQ(p[31], 7);
  vb.Unlock();
  // A read-only lock leaves the buffer clean, unlike the writable lock before it.
  EXPECT_FALSE(vb.Dirty());
}

}  // namespace kes::gfx
