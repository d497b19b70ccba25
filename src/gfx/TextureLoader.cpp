/*
 * Turns image files held in memory into textures and rebuilds mip chains. Decode recognises the
 * file type and yields its properties plus, on request, level 0 as ARGB pixels. The requirement
 * checks then bend the wanted size, level count and format to what the device takes, and only
 * after that is the texture created and filled. Scaling and filtering work on ARGB pictures, which
 * WriteLevel encodes into the texture's format; DDS levels that already fit are copied without
 * decoding. Lock and unlock callbacks let the same filtering code serve plain textures and cube
 * faces.
 */
#include "gfx/TextureLoader.h"

#include <stb_image.h>
#include <stb_image_resize.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <functional>

#include "gfx/Dds.h"
#include "gfx/Pixels.h"

namespace kes::gfx {
namespace {

// A picture as ARGB pixels, rows from the top.
struct Picture {
  uint32_t width = 0, height = 0;
  // Holds width * height pixels with no padding between rows; the index arithmetic below depends
  // on that.
  std::vector<uint32_t> argb;
};

// Smallest power of two not below v: 5 gives 8, 0 gives 1. The cap at 2^31 stops the shift from
// reaching zero and looping forever.
uint32_t NextPow2(uint32_t v) {
  uint32_t p = 1;
  while (p < v && p < 0x80000000u) p <<= 1;
  return p;
}
// Largest power of two not above v: 1000 gives 512, while 0 gives 1. At 2^31 the doubled value
// wraps to 0, so the second condition has to end the loop.
uint32_t PrevPow2(uint32_t v) {
  uint32_t p = 1;
  while (p * 2 <= v && p < 0x80000000u) p <<= 1;
  return p;
}

// Returns a picture of exactly w by h. The low 16 bits of filter choose the method and higher bits
// carry flags; defaultKind applies only when filter is DX_DEFAULT.
Picture Resample(const Picture& src, uint32_t w, uint32_t h, uint32_t filter, uint32_t defaultKind) {
  Picture out;
  out.width = w;
  out.height = h;
  out.argb.assign(static_cast<size_t>(w) * h, 0);
  uint32_t kind = filter == DX_DEFAULT ? defaultKind : (filter & 0xFFFF);
  // At equal size, point sampling maps each pixel onto itself, so this is an exact copy and no
  // filter can alter the values.
  if (src.width == w && src.height == h && kind != FILTER_NONE) kind = FILTER_POINT;
  switch (kind) {
    case FILTER_NONE:
      // No scaling: the picture sits in the top-left corner, the rest is transparent black.
      for (uint32_t y = 0; y < std::min(h, src.height); ++y)
        std::memcpy(&out.argb[static_cast<size_t>(y) * w], &src.argb[static_cast<size_t>(y) * src.width],
                    4 * std::min(w, src.width));
      return out;
    case FILTER_POINT:
      for (uint32_t y = 0; y < h; ++y) {
        // Samples at the centre of the target pixel: going from 4 rows to 2, rows 0 and 1 read
        // source rows 1 and 3. The result stays below src.height, and 64-bit arithmetic keeps the
        // product from overflowing.
        const uint32_t sy = static_cast<uint32_t>((static_cast<uint64_t>(y) * 2 + 1) * src.height / (2ull * h));
        for (uint32_t x = 0; x < w; ++x) {
          const uint32_t sx = static_cast<uint32_t>((static_cast<uint64_t>(x) * 2 + 1) * src.width / (2ull * w));
          out.argb[static_cast<size_t>(y) * w + x] = src.argb[static_cast<size_t>(sy) * src.width + sx];
        }
      }
      return out;
    default: {
      // Each byte channel is filtered on its own (no premultiplied alpha); edges wrap unless
      // mirrored, as the filter flags say.
      const stbir_filter f = kind == FILTER_BOX ? STBIR_FILTER_BOX : STBIR_FILTER_TRIANGLE;
      // DX_DEFAULT is a marker for the whole word, so its bits must not be read as mirror flags.
      const uint32_t flags = filter == DX_DEFAULT ? 0 : filter;
      const stbir_edge eu = (flags & FILTER_MIRROR_U) ? STBIR_EDGE_REFLECT : STBIR_EDGE_WRAP;
      const stbir_edge ev = (flags & FILTER_MIRROR_V) ? STBIR_EDGE_REFLECT : STBIR_EDGE_WRAP;
      stbir_resize(src.argb.data(), static_cast<int>(src.width), static_cast<int>(src.height),
                   static_cast<int>(4 * src.width), out.argb.data(), static_cast<int>(w), static_cast<int>(h),
                   static_cast<int>(4 * w), STBIR_TYPE_UINT8, 4, STBIR_ALPHA_CHANNEL_NONE, 0, eu, ev, f, f,
                   STBIR_COLORSPACE_LINEAR, nullptr);
      return out;
    }
  }
}

using LockFn = std::function<Result(uint32_t level, LockedRect*, uint32_t flags)>;
using UnlockFn = std::function<Result(uint32_t level)>;

// The picture must already have the level's size, since its own width and height decide how much
// is written. A failed lock is returned before anything is touched.
Result WriteLevel(const LockFn& lock, const UnlockFn& unlock, uint32_t level, Format f, const Picture& p) {
  LockedRect lr;
  const Result r = lock(level, &lr, 0);
  if (Failed(r)) return r;
  EncodeFromArgb(f, p.argb.data(), p.width, p.height, static_cast<uint8_t*>(lr.bits), static_cast<uint32_t>(lr.pitch));
  return unlock(level);
}

// The caller supplies w and h because a lock yields only a pointer and a pitch. The lock is
// read-only, as the level is not changed.
Result ReadLevel(const LockFn& lock, const UnlockFn& unlock, uint32_t level, Format f, uint32_t w, uint32_t h,
                 Picture* p) {
  LockedRect lr;
  const Result r = lock(level, &lr, LOCK_READONLY);
  if (Failed(r)) return r;
  p->width = w;
  p->height = h;
  p->argb.resize(static_cast<size_t>(w) * h);
  DecodeToArgb(f, static_cast<const uint8_t*>(lr.bits), static_cast<uint32_t>(lr.pitch), w, h, p->argb.data());
  return unlock(level);
}

// Fills levels first.. from the picture of level first - 1.
Result FilterChain(const LockFn& lock, const UnlockFn& unlock, Format f, uint32_t width, uint32_t height,
                   uint32_t levels, uint32_t first, Picture prev, uint32_t filter) {
  // Each level is made from the one just written, not from the top one, while its size is derived
  // from level 0. When first equals levels nothing is written and the result is OK.
  for (uint32_t l = first; l < levels; ++l) {
    Picture cur = Resample(prev, MipSize(width, l), MipSize(height, l), filter, FILTER_BOX);
    const Result r = WriteLevel(lock, unlock, l, f, cur);
    if (Failed(r)) return r;
    prev = std::move(cur);
  }
  return res::OK;
}

// Goes by the leading bytes, testing the length before reading them. TGA has no signature at its
// start, so it is the answer for whatever is left, including data that is no image; Decode then
// relies on stb_image to reject that.
ImageFileFormat FileFormatOf(const uint8_t* d, size_t n) {
  if (n >= 4 && std::memcmp(d, "DDS ", 4) == 0) return ImageFileFormat::DDS;
  if (n >= 2 && d[0] == 'B' && d[1] == 'M') return ImageFileFormat::BMP;
  if (n >= 4 && d[0] == 0x89 && d[1] == 'P' && d[2] == 'N' && d[3] == 'G') return ImageFileFormat::PNG;
  if (n >= 2 && d[0] == 0xFF && d[1] == 0xD8) return ImageFileFormat::JPG;
  return ImageFileFormat::TGA;
}

// What Decode found: ddsImage is filled only for DDS files, and picture only when pixels were
// asked for.
struct Source {
  ImageInfo info;
  bool dds = false;
  DdsImage ddsImage;
  Picture picture;  // level 0
};

// With pixels false it stops once info is filled, which spares stb_image files the full decode. On
// failure s may be partly filled, so callers use it only after success.
Result Decode(const void* data, size_t size, Source* s, bool pixels) {
  const uint8_t* d = static_cast<const uint8_t*>(data);
  if (!d || size == 0) return res::INVALIDCALL;
  s->info.imageFileFormat = FileFormatOf(d, size);
  if (s->info.imageFileFormat == ImageFileFormat::DDS) {
    if (!ReadDds(d, size, &s->ddsImage)) return res::D3DXERR_INVALIDDATA;
    s->dds = true;
    s->info.width = s->ddsImage.width;
    s->info.height = s->ddsImage.height;
    s->info.mipLevels = static_cast<uint32_t>(s->ddsImage.levels.size());
    s->info.format = s->ddsImage.format;
    // Only level 0 is decoded here; the file's other levels stay in ddsImage in their stored
    // format.
    if (pixels) {
      Picture& p = s->picture;
      p.width = s->info.width;
      p.height = s->info.height;
      p.argb.resize(static_cast<size_t>(p.width) * p.height);
      DecodeToArgb(s->ddsImage.format, s->ddsImage.levels[0].data(), RowPitch(s->ddsImage.format, p.width), p.width,
                   p.height, p.argb.data());
    }
    return res::OK;
  }
  // stb_image takes the length as an int, so a larger size would be cut by the casts below.
  if (size > static_cast<size_t>(INT_MAX)) return res::D3DXERR_INVALIDDATA;
  int w = 0, h = 0, comp = 0;
  // Reads the header alone, so oversized pictures are refused before memory is spent on them. At
  // the limit, 16384 * 16384 * 4 bytes is 2^30, which still fits an int.
  if (!stbi_info_from_memory(d, static_cast<int>(size), &w, &h, &comp) || w <= 0 || h <= 0 || w > 16384 || h > 16384)
    return res::D3DXERR_INVALIDDATA;
  s->info.width = static_cast<uint32_t>(w);
  s->info.height = static_cast<uint32_t>(h);
  s->info.mipLevels = 1;
  switch (comp) {
    case 1: s->info.format = Format::L8; break;
    case 2: s->info.format = Format::A8L8; break;
    case 3: s->info.format = s->info.imageFileFormat == ImageFileFormat::JPG ? Format::X8R8G8B8 : Format::R8G8B8; break;
    default: s->info.format = Format::A8R8G8B8; break;
  }
  if (!pixels) return res::OK;
  int lw = 0, lh = 0, lc = 0;
  // The final 4 asks for RGBA whatever the file holds, so the loop below can count on four bytes
  // per pixel.
  stbi_uc* rgba = stbi_load_from_memory(d, static_cast<int>(size), &lw, &lh, &lc, 4);
  if (!rgba || lw != w || lh != h) {
    if (rgba) stbi_image_free(rgba);
    return res::D3DXERR_INVALIDDATA;
  }
  Picture& p = s->picture;
  p.width = s->info.width;
  p.height = s->info.height;
  p.argb.resize(static_cast<size_t>(w) * h);
  for (size_t i = 0; i < p.argb.size(); ++i) {
    const stbi_uc* c = rgba + 4 * i;
    // Reorders RGBA bytes into an ARGB word: 11 22 33 44 (hex) becomes 0x44112233. Alpha is
    // widened to unsigned first because shifting 255 by 24 would overflow an int.
    p.argb[i] = static_cast<uint32_t>(c[3]) << 24 | c[0] << 16 | c[1] << 8 | c[2];
  }
  stbi_image_free(rgba);
  return res::OK;
}

// Formats to try, in order, when the device does not take the one asked for.
std::vector<Format> Substitutes(Format f, uint32_t usage) {
  // The requested format leads the list, and its second appearance further on merely repeats a
  // check that already failed.
  if (usage & USAGE_DEPTHSTENCIL) return {f, Format::D24S8, Format::D24X8, Format::D16, Format::D32, Format::D15S1};
  switch (f) {
    case Format::DXT1: return {f, Format::A8R8G8B8, Format::A1R5G5B5, Format::A4R4G4B4, Format::X8R8G8B8};
    case Format::DXT3: return {f, Format::A8R8G8B8, Format::A4R4G4B4};
    case Format::L8: return {f, Format::X8R8G8B8, Format::R5G6B5, Format::A8R8G8B8};
    case Format::A8L8: return {f, Format::A8R8G8B8, Format::A4R4G4B4};
    case Format::V8U8: return {f, Format::A8R8G8B8};
    case Format::A8: return {f, Format::A8R8G8B8, Format::A4R4G4B4};
    case Format::R8G8B8: return {f, Format::X8R8G8B8, Format::A8R8G8B8, Format::R5G6B5};
    case Format::X8R8G8B8: return {f, Format::A8R8G8B8, Format::R5G6B5, Format::X1R5G5B5};
    case Format::A8R8G8B8: return {f, Format::A4R4G4B4, Format::A1R5G5B5, Format::X8R8G8B8};
    case Format::R5G6B5: return {f, Format::X1R5G5B5, Format::X8R8G8B8, Format::A8R8G8B8};
    case Format::X1R5G5B5: return {f, Format::R5G6B5, Format::X8R8G8B8, Format::A1R5G5B5};
    case Format::A1R5G5B5: return {f, Format::A8R8G8B8, Format::A4R4G4B4};
    case Format::A4R4G4B4: return {f, Format::A8R8G8B8, Format::A1R5G5B5};
    // Formats without a case of their own, depth formats lacking the depth usage among them, are
    // replaced outright: f itself is not tried.
    default: return {Format::A8R8G8B8, Format::X8R8G8B8};
  }
}

// Takes the first candidate the device accepts, treating Unknown as A8R8G8B8. *format is written
// only on success.
Result ChooseFormat(Device* device, uint32_t usage, ResourceType type, Format* format) {
  const Format want = *format == Format::Unknown ? Format::A8R8G8B8 : *format;
  for (Format f : Substitutes(want, usage))
    if (Succeeded(device->CheckDeviceFormat(usage & (USAGE_RENDERTARGET | USAGE_DEPTHSTENCIL), type, f))) {
      *format = f;
      return res::OK;
    }
  return res::NOTAVAILABLE;
}

}  // namespace

Result GetImageInfoFromFileInMemory(const void* data, size_t size, ImageInfo* info) {
  if (!info) return res::INVALIDCALL;
  Source s;
  const Result r = Decode(data, size, &s, false);
  if (Succeeded(r)) *info = s.info;
  return r;
}

// Each pointer is both input and output and may be null. Null, zero and DX_DEFAULT select 256 for
// a side and the full chain for the level count. Nothing is written back unless a format was
// found.
Result CheckTextureRequirements(Device* device, uint32_t* width, uint32_t* height, uint32_t* mipLevels,
                                uint32_t usage, Format* format, Pool pool) {
  if (!device) return res::INVALIDCALL;
  (void)pool;
  Caps caps;
  device->GetDeviceCaps(&caps);
  uint32_t w = width && *width && *width != DX_DEFAULT ? *width : 256;
  uint32_t h = height && *height && *height != DX_DEFAULT ? *height : 256;
  w = std::min(w, caps.maxTextureWidth);
  h = std::min(h, caps.maxTextureHeight);
  if (caps.textureCaps & TEXTURECAPS_POW2) {
    // Rounding up can pass the device limit, so the result is capped at the largest power of two
    // within it: with a limit of 3000, a width of 2500 becomes 4096 and then 2048.
    w = std::min(NextPow2(w), PrevPow2(caps.maxTextureWidth));
    h = std::min(NextPow2(h), PrevPow2(caps.maxTextureHeight));
  }
  if (caps.textureCaps & TEXTURECAPS_SQUAREONLY) w = h = std::max(w, h);
  // Counted from the adjusted size, so this has to follow the steps above; a request for more
  // levels is cut to this number.
  const uint32_t full = FullMipCount(w, h);
  uint32_t levels = mipLevels && *mipLevels && *mipLevels != DX_DEFAULT ? std::min(*mipLevels, full) : full;
  if (!(caps.textureCaps & TEXTURECAPS_MIPMAP)) levels = 1;
  Format f = format ? *format : Format::Unknown;
  const Result r = ChooseFormat(device, usage, ResourceType::Texture, &f);
  if (Failed(r)) return r;
  if (width) *width = w;
  if (height) *height = h;
  if (mipLevels) *mipLevels = levels;
  if (format) *format = f;
  return res::OK;
}

// The cube counterpart of CheckTextureRequirements, with one edge length for both sides and the
// cube-specific caps for support, power-of-two sizes and mip levels.
Result CheckCubeTextureRequirements(Device* device, uint32_t* size, uint32_t* mipLevels, uint32_t usage,
                                    Format* format, Pool pool) {
  if (!device) return res::INVALIDCALL;
  (void)pool;
  Caps caps;
  device->GetDeviceCaps(&caps);
  if (!(caps.textureCaps & TEXTURECAPS_CUBEMAP)) return res::NOTAVAILABLE;
  uint32_t e = size && *size && *size != DX_DEFAULT ? *size : 256;
  // Faces are square, so the edge must respect both the width and the height limit.
  e = std::min(e, std::min(caps.maxTextureWidth, caps.maxTextureHeight));
  if (caps.textureCaps & TEXTURECAPS_CUBEMAP_POW2) e = std::min(NextPow2(e), PrevPow2(caps.maxTextureWidth));
  const uint32_t full = FullMipCount(e, e);
  uint32_t levels = mipLevels && *mipLevels && *mipLevels != DX_DEFAULT ? std::min(*mipLevels, full) : full;
  if (!(caps.textureCaps & TEXTURECAPS_MIPCUBEMAP)) levels = 1;
  Format f = format ? *format : Format::Unknown;
  const Result r = ChooseFormat(device, usage, ResourceType::CubeTexture, &f);
  if (Failed(r)) return r;
  if (size) *size = e;
  if (mipLevels) *mipLevels = levels;
  if (format) *format = f;
  return res::OK;
}

Result CreateTextureFromFileInMemoryEx(Device* device, const void* data, size_t size, uint32_t width,
                                       uint32_t height, uint32_t mipLevels, uint32_t usage, Format format, Pool pool,
                                       uint32_t filter, uint32_t mipFilter, uint32_t colorKey, ImageInfo* srcInfo,
                                       std::shared_ptr<Texture>* out) {
  if (!device || !out) return res::INVALIDCALL;
  Source src;
  Result r = Decode(data, size, &src, true);
  if (Failed(r)) return r;
  const ImageInfo& info = src.info;
  uint32_t w = width == 0 || width == DX_DEFAULT ? info.width : width;
  uint32_t h = height == 0 || height == DX_DEFAULT ? info.height : height;
  // Zero makes CheckTextureRequirements choose the full chain, and it writes the real count back,
  // which the loops below need.
  uint32_t levels = mipLevels == DX_DEFAULT ? 0 : mipLevels;
  Format f = format;
  // Three-byte pixels are requested as X8R8G8B8 from the start, so R8G8B8 is used only when the
  // caller names it.
  if (f == Format::Unknown) f = info.format == Format::R8G8B8 ? Format::X8R8G8B8 : info.format;
  r = CheckTextureRequirements(device, &w, &h, &levels, usage, &f, pool);
  if (Failed(r)) return r;
  std::shared_ptr<Texture> tex;
  r = device->CreateTexture(w, h, levels, usage, f, pool, &tex);
  if (Failed(r)) return r;
  Texture* t = tex.get();
  // The callbacks hold a plain pointer, valid because tex keeps the texture alive until the last
  // of them has run.
  const LockFn lock = [t](uint32_t l, LockedRect* lr, uint32_t flags) { return t->LockRect(l, lr, nullptr, flags); };
  const UnlockFn unlock = [t](uint32_t l) { return t->UnlockRect(l); };

  uint32_t done = 0;
  Picture last;
  // Stored levels can be used only if nothing changes them: same format, same size and no colour
  // key, which needs decoded pixels.
  if (src.dds && f == src.ddsImage.format && w == info.width && h == info.height && colorKey == 0) {
    // The file's own levels, as they are.
    const uint32_t copy = std::min<uint32_t>(levels, static_cast<uint32_t>(src.ddsImage.levels.size()));
    for (uint32_t l = 0; l < copy; ++l) {
      LockedRect lr;
      r = t->LockRect(l, &lr, nullptr, 0);
      if (Failed(r)) return r;
      const uint32_t lw = MipSize(w, l), lh = MipSize(h, l);
      // Compressed levels are copied by rows of blocks: an 8x8 DXT1 level is 2 rows of 16 bytes.
      // Going row by row allows the texture's pitch to differ from the tightly packed file.
      const uint32_t row = RowPitch(f, lw), rows = BlockBytes(f) ? (lh + 3) / 4 : lh;
      for (uint32_t y = 0; y < rows; ++y)
        std::memcpy(static_cast<uint8_t*>(lr.bits) + static_cast<size_t>(y) * lr.pitch,
                    src.ddsImage.levels[l].data() + static_cast<size_t>(y) * row, row);
      t->UnlockRect(l);
    }
    done = copy;
    // The file holds fewer levels than the texture, so its last copied level is decoded as the
    // starting point for filtering the rest.
    if (done < levels) {
      last.width = MipSize(w, done - 1);
      last.height = MipSize(h, done - 1);
      last.argb.resize(static_cast<size_t>(last.width) * last.height);
      DecodeToArgb(f, src.ddsImage.levels[done - 1].data(), RowPitch(f, last.width), last.width, last.height,
                   last.argb.data());
    }
  } else {
    Picture& p = src.picture;
    // The key is compared with the whole word, alpha included: 0xFF000000 turns opaque black into
    // transparent black. This comes before scaling, which would blend the key colour into its
    // neighbours and leave no exact match.
    if (colorKey)
      for (uint32_t& c : p.argb)
        if (c == colorKey) c = 0;
    last = Resample(p, w, h, filter, FILTER_TRIANGLE);
    r = WriteLevel(lock, unlock, 0, f, last);
    if (Failed(r)) return r;
    done = 1;
  }
  const uint32_t kind = mipFilter == DX_DEFAULT ? FILTER_BOX : (mipFilter & 0xFFFF);
  // With FILTER_NONE the remaining levels exist but are not written. Otherwise mipFilter is passed
  // on unmasked, since Resample needs its mirror flags and handles DX_DEFAULT itself.
  if (done < levels && kind != FILTER_NONE) {
    r = FilterChain(lock, unlock, f, w, h, levels, done, std::move(last), mipFilter);
    if (Failed(r)) return r;
  }
  // Describes the file, not the texture, whose size and format may have been adjusted.
  if (srcInfo) *srcInfo = info;
  *out = std::move(tex);
  return res::OK;
}

// The defaults keep the file's own size where the device allows it, build a full mip chain and
// apply no colour key.
Result CreateTextureFromFileInMemory(Device* device, const void* data, size_t size, std::shared_ptr<Texture>* out) {
  return CreateTextureFromFileInMemoryEx(device, data, size, DX_DEFAULT, DX_DEFAULT, DX_DEFAULT, 0, Format::Unknown,
                                         Pool::Managed, DX_DEFAULT, DX_DEFAULT, 0, nullptr, out);
}

// Rebuilds the levels below srcLevel from its contents and leaves srcLevel and those above it
// alone. Depth formats are refused.
Result FilterTexture(BaseTexture* texture, uint32_t srcLevel, uint32_t filter) {
  if (!texture) return res::INVALIDCALL;
  const Format f = texture->GetFormat();
  if (IsDepthFormat(f)) return res::INVALIDCALL;
  if (srcLevel == DX_DEFAULT) srcLevel = 0;
  const uint32_t levels = texture->GetLevelCount();
  if (srcLevel >= levels) return res::INVALIDCALL;
  const uint32_t w = texture->Width(), h = texture->Height();
  auto run = [&](const LockFn& lock, const UnlockFn& unlock) {
    // The last level has nothing below it, which counts as success.
    if (srcLevel + 1 >= levels) return res::OK;
    Picture top;
    const Result r = ReadLevel(lock, unlock, srcLevel, f, MipSize(w, srcLevel), MipSize(h, srcLevel), &top);
    if (Failed(r)) return r;
    return FilterChain(lock, unlock, f, w, h, levels, srcLevel + 1, std::move(top), filter);
  };
  if (texture->GetType() == ResourceType::CubeTexture) {
    auto* cube = static_cast<CubeTexture*>(texture);
    // Faces are filtered one at a time with no blending across their edges. A failure stops the
    // loop, leaving earlier faces already rebuilt.
    for (uint32_t face = 0; face < 6; ++face) {
      const CubeFace cf = static_cast<CubeFace>(face);
      const Result r = run([&](uint32_t l, LockedRect* lr, uint32_t fl) { return cube->LockRect(cf, l, lr, nullptr, fl); },
                           [&](uint32_t l) { return cube->UnlockRect(cf, l); });
      if (Failed(r)) return r;
    }
    return res::OK;
  }
  auto* t = static_cast<Texture*>(texture);
  return run([&](uint32_t l, LockedRect* lr, uint32_t fl) { return t->LockRect(l, lr, nullptr, fl); },
             [&](uint32_t l) { return t->UnlockRect(l); });
}

}  // namespace kes::gfx
