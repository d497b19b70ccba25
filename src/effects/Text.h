#pragma once
// Text on screen: letters cut from one font picture. The font (the picture's texture name, a
// scale and a glyph per character code) and the list of placed letters are one each for the
// whole program; every Text effect draws all the letters into its target each frame. Letter
// positions are fractions of the target's viewport.
#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "timeline/Effect.h"

namespace kes {

// A rectangle of the font picture in texels, and the blend mode it is drawn with.
struct Glyph {
  int32_t left = 0, top = 0, right = 0, bottom = 0;
  int32_t blend = 0;
};

struct Font {
  std::string textureName;
  float sx = 1, sy = 1;  // divides the coordinates that placing and aligning receive
  std::array<Glyph, 256> glyphs{};
};

struct Letter {
  uint8_t code = 0;
  float x0 = 0, y0 = 0, x1 = 0, y1 = 0;
};

Font& TheFont();
const std::vector<Letter>& TheLetters();

// Names the font picture and sets the scale; the glyphs stay.
void SetFontTexture(std::string textureName, float sx, float sy);
void SetGlyph(uint8_t code, const Glyph& glyph);

// Places the letters of codes from (x, y), each height high (the three divided by the scale)
// and as wide as its glyph's aspect makes it, spacing apart. Code 0 is never placed but
// advances; a code whose glyph has no height is skipped and takes no room. Returns the index
// of the letter placed for the first code, or -1 when none was.
int32_t DrawText(float x, float y, float height, std::span<const uint8_t> codes, float spacing);
// Move the letters of the last DrawText so that their bounding box's centre, or its right
// and top edges, lie at (x, y) divided by the scale.
void CenterLastText(float x, float y);
void RightAlignLastText(float x, float y);
// Removes the letters index + count - 1 down to index; indices outside the list are skipped.
void DeleteLetters(int32_t index, int32_t count);
void DeleteAllLetters();

// The letters as pixel rectangles of a viewport (x, y, w, h), and the texture rectangles of
// their glyphs for a picture of texture size (fu, fv are 1 / width, 1 / height).
struct LetterQuad {
  int32_t left, top, right, bottom;
  float uLeft, vTop, uRight, vBottom;
  int32_t blend;
};
std::vector<LetterQuad> LayOutLetters(int32_t x, int32_t y, int32_t w, int32_t h, float fu, float fv);

// Draws every letter into its target; no parameters.
class Text : public Effect {
 public:
  explicit Text(const ParamList&) {}
  void Draw(int32_t localTime) override;
};

}  // namespace kes
