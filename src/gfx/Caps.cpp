// Capability overrides: the text form that tests and KESTRANE_GFX_CAPS use.
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "gfx/Types.h"

namespace kes::gfx {
namespace {

// Turns text such as "rasterCaps+=WFOG; maxAnisotropy=1" into edits of a Caps structure in place,
// and gives a Format its bit in the formats mask. ApplyCapsOverride cuts the text into entries,
// finds each field by name in kFields and hands integer values to ParseValue, which tries
// ParseNumber first and then the names in the field's table. The result replaces the member, or
// sets or clears bits in it. Entries take effect from left to right, so a later one works on what
// earlier ones left. The tables are constant, and no state is kept between calls.
struct BitName {
  const char* name;
  uint32_t bit;
};

// A format's position here is its bit number in Caps::formats: A8R8G8B8 is bit 0 and D24X4S4 is
// bit 19. Inserting or reordering entries changes the meaning of masks written as numbers, and a
// 32-bit mask has room for 32 entries at most.
constexpr Format kFormatTable[] = {
    Format::A8R8G8B8, Format::X8R8G8B8, Format::R5G6B5, Format::X1R5G5B5, Format::A1R5G5B5,
    Format::A4R4G4B4, Format::R8G8B8,   Format::A8,     Format::L8,       Format::A8L8,
    Format::V8U8,     Format::DXT1,     Format::DXT3,   Format::D16_LOCKABLE, Format::D32,
    Format::D15S1,    Format::D24S8,    Format::D16,    Format::D24X8,    Format::D24X4S4,
};
// Runs parallel to kFormatTable, with the same order and length, because ParseValue makes the bit
// from the position in this array while FormatCapsBit makes it from the other. A new format goes
// at the same position in both.
constexpr const char* kFormatNames[] = {
    "A8R8G8B8", "X8R8G8B8", "R5G6B5", "X1R5G5B5", "A1R5G5B5", "A4R4G4B4", "R8G8B8",
    "A8",       "L8",       "A8L8",   "V8U8",     "DXT1",     "DXT3",     "D16_LOCKABLE",
    "D32",      "D15S1",    "D24S8",  "D16",      "D24X8",    "D24X4S4",
};

// Names in these tables are compared exactly, case included. A name must not contain '|' or one of
// the entry separators, or the parser would cut it in two.
const BitName kDevCaps[] = {{"TLVERTEXSYSTEMMEMORY", DEVCAPS_TLVERTEXSYSTEMMEMORY},
                            {"DRAWPRIMTLVERTEX", DEVCAPS_DRAWPRIMTLVERTEX},
                            {"HWTRANSFORMANDLIGHT", DEVCAPS_HWTRANSFORMANDLIGHT},
                            {"HWRASTERIZATION", DEVCAPS_HWRASTERIZATION},
                            {"PUREDEVICE", DEVCAPS_PUREDEVICE}};
const BitName kMiscCaps[] = {{"MASKZ", PMISCCAPS_MASKZ},         {"CULLNONE", PMISCCAPS_CULLNONE},
                             {"CULLCW", PMISCCAPS_CULLCW},       {"CULLCCW", PMISCCAPS_CULLCCW},
                             {"COLORWRITEENABLE", PMISCCAPS_COLORWRITEENABLE},
                             {"TSSARGTEMP", PMISCCAPS_TSSARGTEMP}, {"BLENDOP", PMISCCAPS_BLENDOP}};
const BitName kRasterCaps[] = {{"DITHER", RASTERCAPS_DITHER},         {"ZTEST", RASTERCAPS_ZTEST},
                               {"FOGVERTEX", RASTERCAPS_FOGVERTEX},   {"FOGTABLE", RASTERCAPS_FOGTABLE},
                               {"MIPMAPLODBIAS", RASTERCAPS_MIPMAPLODBIAS}, {"ZBIAS", RASTERCAPS_ZBIAS},
                               {"FOGRANGE", RASTERCAPS_FOGRANGE},     {"ANISOTROPY", RASTERCAPS_ANISOTROPY},
                               {"WFOG", RASTERCAPS_WFOG},             {"ZFOG", RASTERCAPS_ZFOG}};
const BitName kTextureCaps[] = {{"PERSPECTIVE", TEXTURECAPS_PERSPECTIVE},
                                {"POW2", TEXTURECAPS_POW2},
                                {"ALPHA", TEXTURECAPS_ALPHA},
                                {"SQUAREONLY", TEXTURECAPS_SQUAREONLY},
                                {"NONPOW2CONDITIONAL", TEXTURECAPS_NONPOW2CONDITIONAL},
                                {"PROJECTED", TEXTURECAPS_PROJECTED},
                                {"CUBEMAP", TEXTURECAPS_CUBEMAP},
                                {"MIPMAP", TEXTURECAPS_MIPMAP},
                                {"MIPCUBEMAP", TEXTURECAPS_MIPCUBEMAP},
                                {"CUBEMAP_POW2", TEXTURECAPS_CUBEMAP_POW2}};
// Serves both textureFilterCaps and cubeTextureFilterCaps, so a name added here is accepted for
// both fields.
const BitName kFilterCaps[] = {{"MINFPOINT", FILTERCAPS_MINFPOINT},     {"MINFLINEAR", FILTERCAPS_MINFLINEAR},
                               {"MINFANISOTROPIC", FILTERCAPS_MINFANISOTROPIC},
                               {"MIPFPOINT", FILTERCAPS_MIPFPOINT},     {"MIPFLINEAR", FILTERCAPS_MIPFLINEAR},
                               {"MAGFPOINT", FILTERCAPS_MAGFPOINT},     {"MAGFLINEAR", FILTERCAPS_MAGFLINEAR},
                               {"MAGFANISOTROPIC", FILTERCAPS_MAGFANISOTROPIC}};
const BitName kAddressCaps[] = {{"WRAP", TEXTUREADDRESSCAPS_WRAP},     {"MIRROR", TEXTUREADDRESSCAPS_MIRROR},
                                {"CLAMP", TEXTUREADDRESSCAPS_CLAMP},   {"BORDER", TEXTUREADDRESSCAPS_BORDER},
                                {"INDEPENDENTUV", TEXTUREADDRESSCAPS_INDEPENDENTUV},
                                {"MIRRORONCE", TEXTUREADDRESSCAPS_MIRRORONCE}};
const BitName kTexOpCaps[] = {{"DISABLE", TEXOPCAPS_DISABLE},
                              {"SELECTARG1", TEXOPCAPS_SELECTARG1},
                              {"SELECTARG2", TEXOPCAPS_SELECTARG2},
                              {"MODULATE", TEXOPCAPS_MODULATE},
                              {"MODULATE2X", TEXOPCAPS_MODULATE2X},
                              {"MODULATE4X", TEXOPCAPS_MODULATE4X},
                              {"ADD", TEXOPCAPS_ADD},
                              {"ADDSIGNED", TEXOPCAPS_ADDSIGNED},
                              {"ADDSIGNED2X", TEXOPCAPS_ADDSIGNED2X},
                              {"SUBTRACT", TEXOPCAPS_SUBTRACT},
                              {"ADDSMOOTH", TEXOPCAPS_ADDSMOOTH},
                              {"BLENDDIFFUSEALPHA", TEXOPCAPS_BLENDDIFFUSEALPHA},
                              {"BLENDTEXTUREALPHA", TEXOPCAPS_BLENDTEXTUREALPHA},
                              {"BLENDFACTORALPHA", TEXOPCAPS_BLENDFACTORALPHA},
                              {"BLENDTEXTUREALPHAPM", TEXOPCAPS_BLENDTEXTUREALPHAPM},
                              {"BLENDCURRENTALPHA", TEXOPCAPS_BLENDCURRENTALPHA},
                              {"PREMODULATE", TEXOPCAPS_PREMODULATE},
                              {"MODULATEALPHA_ADDCOLOR", TEXOPCAPS_MODULATEALPHA_ADDCOLOR},
                              {"MODULATECOLOR_ADDALPHA", TEXOPCAPS_MODULATECOLOR_ADDALPHA},
                              {"MODULATEINVALPHA_ADDCOLOR", TEXOPCAPS_MODULATEINVALPHA_ADDCOLOR},
                              {"MODULATEINVCOLOR_ADDALPHA", TEXOPCAPS_MODULATEINVCOLOR_ADDALPHA},
                              {"BUMPENVMAP", TEXOPCAPS_BUMPENVMAP},
                              {"BUMPENVMAPLUMINANCE", TEXOPCAPS_BUMPENVMAPLUMINANCE},
                              {"DOTPRODUCT3", TEXOPCAPS_DOTPRODUCT3},
                              {"MULTIPLYADD", TEXOPCAPS_MULTIPLYADD},
                              {"LERP", TEXOPCAPS_LERP}};
const BitName kStencilCaps[] = {{"KEEP", STENCILCAPS_KEEP},       {"ZERO", STENCILCAPS_ZERO},
                                {"REPLACE", STENCILCAPS_REPLACE}, {"INCRSAT", STENCILCAPS_INCRSAT},
                                {"DECRSAT", STENCILCAPS_DECRSAT}, {"INVERT", STENCILCAPS_INVERT},
                                {"INCR", STENCILCAPS_INCR},       {"DECR", STENCILCAPS_DECR}};
const BitName kVtxCaps[] = {{"TEXGEN", VTXPCAPS_TEXGEN},
                            {"MATERIALSOURCE7", VTXPCAPS_MATERIALSOURCE7},
                            {"DIRECTIONALLIGHTS", VTXPCAPS_DIRECTIONALLIGHTS},
                            {"POSITIONALLIGHTS", VTXPCAPS_POSITIONALLIGHTS},
                            {"LOCALVIEWER", VTXPCAPS_LOCALVIEWER}};
const BitName kIntervals[] = {{"ONE", PRESENT_INTERVAL_ONE},
                              {"TWO", PRESENT_INTERVAL_TWO},
                              {"THREE", PRESENT_INTERVAL_THREE},
                              {"FOUR", PRESENT_INTERVAL_FOUR},
                              {"IMMEDIATE", PRESENT_INTERVAL_IMMEDIATE}};

// Describes one member that can be overridden. Exactly one of u and f is set, and that choice
// decides whether the value is parsed as an integer or a float. A null bits with a count of 0
// means the field has no name table of its own.
struct Field {
  const char* name;
  uint32_t Caps::*u;
  float Caps::*f;
  const BitName* bits;
  size_t bitCount;
};

// N is deduced from the array, so the stored count follows the table when names are added.
template <size_t N>
constexpr Field Bits(const char* name, uint32_t Caps::*m, const BitName (&t)[N]) {
  return {name, m, nullptr, t, N};
}
// With no names to look up, such a field takes a number, and a word is refused as a bad value.
constexpr Field Num(const char* name, uint32_t Caps::*m) { return {name, m, nullptr, nullptr, 0}; }
constexpr Field Flt(const char* name, float Caps::*m) { return {name, nullptr, m, nullptr, 0}; }

// The strings are the keys used in the text, so a Caps member without a row here cannot be
// overridden. The formats row is written out by hand because it has no BitName table; ParseValue
// recognises it by its member pointer.
const Field kFields[] = {
    Bits("devCaps", &Caps::devCaps, kDevCaps),
    Bits("presentationIntervals", &Caps::presentationIntervals, kIntervals),
    Bits("primitiveMiscCaps", &Caps::primitiveMiscCaps, kMiscCaps),
    Bits("rasterCaps", &Caps::rasterCaps, kRasterCaps),
    Num("zCmpCaps", &Caps::zCmpCaps),
    Num("srcBlendCaps", &Caps::srcBlendCaps),
    Num("destBlendCaps", &Caps::destBlendCaps),
    Num("alphaCmpCaps", &Caps::alphaCmpCaps),
    Bits("textureCaps", &Caps::textureCaps, kTextureCaps),
    Bits("textureFilterCaps", &Caps::textureFilterCaps, kFilterCaps),
    Bits("cubeTextureFilterCaps", &Caps::cubeTextureFilterCaps, kFilterCaps),
    Bits("textureAddressCaps", &Caps::textureAddressCaps, kAddressCaps),
    Num("maxTextureWidth", &Caps::maxTextureWidth),
    Num("maxTextureHeight", &Caps::maxTextureHeight),
    Num("maxTextureRepeat", &Caps::maxTextureRepeat),
    Num("maxAnisotropy", &Caps::maxAnisotropy),
    Bits("stencilCaps", &Caps::stencilCaps, kStencilCaps),
    Num("fvfCaps", &Caps::fvfCaps),
    Bits("textureOpCaps", &Caps::textureOpCaps, kTexOpCaps),
    Num("maxTextureBlendStages", &Caps::maxTextureBlendStages),
    Num("maxSimultaneousTextures", &Caps::maxSimultaneousTextures),
    Bits("vertexProcessingCaps", &Caps::vertexProcessingCaps, kVtxCaps),
    Num("maxActiveLights", &Caps::maxActiveLights),
    Num("maxUserClipPlanes", &Caps::maxUserClipPlanes),
    Num("maxVertexBlendMatrices", &Caps::maxVertexBlendMatrices),
    Num("maxVertexBlendMatrixIndex", &Caps::maxVertexBlendMatrixIndex),
    Flt("maxPointSize", &Caps::maxPointSize),
    Num("maxPrimitiveCount", &Caps::maxPrimitiveCount),
    Num("maxVertexIndex", &Caps::maxVertexIndex),
    Num("maxStreams", &Caps::maxStreams),
    Num("maxStreamStride", &Caps::maxStreamStride),
    Num("vertexShaderVersion", &Caps::vertexShaderVersion),
    Num("maxVertexShaderConst", &Caps::maxVertexShaderConst),
    Num("pixelShaderVersion", &Caps::pixelShaderVersion),
    Flt("maxPixelShaderValue", &Caps::maxPixelShaderValue),
    {"formats", &Caps::formats, nullptr, nullptr, 0},
};

// Accepts a whole 32-bit number and leaves *out untouched on failure. Negative input wraps, so
// "-1" gives 0xFFFFFFFF, a short way to set every bit.
bool ParseNumber(std::string_view v, uint32_t* out) {
  if (v.empty()) return false;
  // strtoull needs a terminated string, which a view into the middle of the text is not.
  std::string s(v);
  char* end = nullptr;
  const bool neg = s[0] == '-';
  // The sign is stripped first so that the range check sees the magnitude. Base 0 lets the prefix
  // choose: "0x10" is 16, "010" is 8 and "10" is 10.
  const unsigned long long n = std::strtoull(neg ? s.c_str() + 1 : s.c_str(), &end, 0);
  // Leftover characters mean the value is not a plain number, which is how "DITHER|ZTEST" falls
  // through to the name lookup. Values too large even for 64 bits come back as the maximum and
  // fail the range test too.
  if (*end != '\0' || n > 0xFFFFFFFFull) return false;
  *out = neg ? static_cast<uint32_t>(-static_cast<int64_t>(n)) : static_cast<uint32_t>(n);
  return true;
}

// A number, or names joined by '|' looked up in the field's table (the format names for
// "formats").
bool ParseValue(const Field& f, std::string_view v, uint32_t* out) {
  // The number must be the entire value: "0x10|DITHER" fails, since the pieces between bars are
  // looked up as names only. An empty value skips the loop below and yields 0, so "devCaps="
  // clears the field.
  if (ParseNumber(v, out)) return true;
  uint32_t bits = 0;
  while (!v.empty()) {
    const size_t bar = v.find('|');
    const std::string_view name = v.substr(0, bar);
    bool found = false;
    // Formats have no bit values of their own in a table, so the bit comes from the name's index:
    // "R5G6B5|DXT1" gives 1<<2 | 1<<11 = 0x804.
    if (f.u == &Caps::formats) {
      for (size_t i = 0; i < std::size(kFormatNames); ++i)
        if (name == kFormatNames[i]) bits |= 1u << i, found = true;
    } else {
      for (size_t i = 0; i < f.bitCount; ++i)
        if (name == f.bits[i].name) bits |= f.bits[i].bit, found = true;
    }
    // One unknown name rejects the whole value; the bits gathered so far are dropped and *out is
    // not written.
    if (!found) return false;
    v = bar == std::string_view::npos ? std::string_view() : v.substr(bar + 1);
  }
  *out = bits;
  return true;
}

}  // namespace

// R5G6B5 stands at index 2 and gives 4. A format outside the table gives 0, so testing the result
// against a formats mask comes out as unsupported.
uint32_t FormatCapsBit(Format f) {
  for (size_t i = 0; i < std::size(kFormatTable); ++i)
    if (kFormatTable[i] == f) return 1u << i;
  return 0;
}

// A null text changes nothing and succeeds. A bad entry is skipped while the others still apply,
// so a false result can come with caps partly changed.
bool ApplyCapsOverride(Caps& caps, const char* text, std::string* error) {
  if (!text) return true;
  bool ok = true;
  auto fail = [&](std::string_view entry, const char* why) {
    // Only the first failure is reported, because ok is already false for later ones. The caller
    // may pass a null error, and the string is left alone when every entry is good.
    if (ok && error) *error = std::string(why) + ": " + std::string(entry);
    ok = false;
  };
  std::string_view rest(text);
  while (!rest.empty()) {
    // Blanks separate entries too, so an entry cannot have spaces around its '=': "maxStreams = 4"
    // is read as three bad entries.
    const size_t sep = rest.find_first_of(";, \t\n");
    const std::string_view entry = rest.substr(0, sep);
    rest = sep == std::string_view::npos ? std::string_view() : rest.substr(sep + 1);
    // Runs of separators, such as "; ", leave empty pieces between them, which are not errors.
    if (entry.empty()) continue;
    const size_t eq = entry.find('=');
    // Refusing an empty name here also makes the name.back() call below valid.
    if (eq == std::string_view::npos || eq == 0) {
      fail(entry, "expected field=value");
      continue;
    }
    char mode = '=';
    std::string_view name = entry.substr(0, eq);
    // The split is at '=', so in "rasterCaps-=WFOG" the minus is still at the end of the name and
    // must come off before the lookup.
    if (name.back() == '+' || name.back() == '-') {
      mode = name.back();
      name.remove_suffix(1);
    }
    const std::string_view value = entry.substr(eq + 1);
    const Field* field = nullptr;
    for (const Field& f : kFields)
      if (name == f.name) field = &f;
    if (!field) {
      fail(entry, "unknown field");
      continue;
    }
    // Floats are finished here and never reach ParseValue. They take plain '=' only, as setting or
    // clearing bits has no meaning for them.
    if (field->f) {
      char* end = nullptr;
      const std::string v(value);
      const float x = std::strtof(v.c_str(), &end);
      if (mode != '=' || v.empty() || *end != '\0') {
        fail(entry, "bad value");
        continue;
      }
      caps.*(field->f) = x;
      continue;
    }
    uint32_t x = 0;
    if (!ParseValue(*field, value, &x)) {
      fail(entry, "bad value");
      continue;
    }
    uint32_t& target = caps.*(field->u);
    // The '+' and '-' modes work on bits, not amounts. From 0x5, "+=0x2" gives 0x7 and "-=0x4"
    // then gives 0x3, but adding 2048 to a maxTextureWidth of 2048 leaves it at 2048.
    if (mode == '=') target = x;
    else if (mode == '+') target |= x;
    else target &= ~x;
  }
  return ok;
}

}  // namespace kes::gfx
