// StencilWorks: each operation without a mask, shaping what later effects draw, and a mask
// texture's alpha against the threshold.
#include <functional>

#include "EffectTest.h"
#include "gfx/Display.h"
#include "render/StateSets.h"

namespace kes::testing {
namespace {

// Makes the stencil visible through ordinary effects: StencilWorks sets an operation, Image and
// Fade then mark pixels or are limited by the marks, and the colours read back tell which pixels
// passed. The helpers are public because the steps in the table call them through a StencilTest&,
// which protected access from a derived test class would not allow.
class StencilTest : public EffectTest {
 protected:
  void SetUp() override {
    EffectTest::SetUp();
    TexturePicture red{"red.dds", 8, 8, std::vector<uint32_t>(64, 0xFFFF0000)};
    // Four bands of alpha (100, 126, 127, 200), 16 texels wide each, colour black.
    TexturePicture bands{"bands.dds", 64, 64, std::vector<uint32_t>(64 * 64)};
    // 126 and 127 sit on either side of the limit for threshold 0.5: 0.5 × 255 = 127.5, cut to
    // 127, and an alpha equal to the limit passes.
    const uint32_t alpha[4] = {100, 126, 127, 200};
    for (uint32_t y = 0; y < 64; ++y)
      for (uint32_t x = 0; x < 64; ++x) bands.argb[y * 64 + x] = alpha[x / 16] << 24;
    Stage(640, 480, {}, {red, bands});
  }

 public:

  void Stencil(int32_t op, const char* mask = "", float threshold = 0) {
    Make("StencilWorks", 0, {I(op), T(mask), Constant(threshold)})->Draw(0);
  }
  // The red picture at half scale in the centre (x 160..479, y 120..359).
  void CentreImage() {
    Make("Image", 0, {T("red.dds"), I(BLENDMODE_NONE), Constant(1), I(1), Constant(0), Constant(0),
                      Constant(0.5f), Constant(0.5f)})
        ->Draw(0);
  }
  // Opacity 0 paints solid white. Opacity 1 changes no colour but still writes the stencil, which
  // lets a step mark the whole screen.
  void WhiteFade(float opacity) { Make("Fade", 0, {I(0xFFFFFF), Constant(opacity)})->Draw(0); }
};

TEST_F(StencilTest, OperationsWithoutMaskShapeLaterDrawing) {
  const struct {
    const char* name;
    std::function<void(StencilTest&)> steps;
    uint32_t centre, outside;  // colours after the steps
  } cases[] = {
      {"add, use positive",
       [](StencilTest& s) {
         s.Stencil(STENCIL_ADD);
         s.CentreImage();
         // The image has set the bit in the centre, and after this operation drawing passes where
         // no bit is set, so the centre stays red and the outside turns white.
         s.Stencil(STENCIL_USE_POSITIVE);
         s.WhiteFade(0);
       },
       0xFF0000, 0xFFFFFF},
      {"add, use negative",
       [](StencilTest& s) {
         s.Stencil(STENCIL_ADD);
         s.CentreImage();
         // The opposite test: the marked centre takes the white fade and the outside stays black.
         s.Stencil(STENCIL_USE_NEGATIVE);
         s.WhiteFade(0);
       },
       0xFFFFFF, 0x000000},
      {"subtract from everywhere",
       [](StencilTest& s) {
         s.Stencil(STENCIL_ADD);
         s.WhiteFade(1);  // transparent, sets bit 0 everywhere
         // With the bit set everywhere, the image now clears it in the centre while painting red,
         // so the final fade passes only outside.
         s.Stencil(STENCIL_SUBTRACT);
         s.CentreImage();
         s.Stencil(STENCIL_USE_NEGATIVE);
         s.WhiteFade(0);
       },
       0xFF0000, 0xFFFFFF},
      {"xor twice",
       [](StencilTest& s) {
         s.Stencil(STENCIL_XOR);
         s.WhiteFade(1);
         // This second pass flips the centre's bit back to 0, while the outside keeps the 1 from
         // the fade.
         s.CentreImage();
         s.Stencil(STENCIL_USE_NEGATIVE);
         s.WhiteFade(0);
       },
       0xFF0000, 0xFFFFFF},
      {"unknown operations change nothing",
       [](StencilTest& s) {
         s.Stencil(6);
         s.Stencil(9);
         s.Stencil(-1);
         s.WhiteFade(0);
       },
       0xFFFFFF, 0xFFFFFF},
      {"off again",
       [](StencilTest& s) {
         s.Stencil(STENCIL_ADD);
         s.CentreImage();
         s.Stencil(STENCIL_USE_POSITIVE);
         // The centre is still marked, but with the stencil off the fade covers it too.
         s.Stencil(STENCIL_OFF);
         s.WhiteFade(0);
       },
       0xFFFFFF, 0xFFFFFF},
  };
  for (const auto& c : cases) {
    // The xor case ends with STENCIL_USE_NEGATIVE still on, and the case after it expects white
    // everywhere, so no stencil state may carry over into a new frame.
    BeginFrame();
    Fill(0, 0xFF000000);
    c.steps(*this);
    const std::vector<uint32_t> p = Read(0);
    int wrong = 0;
    for (int y = 2; y < 480; y += 6)
      for (int x = 1; x < 640; x += 6) {
        const bool centre = x >= 160 && x < 480 && y >= 120 && y < 360;
        if ((At(p, 0, x, y) & 0xFFFFFF) != (centre ? c.centre : c.outside) && ++wrong < 3)
          ADD_FAILURE() << c.name << " at " << x << "," << y << " " << Hex(At(p, 0, x, y));
      }
    EXPECT_EQ(wrong, 0) << c.name;
  }
  EXPECT_FALSE(gfx::Display().stencilActive);
}

TEST_F(StencilTest, MaskAlphaAgainstThreshold) {
  const struct {
    int32_t op;
    float threshold;
    bool drawn[4];  // the white fade shows in the bands of alpha 100, 126, 127, 200
  } cases[] = {
      {STENCIL_USE_POSITIVE, 0.5f, {false, false, true, true}},
      {STENCIL_USE_NEGATIVE, 0.5f, {true, true, false, false}},
      {STENCIL_USE_POSITIVE, 0.0f, {true, true, true, true}},
      {STENCIL_USE_POSITIVE, 0.9f, {false, false, false, false}},
      {STENCIL_ADD, 0.5f, {true, true, true, true}},  // the mask does not limit drawing
  };
  for (const auto& c : cases) {
    BeginFrame();
    Fill(0, 0xFF000000);
    // The 64-texel mask stretches over 640 pixels, so each band is 160 wide and x = 80 + 160 ×
    // band hits its middle. Threshold 0.9 asks for 229, above the largest alpha of 200, so no band
    // is drawn.
    Stencil(c.op, "bands.dds", c.threshold);
    EXPECT_TRUE(gfx::Display().stencilActive);
    WhiteFade(0);
    const std::vector<uint32_t> p = Read(0);
    for (int band = 0; band < 4; ++band)
      for (const int y : {3, 240, 476})
        EXPECT_EQ(At(p, 0, 80 + 160 * band, y) & 0xFFFFFF, c.drawn[band] ? 0xFFFFFFu : 0u)
            << "op " << c.op << " threshold " << c.threshold << " band " << band << " y " << y;
  }
}

}  // namespace
}  // namespace kes::testing
