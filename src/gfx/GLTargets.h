#pragma once
// The device's framebuffers (backend only): the back buffer and its automatic depth surface,
// their multisampled buffers when the present parameters ask for samples, the front buffer
// that Present copies the back buffer to (and GetFrontBuffer reads), and the framebuffer
// object that draws into the current render target.
#include <epoxy/gl.h>

#include <memory>

#include "gfx/GLResources.h"
#include "gfx/Multisample.h"

namespace kes {
class Window;
}

namespace kes::gfx {

class GLTargets {
 public:
  GLTargets() = default;
  GLTargets(const GLTargets&) = delete;
  GLTargets& operator=(const GLTargets&) = delete;

  void Init();
  // Releases the back buffer and deletes the framebuffers (with the context current).
  void Destroy();
  // Builds the back buffer, the automatic depth surface when asked, the multisampled buffers
  // when asked and the front buffer of params; false when the card refuses them.
  bool Build(const std::shared_ptr<DeviceLife>& life, const PresentParams& params);
  const std::shared_ptr<Surface>& BackBuffer() const { return backBuffer_; }
  const std::shared_ptr<Surface>& AutoDepth() const { return autoDepth_; }

  // Binds the draw framebuffer; attach: first attaches color and depth (null: none). The back
  // buffer with its own depth surface (or none) draws multisampled when it has samples: then
  // the multisampled buffers are bound instead and false says nothing was attached.
  bool Bind(const Surface& color, const Surface* depth, bool attach);
  // Clears the bound target's viewport (within each of count rectangles, when given) as
  // Device::Clear does; false when flags clear nothing. It leaves the colour, depth and
  // stencil write masks changed behind the state cache.
  bool Clear(const Viewport& viewport, uint32_t count, const Rect* rects, uint32_t flags, uint32_t color, float z,
             uint32_t stencil);
  // Copies the width × height back buffer to the front buffer and, unless the video is
  // headless, shows it in window; true when that changed GL state behind the state cache.
  bool Present(Window& window, uint32_t width, uint32_t height);
  // Reads the front buffer into an A8R8G8B8 image surface.
  void ReadFront(Surface* dest, uint32_t width, uint32_t height);

 private:
  void DestroyFront();

  std::shared_ptr<Surface> backBuffer_, autoDepth_;
  MultisampleBuffer multisample_;
  GLuint drawFbo_ = 0, presentFbo_ = 0, frontFbo_ = 0, frontTex_ = 0;
};

}  // namespace kes::gfx
