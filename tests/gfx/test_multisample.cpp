/*
 * Checks that the sample counts reported for a format agree with what the device check accepts,
 * and that multisampling smooths edges on the back buffer but not in a render-target texture. The
 * fixture brings video up in SetUp, and each drawing test then calls CreateWithSamples, which
 * leaves a scene open. A test draws, ends the scene, presents, and only then reads the picture
 * with Front. Tests that need 4 samples skip themselves when the driver doesn't list that count.
 */
#include <algorithm>

#include "GfxTest.h"
#include "gfx/Multisample.h"

namespace kes::gfx::testing {
namespace {

bool Offers(uint32_t samples) {
  const std::vector<uint32_t> counts = SupportedSampleCounts(Format::X8R8G8B8);
  return std::find(counts.begin(), counts.end(), samples) != counts.end();
}

TEST(Multisample, CheckAnswersTheDriversCounts) {
  std::string error;
  ASSERT_TRUE(InitVideo(true, &error)) << error;
  const std::vector<uint32_t> counts = SupportedSampleCounts(Format::X8R8G8B8);
  EXPECT_EQ(CheckDeviceMultiSampleType(Format::X8R8G8B8, false, 0), res::OK);
  // The loop runs one past each end of the 2 to 16 range, so 1 and 17 have to be both unlisted and
  // refused.
  for (uint32_t n = 1; n <= 17; ++n) {
    const bool listed = std::find(counts.begin(), counts.end(), n) != counts.end();
    EXPECT_EQ(CheckDeviceMultiSampleType(Format::X8R8G8B8, true, n), listed ? res::OK : res::NOTAVAILABLE) << n;
    EXPECT_FALSE(listed && (n < 2 || n > 16)) << n;
  }
  // A depth format is refused here even if 4 is among the counts listed for X8R8G8B8.
  EXPECT_EQ(CheckDeviceMultiSampleType(Format::D24S8, false, 4), res::NOTAVAILABLE);
}

class MultisampleTest : public GfxTest {
 protected:
  // Doesn't call the base SetUp, so a test has to call CreateWithSamples before it uses device_.
  void SetUp() override {
    std::string error;
    ASSERT_TRUE(InitVideo(true, &error)) << error;
  }
  void CreateWithSamples(uint32_t samples) {
    // The old device goes first, because the assignment to window_ gives up the window it was
    // created on.
    device_.reset();
    window_ = std::make_unique<Window>("test", 64, 64, false);
    params_ = {};
    params_.backBufferWidth = params_.backBufferHeight = 64;
    params_.backBufferFormat = Format::X8R8G8B8;
    params_.enableAutoDepthStencil = true;
    params_.autoDepthStencilFormat = Format::D24S8;
    params_.multiSampleType = samples;
    params_.presentationInterval = PRESENT_INTERVAL_IMMEDIATE;
    ASSERT_EQ(CreateDevice(*window_, params_, nullptr, &device_), res::OK);
    ASSERT_EQ(device_->BeginScene(), res::OK);
    inScene_ = true;
  }
  // A white triangle with one diagonal edge over black.
  void DrawDiagonal() {
    ClearTarget(0xFF000000);
    Set2D();
    // The edge runs from (0, 0) to (64, 51), so it crosses 51 rows at a slant and cuts through
    // many pixels.
    const TLVertex v[3] = {{0, 0, 0.5f, 1, 0xFFFFFFFF, 0, 0}, {64, 0, 0.5f, 1, 0xFFFFFFFF, 0, 0},
                           {64, 51, 0.5f, 1, 0xFFFFFFFF, 0, 0}};
    ASSERT_EQ(device_->SetVertexShader(FVF_XYZRHW | FVF_DIFFUSE | FVF_TEX1), res::OK);
    ASSERT_EQ(device_->DrawPrimitiveUP(PrimitiveType::TriangleList, 1, v, sizeof(TLVertex)), res::OK);
  }
  // Counts pixels that are neither pure black nor pure white, ignoring the top byte: 0xFF808080
  // counts, 0xFF000000 doesn't.
  static int Intermediate(const std::vector<uint32_t>& pixels) {
    return static_cast<int>(std::count_if(pixels.begin(), pixels.end(), [](uint32_t p) {
      return (p & 0xFFFFFF) != 0 && (p & 0xFFFFFF) != 0xFFFFFF;
    }));
  }
  // Uses EXPECT because the ASSERT macros only work in functions returning void.
  std::vector<uint32_t> Front() {
    std::unique_ptr<Surface> s;
    EXPECT_EQ(device_->CreateImageSurface(64, 64, Format::A8R8G8B8, &s), res::OK);
    EXPECT_EQ(device_->GetFrontBuffer(s.get()), res::OK);
    return ReadSurface(s.get());
  }
};

TEST_F(MultisampleTest, DiagonalEdgeHasIntermediateColoursOnlyWithSamples) {
  if (!Offers(4)) GTEST_SKIP() << "the driver offers no 4 samples";
  for (uint32_t samples : {0u, 4u}) {
    CreateWithSamples(samples);
    DrawDiagonal();
    ASSERT_EQ(device_->EndScene(), res::OK);
    inScene_ = false;
    ASSERT_EQ(device_->Present(), res::OK);
    const std::vector<uint32_t> front = Front();
    if (samples == 0) {
      EXPECT_EQ(Intermediate(front), 0);
    } else {
      // About one pixel a row along the edge.
      EXPECT_GT(Intermediate(front), 30);
    }
    // Away from the edge the triangle and the background are untouched.
    EXPECT_EQ(front[2 * 64 + 60] & 0xFFFFFF, 0xFFFFFFu) << samples;
    // Pixels are indexed as row * 64 + column. At column 2 the edge lies near y = 1.6, far above
    // row 60.
    EXPECT_EQ(front[60 * 64 + 2] & 0xFFFFFF, 0u) << samples;
  }
}

TEST_F(MultisampleTest, DepthTestAndRenderTargetTexturesWithSamples) {
  if (!Offers(4)) GTEST_SKIP() << "the driver offers no 4 samples";
  CreateWithSamples(4);
  ClearTarget(0xFF000000);
  Set2D();
  RS(RenderState::ZEnable, ZB_TRUE);
  Quad(0, 0, 64, 64, 0xFFFF0000, 0, 0, 1, 1, 0.2f);
  Quad(0, 0, 64, 64, 0xFF00FF00, 0, 0, 1, 1, 0.8f);  // behind: hidden by the depth test
  // A render-target texture stays single sampled: its diagonal has no intermediate colours.
  std::shared_ptr<Texture> t;
  ASSERT_EQ(device_->CreateTexture(64, 64, 1, USAGE_RENDERTARGET, Format::X8R8G8B8, Pool::Default, &t), res::OK);
  std::shared_ptr<Surface> screen, surface;
  ASSERT_EQ(device_->GetRenderTarget(&screen), res::OK);
  ASSERT_EQ(t->GetSurfaceLevel(0, &surface), res::OK);
  ASSERT_EQ(device_->SetRenderTarget(surface.get(), nullptr), res::OK);
  DrawDiagonal();
  EXPECT_EQ(Intermediate(ReadSurface(surface.get())), 0);
  ASSERT_EQ(device_->SetRenderTarget(screen.get(), nullptr), res::OK);
  ASSERT_EQ(device_->EndScene(), res::OK);
  inScene_ = false;
  ASSERT_EQ(device_->Present(), res::OK);
  const std::vector<uint32_t> front = Front();
  // Red also shows that DrawDiagonal went to the texture: on the screen its clear would have left
  // this pixel black, since the edge at x = 32 is at y = 25.5.
  EXPECT_EQ(front[32 * 64 + 32] & 0xFFFFFF, 0xFF0000u);
}

}  // namespace
}  // namespace kes::gfx::testing
