// The Text effect: letters placed from the font's glyphs, aligned, deleted, and drawn into
// the target's viewport with each glyph's blend mode.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "EffectTest.h"
#include "effects/Text.h"

namespace kes::testing {
namespace {

std::span<const uint8_t> Codes(std::string_view s) { return {reinterpret_cast<const uint8_t*>(s.data()), s.size()}; }

// A fresh font whose "A" is the 16 x 32 texel rectangle at the picture's left.
void ResetFont(float sx = 1, float sy = 1) {
  TheFont() = Font{};
  DeleteAllLetters();
  SetFontTexture("font.dds", sx, sy);
  SetGlyph('A', {0, 0, 16, 32, 5});
}

struct Box {
  float x0, y0, x1, y1;
};
void ExpectLetters(const std::vector<Box>& expected) {
  const std::vector<Letter>& letters = TheLetters();
  ASSERT_EQ(letters.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    EXPECT_FLOAT_EQ(letters[i].x0, expected[i].x0) << i;
    EXPECT_FLOAT_EQ(letters[i].y0, expected[i].y0) << i;
    EXPECT_FLOAT_EQ(letters[i].x1, expected[i].x1) << i;
    EXPECT_FLOAT_EQ(letters[i].y1, expected[i].y1) << i;
  }
}

TEST(TextLayout, LettersKeepTheGlyphAspectAndAdvance) {
  ResetFont();
  EXPECT_EQ(DrawText(0.1f, 0.2f, 0.05f, Codes("AA"), 0), 0);
  ExpectLetters({{0.1f, 0.2f, 0.125f, 0.25f}, {0.125f, 0.2f, 0.15f, 0.25f}});
  // With the scale (640, 480) the coordinates and the height are pixels, the spacing is not; the
  // result indexes the whole list.
  ResetFont(640, 480);
  EXPECT_EQ(DrawText(320, 240, 24, Codes("A"), 0), 0);
  EXPECT_EQ(DrawText(320, 240, 24, Codes("AA"), 0.01f), 1);
  ExpectLetters({{0.5f, 0.5f, 0.525f, 0.55f}, {0.5f, 0.5f, 0.525f, 0.55f}, {0.535f, 0.5f, 0.56f, 0.55f}});
}

TEST(TextLayout, CodeZeroAdvancesAndUndefinedGlyphsTakeNoRoom) {
  ResetFont();
  SetGlyph(0, {0, 0, 32, 32, 5});
  // "\0A": code 0 is never placed, yet takes its glyph's room; the result is -1.
  EXPECT_EQ(DrawText(0, 0, 0.1f, Codes(std::string_view("\0A", 2)), 0), -1);
  // "ZAZA": Z has no glyph (zero height); it is skipped and takes no room, spacing included.
  EXPECT_EQ(DrawText(0, 0.5f, 0.1f, Codes("ZAZA"), 0.5f), -1);
  EXPECT_EQ(DrawText(0, 0.5f, 0.1f, Codes(""), 0), -1);
  ExpectLetters({{0.1f, 0, 0.15f, 0.1f}, {0, 0.5f, 0.05f, 0.6f}, {0.55f, 0.5f, 0.6f, 0.6f}});
}

TEST(TextLayout, AlignmentMovesOnlyTheLastText) {
  ResetFont(2, 2);
  DrawText(0, 0, 0.1f, Codes("A"), 0);
  DrawText(0.2f, 0.2f, 0.2f, Codes("AA"), 0);  // (0.1, 0.1) to (0.2, 0.2) in viewport fractions
  CenterLastText(1, 1);                        // centre to (0.5, 0.5)
  ExpectLetters({{0, 0, 0.025f, 0.05f}, {0.45f, 0.45f, 0.5f, 0.55f}, {0.5f, 0.45f, 0.55f, 0.55f}});
  RightAlignLastText(1.8f, 0.2f);  // right edge 0.9, top 0.1
  ExpectLetters({{0, 0, 0.025f, 0.05f}, {0.8f, 0.1f, 0.85f, 0.2f}, {0.85f, 0.1f, 0.9f, 0.2f}});
  // An empty text is the last text: nothing moves.
  DrawText(0, 0, 0.1f, Codes(""), 0);
  CenterLastText(0, 0);
  RightAlignLastText(0, 0);
  ExpectLetters({{0, 0, 0.025f, 0.05f}, {0.8f, 0.1f, 0.85f, 0.2f}, {0.85f, 0.1f, 0.9f, 0.2f}});
  // After DeleteAllLetters the last text's range lies outside the list.
  DeleteAllLetters();
  CenterLastText(0, 0);
  EXPECT_TRUE(TheLetters().empty());
}

TEST(TextLayout, DeleteLettersRemovesTheRangeInTheList) {
  const struct {
    int32_t index, count;
    std::string left;  // the letters that stay, by their x in tenths
  } cases[] = {
      {3, 2, "0125"}, {0, 1, "12345"}, {0, 6, ""}, {-2, 3, "12345"}, {4, 10, "0123"},
      {6, 1, "012345"}, {2, 0, "012345"}, {2, -3, "012345"}, {-5, 2, "012345"}, {5, 2147483647, "01234"},
  };
  for (const auto& c : cases) {
    ResetFont();
    for (int i = 0; i < 6; ++i) DrawText(0.1f * static_cast<float>(i), 0, 0.1f, Codes("A"), 0);
    DeleteLetters(c.index, c.count);
    std::string left;
    for (const Letter& l : TheLetters()) left += static_cast<char>('0' + static_cast<int>(l.x0 * 10 + 0.5f));
    EXPECT_EQ(left, c.left) << c.index << ", " << c.count;
  }
}

// A screen of 640 x 480 with a 32 x 32 font picture of one level (as fonts are made): white
// opaque on its left half, where the "A" glyph is, and opaque red on the right half, which no
// letter may show.
class TextDrawTest : public EffectTest {
 protected:
  void SetUp() override {
    RenderTest::SetUp();
    std::vector<uint32_t> picture(32 * 32);
    for (size_t i = 0; i < picture.size(); ++i) picture[i] = i % 32 < 16 ? 0xFFFFFFFF : 0xFFFF0000;
    Stage(640, 480, {}, {{"font.dds", 32, 32, picture, 0, 0}});
    text_ = Make("Text", 0, {});
    ResetFont();
  }

  // One frame of the Text effect on a black screen; its pixels.
  std::vector<uint32_t> Frame() {
    BeginFrame();
    text_->Draw(0);
    return Read(0);
  }

  // The boxes (left, top, right, bottom) are white and every other pixel is black, but for
  // the pixels within slack of a box's edges.
  void ExpectWhiteIn(const std::vector<uint32_t>& pixels, const std::vector<PaintRect>& boxes, int slack = 0) {
    int wrong = 0;
    auto in = [](int x, int y, const PaintRect& b, int d) {
      return x >= b.left - d && x < b.right + d && y >= b.top - d && y < b.bottom + d;
    };
    for (int y = 0; y < 480; ++y)
      for (int x = 0; x < 640; ++x) {
        bool inside = false, edge = false;
        for (const PaintRect& b : boxes) {
          inside |= in(x, y, b, 0);
          edge |= in(x, y, b, slack) && !in(x, y, b, -slack);
        }
        if (edge) continue;
        const uint32_t p = pixels[static_cast<size_t>(y) * 640 + static_cast<size_t>(x)];
        if (!NearRgb(p, inside ? 0xFFFFFF : 0x000000, 1) && wrong++ < 5)
          ADD_FAILURE() << "(" << x << ", " << y << ") " << Hex(p) << (inside ? " inside" : " outside");
      }
    EXPECT_EQ(wrong, 0);
  }

  Effect* text_ = nullptr;
};

TEST_F(TextDrawTest, LettersCoverTheirPixels) {
  DrawText(0.1f, 0.2f, 0.05f, Codes("AA"), 0);
  ExpectWhiteIn(Frame(), {{64, 96, 80, 120}, {80, 96, 96, 120}});
  // Centred at (0.5, 0.5): 32 x 24 pixels around (320, 240).
  CenterLastText(0.5f, 0.5f);
  ExpectWhiteIn(Frame(), {{304, 228, 336, 252}}, 1);
  // Right edge at x 0.9 (576), top at y 0.1 (48).
  RightAlignLastText(0.9f, 0.1f);
  ExpectWhiteIn(Frame(), {{544, 48, 576, 72}}, 1);
  // An empty text draws nothing more; DeleteAllLetters clears the next frame.
  EXPECT_EQ(DrawText(0.5f, 0.5f, 0.05f, Codes(""), 0), -1);
  ExpectWhiteIn(Frame(), {{544, 48, 576, 72}}, 1);
  DeleteAllLetters();
  ExpectWhiteIn(Frame(), {});
}

TEST_F(TextDrawTest, EachLetterUsesItsGlyphsBlendMode) {
  // White glyphs over a grey field: ADD saturates to white, SUBTRACT (field - glyph) to black,
  // INVERT (glyph - field) gives 0x7F; runs of one mode and changes of mode alternate.
  SetGlyph('+', {0, 0, 16, 32, 1});
  SetGlyph('-', {0, 0, 16, 32, 3});
  SetGlyph('~', {0, 0, 16, 32, 4});
  DrawText(0.1f, 0.2f, 0.05f, Codes("++-~+"), 0);
  BeginFrame();
  Fill(0, 0xFF808080);
  text_->Draw(0);
  const std::vector<uint32_t> p = Read(0);
  const uint32_t expected[] = {0xFFFFFF, 0xFFFFFF, 0x000000, 0x7F7F7F, 0xFFFFFF, 0x808080};
  for (int i = 0; i < 6; ++i) {
    const uint32_t at = p[static_cast<size_t>(100) * 640 + static_cast<size_t>(72 + 16 * i)];
    EXPECT_TRUE(NearRgb(at, expected[i], 1)) << i << ": " << Hex(at);
  }
}

TEST_F(TextDrawTest, UnknownFontTextureDrawsUntexturedLetters) {
  // No picture: the letters draw without a texture (white quads) at their places.
  SetFontTexture("missing.dds", 1, 1);
  DrawText(0.1f, 0.2f, 0.05f, Codes("A"), 0);
  ExpectWhiteIn(Frame(), {{64, 96, 80, 120}});
}

}  // namespace
}  // namespace kes::testing
