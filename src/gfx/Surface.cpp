/*
 * Answers size and layout questions about pixel and vertex formats, and keeps the lock state of
 * buffers and surfaces. The format helpers build on each other: ImageBytes multiplies RowPitch,
 * which picks between BlockBytes and BytesPerPixel, and a zero from one of those two means the
 * format is not of its kind. Lock and LockRect hand out pointers into the object's own storage and
 * refuse a second lock until the matching unlock. Plain and cube textures share one routine for
 * describing a level.
 */
#include <algorithm>

#include "gfx/Device.h"

namespace kes::gfx {

// Counts colour bits as a display mode would: the unused byte of X8R8G8B8 is included (32), but
// both 5-5-5 formats give 15 whatever their top bit holds.
int DisplayFormatDepth(Format f) {
  switch (f) {
    case Format::R8G8B8:
      return 24;
    case Format::A8R8G8B8:
    case Format::X8R8G8B8:
      return 32;
    case Format::R5G6B5:
      return 16;
    case Format::X1R5G5B5:
    case Format::A1R5G5B5:
      return 15;
    default:
      return 0;
  }
}

uint32_t BytesPerPixel(Format f) {
  switch (f) {
    case Format::A8R8G8B8:
    case Format::X8R8G8B8:
    case Format::D32:
    case Format::D24S8:
    case Format::D24X8:
    case Format::D24X4S4:
      return 4;
    case Format::R8G8B8:
      return 3;
    case Format::R5G6B5:
    case Format::X1R5G5B5:
    case Format::A1R5G5B5:
    case Format::A4R4G4B4:
    case Format::A8L8:
    case Format::V8U8:
    case Format::D16:
    case Format::D16_LOCKABLE:
    case Format::D15S1:
      return 2;
    case Format::L8:
    case Format::A8:
      return 1;
    default:
      return 0;
  }
}

// Bytes per 4x4 block; zero doubles as the test for "not block-compressed" in the functions below.
uint32_t BlockBytes(Format f) {
  if (f == Format::DXT1) return 8;
  if (f == Format::DXT3) return 16;
  return 0;
}

bool IsDepthFormat(Format f) { return DepthBits(f) != 0; }

bool IsStencilFormat(Format f) { return f == Format::D24S8 || f == Format::D24X4S4 || f == Format::D15S1; }

uint32_t DepthBits(Format f) {
  switch (f) {
    case Format::D32:
      return 32;
    case Format::D24S8:
    case Format::D24X8:
    case Format::D24X4S4:
      return 24;
    case Format::D16:
    case Format::D16_LOCKABLE:
      return 16;
    case Format::D15S1:
      return 15;
    default:
      return 0;
  }
}

uint32_t RowPitch(Format f, uint32_t width) {
  // Partial blocks count as whole ones: a DXT1 row 5 pixels wide takes (5 + 3) / 4 = 2 blocks, 16
  // bytes.
  if (const uint32_t block = BlockBytes(f)) return ((width + 3) / 4) * block;
  return width * BytesPerPixel(f);
}

uint32_t ImageBytes(Format f, uint32_t width, uint32_t height) {
  const uint32_t rows = BlockBytes(f) ? (height + 3) / 4 : height;
  return RowPitch(f, width) * rows;
}

// Counts halvings of the longer side down to 1, so 256x64 gives 9 levels. A size of zero still
// gives 1.
uint32_t FullMipCount(uint32_t width, uint32_t height) {
  uint32_t n = 1;
  for (uint32_t s = std::max(width, height); s > 1; s >>= 1) ++n;
  return n;
}

// Adds up the parts the FVF code names; position, normal and one two-float texture coordinate set
// make 12 + 12 + 8 = 32 bytes. Zero means the code is not valid.
uint32_t VertexSize(uint32_t fvf) {
  uint32_t size = 0;
  switch (fvf & FVF_POSITION_MASK) {
    case FVF_XYZ: size = 12; break;
    case FVF_XYZRHW: size = 16; break;
    case FVF_XYZB1: size = 16; break;
    case FVF_XYZB2: size = 20; break;
    case FVF_XYZB3: size = 24; break;
    case FVF_XYZB4: size = 28; break;
    case FVF_XYZB5: size = 32; break;
    default: return 0;
  }
  if (fvf & FVF_NORMAL) size += 12;
  if (fvf & FVF_PSIZE) size += 4;
  if (fvf & FVF_DIFFUSE) size += 4;
  if (fvf & FVF_SPECULAR) size += 4;
  const uint32_t count = (fvf & FVF_TEXCOUNT_MASK) >> FVF_TEXCOUNT_SHIFT;
  if (count > 8) return 0;
  for (uint32_t i = 0; i < count; ++i) {
    // Each coordinate set has a two-bit size code from bit 16 upwards; the limit of 8 sets keeps
    // the shift at 30 or below.
    switch ((fvf >> (16 + 2 * i)) & 3) {
      case FVF_TEXTUREFORMAT1: size += 4; break;
      case FVF_TEXTUREFORMAT2: size += 8; break;
      case FVF_TEXTUREFORMAT3: size += 12; break;
      default: size += 16; break;
    }
  }
  return size;
}

Buffer::Buffer(uint32_t length, uint32_t usage, Pool pool) : usage_(usage), pool_(pool), data_(length) {}

// Out of line so that the backend copy (which may unbind itself from the device) goes first.
Buffer::~Buffer() { gpu_.reset(); }

Result Buffer::Lock(uint32_t offset, uint32_t size, uint8_t** data, uint32_t flags) {
  // The offset is checked first so that the subtraction cannot wrap. With 100 bytes, offset 90 and
  // size 20 fail because only 10 remain.
  if (!data || locked_ || offset > data_.size() || size > data_.size() - offset) return res::INVALIDCALL;
  *data = data_.data() + offset;
  locked_ = true;
  // Set at lock time, since the caller writes through the pointer and Unlock learns nothing about
  // it.
  if (!(flags & LOCK_READONLY)) dirty_ = true;
  return res::OK;
}

Result Buffer::Unlock() {
  if (!locked_) return res::INVALIDCALL;
  locked_ = false;
  return res::OK;
}

// Allocates its own pixels, with rows padded to 4 bytes: 5 pixels of R5G6B5 take 10 bytes and get
// a pitch of 12.
Surface::Surface(uint32_t width, uint32_t height, Format format)
    : width_(width), height_(height), format_(format), pitch_(((width * BytesPerPixel(format)) + 3) & ~3u),
      pixels_(static_cast<size_t>(pitch_) * height) {}

Surface::Surface(uint32_t width, uint32_t height, Format format, uint32_t usage, Pool pool, GpuImage* gpu,
                 uint32_t face, uint32_t level)
    : width_(width), height_(height), format_(format), usage_(usage), pool_(pool), gpu_(gpu), face_(face),
      level_(level) {}

SurfaceDesc Surface::GetDesc() const {
  SurfaceDesc d;
  d.format = format_;
  d.type = ResourceType::Surface;
  d.usage = usage_;
  d.pool = pool_;
  // The unpadded size, which can be smaller than pitch_ times height.
  d.size = ImageBytes(format_, width_, height_);
  d.width = width_;
  d.height = height_;
  return d;
}

// Null stands for the whole surface. The right and bottom edges are exclusive, so they may equal
// the size, while empty or inverted rectangles fail.
bool Surface::ValidRect(const Rect* rect) const {
  if (!rect) return true;
  if (rect->x1 < 0 || rect->y1 < 0 || rect->x2 > static_cast<int32_t>(width_) ||
      rect->y2 > static_cast<int32_t>(height_) || rect->x1 >= rect->x2 || rect->y1 >= rect->y2)
    return false;
  // Block-compressed surfaces lock whole blocks.
  if (BlockBytes(format_) && ((rect->x1 | rect->y1) & 3)) return false;
  return true;
}

Result Surface::LockRect(LockedRect* out, const Rect* rect, uint32_t) {
  if (!out || locked_ || !ValidRect(rect)) return res::INVALIDCALL;
  size_t offset = 0;
  if (rect) offset = static_cast<size_t>(rect->y1) * pitch_ + static_cast<size_t>(rect->x1) * BytesPerPixel(format_);
  out->pitch = static_cast<int32_t>(pitch_);
  out->bits = pixels_.data() + offset;
  locked_ = true;
  return res::OK;
}

Result Surface::UnlockRect() {
  if (!locked_) return res::INVALIDCALL;
  locked_ = false;
  return res::OK;
}

namespace {
Result LevelDesc(const BaseTexture& t, uint32_t level, SurfaceDesc* desc) {
  if (!desc || level >= t.GetLevelCount()) return res::INVALIDCALL;
  desc->format = t.GetFormat();
  desc->type = ResourceType::Surface;
  desc->usage = t.Usage();
  desc->pool = t.GetPool();
  desc->width = MipSize(t.Width(), level);
  desc->height = MipSize(t.Height(), level);
  desc->size = ImageBytes(desc->format, desc->width, desc->height);
  desc->multiSampleType = 0;
  return res::OK;
}
}  // namespace

Result Texture::GetLevelDesc(uint32_t level, SurfaceDesc* desc) const { return LevelDesc(*this, level, desc); }
Result CubeTexture::GetLevelDesc(uint32_t level, SurfaceDesc* desc) const { return LevelDesc(*this, level, desc); }

}  // namespace kes::gfx
