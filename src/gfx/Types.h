#pragma once
// Value types of the graphics device: formats, presentation parameters, capabilities,
// viewports and rectangles. Numeric values follow the documented Direct3D 8 ones where the
// engine logs them or stores them in settings.
#include <cstdint>

namespace kes::gfx {

constexpr uint32_t FourCC(char a, char b, char c, char d) {
  return static_cast<uint32_t>(static_cast<uint8_t>(a)) | static_cast<uint32_t>(static_cast<uint8_t>(b)) << 8 |
         static_cast<uint32_t>(static_cast<uint8_t>(c)) << 16 | static_cast<uint32_t>(static_cast<uint8_t>(d)) << 24;
}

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

constexpr uint32_t PRESENT_INTERVAL_DEFAULT = 0;
constexpr uint32_t PRESENT_INTERVAL_ONE = 1;
constexpr uint32_t PRESENT_INTERVAL_TWO = 2;
constexpr uint32_t PRESENT_INTERVAL_THREE = 4;
constexpr uint32_t PRESENT_INTERVAL_FOUR = 8;
constexpr uint32_t PRESENT_INTERVAL_IMMEDIATE = 0x80000000u;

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

// Capability bits the engine reads.
constexpr uint32_t DEVCAPS_HWTRANSFORMANDLIGHT = 0x00010000;
constexpr uint32_t DEVCAPS_PUREDEVICE = 0x00100000;

constexpr uint32_t FILTERCAPS_MINFPOINT = 0x00000100;
constexpr uint32_t FILTERCAPS_MINFLINEAR = 0x00000200;
constexpr uint32_t FILTERCAPS_MINFANISOTROPIC = 0x00000400;
constexpr uint32_t FILTERCAPS_MIPFPOINT = 0x00010000;
constexpr uint32_t FILTERCAPS_MIPFLINEAR = 0x00020000;
constexpr uint32_t FILTERCAPS_MAGFPOINT = 0x01000000;
constexpr uint32_t FILTERCAPS_MAGFLINEAR = 0x02000000;
constexpr uint32_t FILTERCAPS_MAGFANISOTROPIC = 0x04000000;

constexpr uint32_t VersionCode(uint32_t type, uint32_t major, uint32_t minor) {
  return (type << 16) | (major << 8) | minor;
}
constexpr uint32_t VS_VERSION(uint32_t major, uint32_t minor) { return VersionCode(0xFFFE, major, minor); }
constexpr uint32_t PS_VERSION(uint32_t major, uint32_t minor) { return VersionCode(0xFFFF, major, minor); }

struct Caps {
  uint32_t devCaps = DEVCAPS_HWTRANSFORMANDLIGHT | DEVCAPS_PUREDEVICE;
  uint32_t presentationIntervals = PRESENT_INTERVAL_ONE | PRESENT_INTERVAL_IMMEDIATE;
  uint32_t maxTextureBlendStages = 8;
  uint32_t maxSimultaneousTextures = 8;
  uint32_t maxVertexBlendMatrices = 4;
  uint32_t maxTextureWidth = 4096;
  uint32_t maxTextureHeight = 4096;
  uint32_t maxAnisotropy = 16;
  uint32_t textureFilterCaps = FILTERCAPS_MINFPOINT | FILTERCAPS_MINFLINEAR | FILTERCAPS_MINFANISOTROPIC |
                               FILTERCAPS_MIPFPOINT | FILTERCAPS_MIPFLINEAR | FILTERCAPS_MAGFPOINT |
                               FILTERCAPS_MAGFLINEAR | FILTERCAPS_MAGFANISOTROPIC;
  uint32_t cubeTextureFilterCaps = textureFilterCaps;
  uint32_t vertexShaderVersion = VS_VERSION(1, 1);
  uint32_t pixelShaderVersion = PS_VERSION(1, 4);
  uint32_t maxVertexShaderConst = 96;
  uint32_t maxStreams = 16;
  uint32_t maxActiveLights = 8;
  uint32_t maxUserClipPlanes = 6;
  float maxPointSize = 64.0f;
};

struct AdapterIdentifier {
  char driver[512] = {};
  char description[512] = {};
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

struct Rect {
  int32_t x1 = 0;
  int32_t y1 = 0;
  int32_t x2 = 0;
  int32_t y2 = 0;
};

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
constexpr Format FMT_INDEX32 = static_cast<Format>(102);

// Flexible vertex format bits.
constexpr uint32_t FVF_XYZ = 0x002;
constexpr uint32_t FVF_XYZRHW = 0x004;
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
constexpr uint32_t FVF_TEXCOUNT_MASK = 0xF00;
constexpr uint32_t FVF_TEXCOUNT_SHIFT = 8;
constexpr uint32_t FVF_LASTBETA_UBYTE4 = 0x1000;
constexpr uint32_t FVF_TEX1 = 0x100;
constexpr uint32_t FVF_TEX2 = 0x200;
constexpr uint32_t FVF_TEX3 = 0x300;
constexpr uint32_t FVF_TEX4 = 0x400;
// Size of the texture coordinate set i: FVF_TEXCOORDSIZEn(i) values in bits 16 + 2i.
constexpr uint32_t FVF_TEXTUREFORMAT2 = 0;
constexpr uint32_t FVF_TEXTUREFORMAT1 = 3;
constexpr uint32_t FVF_TEXTUREFORMAT3 = 1;
constexpr uint32_t FVF_TEXTUREFORMAT4 = 2;
constexpr uint32_t FVF_TEXCOORDSIZE1(int i) { return FVF_TEXTUREFORMAT1 << (i * 2 + 16); }
constexpr uint32_t FVF_TEXCOORDSIZE2(int i) { return FVF_TEXTUREFORMAT2; }
constexpr uint32_t FVF_TEXCOORDSIZE3(int i) { return FVF_TEXTUREFORMAT3 << (i * 2 + 16); }
constexpr uint32_t FVF_TEXCOORDSIZE4(int i) { return FVF_TEXTUREFORMAT4 << (i * 2 + 16); }

constexpr uint32_t LOCK_READONLY = 0x10;
constexpr uint32_t LOCK_DISCARD = 0x2000;
constexpr uint32_t LOCK_NOOVERWRITE = 0x1000;

}  // namespace kes::gfx
