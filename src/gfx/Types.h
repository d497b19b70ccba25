/*
 * Supplies the shared vocabulary in which the engine describes work to a Direct3D 8 style device:
 * what to create, what the device can do, and the numbered states that steer drawing. Caps starts
 * as a complete default device and can then be narrowed or widened by ApplyCapsOverride. Several
 * of its masks give one bit to each value of an enum declared further down, so such a mask and its
 * enum have to change together. States and their values are 32-bit words, and float settings pass
 * through FloatBits and BitsFloat on the way in and out.
 */
#pragma once
// Value types of the graphics device: formats, presentation parameters, capabilities,
// viewports and rectangles. Numeric values follow the documented Direct3D 8 ones where the
// engine logs them or stores them in settings.
#include <cstdint>
#include <string>

#include "math/Matrix.h"

namespace kes::gfx {

// Packs four characters with the first in the lowest byte, so on a little-endian machine the
// number matches the four bytes as they lie in a file: 'D','X','T','1' gives 0x31545844. Going
// through uint8_t first keeps a negative char from sign-extending over the other bytes.
constexpr uint32_t FourCC(char a, char b, char c, char d) {
  return static_cast<uint32_t>(static_cast<uint8_t>(a)) | static_cast<uint32_t>(static_cast<uint8_t>(b)) << 8 |
         static_cast<uint32_t>(static_cast<uint8_t>(c)) << 16 | static_cast<uint32_t>(static_cast<uint8_t>(d)) << 24;
}

// The numbers have gaps and the DXT values are huge character codes, so a Format can't index an
// array directly; capability masks go through FormatCapsBit instead.
enum class Format : uint32_t {
  Unknown = 0,
  R8G8B8 = 20,
  A8R8G8B8 = 21,
  X8R8G8B8 = 22,
  R5G6B5 = 23,
  X1R5G5B5 = 24,
  A1R5G5B5 = 25,
  A4R4G4B4 = 26,
  A8 = 28,
  L8 = 50,
  A8L8 = 51,
  V8U8 = 60,
  D16_LOCKABLE = 70,
  D32 = 71,
  D15S1 = 73,
  D24S8 = 75,
  D16 = 80,
  D24X8 = 77,
  D24X4S4 = 79,
  DXT1 = FourCC('D', 'X', 'T', '1'),
  DXT3 = FourCC('D', 'X', 'T', '3'),
};

// Bits per pixel of a display format (15 for the 5-5-5 formats), 0 when not a display format.
int DisplayFormatDepth(Format f);

enum class SwapEffect : uint32_t { Discard = 1, Flip = 2, Copy = 3 };

// Apart from DEFAULT, these are mask bits and not counts of refreshes, which is why THREE is 4 and
// FOUR is 8. DEFAULT is zero and so can't be found by testing a bit in
// Caps::presentationIntervals.
constexpr uint32_t PRESENT_INTERVAL_DEFAULT = 0;
constexpr uint32_t PRESENT_INTERVAL_ONE = 1;
constexpr uint32_t PRESENT_INTERVAL_TWO = 2;
constexpr uint32_t PRESENT_INTERVAL_THREE = 4;
constexpr uint32_t PRESENT_INTERVAL_FOUR = 8;
constexpr uint32_t PRESENT_INTERVAL_IMMEDIATE = 0x80000000u;

// A default-constructed value asks for full screen with zero sizes and an unknown format, so the
// caller has to fill in what it needs.
struct PresentParams {
  uint32_t backBufferWidth = 0;
  uint32_t backBufferHeight = 0;
  Format backBufferFormat = Format::Unknown;
  uint32_t backBufferCount = 1;
  uint32_t multiSampleType = 0;
  SwapEffect swapEffect = SwapEffect::Discard;
  bool windowed = false;
  bool enableAutoDepthStencil = false;
  Format autoDepthStencilFormat = Format::Unknown;
  uint32_t fullScreenRefreshRate = 0;
  uint32_t presentationInterval = PRESENT_INTERVAL_DEFAULT;
};

struct DisplayMode {
  uint32_t width = 0;
  uint32_t height = 0;
  uint32_t refreshRate = 0;
  Format format = Format::Unknown;
};

// Capability bits (documented values).
constexpr uint32_t DEVCAPS_TLVERTEXSYSTEMMEMORY = 0x00000040;
constexpr uint32_t DEVCAPS_DRAWPRIMTLVERTEX = 0x00000400;
constexpr uint32_t DEVCAPS_HWTRANSFORMANDLIGHT = 0x00010000;
constexpr uint32_t DEVCAPS_HWRASTERIZATION = 0x00080000;
constexpr uint32_t DEVCAPS_PUREDEVICE = 0x00100000;

constexpr uint32_t PMISCCAPS_MASKZ = 0x00000002;
constexpr uint32_t PMISCCAPS_CULLNONE = 0x00000010;
constexpr uint32_t PMISCCAPS_CULLCW = 0x00000020;
constexpr uint32_t PMISCCAPS_CULLCCW = 0x00000040;
constexpr uint32_t PMISCCAPS_COLORWRITEENABLE = 0x00000080;
constexpr uint32_t PMISCCAPS_TSSARGTEMP = 0x00000400;
constexpr uint32_t PMISCCAPS_BLENDOP = 0x00000800;

constexpr uint32_t RASTERCAPS_DITHER = 0x00000001;
constexpr uint32_t RASTERCAPS_ZTEST = 0x00000010;
constexpr uint32_t RASTERCAPS_FOGVERTEX = 0x00000080;
constexpr uint32_t RASTERCAPS_FOGTABLE = 0x00000100;
constexpr uint32_t RASTERCAPS_MIPMAPLODBIAS = 0x00002000;
constexpr uint32_t RASTERCAPS_ZBIAS = 0x00004000;
constexpr uint32_t RASTERCAPS_FOGRANGE = 0x00010000;
constexpr uint32_t RASTERCAPS_ANISOTROPY = 0x00020000;
constexpr uint32_t RASTERCAPS_WFOG = 0x00100000;
constexpr uint32_t RASTERCAPS_ZFOG = 0x00200000;

constexpr uint32_t TEXTURECAPS_PERSPECTIVE = 0x00000001;
// POW2, SQUAREONLY and CUBEMAP_POW2 are restrictions, unlike their neighbours: setting one of them
// makes the device accept fewer textures.
constexpr uint32_t TEXTURECAPS_POW2 = 0x00000002;
constexpr uint32_t TEXTURECAPS_ALPHA = 0x00000004;
constexpr uint32_t TEXTURECAPS_SQUAREONLY = 0x00000020;
constexpr uint32_t TEXTURECAPS_NONPOW2CONDITIONAL = 0x00000100;
constexpr uint32_t TEXTURECAPS_PROJECTED = 0x00000400;
constexpr uint32_t TEXTURECAPS_CUBEMAP = 0x00000800;
constexpr uint32_t TEXTURECAPS_MIPMAP = 0x00004000;
constexpr uint32_t TEXTURECAPS_MIPCUBEMAP = 0x00010000;
constexpr uint32_t TEXTURECAPS_CUBEMAP_POW2 = 0x00020000;

// Three groups share one layout: minification starts at bit 8, mipmapping at bit 16 and
// magnification at bit 24. Within a group the bit is the TextureFilter value minus one, so
// TEXF_LINEAR (2) is 0x200, 0x20000 and 0x2000000.
constexpr uint32_t FILTERCAPS_MINFPOINT = 0x00000100;
constexpr uint32_t FILTERCAPS_MINFLINEAR = 0x00000200;
constexpr uint32_t FILTERCAPS_MINFANISOTROPIC = 0x00000400;
constexpr uint32_t FILTERCAPS_MIPFPOINT = 0x00010000;
constexpr uint32_t FILTERCAPS_MIPFLINEAR = 0x00020000;
constexpr uint32_t FILTERCAPS_MAGFPOINT = 0x01000000;
constexpr uint32_t FILTERCAPS_MAGFLINEAR = 0x02000000;
constexpr uint32_t FILTERCAPS_MAGFANISOTROPIC = 0x04000000;

constexpr uint32_t TEXTUREADDRESSCAPS_WRAP = 0x01;
constexpr uint32_t TEXTUREADDRESSCAPS_MIRROR = 0x02;
constexpr uint32_t TEXTUREADDRESSCAPS_CLAMP = 0x04;
constexpr uint32_t TEXTUREADDRESSCAPS_BORDER = 0x08;
// This bit breaks the pattern of bit (mode - 1) that holds for TextureAddress values 1 to 4.
// TADDRESS_MIRRORONCE is 5, but its capability is 0x20, since 0x10 is taken here; a shift by the
// mode alone would test the wrong bit.
constexpr uint32_t TEXTUREADDRESSCAPS_INDEPENDENTUV = 0x10;
constexpr uint32_t TEXTUREADDRESSCAPS_MIRRORONCE = 0x20;

// Texture operation caps: bit (op - 1) for each TextureOp value.
constexpr uint32_t TEXOPCAPS_DISABLE = 0x00000001;
constexpr uint32_t TEXOPCAPS_SELECTARG1 = 0x00000002;
constexpr uint32_t TEXOPCAPS_SELECTARG2 = 0x00000004;
constexpr uint32_t TEXOPCAPS_MODULATE = 0x00000008;
constexpr uint32_t TEXOPCAPS_MODULATE2X = 0x00000010;
constexpr uint32_t TEXOPCAPS_MODULATE4X = 0x00000020;
constexpr uint32_t TEXOPCAPS_ADD = 0x00000040;
constexpr uint32_t TEXOPCAPS_ADDSIGNED = 0x00000080;
constexpr uint32_t TEXOPCAPS_ADDSIGNED2X = 0x00000100;
constexpr uint32_t TEXOPCAPS_SUBTRACT = 0x00000200;
constexpr uint32_t TEXOPCAPS_ADDSMOOTH = 0x00000400;
constexpr uint32_t TEXOPCAPS_BLENDDIFFUSEALPHA = 0x00000800;
constexpr uint32_t TEXOPCAPS_BLENDTEXTUREALPHA = 0x00001000;
constexpr uint32_t TEXOPCAPS_BLENDFACTORALPHA = 0x00002000;
constexpr uint32_t TEXOPCAPS_BLENDTEXTUREALPHAPM = 0x00004000;
constexpr uint32_t TEXOPCAPS_BLENDCURRENTALPHA = 0x00008000;
constexpr uint32_t TEXOPCAPS_PREMODULATE = 0x00010000;
constexpr uint32_t TEXOPCAPS_MODULATEALPHA_ADDCOLOR = 0x00020000;
constexpr uint32_t TEXOPCAPS_MODULATECOLOR_ADDALPHA = 0x00040000;
constexpr uint32_t TEXOPCAPS_MODULATEINVALPHA_ADDCOLOR = 0x00080000;
constexpr uint32_t TEXOPCAPS_MODULATEINVCOLOR_ADDALPHA = 0x00100000;
constexpr uint32_t TEXOPCAPS_BUMPENVMAP = 0x00200000;
constexpr uint32_t TEXOPCAPS_BUMPENVMAPLUMINANCE = 0x00400000;
constexpr uint32_t TEXOPCAPS_DOTPRODUCT3 = 0x00800000;
// By the rule above, TOP_MULTIPLYADD is 25, so its bit is 1 << 24, which is 0x01000000.
constexpr uint32_t TEXOPCAPS_MULTIPLYADD = 0x01000000;
constexpr uint32_t TEXOPCAPS_LERP = 0x02000000;

// Each bit is 1 << (op - 1) for the StencilOp value: STENCILOP_INCRSAT is 4 and gives 0x08.
constexpr uint32_t STENCILCAPS_KEEP = 0x01;
constexpr uint32_t STENCILCAPS_ZERO = 0x02;
constexpr uint32_t STENCILCAPS_REPLACE = 0x04;
constexpr uint32_t STENCILCAPS_INCRSAT = 0x08;
constexpr uint32_t STENCILCAPS_DECRSAT = 0x10;
constexpr uint32_t STENCILCAPS_INVERT = 0x20;
constexpr uint32_t STENCILCAPS_INCR = 0x40;
constexpr uint32_t STENCILCAPS_DECR = 0x80;

constexpr uint32_t VTXPCAPS_TEXGEN = 0x01;
constexpr uint32_t VTXPCAPS_MATERIALSOURCE7 = 0x02;
constexpr uint32_t VTXPCAPS_DIRECTIONALLIGHTS = 0x08;
constexpr uint32_t VTXPCAPS_POSITIONALLIGHTS = 0x10;
constexpr uint32_t VTXPCAPS_LOCALVIEWER = 0x20;

// The low 16 bits of fvfCaps hold a number, not flags, and have to be masked out before they are
// compared with a count of coordinate sets.
constexpr uint32_t FVFCAPS_TEXCOORDCOUNTMASK = 0x0000FFFF;
constexpr uint32_t FVFCAPS_PSIZE = 0x00100000;

// Puts the shader type in the high word and the version below it, so VS_VERSION(1, 1) is
// 0xFFFE0101 and PS_VERSION(1, 4) is 0xFFFF0104. Codes of one type order correctly with < and >;
// across types the comparison says nothing about the version. A minor number above 255 would spill
// into the major one.
constexpr uint32_t VersionCode(uint32_t type, uint32_t major, uint32_t minor) {
  return (type << 16) | (major << 8) | minor;
}
constexpr uint32_t VS_VERSION(uint32_t major, uint32_t minor) { return VersionCode(0xFFFE, major, minor); }
constexpr uint32_t PS_VERSION(uint32_t major, uint32_t minor) { return VersionCode(0xFFFF, major, minor); }

// Bit of a format in Caps::formats (0 for formats outside the table).
uint32_t FormatCapsBit(Format f);
// Sets all 32 bits, yet a format outside the table still tests as unsupported, because its
// FormatCapsBit is 0 and masking with 0 gives 0.
constexpr uint32_t ALL_FORMATS = 0xFFFFFFFF;

// The member defaults describe a full device, so code that needs a weaker one has to clear bits or
// lower limits afterwards.
struct Caps {
  uint32_t devCaps = DEVCAPS_HWTRANSFORMANDLIGHT | DEVCAPS_PUREDEVICE | DEVCAPS_DRAWPRIMTLVERTEX |
                     DEVCAPS_TLVERTEXSYSTEMMEMORY | DEVCAPS_HWRASTERIZATION;
  uint32_t presentationIntervals = PRESENT_INTERVAL_ONE | PRESENT_INTERVAL_IMMEDIATE;
  uint32_t primitiveMiscCaps = PMISCCAPS_MASKZ | PMISCCAPS_CULLNONE | PMISCCAPS_CULLCW | PMISCCAPS_CULLCCW |
                               PMISCCAPS_COLORWRITEENABLE | PMISCCAPS_TSSARGTEMP | PMISCCAPS_BLENDOP;
  uint32_t rasterCaps = RASTERCAPS_DITHER | RASTERCAPS_ZTEST | RASTERCAPS_FOGVERTEX | RASTERCAPS_FOGTABLE |
                        RASTERCAPS_MIPMAPLODBIAS | RASTERCAPS_ZBIAS | RASTERCAPS_FOGRANGE | RASTERCAPS_ANISOTROPY |
                        RASTERCAPS_WFOG | RASTERCAPS_ZFOG;
  // Eight bits, as many as there are Cmp values; alphaCmpCaps below has the same width.
  uint32_t zCmpCaps = 0xFF;
  // Thirteen bits, matching the thirteen values of Blend.
  uint32_t srcBlendCaps = 0x1FFF;
  uint32_t destBlendCaps = 0x1FFF;
  uint32_t alphaCmpCaps = 0xFF;
  // POW2 and SQUAREONLY are left out, so by default textures may have any proportions and sizes
  // that are not powers of two.
  uint32_t textureCaps = TEXTURECAPS_PERSPECTIVE | TEXTURECAPS_ALPHA | TEXTURECAPS_PROJECTED | TEXTURECAPS_CUBEMAP |
                         TEXTURECAPS_MIPMAP | TEXTURECAPS_MIPCUBEMAP;
  uint32_t textureFilterCaps = FILTERCAPS_MINFPOINT | FILTERCAPS_MINFLINEAR | FILTERCAPS_MINFANISOTROPIC |
                               FILTERCAPS_MIPFPOINT | FILTERCAPS_MIPFLINEAR | FILTERCAPS_MAGFPOINT |
                               FILTERCAPS_MAGFLINEAR | FILTERCAPS_MAGFANISOTROPIC;
  // Members are initialised in declaration order, so textureFilterCaps must stay above this one.
  // The value is copied once: a later change to textureFilterCaps doesn't reach the cube mask.
  uint32_t cubeTextureFilterCaps = textureFilterCaps;
  uint32_t textureAddressCaps = TEXTUREADDRESSCAPS_WRAP | TEXTUREADDRESSCAPS_MIRROR | TEXTUREADDRESSCAPS_CLAMP |
                                TEXTUREADDRESSCAPS_BORDER | TEXTUREADDRESSCAPS_INDEPENDENTUV |
                                TEXTUREADDRESSCAPS_MIRRORONCE;
  uint32_t maxTextureWidth = 4096;
  uint32_t maxTextureHeight = 4096;
  uint32_t maxTextureRepeat = 8192;
  uint32_t maxAnisotropy = 16;
  uint32_t stencilCaps = 0xFF;
  uint32_t fvfCaps = 8;  // texture coordinate sets
  // The mask covers operations 1 to 26, TOP_DISABLE to TOP_LERP, and taking out PREMODULATE (bit
  // 16) leaves 0x03FEFFFF.
  uint32_t textureOpCaps = 0x03FFFFFF & ~TEXOPCAPS_PREMODULATE;
  uint32_t maxTextureBlendStages = 8;
  uint32_t maxSimultaneousTextures = 8;
  uint32_t vertexProcessingCaps = VTXPCAPS_TEXGEN | VTXPCAPS_MATERIALSOURCE7 | VTXPCAPS_DIRECTIONALLIGHTS |
                                  VTXPCAPS_POSITIONALLIGHTS | VTXPCAPS_LOCALVIEWER;
  uint32_t maxActiveLights = 8;
  uint32_t maxUserClipPlanes = 6;
  uint32_t maxVertexBlendMatrices = 4;
  // In Direct3D terms, zero here means that indexed vertex blending is not offered.
  uint32_t maxVertexBlendMatrixIndex = 0;
  float maxPointSize = 64.0f;
  uint32_t maxPrimitiveCount = 0x00FFFFFF;
  // Being above 0xFFFF, this tells callers that 32-bit indices are usable.
  uint32_t maxVertexIndex = 0x00FFFFFF;
  uint32_t maxStreams = 16;
  uint32_t maxStreamStride = 256;
  uint32_t vertexShaderVersion = VS_VERSION(1, 1);
  uint32_t maxVertexShaderConst = 96;
  uint32_t pixelShaderVersion = PS_VERSION(1, 4);
  float maxPixelShaderValue = 8.0f;
  // Formats the device takes for textures (render targets and depth buffers among them):
  // FormatCapsBit of each.
  uint32_t formats = ALL_FORMATS;
};

// Applies the overrides of text to caps: entries separated by ';', ',' or spaces, each
// "field=value", "field+=value" (set bits) or "field-=value" (clear bits). A value is a decimal
// or 0x hexadecimal number, a float for the float fields, or bit names joined by '|'
// (HWTRANSFORMANDLIGHT, MULTIPLYADD, POW2, DXT1, ...). Returns false with the reason of the
// first bad entry in error; the good entries are applied.
bool ApplyCapsOverride(Caps& caps, const char* text, std::string* error);

// Both texts start as all zeros and therefore as empty strings; whoever fills them has to leave
// room for the terminating zero within the 512 bytes.
struct AdapterIdentifier {
  char driver[512] = {};
  char description[512] = {};
  // For example, 0x0004000E000A0001 reads as 4.14.10.1.
  uint64_t driverVersion = 0;  // four 16-bit parts, most significant first
};

struct Viewport {
  uint32_t x = 0;
  uint32_t y = 0;
  uint32_t width = 0;
  uint32_t height = 0;
  float minZ = 0.0f;
  float maxZ = 1.0f;
};

// Holds two corners and not a corner with a size, so the width is x2 - x1. Coordinates are signed,
// unlike those of Viewport, and may be negative.
struct Rect {
  int32_t x1 = 0;
  int32_t y1 = 0;
  int32_t x2 = 0;
  int32_t y2 = 0;
};

// The three are separate bits, so one clear can combine them: target and depth together are 3.
constexpr uint32_t CLEAR_TARGET = 1;
constexpr uint32_t CLEAR_ZBUFFER = 2;
constexpr uint32_t CLEAR_STENCIL = 4;

enum class Pool : uint32_t { Default = 0, Managed = 1, SystemMem = 2 };

constexpr uint32_t USAGE_RENDERTARGET = 0x1;
constexpr uint32_t USAGE_DEPTHSTENCIL = 0x2;
constexpr uint32_t USAGE_WRITEONLY = 0x8;
constexpr uint32_t USAGE_DYNAMIC = 0x200;

// Index formats.
constexpr Format FMT_INDEX16 = static_cast<Format>(101);
// The index formats have no enumerator in Format, so a switch over Format reaches them only
// through its default case or an explicit cast.
constexpr Format FMT_INDEX32 = static_cast<Format>(102);

// Flexible vertex format bits.
constexpr uint32_t FVF_XYZ = 0x002;
constexpr uint32_t FVF_XYZRHW = 0x004;
// The position kinds are values of one field, not flags: XYZB1 (6) contains the bits of both XYZ
// (2) and XYZRHW (4). Mask with FVF_POSITION_MASK and compare for equality; testing fvf & FVF_XYZ
// would also match XYZB1, XYZB3 and XYZB5.
constexpr uint32_t FVF_XYZB1 = 0x006;
constexpr uint32_t FVF_XYZB2 = 0x008;
constexpr uint32_t FVF_XYZB3 = 0x00A;
constexpr uint32_t FVF_XYZB4 = 0x00C;
constexpr uint32_t FVF_XYZB5 = 0x00E;
constexpr uint32_t FVF_POSITION_MASK = 0x00E;
constexpr uint32_t FVF_NORMAL = 0x010;
constexpr uint32_t FVF_PSIZE = 0x020;
constexpr uint32_t FVF_DIFFUSE = 0x040;
constexpr uint32_t FVF_SPECULAR = 0x080;
// The number of coordinate sets is (fvf & FVF_TEXCOUNT_MASK) >> FVF_TEXCOUNT_SHIFT; FVF_TEX3
// (0x300) gives 3.
constexpr uint32_t FVF_TEXCOUNT_MASK = 0xF00;
constexpr uint32_t FVF_TEXCOUNT_SHIFT = 8;
constexpr uint32_t FVF_LASTBETA_UBYTE4 = 0x1000;
constexpr uint32_t FVF_TEX1 = 0x100;
constexpr uint32_t FVF_TEX2 = 0x200;
constexpr uint32_t FVF_TEX3 = 0x300;
constexpr uint32_t FVF_TEX4 = 0x400;
// Size of the texture coordinate set i: FVF_TEXCOORDSIZEn(i) values in bits 16 + 2i.
constexpr uint32_t FVF_TEXTUREFORMAT2 = 0;
// The codes don't follow the number of coordinates. Two coordinates have code 0, so a set whose
// size bits were left alone counts as two-dimensional.
constexpr uint32_t FVF_TEXTUREFORMAT1 = 3;
constexpr uint32_t FVF_TEXTUREFORMAT3 = 1;
constexpr uint32_t FVF_TEXTUREFORMAT4 = 2;
// For set 1 the shift is 18, giving 0x000C0000. The index may run from 0 to 7: set 7 takes bits 30
// and 31, and a larger one would shift past the word.
constexpr uint32_t FVF_TEXCOORDSIZE1(int i) { return FVF_TEXTUREFORMAT1 << (i * 2 + 16); }
// The index doesn't matter because the code is zero. Joining it to a format with | adds nothing,
// so it can't reset a size that is already set.
constexpr uint32_t FVF_TEXCOORDSIZE2(int i) { return FVF_TEXTUREFORMAT2; }
constexpr uint32_t FVF_TEXCOORDSIZE3(int i) { return FVF_TEXTUREFORMAT3 << (i * 2 + 16); }
constexpr uint32_t FVF_TEXCOORDSIZE4(int i) { return FVF_TEXTUREFORMAT4 << (i * 2 + 16); }

constexpr uint32_t LOCK_READONLY = 0x10;
constexpr uint32_t LOCK_DISCARD = 0x2000;
constexpr uint32_t LOCK_NOOVERWRITE = 0x1000;

constexpr uint32_t LOCK_NOSYSLOCK = 0x0800;

constexpr uint32_t USAGE_NPATCHES = 0x100;
constexpr uint32_t USAGE_POINTS = 0x40;

// Fourth coordinate of transformed vertices and more flexible-format helpers.
constexpr uint32_t FVF_RESERVED0 = 0x001;
constexpr uint32_t FVF_TEXCOORDSIZE_SHIFT = 16;

enum class ResourceType : uint32_t {
  Surface = 1,
  Volume = 2,
  Texture = 3,
  VolumeTexture = 4,
  CubeTexture = 5,
  VertexBuffer = 6,
  IndexBuffer = 7,
};

// Faces come in pairs per axis: the value divided by two picks X, Y or Z, and an odd value is the
// negative side. NegativeY is 3, so axis 1 and odd.
enum class CubeFace : uint32_t { PositiveX = 0, NegativeX = 1, PositiveY = 2, NegativeY = 3, PositiveZ = 4, NegativeZ = 5 };

enum class BackBufferType : uint32_t { Mono = 0, Left = 1, Right = 2 };

enum class PrimitiveType : uint32_t {
  PointList = 1,
  LineList = 2,
  LineStrip = 3,
  TriangleList = 4,
  TriangleStrip = 5,
  TriangleFan = 6,
};

struct SurfaceDesc {
  Format format = Format::Unknown;
  ResourceType type = ResourceType::Surface;
  uint32_t usage = 0;
  Pool pool = Pool::Default;
  uint32_t size = 0;
  uint32_t multiSampleType = 0;
  uint32_t width = 0;
  uint32_t height = 0;
};

// Render states, with their documented numbers (scripts and records store them).
enum class RenderState : uint32_t {
  ZEnable = 7,
  FillMode = 8,
  ShadeMode = 9,
  LinePattern = 10,
  ZWriteEnable = 14,
  AlphaTestEnable = 15,
  LastPixel = 16,
  SrcBlend = 19,
  DestBlend = 20,
  CullMode = 22,
  ZFunc = 23,
  AlphaRef = 24,
  AlphaFunc = 25,
  DitherEnable = 26,
  AlphaBlendEnable = 27,
  FogEnable = 28,
  SpecularEnable = 29,
  ZVisible = 30,
  FogColor = 34,
  FogTableMode = 35,
  FogStart = 36,  // float bits
  FogEnd = 37,    // float bits
  FogDensity = 38,  // float bits
  EdgeAntialias = 40,
  ZBias = 47,
  RangeFogEnable = 48,
  StencilEnable = 52,
  StencilFail = 53,
  StencilZFail = 54,
  StencilPass = 55,
  StencilFunc = 56,
  StencilRef = 57,
  StencilMask = 58,
  StencilWriteMask = 59,
  TextureFactor = 60,
  // Wrap0 to Wrap7 are consecutive, so the state for coordinate set n is 128 + n.
  Wrap0 = 128,
  Wrap1 = 129,
  Wrap2 = 130,
  Wrap3 = 131,
  Wrap4 = 132,
  Wrap5 = 133,
  Wrap6 = 134,
  Wrap7 = 135,
  Clipping = 136,
  Lighting = 137,
  Ambient = 139,
  FogVertexMode = 140,
  ColorVertex = 141,
  LocalViewer = 142,
  NormalizeNormals = 143,
  DiffuseMaterialSource = 145,
  SpecularMaterialSource = 146,
  AmbientMaterialSource = 147,
  EmissiveMaterialSource = 148,
  VertexBlend = 151,
  ClipPlaneEnable = 152,
  SoftwareVertexProcessing = 153,
  PointSize = 154,     // float bits
  PointSizeMin = 155,  // float bits
  PointSpriteEnable = 156,
  PointScaleEnable = 157,
  // In Direct3D the three scale factors are floats too, and so is TweenFactor, so they also travel
  // as bit patterns.
  PointScaleA = 158,
  PointScaleB = 159,
  PointScaleC = 160,
  MultisampleAntialias = 161,
  MultisampleMask = 162,
  PatchEdgeStyle = 163,
  PatchSegments = 164,
  DebugMonitorToken = 165,
  PointSizeMax = 166,  // float bits
  IndexedVertexBlendEnable = 167,
  ColorWriteEnable = 168,
  TweenFactor = 170,
  BlendOp = 171,
  PositionOrder = 172,
  NormalOrder = 173,
};
// One more than the highest state, NormalOrder (173), so an array of this size can be indexed by
// state number, with the gaps as unused slots. A state added with a higher number needs this
// raised.
constexpr uint32_t RENDERSTATE_COUNT = 174;

// Texture-stage states, with their documented numbers.
enum class TextureStageState : uint32_t {
  ColorOp = 1,
  ColorArg1 = 2,
  ColorArg2 = 3,
  AlphaOp = 4,
  AlphaArg1 = 5,
  AlphaArg2 = 6,
  BumpEnvMat00 = 7,  // float bits
  // The rest of the matrix holds float bits as well.
  BumpEnvMat01 = 8,
  BumpEnvMat10 = 9,
  BumpEnvMat11 = 10,
  TexCoordIndex = 11,
  AddressU = 13,
  AddressV = 14,
  BorderColor = 15,
  MagFilter = 16,
  MinFilter = 17,
  MipFilter = 18,
  MipMapLodBias = 19,  // float bits
  MaxMipLevel = 20,
  MaxAnisotropy = 21,
  BumpEnvLScale = 22,   // float bits
  BumpEnvLOffset = 23,  // float bits
  TextureTransformFlags = 24,
  // AddressW is not next to AddressU and AddressV, so it can't be reached by adding an offset to
  // them.
  AddressW = 25,
  ColorArg0 = 26,
  AlphaArg0 = 27,
  ResultArg = 28,
};
// One more than ResultArg (28). Slots 0 and 12 belong to no state.
constexpr uint32_t TEXTURESTAGESTATE_COUNT = 29;
// Matches the eight Texture0 to Texture7 transforms and the default stage count in Caps.
constexpr uint32_t MAX_TEXTURE_STAGES = 8;

// Values of the states.
enum ZBufferType : uint32_t { ZB_FALSE = 0, ZB_TRUE = 1, ZB_USEW = 2 };
enum FillMode : uint32_t { FILL_POINT = 1, FILL_WIREFRAME = 2, FILL_SOLID = 3 };
enum ShadeMode : uint32_t { SHADE_FLAT = 1, SHADE_GOURAUD = 2, SHADE_PHONG = 3 };
// Factors start at 1, so a zeroed state word is not a valid blend factor.
enum Blend : uint32_t {
  BLEND_ZERO = 1,
  BLEND_ONE = 2,
  BLEND_SRCCOLOR = 3,
  BLEND_INVSRCCOLOR = 4,
  BLEND_SRCALPHA = 5,
  BLEND_INVSRCALPHA = 6,
  BLEND_DESTALPHA = 7,
  BLEND_INVDESTALPHA = 8,
  BLEND_DESTCOLOR = 9,
  BLEND_INVDESTCOLOR = 10,
  BLEND_SRCALPHASAT = 11,
  // In Direct3D this value and the next choose the factors for source and destination together,
  // overriding the destination blend state.
  BLEND_BOTHSRCALPHA = 12,
  BLEND_BOTHINVSRCALPHA = 13,
};
enum BlendOp : uint32_t {
  BLENDOP_ADD = 1,
  BLENDOP_SUBTRACT = 2,     // source - destination
  BLENDOP_REVSUBTRACT = 3,  // destination - source
  BLENDOP_MIN = 4,
  BLENDOP_MAX = 5,
};
enum Cull : uint32_t { CULL_NONE = 1, CULL_CW = 2, CULL_CCW = 3 };
// The value minus one is a three-bit set of accepted outcomes: 1 less, 2 equal, 4 greater.
// LESSEQUAL is 4, so 3, which is less plus equal; ALWAYS is 8, so 7.
enum Cmp : uint32_t {
  CMP_NEVER = 1,
  CMP_LESS = 2,
  CMP_EQUAL = 3,
  CMP_LESSEQUAL = 4,
  CMP_GREATER = 5,
  CMP_NOTEQUAL = 6,
  CMP_GREATEREQUAL = 7,
  CMP_ALWAYS = 8,
};
// The SAT forms stop at the limits and the plain ones wrap: with 8 stencil bits, 255 stays 255
// under INCRSAT but becomes 0 under INCR.
enum StencilOp : uint32_t {
  STENCILOP_KEEP = 1,
  STENCILOP_ZERO = 2,
  STENCILOP_REPLACE = 3,
  STENCILOP_INCRSAT = 4,
  STENCILOP_DECRSAT = 5,
  STENCILOP_INVERT = 6,
  STENCILOP_INCR = 7,
  STENCILOP_DECR = 8,
};
enum FogMode : uint32_t { FOG_NONE = 0, FOG_EXP = 1, FOG_EXP2 = 2, FOG_LINEAR = 3 };
enum MaterialColorSource : uint32_t { MCS_MATERIAL = 0, MCS_COLOR1 = 1, MCS_COLOR2 = 2 };
// The weight count is one less than the number of matrices, because the last weight is what
// remains to 1. VBF_0WEIGHTS is 256 and differs from VBF_DISABLE: it uses one matrix at full
// weight, which matters with indexed blending.
enum VertexBlendFlags : uint32_t {
  VBF_DISABLE = 0,
  VBF_1WEIGHTS = 1,
  VBF_2WEIGHTS = 2,
  VBF_3WEIGHTS = 3,
  VBF_TWEENING = 255,
  VBF_0WEIGHTS = 256,
};
constexpr uint32_t COLORWRITEENABLE_RED = 1;
constexpr uint32_t COLORWRITEENABLE_GREEN = 2;
constexpr uint32_t COLORWRITEENABLE_BLUE = 4;
constexpr uint32_t COLORWRITEENABLE_ALPHA = 8;

// Values start at 1 so that each maps to capability bit (op - 1); renumbering an operation would
// detach it from its TEXOPCAPS constant.
enum TextureOp : uint32_t {
  TOP_DISABLE = 1,
  TOP_SELECTARG1 = 2,
  TOP_SELECTARG2 = 3,
  TOP_MODULATE = 4,
  TOP_MODULATE2X = 5,
  TOP_MODULATE4X = 6,
  TOP_ADD = 7,
  // Adds the arguments and subtracts 0.5, so an argument of 0.5 changes nothing and a darker one
  // darkens: 0.7 and 0.3 give 0.5.
  TOP_ADDSIGNED = 8,
  TOP_ADDSIGNED2X = 9,
  TOP_SUBTRACT = 10,
  // Computes a + b - a * b, which can't exceed 1 for inputs up to 1: 0.5 and 0.5 give 0.75.
  TOP_ADDSMOOTH = 11,
  TOP_BLENDDIFFUSEALPHA = 12,
  TOP_BLENDTEXTUREALPHA = 13,
  TOP_BLENDFACTORALPHA = 14,
  TOP_BLENDTEXTUREALPHAPM = 15,
  TOP_BLENDCURRENTALPHA = 16,
  TOP_PREMODULATE = 17,
  TOP_MODULATEALPHA_ADDCOLOR = 18,
  TOP_MODULATECOLOR_ADDALPHA = 19,
  TOP_MODULATEINVALPHA_ADDCOLOR = 20,
  TOP_MODULATEINVCOLOR_ADDALPHA = 21,
  TOP_BUMPENVMAP = 22,
  TOP_BUMPENVMAPLUMINANCE = 23,
  TOP_DOTPRODUCT3 = 24,
  // This operation and TOP_LERP take a third input, which comes from ColorArg0 or AlphaArg0.
  TOP_MULTIPLYADD = 25,
  TOP_LERP = 26,
};

// Texture arguments: a selector plus modifier bits.
constexpr uint32_t TA_SELECTMASK = 0x0000000F;
// DIFFUSE is zero, so a selector has to be masked with TA_SELECTMASK and compared, not tested as a
// bit.
constexpr uint32_t TA_DIFFUSE = 0x00000000;
constexpr uint32_t TA_CURRENT = 0x00000001;
constexpr uint32_t TA_TEXTURE = 0x00000002;
constexpr uint32_t TA_TFACTOR = 0x00000003;
constexpr uint32_t TA_SPECULAR = 0x00000004;
constexpr uint32_t TA_TEMP = 0x00000005;
// Modifiers are joined to a selector: TA_TEXTURE | TA_COMPLEMENT is 0x12 and reads one minus the
// texture value.
constexpr uint32_t TA_COMPLEMENT = 0x00000010;
constexpr uint32_t TA_ALPHAREPLICATE = 0x00000020;

enum TextureAddress : uint32_t {
  TADDRESS_WRAP = 1,
  TADDRESS_MIRROR = 2,
  TADDRESS_CLAMP = 3,
  TADDRESS_BORDER = 4,
  TADDRESS_MIRRORONCE = 5,
};
enum TextureFilter : uint32_t {
  TEXF_NONE = 0,
  TEXF_POINT = 1,
  TEXF_LINEAR = 2,
  TEXF_ANISOTROPIC = 3,
  TEXF_FLATCUBIC = 4,
  TEXF_GAUSSIANCUBIC = 5,
};

// TexCoordIndex: the coordinate set in the low bits, a generation mode in the high word.
constexpr uint32_t TSS_TCI_PASSTHRU = 0x00000000;
// A mode and a set combine in one word: 0x00020001 generates the camera-space position while the
// low word still names set 1.
constexpr uint32_t TSS_TCI_CAMERASPACENORMAL = 0x00010000;
constexpr uint32_t TSS_TCI_CAMERASPACEPOSITION = 0x00020000;
constexpr uint32_t TSS_TCI_CAMERASPACEREFLECTIONVECTOR = 0x00030000;

enum TextureTransformFlags : uint32_t {
  TTFF_DISABLE = 0,
  TTFF_COUNT1 = 1,
  TTFF_COUNT2 = 2,
  TTFF_COUNT3 = 3,
  TTFF_COUNT4 = 4,
  // A flag joined to a count, so it has to be masked off before comparing with the COUNT values:
  // projecting with three coordinates is 259.
  TTFF_PROJECTED = 256,
};

enum class TransformState : uint32_t {
  View = 2,
  Projection = 3,
  Texture0 = 16,
  Texture1 = 17,
  Texture2 = 18,
  Texture3 = 19,
  Texture4 = 20,
  Texture5 = 21,
  Texture6 = 22,
  Texture7 = 23,
  World = 256,
  World1 = 257,
  World2 = 258,
  World3 = 259,
};
// Gives World for index 0. Indices above 3 yield states that have no enumerator but are still
// valid values, because the enum has a fixed underlying type.
constexpr TransformState WorldMatrix(uint32_t index) { return static_cast<TransformState>(256 + index); }
// Stages 0 to 7 land on Texture0 to Texture7, so stage 2 gives 18; a larger stage names no texture
// transform.
constexpr TransformState TextureMatrix(uint32_t stage) { return static_cast<TransformState>(16 + stage); }

struct ColorValue {
  float r = 0, g = 0, b = 0, a = 0;
  // Compares the floats by value, so 0 equals -0, while a colour holding a NaN is unequal even to
  // itself.
  friend bool operator==(const ColorValue&, const ColorValue&) = default;
};

enum LightType : uint32_t { LIGHT_POINT = 1, LIGHT_SPOT = 2, LIGHT_DIRECTIONAL = 3 };

struct Light {
  LightType type = LIGHT_DIRECTIONAL;
  ColorValue diffuse;
  ColorValue specular;
  ColorValue ambient;
  Vec3 position;
  Vec3 direction;
  float range = 0;
  float falloff = 0;
  float attenuation0 = 0;
  float attenuation1 = 0;
  float attenuation2 = 0;
  float theta = 0;  // inner cone, full angle in radians
  float phi = 0;    // outer cone
  // Compares every member, even those that the light's type doesn't use: two directional lights
  // that differ only in range are unequal. A member added later takes part automatically.
  friend bool operator==(const Light&, const Light&) = default;
};

struct Material {
  ColorValue diffuse;
  ColorValue ambient;
  ColorValue specular;
  ColorValue emissive;
  float power = 0;
  friend bool operator==(const Material&, const Material&) = default;
};

enum StateBlockType : uint32_t { SBT_ALL = 1, SBT_PIXELSTATE = 2, SBT_VERTEXSTATE = 3 };

// Float render and stage states travel as their bit patterns.
inline uint32_t FloatBits(float f) {
  // Copies the bytes, where a plain conversion would round the value: 1.0f becomes 0x3F800000, not
  // 1. Copying also avoids the undefined behaviour of reading a float through an integer pointer.
  uint32_t u;
  __builtin_memcpy(&u, &f, 4);
  return u;
}
// Exact inverse of FloatBits: 0x3F000000 gives 0.5f.
inline float BitsFloat(uint32_t u) {
  float f;
  __builtin_memcpy(&f, &u, 4);
  return f;
}

}  // namespace kes::gfx
