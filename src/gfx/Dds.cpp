/*
 * Turns the bytes of a DDS file into a DdsImage. ReadDds checks the 128-byte header, settles the
 * layout in the file and the one to hand out, then walks the mip levels from the largest down,
 * each starting where the one before ended. Known layouts are copied whole; others are unpacked
 * pixel by pixel through Channel.
 */
#include "gfx/Dds.h"

#include <algorithm>
#include <cstring>

#include "gfx/Device.h"

namespace kes::gfx {
namespace {

constexpr uint32_t kFlagMipCount = 0x20000;
constexpr uint32_t kPfAlphaPixels = 0x1, kPfAlpha = 0x2, kPfFourCC = 0x4, kPfRgb = 0x40, kPfLuminance = 0x20000,
                   kPfBumpDuDv = 0x80000;

// Little-endian whatever the host. The top byte is cast first because shifting it as a signed int
// could reach the sign bit.
uint32_t U32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24; }

struct Masks {
  uint32_t bits, r, g, b, a;
};

// Formats whose layout the device keeps as it is.
Format KnownLayout(uint32_t flags, const Masks& m) {
  const bool alpha = flags & kPfAlphaPixels;
  if (flags & kPfBumpDuDv) return m.bits == 16 && m.r == 0xFF && m.g == 0xFF00 ? Format::V8U8 : Format::Unknown;
  if (flags & kPfLuminance) {
    if (m.bits == 8 && m.r == 0xFF) return Format::L8;
    if (m.bits == 16 && m.r == 0xFF && alpha && m.a == 0xFF00) return Format::A8L8;
    return Format::Unknown;
  }
  if ((flags & kPfAlpha) && !(flags & kPfRgb)) return m.bits == 8 && m.a == 0xFF ? Format::A8 : Format::Unknown;
  if (!(flags & kPfRgb)) return Format::Unknown;
  // Without a full alpha mask the fourth byte counts as filler, so the X format is chosen and the
  // bytes stay as they are.
  if (m.bits == 32 && m.r == 0xFF0000 && m.g == 0xFF00 && m.b == 0xFF)
    return alpha && m.a == 0xFF000000 ? Format::A8R8G8B8 : Format::X8R8G8B8;
  if (m.bits == 24 && m.r == 0xFF0000 && m.g == 0xFF00 && m.b == 0xFF) return Format::R8G8B8;
  if (m.bits == 16 && m.r == 0xF800 && m.g == 0x07E0 && m.b == 0x1F) return Format::R5G6B5;
  if (m.bits == 16 && m.r == 0x7C00 && m.g == 0x03E0 && m.b == 0x1F)
    return alpha && m.a == 0x8000 ? Format::A1R5G5B5 : Format::X1R5G5B5;
  if (m.bits == 16 && m.r == 0x0F00 && m.g == 0x00F0 && m.b == 0x0F && alpha && m.a == 0xF000) return Format::A4R4G4B4;
  return Format::Unknown;
}

// Scales the field under mask to 0..255, rounded: mask 0x1F and value 16 give (16 * 255 + 15) / 31
// = 132. An empty mask must leave early, as the search for its lowest bit would not end. 64 bits
// keep wide fields from overflowing.
uint32_t Channel(uint32_t v, uint32_t mask) {
  if (!mask) return 0;
  int shift = 0;
  while (!((mask >> shift) & 1)) ++shift;
  const uint32_t max = mask >> shift;
  return static_cast<uint32_t>((static_cast<uint64_t>((v & mask) >> shift) * 255 + max / 2) / max);
}

}  // namespace

bool IsDds(const uint8_t* data, size_t size) { return size >= 4 && std::memcmp(data, "DDS ", 4) == 0; }

bool ReadDds(const uint8_t* data, size_t size, DdsImage* out) {
  if (!IsDds(data, size) || size < 128 || U32(data + 4) != 124) return false;
  const uint32_t flags = U32(data + 8), height = U32(data + 12), width = U32(data + 16);
  uint32_t mips = (flags & kFlagMipCount) ? U32(data + 28) : 1;
  const uint32_t pfFlags = U32(data + 80), fourCC = U32(data + 84);
  const Masks m{U32(data + 88), U32(data + 92), U32(data + 96), U32(data + 100), U32(data + 104)};
  // The limit also keeps sizes within 32 bits: 16384 * 16384 * 4 is 2^30.
  if (width == 0 || height == 0 || width > 16384 || height > 16384) return false;
  if (mips == 0) mips = 1;
  mips = std::min(mips, FullMipCount(width, height));

  Format stored = Format::Unknown;  // the layout in the file
  Format format = Format::Unknown;  // what the picture becomes
  if (pfFlags & kPfFourCC) {
    if (fourCC == FourCC('D', 'X', 'T', '1')) stored = Format::DXT1;
    else if (fourCC == FourCC('D', 'X', 'T', '3')) stored = Format::DXT3;
    else return false;
    format = stored;
  } else {
    stored = KnownLayout(pfFlags, m);
    format = stored;
    // stored stays Unknown from here on, which tells the level loop to convert instead of copy.
    if (stored == Format::Unknown) {
      // Other RGB layouts of 8 to 32 bits convert to ARGB through their masks.
      if (!(pfFlags & kPfRgb) || (m.bits != 8 && m.bits != 16 && m.bits != 24 && m.bits != 32)) return false;
      format = (pfFlags & kPfAlphaPixels) && m.a ? Format::A8R8G8B8 : Format::X8R8G8B8;
    }
  }

  // out is written from here on, so a file that ends early returns false with the levels read so
  // far.
  out->format = format;
  out->width = width;
  out->height = height;
  out->levels.clear();
  size_t at = 128;
  for (uint32_t l = 0; l < mips; ++l) {
    const uint32_t w = MipSize(width, l), h = MipSize(height, l);
    const uint64_t bytes = stored != Format::Unknown ? ImageBytes(stored, w, h)
                                                     : static_cast<uint64_t>(w) * h * (m.bits / 8);
    // at never passes size, since each step forward has met this test, so the subtraction cannot
    // wrap.
    if (bytes > size - at) return false;
    const uint8_t* src = data + at;
    at += bytes;
    if (stored != Format::Unknown) {
      out->levels.emplace_back(src, src + bytes);
      continue;
    }
    std::vector<uint8_t> level(static_cast<size_t>(w) * h * 4);
    const uint32_t bpp = m.bits / 8;
    for (size_t i = 0; i < static_cast<size_t>(w) * h; ++i) {
      uint32_t v = 0;
      // Lowest byte first: 0x11, 0x22, 0x33 give 0x332211, which the masks then pick apart.
      for (uint32_t b = 0; b < bpp; ++b) v |= static_cast<uint32_t>(src[i * bpp + b]) << (8 * b);
      const uint32_t a = format == Format::A8R8G8B8 ? Channel(v, m.a) : 255;
      const uint32_t argb = a << 24 | Channel(v, m.r) << 16 | Channel(v, m.g) << 8 | Channel(v, m.b);
      std::memcpy(&level[i * 4], &argb, 4);
    }
    out->levels.push_back(std::move(level));
  }
  return true;
}

}  // namespace kes::gfx
