/*
 * Converts images between a texture format and 32-bit ARGB. Decoding and encoding both branch on
 * BlockBytes: block formats go through 4x4 blocks, the others through a per-pixel switch on the
 * format. The small helpers widen or narrow channels so that zero and full intensity survive in
 * both directions. Encoder and decoder share BlockPalette, so a block with transparent texels gets
 * its indices from the very colours it will decode to. No state is kept between calls; the caller
 * owns the buffers, which must cover all rows, or all rows of blocks.
 */
#include "gfx/Pixels.h"

#include <stb_dxt.h>

#include <algorithm>
#include <cstring>

#include "gfx/Device.h"

namespace kes::gfx {
namespace {

inline uint32_t Argb(uint32_t a, uint32_t r, uint32_t g, uint32_t b) { return a << 24 | r << 16 | g << 8 | b; }
// Repeating the top bits in the gap keeps the range full: 31 becomes 248 | 7 = 255 and 16 becomes
// 128 | 4 = 132. A plain shift would end at 248.
inline uint32_t Expand5(uint32_t v) { return (v << 3) | (v >> 2); }
inline uint32_t Expand6(uint32_t v) { return (v << 2) | (v >> 4); }
inline uint32_t Expand4(uint32_t v) { return v * 17; }
// Adding 127 rounds to the nearest step: 128 gives (3968 + 127) / 255 = 16, and 255 gives 31.
inline uint32_t To5(uint32_t v) { return (v * 31 + 127) / 255; }
inline uint32_t To6(uint32_t v) { return (v * 63 + 127) / 255; }
inline uint32_t To4(uint32_t v) { return (v * 15 + 127) / 255; }
inline uint16_t Read16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
inline void Write16(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}
inline uint32_t Read32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24; }

uint32_t From565(uint32_t c) { return Argb(255, Expand5(c >> 11), Expand6((c >> 5) & 63), Expand5(c & 31)); }
uint32_t To565(uint32_t argb) {
  return To5((argb >> 16) & 255) << 11 | To6((argb >> 8) & 255) << 5 | To5(argb & 255);
}

// The four colours of a DXT colour block; threeColour selects the mode with transparent index 3.
void BlockPalette(const uint8_t* block, bool allowThree, uint32_t pal[4]) {
  const uint32_t c0 = Read16(block), c1 = Read16(block + 2);
  pal[0] = From565(c0);
  pal[1] = From565(c1);
  // Weighted mean for each channel, with d / 2 added for rounding: from 255 and 0, mix(2, 1, 3)
  // gives 511 / 3 = 170 and mix(1, 2, 3) gives 85.
  auto mix = [&](int w0, int w1, int d) {
    uint32_t out = 0xFF000000;
    for (int sh = 0; sh < 24; sh += 8) {
      const uint32_t a = (pal[0] >> sh) & 255, b = (pal[1] >> sh) & 255;
      out |= ((a * w0 + b * w1 + d / 2) / d) << sh;
    }
    return out;
  };
  // The order of the end points acts as the mode bit. Only when three colours are allowed does c0
  // <= c1 select a midpoint and transparent black; DXT3 keeps four colours in either order.
  if (c0 > c1 || !allowThree) {
    pal[2] = mix(2, 1, 3);
    pal[3] = mix(1, 2, 3);
  } else {
    pal[2] = mix(1, 1, 2);
    pal[3] = 0;
  }
}

void DecodeDxt(Format f, const uint8_t* src, uint32_t pitch, uint32_t width, uint32_t height, uint32_t* dst) {
  const uint32_t blockBytes = BlockBytes(f);
  for (uint32_t by = 0; by < (height + 3) / 4; ++by) {
    for (uint32_t bx = 0; bx < (width + 3) / 4; ++bx) {
      const uint8_t* block = src + by * pitch + bx * blockBytes;
      // A DXT3 block starts with 8 bytes of alpha, followed by a colour block laid out like that
      // of DXT1.
      const uint8_t* colour = f == Format::DXT1 ? block : block + 8;
      uint32_t pal[4];
      BlockPalette(colour, f == Format::DXT1, pal);
      const uint32_t indices = Read32(colour + 4);
      for (uint32_t y = 0; y < 4; ++y) {
        for (uint32_t x = 0; x < 4; ++x) {
          const uint32_t px = bx * 4 + x, py = by * 4 + y;
          // Blocks overhang sizes that are not multiples of 4: at width 5 the second block
          // supplies only its first column.
          if (px >= width || py >= height) continue;
          const uint32_t i = y * 4 + x;
          uint32_t c = pal[(indices >> (2 * i)) & 3];
          if (f == Format::DXT3) {
            // Two texels share a byte, the first in the low half: texel 5 is the high nibble of
            // byte 2, and a value of 8 widens to 136.
            const uint32_t a = (block[i / 2] >> ((i & 1) * 4)) & 15;
            c = (c & 0x00FFFFFF) | Expand4(a) << 24;
          }
          dst[py * width + px] = c;
        }
      }
    }
  }
}

uint32_t ColourDistance(uint32_t a, uint32_t b) {
  uint32_t d = 0;
  for (int sh = 0; sh < 24; sh += 8) {
    const int x = static_cast<int>((a >> sh) & 255) - static_cast<int>((b >> sh) & 255);
    d += static_cast<uint32_t>(x * x);
  }
  return d;
}

// Colour block of 16 ARGB texels. With punchThrough, texels of alpha < 128 become index 3
// of the three-colour mode.
void EncodeColourBlock(const uint32_t texels[16], bool punchThrough, uint8_t out[8]) {
  bool anyTransparent = false;
  uint32_t opaqueCount = 0, sum[3] = {};
  for (int i = 0; i < 16; ++i) {
    if (punchThrough && (texels[i] >> 24) < 128) {
      anyTransparent = true;
    } else {
      ++opaqueCount;
      sum[0] += (texels[i] >> 16) & 255;
      sum[1] += (texels[i] >> 8) & 255;
      sum[2] += texels[i] & 255;
    }
  }
  uint8_t rgba[64];
  // Transparent texels take the mean opaque colour so that they do not pull the end points towards
  // colours that are not shown. A fully transparent block has no mean; the test avoids a division
  // by zero.
  const uint32_t fill = opaqueCount ? Argb(255, sum[0] / opaqueCount, sum[1] / opaqueCount, sum[2] / opaqueCount) : 0;
  for (int i = 0; i < 16; ++i) {
    const uint32_t c = (punchThrough && (texels[i] >> 24) < 128) ? fill : texels[i];
    rgba[i * 4 + 0] = static_cast<uint8_t>(c >> 16);
    rgba[i * 4 + 1] = static_cast<uint8_t>(c >> 8);
    rgba[i * 4 + 2] = static_cast<uint8_t>(c);
    rgba[i * 4 + 3] = 255;
  }
  stb_compress_dxt_block(out, rgba, 0, STB_DXT_HIGHQUAL);
  uint32_t c0 = Read16(out), c1 = Read16(out + 2);
  if (!anyTransparent) {
    // Equal end points would read as the three-colour mode: keep index 0 only.
    if (c0 == c1) std::memset(out + 4, 0, 4);
    return;
  }
  // Ascending end points select the three-colour mode. The swap and the changed palette make the
  // indices from stb_dxt meaningless, so they are computed again below.
  if (c0 > c1) std::swap(c0, c1);
  Write16(out, c0);
  Write16(out + 2, c1);
  uint32_t pal[4];
  BlockPalette(out, true, pal);
  uint32_t indices = 0;
  for (int i = 0; i < 16; ++i) {
    // Index 3 stands unless the texel is opaque; opaque texels choose among 0..2 by squared
    // distance, with ties going to the lower index.
    uint32_t best = 3;
    if (!((texels[i] >> 24) < 128)) {
      uint32_t bestD = UINT32_MAX;
      for (uint32_t j = 0; j < 3; ++j) {
        const uint32_t d = ColourDistance(texels[i], pal[j]);
        if (d < bestD) bestD = d, best = j;
      }
    }
    indices |= best << (2 * i);
  }
  out[4] = static_cast<uint8_t>(indices);
  out[5] = static_cast<uint8_t>(indices >> 8);
  out[6] = static_cast<uint8_t>(indices >> 16);
  out[7] = static_cast<uint8_t>(indices >> 24);
}

void EncodeDxt(Format f, const uint32_t* src, uint32_t width, uint32_t height, uint8_t* dst, uint32_t pitch) {
  const uint32_t blockBytes = BlockBytes(f);
  for (uint32_t by = 0; by < (height + 3) / 4; ++by) {
    for (uint32_t bx = 0; bx < (width + 3) / 4; ++bx) {
      uint32_t texels[16];
      for (uint32_t y = 0; y < 4; ++y)
        for (uint32_t x = 0; x < 4; ++x) {
          // Clamping repeats the last column and row into the overhang, so padding adds no foreign
          // colour to the block. At width 5, columns 5..7 read column 4.
          const uint32_t px = std::min(bx * 4 + x, width - 1), py = std::min(by * 4 + y, height - 1);
          texels[y * 4 + x] = src[py * width + px];
        }
      uint8_t* block = dst + by * pitch + bx * blockBytes;
      if (f == Format::DXT3) {
        for (int i = 0; i < 8; ++i)
          block[i] = static_cast<uint8_t>(To4(texels[2 * i] >> 24) | To4(texels[2 * i + 1] >> 24) << 4);
        // Alpha is already stored in the first 8 bytes, so no texel is punched out of the colour
        // block.
        EncodeColourBlock(texels, false, block + 8);
      } else {
        EncodeColourBlock(texels, true, block);
      }
    }
  }
}

}  // namespace

uint8_t Luminance(uint32_t argb) {
  const float l = 0.2125f * static_cast<float>((argb >> 16) & 255) + 0.7154f * static_cast<float>((argb >> 8) & 255) +
                  0.0721f * static_cast<float>(argb & 255);
  return static_cast<uint8_t>(std::clamp(l + 0.5f, 0.0f, 255.0f));
}

// Rows of dst are packed at width pixels, whatever pitch src has. An unknown format stops at the
// first pixel with false.
bool DecodeToArgb(Format f, const uint8_t* src, uint32_t pitch, uint32_t width, uint32_t height, uint32_t* dst) {
  if (BlockBytes(f)) {
    DecodeDxt(f, src, pitch, width, height, dst);
    return true;
  }
  for (uint32_t y = 0; y < height; ++y) {
    const uint8_t* row = src + static_cast<size_t>(y) * pitch;
    uint32_t* out = dst + static_cast<size_t>(y) * width;
    for (uint32_t x = 0; x < width; ++x) {
      uint32_t c = 0;
      switch (f) {
        case Format::A8R8G8B8: c = Read32(row + 4 * x); break;
        case Format::X8R8G8B8: c = Read32(row + 4 * x) | 0xFF000000; break;
        case Format::R8G8B8: c = Argb(255, row[3 * x + 2], row[3 * x + 1], row[3 * x]); break;
        case Format::R5G6B5: c = From565(Read16(row + 2 * x)); break;
        case Format::X1R5G5B5:
        case Format::A1R5G5B5: {
          const uint32_t v = Read16(row + 2 * x);
          const uint32_t a = f == Format::X1R5G5B5 ? 255 : ((v >> 15) ? 255 : 0);
          c = Argb(a, Expand5((v >> 10) & 31), Expand5((v >> 5) & 31), Expand5(v & 31));
          break;
        }
        case Format::A4R4G4B4: {
          const uint32_t v = Read16(row + 2 * x);
          c = Argb(Expand4(v >> 12), Expand4((v >> 8) & 15), Expand4((v >> 4) & 15), Expand4(v & 15));
          break;
        }
        case Format::A8: c = static_cast<uint32_t>(row[x]) << 24; break;
        case Format::L8: c = Argb(255, row[x], row[x], row[x]); break;
        case Format::A8L8: c = Argb(row[2 * x + 1], row[2 * x], row[2 * x], row[2 * x]); break;
        case Format::V8U8: {
          // Adding 128 and keeping the low byte turns signed into offset form: 0x80 (-128) becomes
          // 0, 0 becomes 128 and 0x7F becomes 255.
          const uint32_t u = static_cast<uint8_t>(row[2 * x] + 128), v = static_cast<uint8_t>(row[2 * x + 1] + 128);
          c = Argb(255, u, v, 255);
          break;
        }
        default: return false;
      }
      out[x] = c;
    }
  }
  return true;
}

bool EncodeFromArgb(Format f, const uint32_t* src, uint32_t width, uint32_t height, uint8_t* dst, uint32_t pitch) {
  if (BlockBytes(f)) {
    EncodeDxt(f, src, width, height, dst, pitch);
    return true;
  }
  for (uint32_t y = 0; y < height; ++y) {
    uint8_t* row = dst + static_cast<size_t>(y) * pitch;
    const uint32_t* in = src + static_cast<size_t>(y) * width;
    for (uint32_t x = 0; x < width; ++x) {
      const uint32_t c = in[x];
      const uint32_t a = c >> 24, r = (c >> 16) & 255, g = (c >> 8) & 255, b = c & 255;
      switch (f) {
        case Format::A8R8G8B8:
        case Format::X8R8G8B8: {
          const uint32_t v = f == Format::X8R8G8B8 ? (c | 0xFF000000) : c;
          std::memcpy(row + 4 * x, &v, 4);
          break;
        }
        case Format::R8G8B8:
          row[3 * x] = static_cast<uint8_t>(b);
          row[3 * x + 1] = static_cast<uint8_t>(g);
          row[3 * x + 2] = static_cast<uint8_t>(r);
          break;
        case Format::R5G6B5: Write16(row + 2 * x, To565(c)); break;
        case Format::X1R5G5B5: Write16(row + 2 * x, 0x8000 | To5(r) << 10 | To5(g) << 5 | To5(b)); break;
        // Alpha has one bit, set from 128 up, the same threshold the DXT1 encoder uses.
        case Format::A1R5G5B5: Write16(row + 2 * x, (a >= 128 ? 0x8000 : 0) | To5(r) << 10 | To5(g) << 5 | To5(b)); break;
        case Format::A4R4G4B4: Write16(row + 2 * x, To4(a) << 12 | To4(r) << 8 | To4(g) << 4 | To4(b)); break;
        case Format::A8: row[x] = static_cast<uint8_t>(a); break;
        case Format::L8: row[x] = Luminance(c); break;
        case Format::A8L8:
          row[2 * x] = Luminance(c);
          row[2 * x + 1] = static_cast<uint8_t>(a);
          break;
        case Format::V8U8:
          // The unsigned subtraction wraps and the cast keeps the low byte, which undoes the
          // decoding: 0 is stored as 0x80 and 255 as 0x7F. Blue and alpha are dropped.
          row[2 * x] = static_cast<uint8_t>(r - 128);
          row[2 * x + 1] = static_cast<uint8_t>(g - 128);
          break;
        default: return false;
      }
    }
  }
  return true;
}

}  // namespace kes::gfx
