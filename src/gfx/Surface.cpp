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
