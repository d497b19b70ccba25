/*
 * Owns the framebuffers of a device and moves a frame through them. Init creates the draw and
 * present framebuffers once, and Build then makes the size-dependent images and hooks the back
 * buffer to presentFbo_. Bind chooses between drawFbo_ and the multisampled buffers, and Clear
 * works on whatever is bound at that moment. Present resolves samples into the back buffer, copies
 * it to the front texture and from there to the window, and ReadFront reads that copy. Images keep
 * their top row at y 0, so the picture is flipped only on its way to the window.
 */
#include "gfx/GLTargets.h"

#include <SDL.h>

#include <algorithm>

#include "gfx/DeviceState.h"
#include "platform/Window.h"

namespace kes::gfx {

// Needs a current GL context. The names stay the same across Build calls: Build fills presentFbo_,
// Bind fills drawFbo_.
void GLTargets::Init() {
  glGenFramebuffers(1, &drawFbo_);
  glGenFramebuffers(1, &presentFbo_);
}

void GLTargets::Destroy() {
  backBuffer_.reset();
  autoDepth_.reset();
  // Releasing here leaves the member's destructor nothing to delete, so it makes no GL call once
  // the context is gone.
  multisample_.Release();
  DestroyFront();
  GLuint fbos[] = {drawFbo_, presentFbo_};
  glDeleteFramebuffers(2, fbos);
}

void GLTargets::DestroyFront() {
  if (frontFbo_) glDeleteFramebuffers(1, &frontFbo_);
  if (frontTex_) glDeleteTextures(1, &frontTex_);
  // Zeroed names let Build and Destroy both call this without deleting a name twice.
  frontFbo_ = frontTex_ = 0;
}

// Drops the old surfaces before allocating, so old and new images need not exist together unless
// someone else still shares the old ones. A format that cannot be a render target falls back to
// X8R8G8B8, an unusable depth format to D24S8.
bool GLTargets::Build(const std::shared_ptr<DeviceLife>& life, const PresentParams& params) {
  const uint32_t w = params.backBufferWidth, h = params.backBufferHeight;
  backBuffer_.reset();
  autoDepth_.reset();
  DestroyFront();
  Format f = params.backBufferFormat;
  if (!IsRenderTargetFormat(f)) f = Format::X8R8G8B8;
  auto color = std::make_unique<GpuImage>(life, false, w, h, 1, f, USAGE_RENDERTARGET, Pool::Default, false);
  if (!color->Valid()) return false;
  backBuffer_ = std::make_shared<GLSurface>(std::move(color), USAGE_RENDERTARGET);
  if (params.enableAutoDepthStencil) {
    Format df = IsDepthFormat(params.autoDepthStencilFormat) ? params.autoDepthStencilFormat : Format::D24S8;
    auto depth = std::make_unique<GpuImage>(life, false, w, h, 1, df, USAGE_DEPTHSTENCIL, Pool::Default, false);
    if (!depth->Valid()) return false;
    autoDepth_ = std::make_shared<GLSurface>(std::move(depth), USAGE_DEPTHSTENCIL);
  }
  if (!multisample_.Build(params.multiSampleType, w, h, f, autoDepth_ ? autoDepth_->GetFormat() : Format::Unknown))
    return false;
  glGenTextures(1, &frontTex_);
  // Binding on the scratch unit leaves the textures of the other units in place, though the active
  // unit changes.
  glActiveTexture(GL_TEXTURE0 + kScratchTextureUnit);
  glBindTexture(GL_TEXTURE_2D, frontTex_);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, static_cast<GLsizei>(w), static_cast<GLsizei>(h), 0, GL_RGBA,
               GL_UNSIGNED_BYTE, nullptr);
  // Only level 0 exists, and the default mip range would leave the texture incomplete.
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
  glGenFramebuffers(1, &frontFbo_);
  glBindFramebuffer(GL_FRAMEBUFFER, frontFbo_);
  glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, frontTex_, 0);
  const bool ok = glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
  // The back buffer is a new texture after each build, so it must be attached to presentFbo_
  // again.
  glBindFramebuffer(GL_FRAMEBUFFER, presentFbo_);
  glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, backBuffer_->Gpu()->Name(), 0);
  return ok;
}

bool GLTargets::Bind(const Surface& color, const Surface* depth, bool attach) {
  // Surfaces are compared by address: another surface of equal size and format does not count as
  // the back buffer or its depth.
  if (multisample_.Active() && &color == backBuffer_.get() && (!depth || depth == autoDepth_.get())) {
    multisample_.Bind(depth != nullptr);
    return false;
  }
  glBindFramebuffer(GL_FRAMEBUFFER, drawFbo_);
  // Without attach, drawFbo_ keeps the attachments of the last call that set them.
  if (!attach) return true;
  GpuImage* c = color.Gpu();
  glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, c->FaceTarget(color.Face()), c->Name(),
                         static_cast<GLint>(color.Level()));
  // Clears depth and stencil together first; otherwise a stencil from an earlier target would stay
  // attached when the new depth format has none.
  glFramebufferTexture2D(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_TEXTURE_2D, 0, 0);
  if (depth) {
    GpuImage* d = depth->Gpu();
    const GLenum at = IsStencilFormat(d->GetFormat()) ? GL_DEPTH_STENCIL_ATTACHMENT : GL_DEPTH_ATTACHMENT;
    glFramebufferTexture2D(GL_FRAMEBUFFER, at, d->FaceTarget(0), d->Name(), static_cast<GLint>(depth->Level()));
  }
  return true;
}

bool GLTargets::Present(Window& window, uint32_t width, uint32_t height) {
  const auto w = static_cast<GLint>(width), h = static_cast<GLint>(height);
  // The samples must reach the back buffer texture before the copy below reads it.
  if (multisample_.Active()) multisample_.Resolve(presentFbo_);
  glBindFramebuffer(GL_READ_FRAMEBUFFER, presentFbo_);
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, frontFbo_);
  glBlitFramebuffer(0, 0, w, h, 0, 0, w, h, GL_COLOR_BUFFER_BIT, GL_NEAREST);
  const bool shown = !VideoIsHeadless();
  if (shown) {
    int dw = 0, dh = 0;
    SDL_GL_GetDrawableSize(window.Handle(), &dw, &dh);
    // Keep the picture's aspect: scale to fit and centre, bars in black.
    int outW = dw, outH = static_cast<int>(static_cast<int64_t>(dw) * h / w);
    // A 640 × 480 picture in a 1920 × 1080 window first gets height 1440, which is too tall, so it
    // becomes 1440 × 1080 with ox 240 and oy 0.
    if (outH > dh) {
      outH = dh;
      outW = static_cast<int>(static_cast<int64_t>(dh) * w / h);
    }
    const int ox = (dw - outW) / 2, oy = (dh - outH) / 2;
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
    // glClear obeys the colour mask, so a mask left by drawing could keep the bars from turning
    // black.
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    // The destination's y runs from bottom to top, which turns the picture upright for the window.
    glBlitFramebuffer(0, 0, w, h, ox, oy + outH, ox + outW, oy, GL_COLOR_BUFFER_BIT,
                      (outW == w && outH == h) ? GL_NEAREST : GL_LINEAR);
    SDL_GL_SwapWindow(window.Handle());
  }
  glBindFramebuffer(GL_FRAMEBUFFER, drawFbo_);
  return shown;
}

void GLTargets::ReadFront(Surface* dest, uint32_t width, uint32_t height) {
  glBindFramebuffer(GL_READ_FRAMEBUFFER, frontFbo_);
  glPixelStorei(GL_PACK_ALIGNMENT, 4);
  // GL counts the row length in pixels, the surface its pitch in bytes: a pitch of 2560 gives 640.
  glPixelStorei(GL_PACK_ROW_LENGTH, static_cast<GLint>(dest->Pitch() / 4));
  glReadPixels(0, 0, static_cast<GLsizei>(width), static_cast<GLsizei>(height), GL_BGRA, GL_UNSIGNED_BYTE,
               dest->Data());
  glPixelStorei(GL_PACK_ROW_LENGTH, 0);
  glBindFramebuffer(GL_FRAMEBUFFER, drawFbo_);
}

bool GLTargets::Clear(const Viewport& viewport, uint32_t count, const Rect* rects, uint32_t flags, uint32_t color, float z,
                      uint32_t stencil) {
  GLbitfield mask = 0;
  if (flags & CLEAR_TARGET) {
    mask |= GL_COLOR_BUFFER_BIT;
    // GL clears honour the write masks, so each buffer to be cleared has its mask opened first.
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    float c[4];
    ArgbToFloats(color, c);
    glClearColor(c[0], c[1], c[2], c[3]);
  }
  if (flags & CLEAR_ZBUFFER) {
    mask |= GL_DEPTH_BUFFER_BIT;
    glDepthMask(GL_TRUE);
    glClearDepth(std::clamp(z, 0.0f, 1.0f));
  }
  if (flags & CLEAR_STENCIL) {
    mask |= GL_STENCIL_BUFFER_BIT;
    glStencilMask(0xFF);
    glClearStencil(static_cast<GLint>(stencil & 0xFF));
  }
  if (!mask) return false;
  glEnable(GL_SCISSOR_TEST);
  // The clear covers the viewport, intersected with each rectangle when some are given.
  const int vx1 = static_cast<int>(viewport.x), vy1 = static_cast<int>(viewport.y);
  const int vx2 = vx1 + static_cast<int>(viewport.width), vy2 = vy1 + static_cast<int>(viewport.height);
  auto clearRect = [&](int x1, int y1, int x2, int y2) {
    x1 = std::max(x1, vx1);
    y1 = std::max(y1, vy1);
    x2 = std::min(x2, vx2);
    y2 = std::min(y2, vy2);
    // A viewport of 640 × 480 and a rectangle (-10, 20)-(100, 500) leave (0, 20)-(100, 480), a
    // scissor of 100 × 460. Empty results are skipped because GL rejects negative sizes.
    if (x2 <= x1 || y2 <= y1) return;
    glScissor(x1, y1, x2 - x1, y2 - y1);
    glClear(mask);
  };
  if (count == 0) {
    clearRect(vx1, vy1, vx2, vy2);
  } else {
    for (uint32_t i = 0; i < count; ++i) clearRect(rects[i].x1, rects[i].y1, rects[i].x2, rects[i].y2);
  }
  // The scissor also limits blits, so leaving it on would crop the copies in Present.
  glDisable(GL_SCISSOR_TEST);
  return true;
}

}  // namespace kes::gfx
