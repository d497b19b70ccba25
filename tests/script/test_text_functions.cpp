// The text functions through the interpreter: their argument errors in order, what stays
// stored or placed before an error, and the letters they place.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ScriptTesting.h"
#include "effects/Text.h"

namespace kes::testing {
namespace {

// The font and the placed letters are global and outlive a single test, so they are reset before
// the host starts and again after it has stopped. Without this, the indices returned by DrawText
// would depend on which tests ran earlier.
class TextFunctionTest : public HostTest {
 protected:
  void SetUp() override {
    TheFont() = Font{};
    DeleteAllLetters();
    Start();
  }
  void TearDown() override {
    HostTest::TearDown();
    TheFont() = Font{};
    DeleteAllLetters();
  }
  // The call is text with commas between function and arguments, as kes_raises makes the call
  // itself and returns the error as a string.
  static std::string Raises(const std::string& call) { return Py("kes_raises(" + call + ")"); }
};

TEST_F(TextFunctionTest, ArgumentErrorsInOrder) {
  // The argument count and types come first, then the sequence, then each letter's size, code,
  // rectangle and blend type. In the entry with 2e9 twice, each number fits 32 bits, but the right
  // edge, their sum of 4e9, does not, so the rectangle is refused. A dictionary is no sequence
  // here, although it has a length.
  const struct {
    const char* call;
    const char* error;
  } cases[] = {
      // SetFont(textureName, letters, (sx, sy) = (1.0, 1.0))
      {"kx.SetFont", "TypeError: SetFont() takes at least 2 arguments (0 given)"},
      {"kx.SetFont, 1, []", "TypeError: SetFont() argument 1 must be str, not int"},
      {"kx.SetFont, 'f', [], (1.0,)", "TypeError: SetFont() argument 3 must be sequence of length 2, not 1"},
      {"kx.SetFont, 'f', 5", "TypeError: Sequence argument expected"},
      {"kx.SetFont, 'f', {}", "TypeError: Sequence argument expected"},
      {"kx.SetFont, 'f', [5]", "TypeError: Letter 0 is not a sequence"},
      {"kx.SetFont, 'f', [('A', 0, 0, 16)]", "TypeError: Incorrect number of elements in letter 0"},
      {"kx.SetFont, 'f', [('A', 0, 0, 16, 32, 5, 0)]", "TypeError: Incorrect number of elements in letter 0"},
      {"kx.SetFont, 'f', [('A', 0, 0, 1, 1), ('AB', 0, 0, 1, 1)]", "TypeError: Incorrect letter 1"},
      {"kx.SetFont, 'f', [(256, 0, 0, 1, 1)]", "TypeError: Incorrect letter 0"},
      {"kx.SetFont, 'f', [(-1, 0, 0, 1, 1)]", "TypeError: Incorrect letter 0"},
      {"kx.SetFont, 'f', [('\\u0100', 0, 0, 1, 1)]", "TypeError: Incorrect letter 0"},
      {"kx.SetFont, 'f', [(65.0, 0, 0, 1, 1)]", "TypeError: Incorrect letter 0"},
      {"kx.SetFont, 'f', [('A', 0, 'x', 1, 1)]", "TypeError: Incorrect letter 0 rectangle"},
      {"kx.SetFont, 'f', [('A', 0, 0, 1, float('nan'))]", "TypeError: Incorrect letter 0 rectangle"},
      {"kx.SetFont, 'f', [('A', 2e9, 0, 2e9, 1)]", "TypeError: Incorrect letter 0 rectangle"},
      {"kx.SetFont, 'f', [('A', 0, 0, 1, 1, 2.0)]", "TypeError: Incorrect blend type in letter 0"},
      {"kx.SetFont, 'f', [('A', 0, 0, 1, 1, 'x')]", "TypeError: Incorrect blend type in letter 0"},
      // DrawText((x, y), height, text, spacing = 0.0)
      {"kx.DrawText, (0, 0), 0.1", "TypeError: DrawText() takes at least 3 arguments (2 given)"},
      {"kx.DrawText, 0, 0.1, 'A'", "TypeError: DrawText() argument 1 must be 2-item sequence, not int"},
      {"kx.DrawText, (0, 0), 0.1, 5", "TypeError: String expected"},
      {"kx.DrawText, (0, 0), 0.1, {}", "TypeError: String expected"},
      {"kx.DrawText, (0, 0), 0.1, [65, 'x']", "TypeError: Incorrect letter 1"},
      {"kx.DrawText, (0, 0), 0.1, [65, 256]", "TypeError: Incorrect letter 1"},
      {"kx.DrawText, (0, 0), 0.1, [-1]", "TypeError: Incorrect letter 0"},
      {"kx.DrawText, (0, 0), 0.1, 'A\\u0100'", "TypeError: Incorrect letter 1"},
      // CenterLastText((x, y)), RightAlignLastText((x, y))
      {"kx.CenterLastText", "TypeError: CenterLastText() takes exactly 1 argument (0 given)"},
      {"kx.CenterLastText, (1,)", "TypeError: CenterLastText() argument 1 must be sequence of length 2, not 1"},
      {"kx.RightAlignLastText, 1", "TypeError: RightAlignLastText() argument 1 must be 2-item sequence, not int"},
      // DeleteLetters(index, count = 1), DeleteAllLetters()
      {"kx.DeleteLetters", "TypeError: DeleteLetters() takes at least 1 argument (0 given)"},
      {"kx.DeleteLetters, 0, 1, 2", "TypeError: DeleteLetters() takes at most 2 arguments (3 given)"},
      {"kx.DeleteAllLetters, 1", "TypeError: DeleteAllLetters() takes exactly 0 arguments (1 given)"},
  };
  for (const auto& c : cases) EXPECT_EQ(Raises(c.call), c.error) << c.call;
  // The parser's own errors about numbers.
  EXPECT_EQ(Raises("kx.DeleteLetters, 'a'").rfind("TypeError: ", 0), 0u);
  EXPECT_EQ(Raises("kx.CenterLastText, ('a', 0)").rfind("TypeError: ", 0), 0u);
}

TEST_F(TextFunctionTest, SetFontKeepsWhatCameBeforeAnError) {
  // The three letters give their code as a string, a number and bytes. Rectangles come as left,
  // top, width and height and are stored as edges. The fractions are dropped only after adding:
  // 0.9 + 15.2 = 16.1 gives a right edge of 16, where cutting each number first would give 15.
  Py("kx.SetFont('font.png', [('A', 0.9, 1.5, 15.2, 30.6), (66, 16, 0, 16, 32, 1), (b'C', 0, 0, 8, 8)],"
     " (640, 480))");
  const Font& font = TheFont();
  EXPECT_EQ(font.textureName, "font.png");
  EXPECT_EQ(font.sx, 640);
  EXPECT_EQ(font.sy, 480);
  // The fifth number is the blend type, which is 5 when the letter does not name one, as for A and
  // C.
  const struct {
    int code;
    Glyph glyph;
  } stored[] = {{'A', {0, 1, 16, 32, 5}}, {'B', {16, 0, 32, 32, 1}}, {'C', {0, 0, 8, 8, 5}}};
  for (const auto& s : stored) {
    const Glyph& g = font.glyphs[static_cast<size_t>(s.code)];
    EXPECT_EQ(std::vector<int32_t>({g.left, g.top, g.right, g.bottom, g.blend}),
              std::vector<int32_t>({s.glyph.left, s.glyph.top, s.glyph.right, s.glyph.bottom, s.glyph.blend}))
        << static_cast<char>(s.code);
  }
  // A new name and scale are stored at once; 'B' before the failing item is replaced, 'A' keeps
  // its glyph.
  EXPECT_EQ(Raises("kx.SetFont, 'other.png', [(66, 0, 0, 4, 4), ('C', 0, 0, 1)]"),
            "TypeError: Incorrect number of elements in letter 1");
  EXPECT_EQ(font.textureName, "other.png");
  // The failing call gave no scale, so the default of 1 replaced the earlier 640 and 480 before
  // the letters were read.
  EXPECT_EQ(font.sx, 1);
  EXPECT_EQ(font.sy, 1);
  EXPECT_EQ(font.glyphs['A'].right, 16);
  EXPECT_EQ(font.glyphs['B'].right, 4);
  // The new item for C was the one refused, so its old width of 8 must still be there.
  EXPECT_EQ(font.glyphs['C'].right, 8);
}

TEST_F(TextFunctionTest, DrawTextPlacesEveryKindOfText) {
  Py("kx.SetFont('font.png', [('A', 0, 0, 16, 32), ('\\xe9', 0, 0, 32, 32)])");
  // The result is the index of the call's first letter in the global list, so the expected numbers
  // depend on the order of the calls: each of the first four adds two letters. An empty text gives
  // -1, and so does a list starting with code 0, which has no glyph, although its A is still
  // placed. The number 233.7 is cut to 233.
  const struct {
    const char* call;
    const char* result;
    std::vector<uint8_t> codes;  // of the letters placed by the call
  } cases[] = {
      {"kx.DrawText((0.1, 0.2), 0.05, 'AA')", "0", {'A', 'A'}},
      {"kx.DrawText((0, 0), 0.05, b'A\\xe9')", "2", {'A', 0xE9}},
      {"kx.DrawText((0, 0), 0.05, '\\xe9A')", "4", {0xE9, 'A'}},
      {"kx.DrawText((0, 0), 0.05, [65, 233.7], 0.01)", "6", {'A', 0xE9}},
      {"kx.DrawText((0, 0), 0.05, '')", "-1", {}},
      {"kx.DrawText((0, 0), 0.05, [0, 65])", "-1", {'A'}},
      {"kes_raises(kx.DrawText, (0, 0), 0.05, (65, 65, None, 65))", "TypeError: Incorrect letter 2", {'A', 'A'}},
  };
  for (const auto& c : cases) {
    // The list keeps growing from call to call, so only the letters beyond its previous size
    // belong to this one, including those placed before an error.
    const size_t before = TheLetters().size();
    EXPECT_EQ(Py(c.call), c.result) << c.call;
    std::vector<uint8_t> placed;
    for (size_t i = before; i < TheLetters().size(); ++i) placed.push_back(TheLetters()[i].code);
    EXPECT_EQ(placed, c.codes) << c.call;
  }
  // The first call: two letters 0.025 wide and 0.05 high from (0.1, 0.2).
  EXPECT_FLOAT_EQ(TheLetters()[1].x0, 0.125f);
  EXPECT_FLOAT_EQ(TheLetters()[1].x1, 0.15f);
  EXPECT_FLOAT_EQ(TheLetters()[1].y1, 0.25f);
  // Aligning moves the letters placed before the failing element; deleting from index 0.
  Py("kx.CenterLastText((0.5, 0.5))");
  // The last text is the two letters from the refused call, 0.05 wide together. Centred on 0.5,
  // they end at 0.525.
  EXPECT_FLOAT_EQ(TheLetters().back().x1, 0.525f);
  Py("kx.DeleteLetters(0, 2)");
  // The calls placed 2 + 2 + 2 + 2 + 0 + 1 + 2 = 11 letters, so 9 remain. Those behind the deleted
  // ones move up, and index 0 is now the first letter of the second call.
  EXPECT_EQ(TheLetters().size(), 9u);
  EXPECT_EQ(TheLetters()[0].code, 'A');
  EXPECT_EQ(TheLetters()[1].code, 0xE9);
  Py("kx.DeleteAllLetters()");
  EXPECT_TRUE(TheLetters().empty());
}

}  // namespace
}  // namespace kes::testing
