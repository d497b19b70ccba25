// Fade, Frame, CrossFade and Image on the headless device, colours from their formulas.
#include "EffectTest.h"

namespace kes::testing {
namespace {

// Draws overlay effects onto a cleared target 0, reads the pixels back and compares them with
// values from the blend arithmetic. EffectTest supplies the stage and the helpers, so the class
// adds nothing. Each frame fills its background first, because a blended result depends on what
// lies underneath.
class OverlayTest : public EffectTest {};

TEST_F(OverlayTest, FadeCoversByOneMinusOpacity) {
  Stage(640, 480);
  const struct {
    Param ctrl;
    int32_t t;
    int red;  // 255 - trunc(o * 255) of red over black
  } cases[] = {
      {Linear(1, 1000, 0), 0, 0},     {Linear(1, 1000, 0), 100, 26}, {Linear(1, 1000, 0), 500, 128},
      {Linear(1, 1000, 0), 1000, 255}, {Constant(0.5f), 0, 128},      {Constant(1), 0, 0},
      {Constant(-3), 0, 255},          {Constant(7), 0, 0},
  };
  // Opacity 0.9 at time 100 gives 0.9 × 255 = 229.5, cut to 229, so red is 26. The controls -3 and
  // 7 expect the results of 0 and 1, which pins the clamping.
  for (const auto& c : cases) {
    BeginFrame();
    Fill(0, 0xFF000000);
    Make("Fade", 0, {I(0xFF0000), c.ctrl})->Draw(c.t);
    const std::vector<uint32_t> p = Read(0);
    for (const auto& [x, y] : {std::pair{0, 0}, {639, 479}, {320, 240}}) {
      EXPECT_NEAR(Red(At(p, 0, x, y)), c.red, 1) << "t " << c.t << " at " << x << "," << y;
      // Green and blue must stay exactly zero, without the tolerance that red gets.
      EXPECT_EQ(At(p, 0, x, y) & 0xFFFF, 0u);
    }
  }
}

TEST_F(OverlayTest, FrameTouchesExactlyTheViewportBorder) {
  Stage(640, 480);
  BeginFrame();
  Fill(0, 0xFF000000);
  Make("Frame", 0, {I(0x00FF00)})->Draw(0);
  const std::vector<uint32_t> p = Read(0);
  int wrong = 0;
  for (int y = 0; y < 480; ++y)
    for (int x = 0; x < 640; ++x) {
      // The whole screen is compared, so a line that is one pixel off or misses a corner fails
      // here.
      const bool border = x == 0 || x == 639 || y == 0 || y == 479;
      if ((At(p, 0, x, y) & 0xFFFFFF) != (border ? 0x00FF00u : 0u)) ++wrong;
    }
  EXPECT_EQ(wrong, 0);
}

TEST_F(OverlayTest, CrossFadeBlendsTheSourcePicture) {
  Stage(640, 480, {5});
  const struct {
    int32_t blend;
    Param ctrl;
    int expected;
  } cases[] = {
      {BLENDMODE_BLEND, Constant(0.5f), 127}, {BLENDMODE_BLEND, Constant(1), 255},
      {BLENDMODE_BLEND, Constant(0), 0},      {BLENDMODE_ADD, Constant(0.25f), 63},
  };
  // White over black leaves the opacity as the channel value: 0.25 × 255 = 63.75, cut to 63. The
  // two probes lie near opposite corners, so a source that covers just part of the target fails.
  for (const auto& c : cases) {
    BeginFrame();
    Fill(1, 0xFFFFFFFF);
    Fill(0, 0xFF000000);
    Make("CrossFade", 0, {I(1), I(c.blend), c.ctrl})->Draw(0);
    const std::vector<uint32_t> p = Read(0);
    EXPECT_NEAR(Red(At(p, 0, 5, 5)), c.expected, 1) << c.blend;
    EXPECT_NEAR(Blue(At(p, 0, 600, 470)), c.expected, 1) << c.blend;
  }
}

// A 64 × 64 picture: red in its left half, blue in its right half, opaque.
TexturePicture Halves() {
  TexturePicture pic{"halves.dds", 64, 64, std::vector<uint32_t>(64 * 64)};
  for (uint32_t y = 0; y < 64; ++y)
    for (uint32_t x = 0; x < 64; ++x) pic.argb[y * 64 + x] = x < 32 ? 0xFFFF0000 : 0xFF0000FF;
  return pic;
}

TEST_F(OverlayTest, ImageOpacityAndBlendModes) {
  Stage(64, 64, {}, {Halves()});
  const struct {
    int32_t blend;
    Param ctrl;
    int red;  // at the left half, over grey 0x40
  } cases[] = {
      {BLENDMODE_BLEND, Constant(0), 0x40},
      {BLENDMODE_NONE, Constant(0), 255},
      {BLENDMODE_BLEND, Constant(0.5f), 0x40 + (255 - 0x40) * 127 / 255},
      {BLENDMODE_ADD, Constant(1), 255},
  };
  // Grey 0x40 is 64, so at opacity 0.5 the result is 64 + 191 × 127 / 255 = 159. BLENDMODE_NONE
  // ignores the opacity and gives 255 even at 0.
  for (const auto& c : cases) {
    BeginFrame();
    Fill(0, 0xFF404040);
    Make("Image", 0, {T("halves.dds"), I(c.blend), c.ctrl})->Draw(0);
    const std::vector<uint32_t> p = Read(0);
    EXPECT_NEAR(Red(At(p, 0, 10, 30)), c.red, 1) << c.blend;
    // The picture is blue here and the grey has equal channels, so the value expected for red
    // holds for blue too.
    EXPECT_NEAR(Blue(At(p, 0, 50, 30)), c.red, 1) << c.blend;
  }
}

TEST_F(OverlayTest, ImageRectangleAnimationClipsPictureAndTexture) {
  Stage(640, 480, {}, {Halves()});
  // Offset (0.5, 0), scale (1, 1): the picture's left half in x 320..639 (its first and last
  // texel columns mix with the wrapped-around neighbour).
  BeginFrame();
  Fill(0, 0xFF000000);
  Make("Image", 0, {T("halves.dds"), I(BLENDMODE_NONE), Constant(1), I(1), Constant(0.5f), Constant(0), Constant(1),
                    Constant(1)})
      ->Draw(0);
  std::vector<uint32_t> p = Read(0);
  int wrong = 0;
  for (int y = 0; y < 480; y += 7)
    for (int x = 0; x < 640; ++x) {
      const uint32_t c = At(p, 0, x, y) & 0xFFFFFF;
      // One texel is 640 / 64 = 10 pixels wide, and bilinear filtering mixes colours within half a
      // texel of a colour change, so about 5 pixels at either end of the red half go unchecked.
      if ((x < 320 ? c != 0 : (x > 325 && x < 635 && c != 0xFF0000)) && ++wrong < 4)
        ADD_FAILURE() << x << "," << y << " " << Hex(c);
    }
  EXPECT_EQ(wrong, 0);

  // Wholly outside (offset 1): nothing drawn; half size at the centre: the middle quarter.
  BeginFrame();
  Fill(0, 0xFF000000);
  Make("Image", 0, {T("halves.dds"), I(BLENDMODE_NONE), Constant(1), I(1), Constant(1), Constant(0), Constant(1),
                    Constant(1)})
      ->Draw(0);
  // Drawn in the same frame as the image at offset 1, which would start at x = 640. This one spans
  // x 160..479 and y 120..359, and the probes below sit on both sides of those edges.
  Make("Image", 0, {T("halves.dds"), I(BLENDMODE_NONE), Constant(1), I(1), Constant(0), Constant(0), Constant(0.5f),
                    Constant(0.5f)})
      ->Draw(0);
  p = Read(0);
  EXPECT_EQ(At(p, 0, 159, 240) & 0xFFFFFF, 0u);
  EXPECT_EQ(At(p, 0, 165, 240) & 0xFFFFFF, 0xFF0000u);
  EXPECT_EQ(At(p, 0, 475, 240) & 0xFFFFFF, 0x0000FFu);
  EXPECT_EQ(At(p, 0, 480, 240) & 0xFFFFFF, 0u);
  EXPECT_EQ(At(p, 0, 320, 119) & 0xFFFFFF, 0u);
  // x = 320 is the seam between red and blue, where filtering mixes them, so the pixel need only
  // differ from black.
  EXPECT_NE(At(p, 0, 320, 120) & 0xFFFFFF, 0u);
  EXPECT_EQ(At(p, 0, 320, 360) & 0xFFFFFF, 0u);
}

TEST_F(OverlayTest, ImageOfTargetAliasSamplesOnlyTheViewportShare) {
  // Letterboxed: target 1 (half screen) has a 320 × 240 texture and a 320 × 180 viewport.
  Stage(640, 480, {6}, {}, 1);
  // The test proves something only if the viewport is shorter than the texture: 240 - 180 leaves
  // 60 rows outside it.
  ASSERT_EQ(target_->Slot(1)->viewport.height, 180u);
  BeginFrame();
  target_->SelectTarget(1, 0, 0, false, false);
  gfx::Viewport all{0, 0, 320, 240, 0, 1};
  dev()->SetViewport(all);
  // Clear fills the current viewport only, so red goes over the whole texture first and green then
  // covers the used 180 rows. If Image sampled the full texture, the red rows would show on the
  // screen.
  dev()->Clear(0, nullptr, gfx::CLEAR_TARGET, 0xFFFF0000, 1.0f, 0);
  const gfx::Viewport used = target_->Slot(1)->viewport;
  dev()->SetViewport(used);
  dev()->Clear(0, nullptr, gfx::CLEAR_TARGET, 0xFF00FF00, 1.0f, 0);
  Make("Image", 0, {T("<Target 1>"), I(BLENDMODE_NONE), Constant(1)})->Draw(0);
  const std::vector<uint32_t> p = Read(0);
  // Target 0 is letterboxed as well, so the rows to check come from its own viewport and not from
  // 0..479.
  const gfx::Viewport screen = target_->Slot(0)->viewport;
  int wrong = 0;
  // The first and last rows mix in the neighbouring texel row (wrapping, bilinear).
  for (uint32_t y = screen.y + 1; y + 1 < screen.y + screen.height; ++y)
    for (uint32_t x = 0; x < 640; x += 3)
      if ((At(p, 0, static_cast<int>(x), static_cast<int>(y)) & 0xFFFFFF) != 0x00FF00 && ++wrong < 4)
        ADD_FAILURE() << x << "," << y << " " << Hex(At(p, 0, static_cast<int>(x), static_cast<int>(y)));
  EXPECT_EQ(wrong, 0);
}

}  // namespace
}  // namespace kes::testing
