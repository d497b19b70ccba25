// Blur and RadialBlur: copies, the weights of a uniform grey, the grouping of the radial
// copies into blits, and the cases that draw nothing.
#include <cmath>

#include "EffectTest.h"
#include "effects/Blur.h"

namespace kes::testing {
namespace {

using effects::PlanRadialBatches;

TEST(RadialBatches, WeightsSumTo255WithTheLastCopyAlone) {
  const struct {
    int32_t n;
    std::vector<std::vector<uint32_t>> batches;  // per batch: first, count, grey1, grey2
  } cases[] = {
      {5, {{0, 4, 51, 51}, {4, 1, 51, 51}}},
      {3, {{0, 3, 85, 85}}},
      {7, {{0, 4, 36, 36}, {4, 3, 36, 39}}},
      {6, {{0, 4, 42, 42}, {4, 1, 42, 42}, {5, 1, 45, 42}}},
      {2, {{0, 1, 127, 127}, {1, 1, 128, 127}}},
      {1, {{0, 1, 255, 255}}},
      {0, {}},
      {-3, {}},
  };
  for (const auto& c : cases) {
    std::vector<std::vector<uint32_t>> got;
    for (const auto& b : PlanRadialBatches(c.n))
      got.push_back({static_cast<uint32_t>(b.first), static_cast<uint32_t>(b.count), b.grey1, b.grey2});
    EXPECT_EQ(got, c.batches) << "density " << c.n;
  }
  for (int32_t n = 1; n <= 40; ++n) {
    uint32_t sum = 0;
    int32_t next = 0;
    for (const auto& b : PlanRadialBatches(n)) {
      EXPECT_EQ(b.first, next);
      EXPECT_TRUE(b.count >= 1 && b.count <= 4);
      for (int32_t i = 0; i < b.count; ++i) sum += i < 2 ? b.grey1 : b.grey2;
      next += b.count;
    }
    EXPECT_EQ(next, n);
    EXPECT_EQ(sum, 255u) << "density " << n;
  }
}

class BlurTest : public EffectTest {
 protected:
  void SetUp() override {
    EffectTest::SetUp();
    TexturePicture checker{"checker.dds", 64, 64, std::vector<uint32_t>(64 * 64)};
    for (uint32_t y = 0; y < 64; ++y)
      for (uint32_t x = 0; x < 64; ++x)
        checker.argb[y * 64 + x] = 0xFF000000 | (x * 4) << 16 | (y * 4) << 8 | (((x / 8 + y / 8) % 2) ? 0xC0 : 0x20);
    TexturePicture grey{"grey.dds", 16, 16, std::vector<uint32_t>(256, 0xFF808080)};
    // Black then white along x (xstep) or along y (ystep).
    TexturePicture xstep{"xstep.dds", 64, 64, std::vector<uint32_t>(64 * 64)};
    TexturePicture ystep = xstep;
    ystep.name = "ystep.dds";
    for (uint32_t y = 0; y < 64; ++y)
      for (uint32_t x = 0; x < 64; ++x) {
        xstep.argb[y * 64 + x] = x < 32 ? 0xFF000000 : 0xFFFFFFFF;
        ystep.argb[y * 64 + x] = y < 32 ? 0xFF000000 : 0xFFFFFFFF;
      }
    Stage(320, 240, {5, 5}, {checker, grey, xstep, ystep});
  }

  // The checker as Image draws it into target 2.
  std::vector<uint32_t> Reference() {
    Make("Image", 2, {T("checker.dds"), I(BLENDMODE_NONE), Constant(1)})->Draw(0);
    return Read(2);
  }
  int Differences(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b, int tol) {
    int wrong = 0;
    for (size_t i = 0; i < a.size(); ++i)
      if (!NearRgb(a[i], b[i], tol) && ++wrong < 3) ADD_FAILURE() << i << " " << Hex(a[i]) << " vs " << Hex(b[i]);
    return wrong;
  }
};

TEST_F(BlurTest, RadiusZeroCopiesAndUniformGreyKeepsTheWeights) {
  BeginFrame();
  const std::vector<uint32_t> reference = Reference();
  Fill(0, 0xFF000000);
  Make("Blur", 0, {T("checker.dds"), I(1), Constant(0)})->Draw(0);
  EXPECT_EQ(Differences(Read(0), reference, 0), 0);

  // Two passes of nine weights summing to 257 / 255.
  const double expected = 128.0 * 257 / 255 * 257 / 255;
  for (const float radius : {1.0f, 3.5f}) {
    BeginFrame();
    Make("Blur", 0, {T("grey.dds"), I(1), Constant(radius)})->Draw(0);
    const std::vector<uint32_t> p = Read(0);
    for (const auto& [x, y] : {std::pair{0, 0}, {160, 120}, {319, 239}})
      EXPECT_NEAR(Green(At(p, 0, x, y)), expected, 2) << radius;
  }
}

TEST_F(BlurTest, BlurSpreadsEdgesByItsSteps) {
  // Radius 2 on a 64-texel-high picture: horizontal steps of 2 / 64 / (320 / 240) in u (7.5
  // pixels), so an edge spreads over ±30 pixels; vertical steps of 2 / 240 of the auxiliary's
  // height (2 pixels), ±8 pixels; plus about 2 pixels of the magnified edge itself.
  const struct {
    const char* texture;
    bool alongX;
    int edge, inside, outside;  // distances from the edge in pixels
  } cases[] = {{"xstep.dds", true, 160, 26, 34}, {"ystep.dds", false, 120, 6, 12}};
  for (const auto& c : cases) {
    BeginFrame();
    Make("Blur", 0, {T(c.texture), I(1), Constant(2)})->Draw(0);
    const std::vector<uint32_t> p = Read(0);
    const auto value = [&](int d, int across) {
      return c.alongX ? Green(At(p, 0, c.edge + d, across)) : Green(At(p, 0, across, c.edge + d));
    };
    for (const int across : {30, 100}) {
      EXPECT_EQ(value(-c.outside, across), 0) << c.texture;
      EXPECT_GT(value(-c.inside, across), 0) << c.texture;
      EXPECT_LT(value(c.inside - 1, across), 255) << c.texture;
      EXPECT_EQ(value(c.outside, across), 255) << c.texture;
    }
  }
}

TEST_F(BlurTest, BlurWithoutSourceOrAuxiliaryDrawsNothing) {
  const struct {
    const char* texture;
    int32_t aux;
  } cases[] = {{"checker.dds", 0}, {"checker.dds", 3}, {"missing.dds", 1}};
  for (const auto& c : cases) {
    BeginFrame();
    Fill(0, 0xFF123456);
    Make("Blur", 0, {T(c.texture), I(c.aux), Constant(2)})->Draw(0);
    const std::vector<uint32_t> p = Read(0);
    EXPECT_EQ(At(p, 0, 100, 100) & 0xFFFFFF, 0x123456u) << c.texture << " " << c.aux;
  }
}

TEST_F(BlurTest, RadialBlurWithoutZoomOrTurnCopies) {
  BeginFrame();
  const std::vector<uint32_t> reference = Reference();
  const struct {
    int32_t blend, density;
    float scale, rotation;
  } cases[] = {
      {BLENDMODE_NONE, 5, 1, 0},
      {BLENDMODE_NONE, 7, 1, 0},
      {BLENDMODE_ADD, 3, 1, 0},   // added over black
      {BLENDMODE_NONE, 1, 2, 90},  // a single copy stays at the source's place
  };
  for (const auto& c : cases) {
    BeginFrame();
    Fill(0, 0xFF000000);
    Make("RadialBlur", 0,
         {T("checker.dds"), Param{}, I(c.blend), I(c.density), Constant(c.scale), Constant(0.5f), Constant(0.5f),
          Constant(c.rotation)})
        ->Draw(0);
    EXPECT_EQ(Differences(Read(0), reference, 2), 0) << "density " << c.density;
  }
}

TEST_F(BlurTest, RadialBlurZoomsAboutItsCentre) {
  // Two copies, the second (E = scale - 1 = 0.5) zoomed by 1 / (1 - E) = 2 about the centre.
  BeginFrame();
  Fill(0, 0xFF000000);
  Make("RadialBlur", 0,
       {T("checker.dds"), Param{}, I(BLENDMODE_NONE), I(2), Constant(1.5f), Constant(0.5f), Constant(0.5f),
        Constant(0)})
      ->Draw(0);
  const std::vector<uint32_t> p = Read(0);
  // Red is 4 × the texel column: the zoomed copy samples column x / 2 + 16 of the picture.
  for (const int x : {20, 100, 300}) {
    const double u = (x + 0.5) / 320 * 64, zoomed = u / 2 + 16;
    const double expected = (127 * (u - 0.5) * 4 + 128 * (zoomed - 0.5) * 4) / 255;
    EXPECT_NEAR(Red(At(p, 0, x, 120)), expected, 3) << x;
  }
}

}  // namespace
}  // namespace kes::testing
