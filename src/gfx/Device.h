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
