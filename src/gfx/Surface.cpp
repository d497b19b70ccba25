#include "gfx/Device.h"

namespace kes::gfx {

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
    switch ((fvf >> (16 + 2 * i)) & 3) {
      case FVF_TEXTUREFORMAT1: size += 4; break;
      case FVF_TEXTUREFORMAT2: size += 8; break;
      case FVF_TEXTUREFORMAT3: size += 12; break;
      default: size += 16; break;
    }
  }
  return size;
}

Result Buffer::Lock(uint32_t offset, uint32_t size, uint8_t** data, uint32_t flags) {
  if (!data || locked_ || offset > data_.size() || size > data_.size() - offset) return res::INVALIDCALL;
  *data = data_.data() + offset;
  locked_ = true;
  if (!(flags & LOCK_READONLY)) dirty_ = true;
  return res::OK;
}

Result Buffer::Unlock() {
  if (!locked_) return res::INVALIDCALL;
  locked_ = false;
  return res::OK;
}

Surface::Surface(uint32_t width, uint32_t height, Format format)
    : width_(width), height_(height), format_(format), pitch_(((width * BytesPerPixel(format)) + 3) & ~3u),
      pixels_(static_cast<size_t>(pitch_) * height) {}

Result Surface::LockRect(LockedRect* out, const Rect* rect, uint32_t) {
  if (!out || locked_) return res::INVALIDCALL;
  size_t offset = 0;
  if (rect) {
    if (rect->x1 < 0 || rect->y1 < 0 || rect->x2 > static_cast<int32_t>(width_) ||
        rect->y2 > static_cast<int32_t>(height_) || rect->x1 >= rect->x2 || rect->y1 >= rect->y2)
      return res::INVALIDCALL;
    offset = static_cast<size_t>(rect->y1) * pitch_ + static_cast<size_t>(rect->x1) * BytesPerPixel(format_);
  }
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

}  // namespace kes::gfx
