// Noise: the noise picture tiles the viewport with square pixels at a new offset every frame.
#include "EffectTest.h"
#include "math/MotherOfAll.h"

namespace kes::testing {
namespace {

// Draws the Noise effect over black and compares whole frames read back from target 0. The 32 × 32
// picture comes from a fixed seed, so each run uses the same texels, while the effect's own
// offsets follow MotherOfAll::Global(), which a test reseeds to get the same offsets twice.
class NoiseTest : public EffectTest {
 protected:
  void SetUp() override {
    EffectTest::SetUp();
    TexturePicture noise{"noise.dds", 32, 32, std::vector<uint32_t>(32 * 32)};
    MotherOfAll random(7);
    for (uint32_t& c : noise.argb) c = 0xFF000000 | (random.NextRandom() & 0xFFFFFF);
    Stage(640, 480, {}, {noise});
  }
  std::vector<uint32_t> Frame(int32_t blend, float opacity, int32_t density) {
    BeginFrame();
    Fill(0, 0xFF000000);
    Make("Noise", 0, {T("noise.dds"), I(blend), Constant(opacity), I(density)})->Draw(0);
    return Read(0);
  }
};

TEST_F(NoiseTest, RepeatsWithItsPeriodAndMovesBetweenFrames) {
  // Density 2 at 640 × 480: 2.6667 × 2 repetitions, a period of 240 pixels both ways.
  const std::vector<uint32_t> a = Frame(BLENDMODE_NONE, 1, 2);
  // Counts each mismatch but reports just the first two. The loop's largest x is 399, and 399 +
  // 240 = 639 keeps the shifted sample on the screen.
  int wrong = 0;
  for (int y = 0; y < 240; y += 3)
    for (int x = 0; x < 400; x += 3)
      for (const auto& [dx, dy] : {std::pair{240, 0}, {0, 240}, {240, 240}})
        if (!NearRgb(At(a, 0, x, y), At(a, 0, x + dx, y + dy), 1) && ++wrong < 3)
          ADD_FAILURE() << x << "," << y << " +" << dx << "," << dy;
  EXPECT_EQ(wrong, 0);
  const std::vector<uint32_t> b = Frame(BLENDMODE_NONE, 1, 2);
  int same = 0;
  for (size_t i = 0; i < a.size(); i += 97) same += NearRgb(a[i], b[i], 1);
  // Different offsets can still agree by chance in places: of 3168 samples, fewer than 3167 / 4 =
  // 791 may match.
  EXPECT_LT(same, static_cast<int>(a.size() / 97 / 4));
}

TEST_F(NoiseTest, OpacityScalesTheBlendedNoise) {
  const std::vector<uint32_t> none = Frame(BLENDMODE_BLEND, 0, 1);
  for (size_t i = 0; i < none.size(); i += 101) ASSERT_EQ(none[i] & 0xFFFFFF, 0u) << i;
  // Blended at opacity 0.5 over black: 127 / 255 of the opaque noise at the same offsets.
  MotherOfAll::Global().Seed(99);
  const std::vector<uint32_t> half = Frame(BLENDMODE_BLEND, 0.5f, 1);
  MotherOfAll::Global().Seed(99);
  const std::vector<uint32_t> full = Frame(BLENDMODE_NONE, 1, 1);
  int wrong = 0;
  for (size_t i = 0; i < full.size(); i += 31)
    for (int sh = 0; sh < 24; sh += 8) {
      // 0.5 × 255 is cut to 127, so a channel of 200 must come out as 99, give or take 1.
      const int f = static_cast<int>((full[i] >> sh) & 255), h = static_cast<int>((half[i] >> sh) & 255);
      if (std::abs(h - f * 127 / 255) > 1) ++wrong;
    }
  EXPECT_EQ(wrong, 0);
}

}  // namespace
}  // namespace kes::testing
