// Texture creation from pictures in memory: formats, sizes, mip levels, colour keys, DDS
// files, requirement checks and mip filtering.
#include <stb_image_write.h>

#include <random>

#include "GfxTest.h"
#include "gfx/TextureLoader.h"

namespace kes::gfx::testing {
namespace {

using LoaderTest = GfxTest;

// Encodes ARGB pixels with stb_image_write into the file format.
std::vector<uint8_t> Encode(ImageFileFormat f, uint32_t w, uint32_t h, const std::vector<uint32_t>& argb, int comp = 4) {
  // The buffer is sized from w, h and comp while the loop below runs over argb, so argb must hold
  // exactly w × h pixels, stored row by row without padding.
  std::vector<uint8_t> px(static_cast<size_t>(w) * h * comp);
  for (size_t i = 0; i < argb.size(); ++i) {
    const uint32_t c = argb[i];
    const uint8_t rgba[4] = {static_cast<uint8_t>(c >> 16), static_cast<uint8_t>(c >> 8), static_cast<uint8_t>(c),
                             static_cast<uint8_t>(c >> 24)};
    // rgba is in the R, G, B, A byte order that stb_image_write expects, so copying only comp
    // bytes drops alpha when comp is 3. For 0x80112233 the bytes are 11 22 33 80, and a
    // three-component picture receives 11 22 33.
    std::memcpy(&px[i * comp], rgba, static_cast<size_t>(comp));
  }
  std::vector<uint8_t> out;
  // stb_image_write may hand over the file in several pieces, so the sink appends each piece to
  // the vector passed through ctx instead of assigning it. It captures nothing, which lets it
  // convert to the plain function pointer the library takes.
  auto sink = [](void* ctx, void* data, int size) {
    auto* v = static_cast<std::vector<uint8_t>*>(ctx);
    v->insert(v->end(), static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + size);
  };
  const int iw = static_cast<int>(w), ih = static_cast<int>(h);
  switch (f) {
    // Only the PNG writer takes a row stride; the rows are tightly packed, hence iw * comp.
    case ImageFileFormat::PNG: stbi_write_png_to_func(sink, &out, iw, ih, comp, px.data(), iw * comp); break;
    case ImageFileFormat::BMP: stbi_write_bmp_to_func(sink, &out, iw, ih, comp, px.data()); break;
    case ImageFileFormat::TGA: stbi_write_tga_to_func(sink, &out, iw, ih, comp, px.data()); break;
    // Quality 100 keeps the JPG loss small, but the pixels still come back only approximately, so
    // callers must compare with a tolerance.
    case ImageFileFormat::JPG: stbi_write_jpg_to_func(sink, &out, iw, ih, comp, px.data(), 100); break;
    // Any other format, DDS included, gives an empty vector; DDS pictures are built by Dds()
    // instead.
    default: break;
  }
  return out;
}

// A DDS file: 128-byte header, then the level bytes.
std::vector<uint8_t> Dds(uint32_t w, uint32_t h, uint32_t mips, uint32_t pfFlags, uint32_t fourCC, uint32_t bits,
                         uint32_t r, uint32_t g, uint32_t b, uint32_t a, const std::vector<uint8_t>& body) {
  // Zero-filling matters: header fields that are not written below stay 0, and the body starts
  // exactly at byte 128.
  std::vector<uint8_t> f(128 + body.size(), 0);
  // The value is copied in the machine's own byte order, which matches the little-endian DDS
  // layout only on a little-endian host.
  auto put = [&](size_t at, uint32_t v) { std::memcpy(&f[at], &v, 4); };
  std::memcpy(f.data(), "DDS ", 4);
  // The header size stored in the file leaves out the four magic bytes: 128 - 4 = 124.
  put(4, 124);
  // The mip count flag is set only for more than one level, though the count itself is written at
  // byte 28 in either case.
  put(8, 0x1007 | (mips > 1 ? 0x20000 : 0));
  // Height comes before width in a DDS header, the reverse of this function's parameter order.
  put(12, h);
  put(16, w);
  put(28, mips);
  put(76, 32);
  put(80, pfFlags);
  put(84, fourCC);
  put(88, bits);
  put(92, r);
  put(96, g);
  put(100, b);
  put(104, a);
  put(108, 0x1000);
  std::copy(body.begin(), body.end(), f.begin() + 128);
  return f;
}

// Reads a level back as tightly packed ARGB whatever the texture's format, so a texel is found at
// y * width + x and tests can compare colours without knowing the pitch or block layout. Checks on
// the stored bytes themselves have to lock the level directly.
std::vector<uint32_t> ReadLevel(Texture* t, uint32_t level) {
  SurfaceDesc d;
  t->GetLevelDesc(level, &d);
  std::vector<uint32_t> out(static_cast<size_t>(d.width) * d.height);
  LockedRect lr;
  // This has to be EXPECT, because the ASSERT macros return without a value and so cannot be used
  // in a function that returns a vector.
  EXPECT_EQ(t->LockRect(level, &lr, nullptr, LOCK_READONLY), res::OK);
  // The pitch of the locked level is passed on because its rows may be longer than the visible
  // texels; for DXT1 it covers a row of blocks, not of texels.
  DecodeToArgb(d.format, static_cast<const uint8_t*>(lr.bits), static_cast<uint32_t>(lr.pitch), d.width, d.height,
               out.data());
  t->UnlockRect(level);
  return out;
}

// Makes a picture whose colour changes along both axes, so swapped channels, flipped rows or
// shifted columns show up in a comparison. With alpha, texel (3, 2) of a 4 × 4 picture is alpha
// 140, red 180, green 120, blue 125, or 0x8CB4787D. Channel values fit their byte as long as x and
// y are at most 4.
std::vector<uint32_t> Pattern(uint32_t w, uint32_t h, bool alpha) {
  std::vector<uint32_t> p(static_cast<size_t>(w) * h);
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x)
      p[y * w + x] = (alpha ? (x * 40 + 20) : 255) << 24 | (x * 60) << 16 | (y * 60) << 8 | ((x + y) * 25);
  return p;
}

// Each case is encoded, inspected and loaded. The info format describes the file and the created
// format describes the texture, and they can differ: a 24-bit PNG reports R8G8B8 but becomes
// X8R8G8B8. Only JPG gets a tolerance, since its compression is lossy.
TEST_F(LoaderTest, PicturesLoadInTheirFormatsAndSizes) {
  struct Case {
    ImageFileFormat file;
    int comp;
    Format info, created;
    int tolerance;
  } cases[] = {
      {ImageFileFormat::PNG, 4, Format::A8R8G8B8, Format::A8R8G8B8, 0},
      {ImageFileFormat::PNG, 3, Format::R8G8B8, Format::X8R8G8B8, 0},
      {ImageFileFormat::BMP, 3, Format::R8G8B8, Format::X8R8G8B8, 0},
      {ImageFileFormat::TGA, 4, Format::A8R8G8B8, Format::A8R8G8B8, 0},
      {ImageFileFormat::JPG, 3, Format::X8R8G8B8, Format::X8R8G8B8, 24},
  };
  for (const Case& c : cases) {
    const std::vector<uint32_t> src = Pattern(4, 4, c.comp == 4);
    const std::vector<uint8_t> file = Encode(c.file, 4, 4, src, c.comp);
    ImageInfo info;
    ASSERT_EQ(GetImageInfoFromFileInMemory(file.data(), file.size(), &info), res::OK);
    EXPECT_EQ(info.imageFileFormat, c.file);
    EXPECT_EQ(info.width, 4u);
    EXPECT_EQ(info.format, c.info) << static_cast<int>(c.file);
    std::shared_ptr<Texture> t;
    ASSERT_EQ(CreateTextureFromFileInMemory(dev(), file.data(), file.size(), &t), res::OK);
    EXPECT_EQ(t->GetFormat(), c.created);
    // 4 × 4, 2 × 2 and 1 × 1 make three levels.
    EXPECT_EQ(t->GetLevelCount(), 3u);  // the full chain by default
    EXPECT_EQ(t->GetPool(), Pool::Managed);
    const std::vector<uint32_t> got = ReadLevel(t.get(), 0);
    for (size_t i = 0; i < src.size(); ++i) {
      // X8R8G8B8 stores no alpha, so its texels are expected to decode as opaque.
      const uint32_t want = c.created == Format::X8R8G8B8 ? src[i] | 0xFF000000 : src[i];
      EXPECT_TRUE(Near(got[i], want, c.tolerance)) << static_cast<int>(c.file) << " texel " << i << ": " << Hex(got[i]);
    }
  }
}

TEST_F(LoaderTest, SizeFilterMipLevelsAndColourKey) {
  // 2 × 2 picture: red, green / blue, magenta.
  const std::vector<uint32_t> src = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFF00FF};
  const std::vector<uint8_t> png = Encode(ImageFileFormat::PNG, 2, 2, src);
  std::shared_ptr<Texture> t;
  ImageInfo info;
  // Point-scaled to 4 × 4 with one level: each texel doubled.
  ASSERT_EQ(CreateTextureFromFileInMemoryEx(dev(), png.data(), png.size(), 4, 4, 1, 0, Format::A8R8G8B8, Pool::Managed,
                                            FILTER_POINT, DX_DEFAULT, 0, &info, &t),
            res::OK);
  // The info reports the size in the file, not the 4 × 4 asked for the texture.
  EXPECT_EQ(info.width, 2u);
  EXPECT_EQ(t->GetLevelCount(), 1u);
  std::vector<uint32_t> px = ReadLevel(t.get(), 0);
  EXPECT_EQ(px[0], src[0]);
  EXPECT_EQ(px[1], src[0]);
  EXPECT_EQ(px[2], src[1]);
  EXPECT_EQ(px[3 * 4 + 3], src[3]);
  // No filter: the picture in the corner, the rest transparent black.
  ASSERT_EQ(CreateTextureFromFileInMemoryEx(dev(), png.data(), png.size(), 4, 4, 1, 0, Format::A8R8G8B8, Pool::Managed,
                                            FILTER_NONE, DX_DEFAULT, 0, nullptr, &t),
            res::OK);
  px = ReadLevel(t.get(), 0);
  EXPECT_EQ(px[1], src[1]);
  // Column 2 of the first row lies outside the unscaled 2 × 2 picture.
  EXPECT_EQ(px[2], 0u);
  // The full chain: level 1 is the box average of the four texels.
  ASSERT_EQ(CreateTextureFromFileInMemoryEx(dev(), png.data(), png.size(), 0, 0, 0, 0, Format::A8R8G8B8, Pool::Managed,
                                            DX_DEFAULT, DX_DEFAULT, 0, nullptr, &t),
            res::OK);
  // Zero for width, height and levels means the file's own size and the complete chain, here 2 × 2
  // and 1 × 1.
  ASSERT_EQ(t->GetLevelCount(), 2u);
  // Red and blue are each 255 in two of four texels, 127.5 or about 0x80; green is 255 in one,
  // 63.75 or about 0x40. Near absorbs the rounding.
  EXPECT_TRUE(Near(ReadLevel(t.get(), 1)[0], 0xFF804080));
  // A colour key makes the magenta texel transparent black before the average.
  ASSERT_EQ(CreateTextureFromFileInMemoryEx(dev(), png.data(), png.size(), 0, 0, 0, 0, Format::A8R8G8B8, Pool::Managed,
                                            DX_DEFAULT, DX_DEFAULT, 0xFFFF00FF, nullptr, &t),
            res::OK);
  px = ReadLevel(t.get(), 0);
  EXPECT_EQ(px[3], 0u);
  EXPECT_EQ(px[0], src[0]);
  // With the magenta texel zeroed, three opaque texels remain: alpha is 3 × 255 / 4 = 191.25,
  // about 0xBF, and each colour channel is 255 / 4, about 0x40. Filtering before applying the key
  // would leave alpha at 0xFF.
  EXPECT_TRUE(Near(ReadLevel(t.get(), 1)[0], 0xBF404040));
  // A key without the alpha byte matches nothing in an opaque picture.
  ASSERT_EQ(CreateTextureFromFileInMemoryEx(dev(), png.data(), png.size(), 0, 0, 1, 0, Format::A8R8G8B8, Pool::Managed,
                                            DX_DEFAULT, DX_DEFAULT, 0x00FF00FF, nullptr, &t),
            res::OK);
  EXPECT_EQ(ReadLevel(t.get(), 0)[3], src[3]);
  // Converted to the asked format: DXT1 keeps the colour key as transparent texels.
  ASSERT_EQ(CreateTextureFromFileInMemoryEx(dev(), png.data(), png.size(), 8, 8, 1, 0, Format::DXT1, Pool::Managed,
                                            FILTER_POINT, DX_DEFAULT, 0xFFFF00FF, nullptr, &t),
            res::OK);
  EXPECT_EQ(t->GetFormat(), Format::DXT1);
  // Point scaling from 2 × 2 to 8 × 8 turns each source texel into a 4 × 4 area, which is exactly
  // one DXT1 block. Every block therefore holds a single colour, and the keyed texel fills the
  // bottom right block.
  px = ReadLevel(t.get(), 0);  // one block per picture texel
  EXPECT_EQ(px[7 * 8 + 7], 0u);
  EXPECT_TRUE(Near(px[0], 0xFFFF0000, 4));
  // L8: luminance of each colour.
  ASSERT_EQ(CreateTextureFromFileInMemoryEx(dev(), png.data(), png.size(), 0, 0, 1, 0, Format::L8, Pool::Managed,
                                            DX_DEFAULT, DX_DEFAULT, 0, nullptr, &t),
            res::OK);
  EXPECT_EQ(ReadLevel(t.get(), 0)[1], 0xFFB6B6B6u);  // 0.7154 × 255
}

// The two stored levels have different colours on purpose: green in level 1 can only come from the
// file, because filtering level 0 would give red.
TEST_F(LoaderTest, DdsFilesKeepTheirBlocksAndLevels) {
  // DXT1 8 × 8 with two levels: level 0 red blocks, level 1 green.
  auto block = [](uint16_t c565) {
    // Both endpoints get the same 565 colour and the index bytes stay zero, so all 16 texels
    // select the first endpoint.
    std::vector<uint8_t> b(8, 0);
    std::memcpy(b.data(), &c565, 2);
    std::memcpy(b.data() + 2, &c565, 2);
    return b;
  };
  std::vector<uint8_t> body;
  // An 8 × 8 DXT1 level is 2 × 2 blocks of 8 bytes, 32 bytes in all; the 4 × 4 level after it
  // needs one more block.
  for (int i = 0; i < 4; ++i) {
    auto b = block(0xF800);
    body.insert(body.end(), b.begin(), b.end());
  }
  auto g = block(0x07E0);
  body.insert(body.end(), g.begin(), g.end());
  std::vector<uint8_t> dds = Dds(8, 8, 2, 0x4, FourCC('D', 'X', 'T', '1'), 0, 0, 0, 0, 0, body);
  ImageInfo info;
  ASSERT_EQ(GetImageInfoFromFileInMemory(dds.data(), dds.size(), &info), res::OK);
  EXPECT_EQ(info.format, Format::DXT1);
  EXPECT_EQ(info.mipLevels, 2u);
  EXPECT_EQ(info.imageFileFormat, ImageFileFormat::DDS);
  std::shared_ptr<Texture> t;
  ASSERT_EQ(CreateTextureFromFileInMemoryEx(dev(), dds.data(), dds.size(), 0, 0, 0, 0, Format::DXT1, Pool::Managed,
                                            DX_DEFAULT, DX_DEFAULT, 0, nullptr, &t),
            res::OK);
  // The file holds two levels, but asking for 0 yields the complete chain of 8, 4, 2 and 1, so the
  // last two have to be generated.
  ASSERT_EQ(t->GetLevelCount(), 4u);
  LockedRect lr;
  ASSERT_EQ(t->LockRect(0, &lr, nullptr, LOCK_READONLY), res::OK);
  // 16 bytes are the two blocks of the first block row; a longer comparison would depend on the
  // pitch.
  EXPECT_EQ(std::memcmp(lr.bits, body.data(), 16), 0);  // blocks copied as they are
  t->UnlockRect(0);
  EXPECT_EQ(ReadLevel(t.get(), 1)[0], 0xFF00FF00u);  // the file's level 1
  // Green here shows that the generated levels start from the last stored level, not from level 0.
  EXPECT_EQ(ReadLevel(t.get(), 3)[0], 0xFF00FF00u);  // filtered from it
  // Decoded when another format is asked for.
  ASSERT_EQ(CreateTextureFromFileInMemoryEx(dev(), dds.data(), dds.size(), 0, 0, 1, 0, Format::A8R8G8B8, Pool::Managed,
                                            DX_DEFAULT, DX_DEFAULT, 0, nullptr, &t),
            res::OK);
  EXPECT_EQ(ReadLevel(t.get(), 0)[5], 0xFFFF0000u);

  // A merged 32-bit picture as the texture list writes it (reserved words marked).
  std::vector<uint8_t> argb(4 * 4 * 4);
  // Alpha rises by 16 per texel, so texel 5 has alpha 80, or 0x50, over the constant colour
  // 0x336699.
  for (int i = 0; i < 16; ++i) {
    const uint32_t c = (static_cast<uint32_t>(i) * 16) << 24 | 0x00336699;
    std::memcpy(&argb[i * 4], &c, 4);
  }
  std::vector<uint8_t> merged = Dds(4, 4, 1, 0x41, 0, 32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000, argb);
  // Bytes 116 to 127 are the end of the header. Filling them with a marker and 0xFF checks that
  // the loader still accepts the file and reports the same format.
  std::memcpy(&merged[116], "DDSX", 4);
  std::memset(&merged[120], 0xFF, 8);
  ASSERT_EQ(CreateTextureFromFileInMemoryEx(dev(), merged.data(), merged.size(), 0, 0, 1, 0, Format::A8R8G8B8,
                                            Pool::Managed, DX_DEFAULT, DX_DEFAULT, 0, &info, &t),
            res::OK);
  EXPECT_EQ(info.format, Format::A8R8G8B8);
  EXPECT_EQ(ReadLevel(t.get(), 0)[5], 0x50336699u);
  // Other layouts convert through their masks: 32-bit ABGR.
  std::vector<uint8_t> abgr = {0x11, 0x22, 0x33, 0x80, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  std::vector<uint8_t> other = Dds(2, 2, 1, 0x41, 0, 32, 0xFF, 0xFF00, 0xFF0000, 0xFF000000, abgr);
  ASSERT_EQ(CreateTextureFromFileInMemory(dev(), other.data(), other.size(), &t), res::OK);
  EXPECT_EQ(ReadLevel(t.get(), 0)[0], 0x80112233u);
  // V8U8 bump pictures stay signed.
  std::vector<uint8_t> uv = {0x40, 0xC0, 0, 0, 0, 0, 0, 0};
  std::vector<uint8_t> bump = Dds(2, 2, 1, 0x80000, 0, 16, 0xFF, 0xFF00, 0, 0, uv);
  ASSERT_EQ(CreateTextureFromFileInMemory(dev(), bump.data(), bump.size(), &t), res::OK);
  EXPECT_EQ(t->GetFormat(), Format::V8U8);
  // The raw bytes are checked rather than a decoded colour: 0xC0 is -64 as a signed byte and has
  // to arrive with its bits unchanged.
  ASSERT_EQ(t->LockRect(0, &lr, nullptr, LOCK_READONLY), res::OK);
  EXPECT_EQ(static_cast<const uint8_t*>(lr.bits)[1], 0xC0);
  t->UnlockRect(0);
}

// Malformed data must give D3DXERR_INVALIDDATA, while a null pointer with size 0 is a bad call and
// gives INVALIDCALL.
TEST_F(LoaderTest, DamagedDataIsRefused) {
  std::shared_ptr<Texture> t;
  const std::vector<uint8_t> png = Encode(ImageFileFormat::PNG, 8, 8, Pattern(8, 8, true));
  // The 32-byte body is exactly what 8 × 8 DXT1 needs, so dropping one byte is enough to make the
  // file incomplete.
  std::vector<uint8_t> dds = Dds(8, 8, 1, 0x4, FourCC('D', 'X', 'T', '1'), 0, 0, 0, 0, 0, std::vector<uint8_t>(32));
  // The DXT5 entry has the right 16 bytes for a 4 × 4 picture, so its code is the only thing wrong
  // with it. The 100000 × 4 entry announces 1,600,000 bytes of pixels and carries none.
  struct Case {
    const char* what;
    std::vector<uint8_t> data;
  } cases[] = {
      {"truncated PNG", std::vector<uint8_t>(png.begin(), png.begin() + static_cast<long>(png.size() / 2))},
      {"truncated DDS", std::vector<uint8_t>(dds.begin(), dds.end() - 1)},
      {"DDS without header", std::vector<uint8_t>(dds.begin(), dds.begin() + 60)},
      {"DDS of an unknown code", Dds(4, 4, 1, 0x4, FourCC('D', 'X', 'T', '5'), 0, 0, 0, 0, 0, std::vector<uint8_t>(16))},
      {"DDS too large", Dds(100000, 4, 1, 0x41, 0, 32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000, {})},
      {"text", std::vector<uint8_t>{'h', 'e', 'l', 'l', 'o'}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(CreateTextureFromFileInMemory(dev(), c.data.data(), c.data.size(), &t), res::D3DXERR_INVALIDDATA) << c.what;
  // Random bytes never crash.
  std::mt19937 rng(3);
  for (int i = 0; i < 200; ++i) {
    // Lengths run from 0 to 299, covering empty input and files both shorter and longer than a DDS
    // header.
    std::vector<uint8_t> junk(rng() % 300);
    for (uint8_t& b : junk) b = static_cast<uint8_t>(rng());
    // Purely random data would hardly ever start with the DDS magic, so every third buffer that
    // has room gets it and reaches further into the DDS parsing. Results are ignored here; the
    // loop only has to finish.
    if (i % 3 == 0 && junk.size() >= 4) std::memcpy(junk.data(), "DDS ", 4);
    CreateTextureFromFileInMemory(dev(), junk.data(), junk.size(), &t);
  }
  EXPECT_EQ(CreateTextureFromFileInMemory(dev(), nullptr, 0, &t), res::INVALIDCALL);
}

// Size, level count and format are both input and output: the check overwrites them with what the
// device can create and still returns OK. They must therefore be set again before each call.
TEST_F(LoaderTest, RequirementChecksFollowTheCapabilities) {
  uint32_t w = 800, h = 600, levels = 0;
  Format f = Format::X8R8G8B8;
  ASSERT_EQ(CheckTextureRequirements(dev(), &w, &h, &levels, USAGE_RENDERTARGET, &f, Pool::Default), res::OK);
  EXPECT_EQ(w, 800u);  // this device takes any size
  EXPECT_EQ(h, 600u);
  // Level count follows the larger side: 800 halves down to 1 in nine steps, which makes ten
  // levels.
  EXPECT_EQ(levels, 10u);
  Caps caps;
  caps.textureCaps |= TEXTURECAPS_POW2 | TEXTURECAPS_CUBEMAP_POW2;
  caps.formats &= ~(FormatCapsBit(Format::DXT1) | FormatCapsBit(Format::L8));
  caps.maxTextureWidth = caps.maxTextureHeight = 512;
  // The device is created again with the reduced capabilities, and the checks after this line
  // expect its limits.
  Create(64, 64, &caps);
  // The e-prefixed fields are the expected results. 800 × 600 would round up to 1024 × 1024 and is
  // cut to the 512 limit; 200 × 100 becomes 256 × 128, whose full chain has nine levels. A size of
  // 0 or DX_DEFAULT gives 256. DXT1 is replaced by a format with alpha and L8 by one without, as
  // both were removed above.
  struct Case {
    uint32_t w, h, levels, usage;
    Format format;
    uint32_t ew, eh, elevels;
    Format eformat;
  } cases[] = {
      {800, 600, 1, USAGE_RENDERTARGET, Format::X8R8G8B8, 512, 512, 1, Format::X8R8G8B8},
      {200, 100, 0, 0, Format::DXT1, 256, 128, 9, Format::A8R8G8B8},
      {0, DX_DEFAULT, DX_DEFAULT, 0, Format::L8, 256, 256, 9, Format::X8R8G8B8},
      {256, 1, 1, 0, Format::Unknown, 256, 1, 1, Format::A8R8G8B8},
      {64, 64, 1, USAGE_RENDERTARGET, Format::A8L8, 64, 64, 1, Format::A8R8G8B8},
      {64, 64, 1, USAGE_DEPTHSTENCIL, Format::D24S8, 64, 64, 1, Format::D24S8},
  };
  for (const Case& c : cases) {
    w = c.w, h = c.h, levels = c.levels;
    f = c.format;
    ASSERT_EQ(CheckTextureRequirements(dev(), &w, &h, &levels, c.usage, &f, Pool::Managed), res::OK);
    EXPECT_EQ(w, c.ew) << c.w << "x" << c.h;
    EXPECT_EQ(h, c.eh) << c.w << "x" << c.h;
    EXPECT_EQ(levels, c.elevels) << c.w << "x" << c.h;
    EXPECT_EQ(f, c.eformat) << c.w << "x" << c.h;
  }
  uint32_t edge = 100;
  levels = 1;
  f = Format::X8R8G8B8;
  // Cube textures have their own power-of-two capability and a single edge length, so 100 is
  // rounded up to 128.
  ASSERT_EQ(CheckCubeTextureRequirements(dev(), &edge, &levels, USAGE_RENDERTARGET, &f, Pool::Default), res::OK);
  EXPECT_EQ(edge, 128u);
}

// Level 0 is filled with one colour in each part, so any correct average reproduces that colour
// exactly and the checks need no tolerance.
TEST_F(LoaderTest, FilterTextureRebuildsTheLowerLevels) {
  std::shared_ptr<Texture> t;
  ASSERT_EQ(dev()->CreateTexture(4, 4, 3, 0, Format::A8R8G8B8, Pool::Managed, &t), res::OK);
  // Only level 0 is written; levels 1 and 2 get their contents from the FilterTexture call that
  // follows.
  Fill(t.get(), 0, std::vector<uint32_t>(16, 0xFF804020));
  ASSERT_EQ(FilterTexture(t.get(), 0, DX_DEFAULT), res::OK);
  EXPECT_EQ(ReadLevel(t.get(), 2)[0], 0xFF804020u);
  // A render-target texture filters on the card's copy.
  std::shared_ptr<Texture> rt;
  ASSERT_EQ(dev()->CreateTexture(8, 8, 2, USAGE_RENDERTARGET, Format::X8R8G8B8, Pool::Default, &rt), res::OK);
  std::shared_ptr<Surface> level;
  rt->GetSurfaceLevel(0, &level);
  // Level 0 is bound as render target so that Clear fills it; nothing is written to it through a
  // lock.
  ASSERT_EQ(dev()->SetRenderTarget(level.get(), nullptr), res::OK);
  ASSERT_EQ(dev()->Clear(0, nullptr, CLEAR_TARGET, 0xFF00FF00, 1, 0), res::OK);
  ASSERT_EQ(FilterTexture(rt.get(), 0, FILTER_BOX), res::OK);
  EXPECT_EQ(ReadLevel(rt.get(), 1)[3], 0xFF00FF00u);
  // Cube textures filter every face.
  std::shared_ptr<CubeTexture> cube;
  // Zero levels asks for the complete chain, so a 4 × 4 face has levels 0 to 2 and level 2 is a
  // single texel.
  ASSERT_EQ(dev()->CreateCubeTexture(4, 0, 0, Format::X8R8G8B8, Pool::Managed, &cube), res::OK);
  LockedRect lr;
  ASSERT_EQ(cube->LockRect(CubeFace::NegativeY, 0, &lr, nullptr, 0), res::OK);
  // The pitch is in bytes, so it is divided by 4 to step through 32-bit texels; i / 4 is the row
  // and i % 4 the column.
  for (int i = 0; i < 16; ++i) static_cast<uint32_t*>(lr.bits)[(i / 4) * (lr.pitch / 4) + i % 4] = 0xFF0000FF;
  cube->UnlockRect(CubeFace::NegativeY, 0);
  ASSERT_EQ(FilterTexture(cube.get(), 0, DX_DEFAULT), res::OK);
  // Only this face was filled, so blue in its last level has to come from its own level 0 and not
  // from another face.
  ASSERT_EQ(cube->LockRect(CubeFace::NegativeY, 2, &lr, nullptr, LOCK_READONLY), res::OK);
  EXPECT_EQ(static_cast<const uint32_t*>(lr.bits)[0], 0xFF0000FFu);
  cube->UnlockRect(CubeFace::NegativeY, 2);
}

}  // namespace
}  // namespace kes::gfx::testing
