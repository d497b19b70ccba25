// kestrane-font: a TrueType font rendered into a glyph picture and the letter table of SetFont.
//   kestrane-font FONT.ttf --size PX [--chars RANGE] [--aspect W:H] [--name NAME] [--texture-list] -o DIR
// writes DIR/NAME.png (white glyphs, coverage in alpha, colour premultiplied) and DIR/NAME.py
// (the letter table), and with --texture-list DIR/textures.bin listing the picture. RANGE is a
// comma-separated list of codes and FROM-TO ranges (decimal or 0x hex, 1 to 255; a code is
// the Unicode character of that number); default 32-126. NAME defaults to the font file's
// name in lower case and the size, as in dejavusans_24. Letters are as wide as their glyph's
// aspect times their height in viewport fractions, so on a W:H target they come out W / H times
// wider than the glyph; --aspect W:H renders the glyphs that much narrower to make up for it.
// Exit status: 0 done, 1 bad font or output, 2 usage.
#include <ft2build.h>
#include FT_FREETYPE_H
#include <stb/stb_image_write.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "render/TextureManager.h"

namespace {

constexpr int kPad = 2;  // transparent texels around every cell, so filtering never bleeds

int Usage() {
  std::fputs(
      "usage: kestrane-font FONT.ttf --size PX [--chars RANGE] [--aspect W:H] [--name NAME] [--texture-list] "
      "-o DIR\n",
      stderr);
  return 2;
}

int Fail(const std::string& text) {
  std::fprintf(stderr, "kestrane-font: %s\n", text.c_str());
  return 1;
}

bool ParseCode(std::string_view s, int* out) {
  if (s.empty()) return false;
  const std::string text(s);
  char* end = nullptr;
  const long v = std::strtol(text.c_str(), &end, 0);
  if (*end || v < 1 || v > 255) return false;
  *out = static_cast<int>(v);
  return true;
}

// The codes of RANGE in ascending order, each once; false on a malformed range.
bool ParseRange(std::string_view range, std::vector<int>* codes) {
  std::vector<bool> chosen(256, false);
  while (!range.empty()) {
    const size_t comma = range.find(',');
    const std::string_view item = range.substr(0, comma);
    range = comma == std::string_view::npos ? std::string_view() : range.substr(comma + 1);
    const size_t dash = item.find('-');
    int from = 0, to = 0;
    if (dash == std::string_view::npos) {
      if (!ParseCode(item, &from)) return false;
      to = from;
    } else if (!ParseCode(item.substr(0, dash), &from) || !ParseCode(item.substr(dash + 1), &to) || to < from) {
      return false;
    }
    for (int c = from; c <= to; ++c) chosen[static_cast<size_t>(c)] = true;
  }
  for (int c = 1; c < 256; ++c)
    if (chosen[static_cast<size_t>(c)]) codes->push_back(c);
  return !codes->empty();
}

struct Cell {
  int code = 0;
  int width = 0;            // the character's advance
  int x = 0, y = 0;         // place in the picture
  int left = 0, top = 0;    // the bitmap's offset in the cell
  int bitmapW = 0, bitmapH = 0;
  std::vector<uint8_t> coverage;
};

// Rows of cells left to right in a square of edge texels; false when they do not fit.
bool Pack(std::vector<Cell>& cells, int cellHeight, int edge) {
  int x = kPad, y = kPad;
  for (Cell& c : cells) {
    if (c.width + 2 * kPad > edge) return false;
    if (x + c.width + kPad > edge) {
      x = kPad;
      y += cellHeight + kPad;
    }
    if (y + cellHeight + kPad > edge) return false;
    c.x = x;
    c.y = y;
    x += c.width + kPad;
  }
  return true;
}

// A Python string literal of one character code, in ASCII.
std::string Literal(int code) {
  if (code >= 32 && code < 127 && code != '"' && code != '\\') return std::string("\"") + static_cast<char>(code) + "\"";
  char b[16];
  std::snprintf(b, sizeof b, "\"\\x%02x\"", code);
  return b;
}

bool WriteText(const std::filesystem::path& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  return static_cast<bool>(out.flush());
}

}  // namespace

int main(int argc, char** argv) {
  std::string fontPath, chars = "32-126", outDir, name;
  int size = 0;
  double aspect = 1;  // W / H of the targets the text is drawn on
  bool textureList = false;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    const bool hasValue = i + 1 < argc;
    if (a == "--size" && hasValue) {
      const std::string v = argv[++i];
      char* end = nullptr;
      const long s = std::strtol(v.c_str(), &end, 10);
      if (*end || s < 4 || s > 512) return Fail("--size takes a pixel size from 4 to 512");
      size = static_cast<int>(s);
    } else if (a == "--chars" && hasValue) {
      chars = argv[++i];
    } else if (a == "--aspect" && hasValue) {
      const std::string v = argv[++i];
      char *end = nullptr, *end2 = nullptr;
      const double w = std::strtod(v.c_str(), &end);
      const double h = *end == ':' ? std::strtod(end + 1, &end2) : 0;
      if (*end != ':' || *end2 || !(w > 0 && h > 0) || w / h > 16 || h / w > 16)
        return Fail("--aspect takes W:H, two positive numbers");
      aspect = w / h;
    } else if (a == "--name" && hasValue) {
      name = argv[++i];
    } else if (a == "-o" && hasValue) {
      outDir = argv[++i];
    } else if (a == "--texture-list") {
      textureList = true;
    } else if (!a.empty() && a[0] != '-' && fontPath.empty()) {
      fontPath = a;
    } else {
      return Usage();
    }
  }
  if (fontPath.empty() || outDir.empty() || size == 0) return Usage();
  std::vector<int> codes;
  if (!ParseRange(chars, &codes)) return Fail("bad --chars range \"" + chars + "\" (codes 1 to 255)");
  if (name.empty()) {
    for (char c : std::filesystem::path(fontPath).stem().string())
      if (std::isalnum(static_cast<unsigned char>(c))) name += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    name += "_" + std::to_string(size);
  }

  FT_Library library = nullptr;
  if (FT_Init_FreeType(&library)) return Fail("cannot start FreeType");
  struct Done {
    FT_Library l;
    ~Done() { FT_Done_FreeType(l); }
  } done{library};
  FT_Face face = nullptr;
  if (FT_New_Face(library, fontPath.c_str(), 0, &face)) return Fail("cannot read the font " + fontPath);
  const auto width = static_cast<FT_UInt>(std::max(1L, std::lround(size / aspect)));
  if (FT_Set_Pixel_Sizes(face, width, static_cast<FT_UInt>(size)))
    return Fail("the font has no size " + std::to_string(size));

  // Every cell is one line high, the baseline ascent texels below its top.
  const int ascent = static_cast<int>(std::ceil(face->size->metrics.ascender / 64.0));
  const int descent = static_cast<int>(std::ceil(-face->size->metrics.descender / 64.0));
  const int cellHeight = ascent + descent;
  if (cellHeight <= 0) return Fail("the font has no line height");

  std::vector<Cell> cells;
  for (int code : codes) {
    if (FT_Get_Char_Index(face, static_cast<FT_ULong>(code)) == 0) {
      std::fprintf(stderr, "kestrane-font: the font has no character %d; left out\n", code);
      continue;
    }
    // Outlines only, so that every glyph comes as 8-bit coverage.
    if (FT_Load_Char(face, static_cast<FT_ULong>(code), FT_LOAD_RENDER | FT_LOAD_NO_BITMAP) ||
        face->glyph->bitmap.pixel_mode != FT_PIXEL_MODE_GRAY)
      return Fail("cannot render character " + std::to_string(code) + " as grey levels");
    const FT_GlyphSlot g = face->glyph;
    Cell c;
    c.code = code;
    c.width = static_cast<int>((g->advance.x + 32) >> 6);
    c.left = g->bitmap_left;
    c.top = ascent - g->bitmap_top;
    c.bitmapW = static_cast<int>(g->bitmap.width);
    c.bitmapH = static_cast<int>(g->bitmap.rows);
    c.coverage.resize(static_cast<size_t>(c.bitmapW) * static_cast<size_t>(c.bitmapH));
    // A negative pitch stores the rows bottom-up.
    const int pitch = g->bitmap.pitch;
    for (int y = 0; y < c.bitmapH; ++y) {
      const int row = pitch >= 0 ? y : c.bitmapH - 1 - y;
      std::copy_n(g->bitmap.buffer + static_cast<ptrdiff_t>(row) * std::abs(pitch), c.bitmapW,
                  c.coverage.begin() + static_cast<ptrdiff_t>(y) * c.bitmapW);
    }
    cells.push_back(std::move(c));
  }
  if (cells.empty()) return Fail("no character of the range is in the font");

  int edge = 32;
  while (!Pack(cells, cellHeight, edge)) {
    edge *= 2;
    if (edge > 4096) return Fail("the glyphs do not fit a 4096 x 4096 picture");
  }

  // White glyphs; ink outside a cell (beyond the advance or the line) is cut off.
  std::vector<uint8_t> rgba(static_cast<size_t>(edge) * static_cast<size_t>(edge) * 4, 0);
  for (const Cell& c : cells)
    for (int y = 0; y < c.bitmapH; ++y)
      for (int x = 0; x < c.bitmapW; ++x) {
        const int cx = c.left + x, cy = c.top + y;
        if (cx < 0 || cx >= c.width || cy < 0 || cy >= cellHeight) continue;
        const uint8_t a = c.coverage[static_cast<size_t>(y) * static_cast<size_t>(c.bitmapW) + static_cast<size_t>(x)];
        uint8_t* p = &rgba[(static_cast<size_t>(c.y + cy) * static_cast<size_t>(edge) + static_cast<size_t>(c.x + cx)) * 4];
        p[0] = p[1] = p[2] = p[3] = a;
      }

  std::error_code ec;
  std::filesystem::create_directories(outDir, ec);
  const std::filesystem::path dir(outDir);
  const std::string picture = name + ".png";
  if (!stbi_write_png((dir / picture).string().c_str(), edge, edge, 4, rgba.data(), edge * 4))
    return Fail("cannot write " + (dir / picture).string());

  std::string table = "# Letter table of " + picture + ", made by kestrane-font from " +
                      std::filesystem::path(fontPath).filename().string() + " at " + std::to_string(size) +
                      " pixels.\n"
                      "# kx.SetFont(TEXTURE, LETTERS) takes it as it is. Each letter is (character, x, y, width,\n"
                      "# height) in texels of the picture: LINE_HEIGHT high, the baseline BASELINE texels below\n"
                      "# its top, as wide as the character's advance. Glyphs are white, drawn with ADDSMOOTH.\n";
  table += "TEXTURE = \"" + picture + "\"\n";
  table += "SIZE = " + std::to_string(size) + "\n";
  table += "LINE_HEIGHT = " + std::to_string(cellHeight) + "\n";
  table += "BASELINE = " + std::to_string(ascent) + "\n";
  char aspectText[32];
  std::snprintf(aspectText, sizeof aspectText, "%.6g", aspect);
  table += std::string("ASPECT = ") + aspectText + "  # glyphs narrowed for targets this much wider than high\n";
  table += "LETTERS = (\n";
  for (const Cell& c : cells)
    table += "    (" + Literal(c.code) + ", " + std::to_string(c.x) + ", " + std::to_string(c.y) + ", " +
             std::to_string(c.width) + ", " + std::to_string(cellHeight) + "),\n";
  table += ")\n";
  if (!WriteText(dir / (name + ".py"), table)) return Fail("cannot write " + (dir / (name + ".py")).string());

  if (textureList) {
    kes::TEXTUREPARAMS params;
    params.filename = picture;
    params.mipmaps = 0;
    params.texture_format = 0;
    params.compression = 0;
    if (!WriteText(dir / "textures.bin", kes::WriteTextureList({params})))
      return Fail("cannot write " + (dir / "textures.bin").string());
  }
  FT_Done_Face(face);
  std::printf("%s: %zu letters, %d x %d texels, line height %d\n", picture.c_str(), cells.size(), edge, edge,
              cellHeight);
  return 0;
}
