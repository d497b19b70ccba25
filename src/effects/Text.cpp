/*
 * Keeps one font and one list of placed letters, which the free functions edit and Text::Draw
 * reads each frame. DrawText appends letters and notes where they begin; the two aligning
 * functions move just that tail, so they belong directly after it. Positions remain fractions of a
 * viewport until LayOutLetters turns them into pixels, which lets one list serve targets of
 * different sizes. Nothing here locks the shared data, so editing and drawing must not overlap on
 * different threads.
 */
#include "effects/Text.h"

#include <algorithm>
#include <cmath>

#include "effects/EffectSupport.h"
#include "render/Painter.h"
#include "render/TextureManager.h"

namespace kes {
namespace {

struct LetterList {
  std::vector<Letter> letters;
  size_t lastTextStart = 0;  // letters before the last DrawText
};

// A function-local static, built on first use, so it is ready even for a call made during static
// initialisation.
LetterList& Letters() {
  static LetterList list;
  return list;
}

// trunc() into the pixel range; NaN counts as 0.
int32_t Pixel(float v) {
  if (std::isnan(v)) return 0;
  // The bounds lie well inside int32_t, which keeps the cast defined and leaves room to add the
  // viewport's origin.
  return static_cast<int32_t>(std::clamp(v, -1.0e9f, 1.0e9f));
}

// Adds (dx, dy) to the letters of the last DrawText, given their bounding box.
template <class Shift>
void MoveLastText(Shift shift) {
  LetterList& list = Letters();
  // True when the last text placed nothing or the list has since shrunk to its start; begin would
  // then have no letter to read.
  if (list.lastTextStart >= list.letters.size()) return;
  const auto begin = list.letters.begin() + static_cast<std::ptrdiff_t>(list.lastTextStart);
  float minX = begin->x0, minY = begin->y0, maxX = begin->x1, maxY = begin->y1;
  for (auto l = begin; l != list.letters.end(); ++l) {
    minX = std::min(minX, l->x0);
    minY = std::min(minY, l->y0);
    maxX = std::max(maxX, l->x1);
    maxY = std::max(maxY, l->y1);
  }
  // One shift for the whole text, taken from its complete box, so letters keep their distances
  // from each other.
  const auto [dx, dy] = shift(minX, minY, maxX, maxY);
  for (auto l = begin; l != list.letters.end(); ++l) {
    l->x0 += dx;
    l->x1 += dx;
    l->y0 += dy;
    l->y1 += dy;
  }
}

const RegisterEffect<Text> registerText("Text");

}  // namespace

Font& TheFont() {
  static Font font;
  return font;
}

const std::vector<Letter>& TheLetters() { return Letters().letters; }

void SetFontTexture(std::string textureName, float sx, float sy) {
  Font& font = TheFont();
  font.textureName = std::move(textureName);
  font.sx = sx;
  font.sy = sy;
}

void SetGlyph(uint8_t code, const Glyph& glyph) { TheFont().glyphs[code] = glyph; }

int32_t DrawText(float x, float y, float height, std::span<const uint8_t> codes, float spacing) {
  const Font& font = TheFont();
  LetterList& list = Letters();
  x /= font.sx;
  y /= font.sy;
  const float h = height / font.sy;
  list.lastTextStart = list.letters.size();
  int32_t first = -1;
  for (size_t i = 0; i < codes.size(); ++i) {
    const uint8_t c = codes[i];
    const Glyph& g = font.glyphs[c];
    const int32_t gh = g.bottom - g.top;
    // A glyph that was never defined has no height: skipped, no room taken.
    if (gh == 0) continue;
    // The width follows the glyph's proportions: 10 by 20 texels at h = 0.1 gives 0.05.
    const float lw = static_cast<float>(g.right - g.left) / static_cast<float>(gh) * h;
    if (c != 0) {
      // Tests the code's position, not the first letter placed: if the first code is 0 or has no
      // glyph, the result stays -1 even when later codes add letters.
      if (i == 0) first = static_cast<int32_t>(list.letters.size());
      list.letters.push_back({c, x, y, x + lw, y + h});
    }
    // Unlike x, y and height, spacing is used as given, without division by the font's scale.
    x = x + lw + spacing;
  }
  return first;
}

void CenterLastText(float x, float y) {
  const Font& font = TheFont();
  x /= font.sx;
  y /= font.sy;
  MoveLastText([x, y](float minX, float minY, float maxX, float maxY) {
    // A box from 0.2 to 0.6 has its centre at 0.4, so x = 0.5 moves the letters by 0.1.
    return std::pair{x - (minX + maxX) / 2, y - (minY + maxY) / 2};
  });
}

void RightAlignLastText(float x, float y) {
  const Font& font = TheFont();
  x /= font.sx;
  y /= font.sy;
  MoveLastText([x, y](float, float minY, float maxX, float) { return std::pair{x - maxX, y - minY}; });
}

void DeleteLetters(int32_t index, int32_t count) {
  // The indices of index .. index + count - 1 that lie in the list, in one erase.
  std::vector<Letter>& letters = Letters().letters;
  const int64_t from = std::max<int64_t>(index, 0);
  // The sum is made in 64 bits and cannot overflow. Index -2 with count 5 leaves 0 to 3 and
  // removes letters 0, 1 and 2; a count of 0 or less removes none.
  const int64_t to = std::min<int64_t>(int64_t{index} + count, static_cast<int64_t>(letters.size()));
  if (from < to) letters.erase(letters.begin() + from, letters.begin() + to);
}

// The start of the last text is left as it is; MoveLastText's size check makes aligning an empty
// list do nothing.
void DeleteAllLetters() { Letters().letters.clear(); }

std::vector<LetterQuad> LayOutLetters(int32_t x, int32_t y, int32_t w, int32_t h, float fu, float fv) {
  const Font& font = TheFont();
  const auto fw = static_cast<float>(w), fh = static_cast<float>(h);
  std::vector<LetterQuad> quads;
  quads.reserve(TheLetters().size());
  for (const Letter& l : TheLetters()) {
    // Glyphs are looked up at layout time, so a later SetGlyph changes the picture and blend mode
    // of letters already placed, but not their size.
    const Glyph& g = font.glyphs[l.code];
    // Each edge is truncated on its own rather than as position plus width, so letters that share
    // an edge share its pixel column, with no gap or overlap.
    quads.push_back({x + Pixel(fw * l.x0), y + Pixel(fh * l.y0), x + Pixel(fw * l.x1), y + Pixel(fh * l.y1),
                     fu * static_cast<float>(g.left), fv * static_cast<float>(g.top), fu * static_cast<float>(g.right),
                     fv * static_cast<float>(g.bottom), g.blend});
  }
  return quads;
}

void Text::Draw(int32_t) {
  if (!effects::Dev()) return;
  const gfx::Viewport vp = effects::Select(Target(), 1);
  const TextureEntry* entry = effects::Find(TheFont().textureName);
  gfx::BaseTexture* texture = entry ? entry->texture.get() : nullptr;
  // Without an entry or a known size the factor is 0, which avoids a division by 0 and puts all
  // texture coordinates at 0.
  const float fu = entry && entry->width ? 1.0f / static_cast<float>(entry->width) : 0.0f;
  const float fv = entry && entry->height ? 1.0f / static_cast<float>(entry->height) : 0.0f;
  const int32_t alphaRef = entry ? entry->params.testing_threshold : 0;

  // Letters go in list order; the batch draws each run of one blend mode at once.
  QuadBatch batch;
  for (const LetterQuad& q : LayOutLetters(static_cast<int32_t>(vp.x), static_cast<int32_t>(vp.y),
                                           static_cast<int32_t>(vp.width), static_cast<int32_t>(vp.height), fu, fv)) {
    batch.SetStates({texture, q.blend, 255, alphaRef, 1});
    batch.Rect({q.left, q.top, q.right, q.bottom}, {q.uLeft, q.vTop, q.uRight, q.vBottom});
  }
}

}  // namespace kes
