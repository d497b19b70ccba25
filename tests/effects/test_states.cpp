// Every effect restores the render states it changed: an opaque colour quad with alpha 0 drawn
// after it lands unblended, untextured and in every channel.
#include "EffectTest.h"
#include "effects/Text.h"
#include "render/StateSets.h"

namespace kes::testing {
namespace {

class StatesTest : public EffectTest {};

TEST_F(StatesTest, LaterDrawingSeesTheDefaults) {
  Stage(64, 64, {5, 5}, {{"pic.dds", 8, 8, std::vector<uint32_t>(64, 0x80C08040)}});
  const struct {
    const char* name;
    ParamList params;
  } cases[] = {
      {"Fade", {I(0xFF0000), Constant(0.5f)}},
      {"Frame", {I(0x00FF00)}},
      {"CrossFade", {I(1), I(BLENDMODE_SUBTRACT), Constant(0.5f)}},
      {"Image", {T("pic.dds"), I(BLENDMODE_ADDSMOOTH), Constant(0.5f), I(4)}},
      {"Blur", {T("pic.dds"), I(1), Constant(1)}},
      {"RadialBlur",
       {T("pic.dds"), Param{}, I(BLENDMODE_ADD), I(6), Constant(1.2f), Constant(0.5f), Constant(0.5f), Constant(5)}},
      {"Noise", {T("pic.dds"), I(BLENDMODE_INVERT), Constant(0.5f), I(2)}},
      {"DeformTarget", {I(1), I(2), I(20), F(30), Constant(1), I(2000), F(0.1f), F(0.1f), F(0.3f)}},
      {"StencilWorks", {I(STENCIL_OFF), T("pic.dds"), Constant(0.5f)}},
      {"Text", {}},
  };
  // One letter over the whole viewport for the Text effect, subtracting its picture.
  TheFont() = Font{};
  SetFontTexture("pic.dds", 1, 1);
  SetGlyph('A', {0, 0, 8, 8, BLENDMODE_SUBTRACT});
  const uint8_t a = 'A';
  DrawText(0, 0, 1, {&a, 1}, 0);
  for (const auto& c : cases) {
    BeginFrame();
    Fill(0, 0xFF000000);
    Make(c.name, 0, c.params)->Draw(0);
    FillRect(0x00123456, {0, 0, 64, 64});
    const std::vector<uint32_t> p = Read(0);
    EXPECT_EQ(At(p, 0, 32, 32) & 0xFFFFFF, 0x123456u) << c.name;
    EXPECT_EQ(At(p, 0, 0, 63) & 0xFFFFFF, 0x123456u) << c.name;
  }
  DeleteAllLetters();
  TheFont() = Font{};
}

}  // namespace
}  // namespace kes::testing
