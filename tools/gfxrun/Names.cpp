/*
 * Turns the names a scenario uses for device states, enumerated values, formats and flags into
 * their numbers. A state name is looked up in the map for render states or the one for texture
 * stages and yields an id and a ValueKind; the caller then hands that kind and the value's name to
 * NamedValue, which searches the table ValuesOf picks. Vertex format names of the TEXCOORDSIZEn(i)
 * form are parsed when the table has no match. Unknown names come back as nullopt, so the caller
 * words the error, using KindLabel. The tables are function-local statics, built on first use and
 * not changed afterwards.
 */
#include "Names.h"

#include <cstdio>
#include <map>
#include <utility>
#include <vector>

#include "gfx/Types.h"

namespace kes::gfxrun {
namespace {

using namespace kes::gfx;
using K = ValueKind;
using Table = std::vector<std::pair<const char*, uint32_t>>;

// The kind beside each id decides how the caller reads the value: FOGSTART is K::Float, so its
// number is stored as float bits, while SRCBLEND is K::Blend and takes names from the blend table.
// A wrong kind here would send a wrong number to the device without any error about the name.
const std::map<std::string, StateInfo>& RenderStates() {
  // The ids are Direct3D 8's own render state numbers, gaps included, so they must not be
  // renumbered to close a gap. WRAP0 to WRAP7 follow 128 + n, which puts WRAP3 at 131.
  static const std::map<std::string, StateInfo> t = {
      {"ZENABLE", {7, K::ZBuffer}},
      {"FILLMODE", {8, K::Fill}},
      {"SHADEMODE", {9, K::Shade}},
      {"LINEPATTERN", {10, K::Number}},
      {"ZWRITEENABLE", {14, K::Bool}},
      {"ALPHATESTENABLE", {15, K::Bool}},
      {"LASTPIXEL", {16, K::Bool}},
      {"SRCBLEND", {19, K::Blend}},
      {"DESTBLEND", {20, K::Blend}},
      {"CULLMODE", {22, K::Cull}},
      {"ZFUNC", {23, K::Cmp}},
      {"ALPHAREF", {24, K::Number}},
      {"ALPHAFUNC", {25, K::Cmp}},
      {"DITHERENABLE", {26, K::Bool}},
      {"ALPHABLENDENABLE", {27, K::Bool}},
      {"FOGENABLE", {28, K::Bool}},
      {"SPECULARENABLE", {29, K::Bool}},
      {"ZVISIBLE", {30, K::Bool}},
      {"FOGCOLOR", {34, K::Color}},
      {"FOGTABLEMODE", {35, K::Fog}},
      {"FOGSTART", {36, K::Float}},
      {"FOGEND", {37, K::Float}},
      {"FOGDENSITY", {38, K::Float}},
      {"EDGEANTIALIAS", {40, K::Bool}},
      {"ZBIAS", {47, K::Number}},
      {"RANGEFOGENABLE", {48, K::Bool}},
      {"STENCILENABLE", {52, K::Bool}},
      {"STENCILFAIL", {53, K::StencilOp}},
      {"STENCILZFAIL", {54, K::StencilOp}},
      {"STENCILPASS", {55, K::StencilOp}},
      {"STENCILFUNC", {56, K::Cmp}},
      {"STENCILREF", {57, K::Number}},
      {"STENCILMASK", {58, K::Number}},
      {"STENCILWRITEMASK", {59, K::Number}},
      {"TEXTUREFACTOR", {60, K::Color}},
      {"WRAP0", {128, K::Number}},
      {"WRAP1", {129, K::Number}},
      {"WRAP2", {130, K::Number}},
      {"WRAP3", {131, K::Number}},
      {"WRAP4", {132, K::Number}},
      {"WRAP5", {133, K::Number}},
      {"WRAP6", {134, K::Number}},
      {"WRAP7", {135, K::Number}},
      {"CLIPPING", {136, K::Bool}},
      {"LIGHTING", {137, K::Bool}},
      {"AMBIENT", {139, K::Color}},
      {"FOGVERTEXMODE", {140, K::Fog}},
      {"COLORVERTEX", {141, K::Bool}},
      {"LOCALVIEWER", {142, K::Bool}},
      {"NORMALIZENORMALS", {143, K::Bool}},
      {"DIFFUSEMATERIALSOURCE", {145, K::MaterialSource}},
      {"SPECULARMATERIALSOURCE", {146, K::MaterialSource}},
      {"AMBIENTMATERIALSOURCE", {147, K::MaterialSource}},
      {"EMISSIVEMATERIALSOURCE", {148, K::MaterialSource}},
      {"VERTEXBLEND", {151, K::VertexBlend}},
      {"CLIPPLANEENABLE", {152, K::Number}},
      {"SOFTWAREVERTEXPROCESSING", {153, K::Bool}},
      {"POINTSIZE", {154, K::Float}},
      {"POINTSIZE_MIN", {155, K::Float}},
      {"POINTSPRITEENABLE", {156, K::Bool}},
      {"POINTSCALEENABLE", {157, K::Bool}},
      {"POINTSCALE_A", {158, K::Float}},
      {"POINTSCALE_B", {159, K::Float}},
      {"POINTSCALE_C", {160, K::Float}},
      {"MULTISAMPLEANTIALIAS", {161, K::Bool}},
      {"MULTISAMPLEMASK", {162, K::Number}},
      {"PATCHEDGESTYLE", {163, K::Number}},
      {"PATCHSEGMENTS", {164, K::Float}},
      {"DEBUGMONITORTOKEN", {165, K::Number}},
      {"POINTSIZE_MAX", {166, K::Float}},
      {"INDEXEDVERTEXBLENDENABLE", {167, K::Bool}},
      {"COLORWRITEENABLE", {168, K::ColorWrite}},
      {"TWEENFACTOR", {170, K::Float}},
      {"BLENDOP", {171, K::BlendOp}},
      {"POSITIONORDER", {172, K::Number}},
      {"NORMALORDER", {173, K::Number}},
  };
  // The reference stays valid until the program ends, because the map is static. This also lets
  // callers compare an iterator from one call with end() from another.
  return t;
}

// Texture stage states have their own numbering, which overlaps the render states: 7 is
// BUMPENVMAT00 here but ZENABLE in RenderStates(). The two maps therefore cannot be merged, and an
// id means nothing without knowing which map it came from.
const std::map<std::string, StateInfo>& StageStates() {
  // Number 12 is not used in Direct3D 8's list, so ADDRESSU follows TEXCOORDINDEX at 13. ADDRESSW
  // sits at 25, apart from ADDRESSU and ADDRESSV.
  static const std::map<std::string, StateInfo> t = {
      {"COLOROP", {1, K::TextureOp}},        {"COLORARG1", {2, K::TextureArg}},
      {"COLORARG2", {3, K::TextureArg}},     {"ALPHAOP", {4, K::TextureOp}},
      {"ALPHAARG1", {5, K::TextureArg}},     {"ALPHAARG2", {6, K::TextureArg}},
      {"BUMPENVMAT00", {7, K::Float}},       {"BUMPENVMAT01", {8, K::Float}},
      {"BUMPENVMAT10", {9, K::Float}},       {"BUMPENVMAT11", {10, K::Float}},
      {"TEXCOORDINDEX", {11, K::TexCoordIndex}}, {"ADDRESSU", {13, K::Address}},
      {"ADDRESSV", {14, K::Address}},        {"BORDERCOLOR", {15, K::Color}},
      {"MAGFILTER", {16, K::Filter}},        {"MINFILTER", {17, K::Filter}},
      {"MIPFILTER", {18, K::Filter}},        {"MIPMAPLODBIAS", {19, K::Float}},
      {"MAXMIPLEVEL", {20, K::Number}},      {"MAXANISOTROPY", {21, K::Number}},
      {"BUMPENVLSCALE", {22, K::Float}},     {"BUMPENVLOFFSET", {23, K::Float}},
      {"TEXTURETRANSFORMFLAGS", {24, K::TransformFlags}}, {"ADDRESSW", {25, K::Address}},
      {"COLORARG0", {26, K::TextureArg}},    {"ALPHAARG0", {27, K::TextureArg}},
      {"RESULTARG", {28, K::TextureArg}},
  };
  return t;
}

// Picks the table of legal names for one kind. The same word can stand in several tables, such as
// NONE under cull, fog and filter or DISABLE under three others, so a name can only be resolved
// together with its kind.
const Table& ValuesOf(ValueKind kind) {
  // Shared by the kinds that have no names: Number, Float and Color. A search in it finds nothing,
  // so NamedValue answers nullopt and the caller can go on to read the text as a number.
  static const Table none;
  // These are for the quoted words "TRUE" and "FALSE". A JSON true or false is turned into 1 or 0
  // by the caller before any table is searched.
  static const Table boolean = {{"FALSE", 0}, {"TRUE", 1}};
  static const Table zbuffer = {{"FALSE", ZB_FALSE}, {"TRUE", ZB_TRUE}, {"USEW", ZB_USEW}};
  static const Table fill = {{"POINT", FILL_POINT}, {"WIREFRAME", FILL_WIREFRAME}, {"SOLID", FILL_SOLID}};
  static const Table shade = {{"FLAT", SHADE_FLAT}, {"GOURAUD", SHADE_GOURAUD}, {"PHONG", SHADE_PHONG}};
  static const Table blend = {{"ZERO", BLEND_ZERO},
                              {"ONE", BLEND_ONE},
                              {"SRCCOLOR", BLEND_SRCCOLOR},
                              {"INVSRCCOLOR", BLEND_INVSRCCOLOR},
                              {"SRCALPHA", BLEND_SRCALPHA},
                              {"INVSRCALPHA", BLEND_INVSRCALPHA},
                              {"DESTALPHA", BLEND_DESTALPHA},
                              {"INVDESTALPHA", BLEND_INVDESTALPHA},
                              {"DESTCOLOR", BLEND_DESTCOLOR},
                              {"INVDESTCOLOR", BLEND_INVDESTCOLOR},
                              {"SRCALPHASAT", BLEND_SRCALPHASAT},
                              {"BOTHSRCALPHA", BLEND_BOTHSRCALPHA},
                              {"BOTHINVSRCALPHA", BLEND_BOTHINVSRCALPHA}};
  static const Table blendOp = {{"ADD", BLENDOP_ADD},
                                {"SUBTRACT", BLENDOP_SUBTRACT},
                                {"REVSUBTRACT", BLENDOP_REVSUBTRACT},
                                {"MIN", BLENDOP_MIN},
                                {"MAX", BLENDOP_MAX}};
  static const Table cull = {{"NONE", CULL_NONE}, {"CW", CULL_CW}, {"CCW", CULL_CCW}};
  static const Table cmp = {{"NEVER", CMP_NEVER},     {"LESS", CMP_LESS},         {"EQUAL", CMP_EQUAL},
                            {"LESSEQUAL", CMP_LESSEQUAL}, {"GREATER", CMP_GREATER}, {"NOTEQUAL", CMP_NOTEQUAL},
                            {"GREATEREQUAL", CMP_GREATEREQUAL}, {"ALWAYS", CMP_ALWAYS}};
  static const Table stencil = {{"KEEP", STENCILOP_KEEP},       {"ZERO", STENCILOP_ZERO},
                                {"REPLACE", STENCILOP_REPLACE}, {"INCRSAT", STENCILOP_INCRSAT},
                                {"DECRSAT", STENCILOP_DECRSAT}, {"INVERT", STENCILOP_INVERT},
                                {"INCR", STENCILOP_INCR},       {"DECR", STENCILOP_DECR}};
  static const Table fog = {{"NONE", FOG_NONE}, {"EXP", FOG_EXP}, {"EXP2", FOG_EXP2}, {"LINEAR", FOG_LINEAR}};
  static const Table mcs = {{"MATERIAL", MCS_MATERIAL}, {"COLOR1", MCS_COLOR1}, {"COLOR2", MCS_COLOR2}};
  static const Table vbf = {{"DISABLE", VBF_DISABLE},   {"1WEIGHTS", VBF_1WEIGHTS}, {"2WEIGHTS", VBF_2WEIGHTS},
                            {"3WEIGHTS", VBF_3WEIGHTS}, {"TWEENING", VBF_TWEENING}, {"0WEIGHTS", VBF_0WEIGHTS}};
  // A flag table: the caller ORs the parts of a value, so "RED|GREEN" enables both channels and
  // leaves the others masked.
  static const Table colorWrite = {{"RED", COLORWRITEENABLE_RED},
                                   {"GREEN", COLORWRITEENABLE_GREEN},
                                   {"BLUE", COLORWRITEENABLE_BLUE},
                                   {"ALPHA", COLORWRITEENABLE_ALPHA}};
  static const Table textureOp = {{"DISABLE", TOP_DISABLE},
                                  {"SELECTARG1", TOP_SELECTARG1},
                                  {"SELECTARG2", TOP_SELECTARG2},
                                  {"MODULATE", TOP_MODULATE},
                                  {"MODULATE2X", TOP_MODULATE2X},
                                  {"MODULATE4X", TOP_MODULATE4X},
                                  {"ADD", TOP_ADD},
                                  {"ADDSIGNED", TOP_ADDSIGNED},
                                  {"ADDSIGNED2X", TOP_ADDSIGNED2X},
                                  {"SUBTRACT", TOP_SUBTRACT},
                                  {"ADDSMOOTH", TOP_ADDSMOOTH},
                                  {"BLENDDIFFUSEALPHA", TOP_BLENDDIFFUSEALPHA},
                                  {"BLENDTEXTUREALPHA", TOP_BLENDTEXTUREALPHA},
                                  {"BLENDFACTORALPHA", TOP_BLENDFACTORALPHA},
                                  {"BLENDTEXTUREALPHAPM", TOP_BLENDTEXTUREALPHAPM},
                                  {"BLENDCURRENTALPHA", TOP_BLENDCURRENTALPHA},
                                  {"PREMODULATE", TOP_PREMODULATE},
                                  {"MODULATEALPHA_ADDCOLOR", TOP_MODULATEALPHA_ADDCOLOR},
                                  {"MODULATECOLOR_ADDALPHA", TOP_MODULATECOLOR_ADDALPHA},
                                  {"MODULATEINVALPHA_ADDCOLOR", TOP_MODULATEINVALPHA_ADDCOLOR},
                                  {"MODULATEINVCOLOR_ADDALPHA", TOP_MODULATEINVCOLOR_ADDALPHA},
                                  {"BUMPENVMAP", TOP_BUMPENVMAP},
                                  {"BUMPENVMAPLUMINANCE", TOP_BUMPENVMAPLUMINANCE},
                                  {"DOTPRODUCT3", TOP_DOTPRODUCT3},
                                  {"MULTIPLYADD", TOP_MULTIPLYADD},
                                  {"LERP", TOP_LERP}};
  // COMPLEMENT and ALPHAREPLICATE are modifiers, not sources. They are ORed onto one of the other
  // names, as in "TEXTURE|COMPLEMENT", which reads the texture colour inverted.
  static const Table textureArg = {{"DIFFUSE", TA_DIFFUSE},         {"CURRENT", TA_CURRENT},
                                   {"TEXTURE", TA_TEXTURE},         {"TFACTOR", TA_TFACTOR},
                                   {"SPECULAR", TA_SPECULAR},       {"TEMP", TA_TEMP},
                                   {"COMPLEMENT", TA_COMPLEMENT},   {"ALPHAREPLICATE", TA_ALPHAREPLICATE}};
  static const Table address = {{"WRAP", TADDRESS_WRAP},
                                {"MIRROR", TADDRESS_MIRROR},
                                {"CLAMP", TADDRESS_CLAMP},
                                {"BORDER", TADDRESS_BORDER},
                                {"MIRRORONCE", TADDRESS_MIRRORONCE}};
  static const Table filter = {{"NONE", TEXF_NONE},
                               {"POINT", TEXF_POINT},
                               {"LINEAR", TEXF_LINEAR},
                               {"ANISOTROPIC", TEXF_ANISOTROPIC},
                               {"FLATCUBIC", TEXF_FLATCUBIC},
                               {"GAUSSIANCUBIC", TEXF_GAUSSIANCUBIC}};
  // In Direct3D these names fill the upper bits, and the lower bits hold the index of a coordinate
  // set. The caller accepts plain numbers among the parts, so "CAMERASPACENORMAL|1" combines a
  // generation mode with set 1.
  static const Table tci = {{"PASSTHRU", TSS_TCI_PASSTHRU},
                            {"CAMERASPACENORMAL", TSS_TCI_CAMERASPACENORMAL},
                            {"CAMERASPACEPOSITION", TSS_TCI_CAMERASPACEPOSITION},
                            {"CAMERASPACEREFLECTIONVECTOR", TSS_TCI_CAMERASPACEREFLECTIONVECTOR}};
  // PROJECTED is a flag added to one of the counts: "COUNT3|PROJECTED" transforms three
  // coordinates and divides by the last of them.
  static const Table ttff = {{"DISABLE", TTFF_DISABLE}, {"COUNT1", TTFF_COUNT1}, {"COUNT2", TTFF_COUNT2},
                             {"COUNT3", TTFF_COUNT3},   {"COUNT4", TTFF_COUNT4}, {"PROJECTED", TTFF_PROJECTED}};
  static const Table light = {{"POINT", LIGHT_POINT}, {"SPOT", LIGHT_SPOT}, {"DIRECTIONAL", LIGHT_DIRECTIONAL}};
  // Most entries are Direct3D's plain format numbers, but the compressed formats are identified by
  // a four-character code, which FourCC packs into 32 bits. A format without an entry can still be
  // given by its number, since the caller takes numbers for this kind too.
  static const Table format = {
      {"UNKNOWN", 0},   {"R8G8B8", 20},   {"A8R8G8B8", 21},  {"X8R8G8B8", 22}, {"R5G6B5", 23},
      {"X1R5G5B5", 24}, {"A1R5G5B5", 25}, {"A4R4G4B4", 26},  {"A8", 28},       {"L8", 50},
      {"A8L8", 51},     {"V8U8", 60},     {"D16_LOCKABLE", 70}, {"D32", 71},   {"D15S1", 73},
      {"D24S8", 75},    {"D24X8", 77},    {"D24X4S4", 79},   {"D16", 80},      {"INDEX16", 101},
      {"INDEX32", 102}, {"DXT1", FourCC('D', 'X', 'T', '1')}, {"DXT3", FourCC('D', 'X', 'T', '3')}};
  // These are enumerators, not flags, so a step should name just one of them. The numbers are cast
  // straight to PrimitiveType by the draw steps.
  static const Table primitive = {{"POINTLIST", 1},    {"LINELIST", 2},      {"LINESTRIP", 3},
                                  {"TRIANGLELIST", 4}, {"TRIANGLESTRIP", 5}, {"TRIANGLEFAN", 6}};
  // A vertex format is built by ORing one position type, the optional fields and a texture set
  // count, as in "XYZ|DIFFUSE|TEX1". The count is a number and not a flag: TEX5 to TEX8 are n *
  // 0x100, so TEX6 is 0x600. TEX0 adds nothing and merely lets a scenario say that there are no
  // texture sets.
  static const Table fvf = {{"XYZ", FVF_XYZ},       {"XYZRHW", FVF_XYZRHW},     {"XYZB1", FVF_XYZB1},
                            {"XYZB2", FVF_XYZB2},   {"XYZB3", FVF_XYZB3},       {"XYZB4", FVF_XYZB4},
                            {"XYZB5", FVF_XYZB5},   {"NORMAL", FVF_NORMAL},     {"PSIZE", FVF_PSIZE},
                            {"DIFFUSE", FVF_DIFFUSE}, {"SPECULAR", FVF_SPECULAR}, {"TEX0", 0},
                            {"TEX1", FVF_TEX1},     {"TEX2", FVF_TEX2},         {"TEX3", FVF_TEX3},
                            {"TEX4", FVF_TEX4},     {"TEX5", 0x500},            {"TEX6", 0x600},
                            {"TEX7", 0x700},        {"TEX8", 0x800},            {"LASTBETA_UBYTE4", FVF_LASTBETA_UBYTE4}};
  // TEXTUREn is 16 + n and WORLDn is 256 + n, with WORLD itself as matrix 0; TEXTURE3 is therefore
  // 19 and WORLD2 is 258. World matrices above 3 have no name here and must be given as numbers,
  // such as 260.
  static const Table transform = {{"VIEW", 2},      {"PROJECTION", 3}, {"TEXTURE0", 16}, {"TEXTURE1", 17},
                                  {"TEXTURE2", 18}, {"TEXTURE3", 19},  {"TEXTURE4", 20}, {"TEXTURE5", 21},
                                  {"TEXTURE6", 22}, {"TEXTURE7", 23},  {"WORLD", 256},   {"WORLD1", 257},
                                  {"WORLD2", 258},  {"WORLD3", 259}};
  // Clear flags are combined to wipe several surfaces in one call: "TARGET|ZBUFFER" clears colour
  // and depth together.
  static const Table clear = {{"TARGET", CLEAR_TARGET}, {"ZBUFFER", CLEAR_ZBUFFER}, {"STENCIL", CLEAR_STENCIL}};
  // Usage flags may be combined. RENDERTARGET and DEPTHSTENCIL also steer the pool that the
  // texture steps choose when a scenario names none.
  static const Table usage = {{"RENDERTARGET", USAGE_RENDERTARGET}, {"DEPTHSTENCIL", USAGE_DEPTHSTENCIL},
                              {"WRITEONLY", USAGE_WRITEONLY},       {"DYNAMIC", USAGE_DYNAMIC},
                              {"POINTS", USAGE_POINTS},             {"NPATCHES", USAGE_NPATCHES}};
  static const Table pool = {{"DEFAULT", 0}, {"MANAGED", 1}, {"SYSTEMMEM", 2}};
  static const Table sbt = {{"ALL", SBT_ALL}, {"PIXELSTATE", SBT_PIXELSTATE}, {"VERTEXSTATE", SBT_VERTEXSTATE}};
  // Every kind that has names needs a case here as well as a table above. A kind left out would
  // fall to the empty table, and each of its names would then be reported as unknown.
  switch (kind) {
    case K::Bool: return boolean;
    case K::ZBuffer: return zbuffer;
    case K::Fill: return fill;
    case K::Shade: return shade;
    case K::Blend: return blend;
    case K::BlendOp: return blendOp;
    case K::Cull: return cull;
    case K::Cmp: return cmp;
    case K::StencilOp: return stencil;
    case K::Fog: return fog;
    case K::MaterialSource: return mcs;
    case K::VertexBlend: return vbf;
    case K::ColorWrite: return colorWrite;
    case K::TextureOp: return textureOp;
    case K::TextureArg: return textureArg;
    case K::Address: return address;
    case K::Filter: return filter;
    case K::TexCoordIndex: return tci;
    case K::TransformFlags: return ttff;
    case K::LightType: return light;
    case K::Format: return format;
    case K::Primitive: return primitive;
    case K::Fvf: return fvf;
    case K::Transform: return transform;
    case K::ClearFlags: return clear;
    case K::Usage: return usage;
    case K::Pool: return pool;
    case K::StateBlockType: return sbt;
    default: return none;
  }
}

}  // namespace

// Matching is exact and case-sensitive, on the name without its Direct3D prefix: "ZENABLE" is
// found, while "zenable" is not. The result is a copy, so the caller holds no reference into the
// map.
std::optional<StateInfo> RenderStateByName(const std::string& name) {
  auto it = RenderStates().find(name);
  if (it == RenderStates().end()) return std::nullopt;
  return it->second;
}

// Works as RenderStateByName does, but on the stage numbering. The id must go only to the device's
// texture stage call, because the same number names another state among the render states.
std::optional<StateInfo> TextureStageStateByName(const std::string& name) {
  auto it = StageStates().find(name);
  if (it == StageStates().end()) return std::nullopt;
  return it->second;
}

// Resolves a single name, so the caller must split "A|B" first and OR the results. An optional is
// needed because 0 is a real value, as with FALSE or TEX0, and could not double as "not found".
std::optional<uint32_t> NamedValue(ValueKind kind, const std::string& name) {
  // A linear scan is enough for these short tables. The comparison goes through std::string, so it
  // compares the text and not the pointers.
  for (const auto& [n, v] : ValuesOf(kind))
    if (name == n) return v;
  // Vertex formats are the one kind with names that carry arguments: n floats for texture set i.
  // They are parsed here, after the fixed names have failed to match.
  if (kind == K::Fvf) {
    // TEXCOORDSIZEn(i)
    int size = 0, set = 0;
    // The %c conversion takes the character after the set number, so a result of 3 together with
    // tail == ')' proves that the bracket was closed. "TEXCOORDSIZE3(1)" gives size 3, set 1 and
    // ')', whereas "TEXCOORDSIZE3(1" converts only two items and is refused.
    char tail = 0;
    // The set must be 0 to 7, for the eight texture sets a vertex format can hold. A larger one
    // would shift the size bits past the place meant for them.
    if (std::sscanf(name.c_str(), "TEXCOORDSIZE%d(%d%c", &size, &set, &tail) == 3 && tail == ')' && set >= 0 &&
        set < 8) {
      // The size is chosen by case since each has a macro or function of its own. Sizes outside 1
      // to 4 leave the switch and end as an unknown name, so "TEXCOORDSIZE5(0)" yields nullopt.
      switch (size) {
        case 1: return FVF_TEXCOORDSIZE1(set);
        case 2: return FVF_TEXCOORDSIZE2(set);
        case 3: return FVF_TEXCOORDSIZE3(set);
        case 4: return FVF_TEXCOORDSIZE4(set);
        default: break;
      }
    }
  }
  return std::nullopt;
}

// The labels go into messages such as: unknown cull mode "LEFT" in "value". Number, Float and
// Color are covered too, although they have no table of names.
const char* KindLabel(ValueKind kind) {
  switch (kind) {
    case K::Number: return "number";
    case K::Float: return "float";
    case K::Color: return "colour";
    case K::Bool: return "boolean";
    case K::ZBuffer: return "z-buffer type";
    case K::Fill: return "fill mode";
    case K::Shade: return "shade mode";
    case K::Blend: return "blend";
    case K::BlendOp: return "blend operation";
    case K::Cull: return "cull mode";
    case K::Cmp: return "compare function";
    case K::StencilOp: return "stencil operation";
    case K::Fog: return "fog mode";
    case K::MaterialSource: return "material colour source";
    case K::VertexBlend: return "vertex blend";
    case K::ColorWrite: return "colour write";
    case K::TextureOp: return "texture operation";
    case K::TextureArg: return "texture argument";
    case K::Address: return "texture address";
    case K::Filter: return "texture filter";
    case K::TexCoordIndex: return "texture coordinate index";
    case K::TransformFlags: return "texture transform flag";
    case K::LightType: return "light type";
    case K::Format: return "format";
    case K::Primitive: return "primitive type";
    case K::Fvf: return "vertex format flag";
    case K::Transform: return "transform";
    case K::ClearFlags: return "clear flag";
    case K::Usage: return "usage";
    case K::Pool: return "pool";
    case K::StateBlockType: return "state block type";
  }
  // Reached only when kind holds a number outside the enum. Returning text rather than null
  // matters because the caller builds a std::string from the result.
  return "value";
}

}  // namespace kes::gfxrun
