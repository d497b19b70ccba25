#pragma once
// The graphics device: Direct3D 8 concepts with our own names, results as documented
// result codes (platform/Result.h). This part covers the device's life: creation and
// capabilities, the cooperative-level test, reset, scenes, clears, viewports, present and
// front-buffer read-back, plus system-memory image surfaces.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "gfx/Types.h"
#include "platform/Result.h"

namespace kes {
class Window;
}

namespace kes::gfx {

struct LockedRect {
  int32_t pitch = 0;
  void* bits = nullptr;
};

// Bytes per pixel of an uncompressed format; 0 for block-compressed or unknown formats.
uint32_t BytesPerPixel(Format f);

// A surface in system memory (image surface): readable and writable through LockRect.
class Surface {
 public:
  Surface(uint32_t width, uint32_t height, Format format);
  virtual ~Surface() = default;
  Surface(const Surface&) = delete;
  Surface& operator=(const Surface&) = delete;

  uint32_t Width() const { return width_; }
  uint32_t Height() const { return height_; }
  Format GetFormat() const { return format_; }
  uint32_t Pitch() const { return pitch_; }

  Result LockRect(LockedRect* out, const Rect* rect, uint32_t flags);
  Result UnlockRect();
  bool Locked() const { return locked_; }

  // Direct access for the device.
  uint8_t* Data() { return pixels_.data(); }
  const uint8_t* Data() const { return pixels_.data(); }

 private:
  uint32_t width_, height_;
  Format format_;
  uint32_t pitch_;
  std::vector<uint8_t> pixels_;
  bool locked_ = false;
};

// Bytes of one vertex of a flexible vertex format; 0 for an invalid format.
uint32_t VertexSize(uint32_t fvf);

// Vertex and index buffers keep their contents in memory (so they survive a reset); the
// backend uploads what was written since the last draw that used them.
class Buffer {
 public:
  Buffer(uint32_t length, uint32_t usage, Pool pool) : usage_(usage), pool_(pool), data_(length) {}
  virtual ~Buffer() = default;
  Buffer(const Buffer&) = delete;
  Buffer& operator=(const Buffer&) = delete;

  // size 0 locks from offset to the end.
  Result Lock(uint32_t offset, uint32_t size, uint8_t** data, uint32_t flags);
  Result Unlock();
  uint32_t Length() const { return static_cast<uint32_t>(data_.size()); }
  uint32_t Usage() const { return usage_; }
  Pool GetPool() const { return pool_; }
  bool Locked() const { return locked_; }

  // For the backend: the bytes, and whether they changed since MarkClean.
  const uint8_t* Data() const { return data_.data(); }
  bool Dirty() const { return dirty_; }
  void MarkClean() { dirty_ = false; }

 private:
  uint32_t usage_;
  Pool pool_;
  std::vector<uint8_t> data_;
  bool locked_ = false;
  bool dirty_ = true;
};

class VertexBuffer : public Buffer {
 public:
  VertexBuffer(uint32_t length, uint32_t usage, uint32_t fvf, Pool pool) : Buffer(length, usage, pool), fvf_(fvf) {}
  uint32_t FVF() const { return fvf_; }

 private:
  uint32_t fvf_;
};

class IndexBuffer : public Buffer {
 public:
  IndexBuffer(uint32_t length, uint32_t usage, Format format, Pool pool)
      : Buffer(length, usage, pool), format_(format) {}
  Format GetFormat() const { return format_; }

 private:
  Format format_;
};

class Device {
 public:
  virtual ~Device() = default;

  // OK, DEVICELOST or DEVICENOTRESET.
  virtual Result TestCooperativeLevel() = 0;
  // Rebuilds the back buffer from params; fails with INVALIDCALL while resources that a reset
  // destroys (render targets, depth surfaces) are alive, DEVICELOST while still lost.
  virtual Result Reset(const PresentParams& params) = 0;

  virtual Result BeginScene() = 0;
  virtual Result EndScene() = 0;
  virtual Result Clear(uint32_t count, const Rect* rects, uint32_t flags, uint32_t color, float z,
                       uint32_t stencil) = 0;
  virtual Result SetViewport(const Viewport& viewport) = 0;
  virtual Result GetViewport(Viewport* viewport) = 0;
  // Presents the whole back buffer.
  virtual Result Present() = 0;

  virtual Result CreateVertexBuffer(uint32_t length, uint32_t usage, uint32_t fvf, Pool pool,
                                    std::unique_ptr<VertexBuffer>* out) = 0;
  virtual Result CreateIndexBuffer(uint32_t length, uint32_t usage, Format format, Pool pool,
                                   std::unique_ptr<IndexBuffer>* out) = 0;

  virtual Result CreateImageSurface(uint32_t width, uint32_t height, Format format,
                                    std::unique_ptr<Surface>* out) = 0;
  // Copies the picture last presented into an A8R8G8B8 image surface of at least the
  // back-buffer size.
  virtual Result GetFrontBuffer(Surface* destination) = 0;

  virtual Result GetDeviceCaps(Caps* caps) = 0;
  virtual const PresentParams& GetPresentParams() const = 0;
  virtual AdapterIdentifier GetAdapterIdentifier() = 0;

  // Resources that a reset destroys register here; Reset refuses while any are alive.
  void AddResetBoundResource() { ++resetBound_; }
  void RemoveResetBoundResource() { --resetBound_; }
  int ResetBoundResources() const { return resetBound_; }

  // Test hook: true makes the device lost (as a minimised window does); false lets it come
  // back as not reset until Reset is called.
  virtual void SimulateLoss(bool lost) = 0;

 private:
  int resetBound_ = 0;
};

// Creates the OpenGL-backed device on window. capsOverride, when given, replaces the
// capabilities the device reports (tests use fewer stages or no hardware vertex processing).
Result CreateDevice(Window& window, const PresentParams& params, const Caps* capsOverride,
                    std::unique_ptr<Device>* out);

}  // namespace kes::gfx
