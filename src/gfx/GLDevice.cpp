// The graphics device over OpenGL 3.3 core. The back buffer is a framebuffer object whose
// rows are kept top row first; Present shows it in the window (flipped there) and copies it
// to the front buffer, which GetFrontBuffer reads back.
#include <SDL.h>
#include <epoxy/gl.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "gfx/Device.h"
#include "platform/Window.h"

namespace kes::gfx {
namespace {

struct ColorBuffer {
  GLuint fbo = 0;
  GLuint color = 0;
  GLuint depth = 0;
};

void DestroyBuffer(ColorBuffer& b) {
  if (b.depth) glDeleteRenderbuffers(1, &b.depth);
  if (b.color) glDeleteTextures(1, &b.color);
  if (b.fbo) glDeleteFramebuffers(1, &b.fbo);
  b = {};
}

bool HasAlpha(Format f) { return f == Format::A8R8G8B8 || f == Format::A1R5G5B5 || f == Format::A4R4G4B4; }

bool IsStencilFormat(Format f) { return f == Format::D24S8 || f == Format::D24X4S4 || f == Format::D15S1; }

bool CreateBuffer(ColorBuffer& b, uint32_t w, uint32_t h, Format colorFormat, bool depth, Format depthFormat) {
  glGenTextures(1, &b.color);
  glBindTexture(GL_TEXTURE_2D, b.color);
  // Formats without alpha read back alpha 1, as the display formats do.
  glTexImage2D(GL_TEXTURE_2D, 0, HasAlpha(colorFormat) ? GL_RGBA8 : GL_RGB8, static_cast<GLsizei>(w),
               static_cast<GLsizei>(h), 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  glGenFramebuffers(1, &b.fbo);
  glBindFramebuffer(GL_FRAMEBUFFER, b.fbo);
  glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, b.color, 0);
  if (depth) {
    glGenRenderbuffers(1, &b.depth);
    glBindRenderbuffer(GL_RENDERBUFFER, b.depth);
    const bool stencil = IsStencilFormat(depthFormat);
    glRenderbufferStorage(GL_RENDERBUFFER, stencil ? GL_DEPTH24_STENCIL8 : GL_DEPTH_COMPONENT24,
                          static_cast<GLsizei>(w), static_cast<GLsizei>(h));
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, stencil ? GL_DEPTH_STENCIL_ATTACHMENT : GL_DEPTH_ATTACHMENT,
                              GL_RENDERBUFFER, b.depth);
  }
  return glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
}

class GLDevice final : public Device {
 public:
  GLDevice(Window& window, SDL_GLContext context, const PresentParams& params, const Caps& caps)
      : window_(window), context_(context), params_(params), caps_(caps) {}

  ~GLDevice() override {
    SDL_GL_MakeCurrent(window_.Handle(), context_);
    DestroyBuffer(back_);
    DestroyBuffer(front_);
    SDL_GL_DeleteContext(context_);
  }

  Result Init() {
    if (!BuildBuffers()) return res::NOTAVAILABLE;
    ApplySwapInterval();
    return res::OK;
  }

  Result TestCooperativeLevel() override {
    UpdateLossState();
    switch (state_) {
      case State::Lost:
        return res::DEVICELOST;
      case State::NotReset:
        return res::DEVICENOTRESET;
      default:
        return res::OK;
    }
  }

  Result Reset(const PresentParams& params) override {
    UpdateLossState();
    if (state_ == State::Lost) return res::DEVICELOST;
    if (ResetBoundResources() > 0) return res::INVALIDCALL;
    if (params.backBufferWidth == 0 || params.backBufferHeight == 0) return res::INVALIDCALL;
    params_ = params;
    DestroyBuffer(back_);
    DestroyBuffer(front_);
    inScene_ = false;
    if (!BuildBuffers()) {
      state_ = State::NotReset;
      return res::NOTAVAILABLE;
    }
    ApplySwapInterval();
    state_ = State::Usable;
    return res::OK;
  }

  Result BeginScene() override {
    if (inScene_) return res::INVALIDCALL;
    inScene_ = true;
    return res::OK;
  }

  Result EndScene() override {
    if (!inScene_) return res::INVALIDCALL;
    inScene_ = false;
    return res::OK;
  }

  Result Clear(uint32_t count, const Rect* rects, uint32_t flags, uint32_t color, float z,
               uint32_t stencil) override {
    if ((count && !rects) || (!count && rects)) return res::INVALIDCALL;
    if ((flags & (CLEAR_ZBUFFER | CLEAR_STENCIL)) && !params_.enableAutoDepthStencil) return res::INVALIDCALL;
    if ((flags & CLEAR_STENCIL) && !IsStencilFormat(params_.autoDepthStencilFormat)) return res::INVALIDCALL;
    GLbitfield mask = 0;
    if (flags & CLEAR_TARGET) {
      mask |= GL_COLOR_BUFFER_BIT;
      glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
      glClearColor(static_cast<float>((color >> 16) & 0xFF) / 255.0f, static_cast<float>((color >> 8) & 0xFF) / 255.0f,
                   static_cast<float>(color & 0xFF) / 255.0f, static_cast<float>(color >> 24) / 255.0f);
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
    if (!mask) return res::OK;
    glBindFramebuffer(GL_FRAMEBUFFER, back_.fbo);
    glEnable(GL_SCISSOR_TEST);
    // The clear covers the viewport, intersected with each rectangle when some are given.
    const int vx1 = static_cast<int>(viewport_.x), vy1 = static_cast<int>(viewport_.y);
    const int vx2 = vx1 + static_cast<int>(viewport_.width), vy2 = vy1 + static_cast<int>(viewport_.height);
    auto clearRect = [&](int x1, int y1, int x2, int y2) {
      x1 = std::max(x1, vx1);
      y1 = std::max(y1, vy1);
      x2 = std::min(x2, vx2);
      y2 = std::min(y2, vy2);
      if (x2 <= x1 || y2 <= y1) return;
      glScissor(x1, y1, x2 - x1, y2 - y1);
      glClear(mask);
    };
    if (count == 0) {
      clearRect(vx1, vy1, vx2, vy2);
    } else {
      for (uint32_t i = 0; i < count; ++i) clearRect(rects[i].x1, rects[i].y1, rects[i].x2, rects[i].y2);
    }
    glDisable(GL_SCISSOR_TEST);
    return res::OK;
  }

  Result SetViewport(const Viewport& v) override {
    if (v.x + v.width > params_.backBufferWidth || v.y + v.height > params_.backBufferHeight ||
        v.width == 0 || v.height == 0)
      return res::INVALIDCALL;
    viewport_ = v;
    glViewport(static_cast<GLint>(v.x), static_cast<GLint>(v.y), static_cast<GLsizei>(v.width),
               static_cast<GLsizei>(v.height));
    glDepthRange(v.minZ, v.maxZ);
    return res::OK;
  }

  Result GetViewport(Viewport* v) override {
    if (!v) return res::INVALIDCALL;
    *v = viewport_;
    return res::OK;
  }

  Result Present() override {
    UpdateLossState();
    if (state_ != State::Usable) return res::DEVICELOST;
    const auto w = static_cast<GLint>(params_.backBufferWidth), h = static_cast<GLint>(params_.backBufferHeight);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, back_.fbo);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, front_.fbo);
    glBlitFramebuffer(0, 0, w, h, 0, 0, w, h, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    if (!VideoIsHeadless()) {
      int dw = 0, dh = 0;
      SDL_GL_GetDrawableSize(window_.Handle(), &dw, &dh);
      // Keep the picture's aspect: scale to fit and centre, bars in black.
      int outW = dw, outH = static_cast<int>(static_cast<int64_t>(dw) * h / w);
      if (outH > dh) {
        outH = dh;
        outW = static_cast<int>(static_cast<int64_t>(dh) * w / h);
      }
      const int ox = (dw - outW) / 2, oy = (dh - outH) / 2;
      glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
      glClearColor(0, 0, 0, 1);
      glClear(GL_COLOR_BUFFER_BIT);
      glBlitFramebuffer(0, 0, w, h, ox, oy + outH, ox + outW, oy, GL_COLOR_BUFFER_BIT,
                        (outW == w && outH == h) ? GL_NEAREST : GL_LINEAR);
      SDL_GL_SwapWindow(window_.Handle());
    }
    glBindFramebuffer(GL_FRAMEBUFFER, back_.fbo);
    return res::OK;
  }

  Result CreateVertexBuffer(uint32_t length, uint32_t usage, uint32_t fvf, Pool pool,
                            std::unique_ptr<VertexBuffer>* out) override {
    if (!out || length == 0 || (fvf && length < VertexSize(fvf)))
      return res::INVALIDCALL;
    *out = std::make_unique<VertexBuffer>(length, usage, fvf, pool);
    return res::OK;
  }

  Result CreateIndexBuffer(uint32_t length, uint32_t usage, Format format, Pool pool,
                           std::unique_ptr<IndexBuffer>* out) override {
    if (!out || length == 0 || (format != FMT_INDEX16 && format != FMT_INDEX32)) return res::INVALIDCALL;
    *out = std::make_unique<IndexBuffer>(length, usage, format, pool);
    return res::OK;
  }

  Result CreateImageSurface(uint32_t width, uint32_t height, Format format,
                            std::unique_ptr<Surface>* out) override {
    if (!out || width == 0 || height == 0 || BytesPerPixel(format) == 0) return res::INVALIDCALL;
    if (static_cast<uint64_t>(width) * height * BytesPerPixel(format) > (1ull << 31)) return res::E_OUTOFMEMORY_;
    *out = std::make_unique<Surface>(width, height, format);
    return res::OK;
  }

  Result GetFrontBuffer(Surface* dest) override {
    if (!dest || dest->GetFormat() != Format::A8R8G8B8 || dest->Locked() ||
        dest->Width() < params_.backBufferWidth || dest->Height() < params_.backBufferHeight)
      return res::INVALIDCALL;
    if (state_ == State::Lost) return res::DEVICELOST;
    glBindFramebuffer(GL_READ_FRAMEBUFFER, front_.fbo);
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    glPixelStorei(GL_PACK_ROW_LENGTH, static_cast<GLint>(dest->Pitch() / 4));
    glReadPixels(0, 0, static_cast<GLsizei>(params_.backBufferWidth), static_cast<GLsizei>(params_.backBufferHeight),
                 GL_BGRA, GL_UNSIGNED_BYTE, dest->Data());
    glPixelStorei(GL_PACK_ROW_LENGTH, 0);
    glBindFramebuffer(GL_FRAMEBUFFER, back_.fbo);
    return res::OK;
  }

  Result GetDeviceCaps(Caps* caps) override {
    if (!caps) return res::INVALIDCALL;
    *caps = caps_;
    return res::OK;
  }

  const PresentParams& GetPresentParams() const override { return params_; }

  AdapterIdentifier GetAdapterIdentifier() override {
    AdapterIdentifier id;
    const char* vendor = reinterpret_cast<const char*>(glGetString(GL_VENDOR));
    const char* renderer = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
    std::snprintf(id.driver, sizeof id.driver, "%s", vendor ? vendor : "OpenGL");
    std::snprintf(id.description, sizeof id.description, "%s", renderer ? renderer : "OpenGL device");
    int major = 0, minor = 0;
    glGetIntegerv(GL_MAJOR_VERSION, &major);
    glGetIntegerv(GL_MINOR_VERSION, &minor);
    id.driverVersion = (static_cast<uint64_t>(major) << 48) | (static_cast<uint64_t>(minor) << 32);
    return id;
  }

  void SimulateLoss(bool lost) override {
    forcedLost_ = lost;
    UpdateLossState();
  }

 private:
  enum class State { Usable, Lost, NotReset };

  void UpdateLossState() {
    const bool lost = forcedLost_ || window_.IsMinimized() || (window_.Fullscreen() && !window_.HasFocus());
    if (lost) {
      state_ = State::Lost;
      inScene_ = false;
    } else if (state_ == State::Lost) {
      state_ = State::NotReset;
    }
  }

  bool BuildBuffers() {
    const uint32_t w = params_.backBufferWidth, h = params_.backBufferHeight;
    bool ok = CreateBuffer(back_, w, h, params_.backBufferFormat, params_.enableAutoDepthStencil,
                           params_.autoDepthStencilFormat);
    ok = CreateBuffer(front_, w, h, params_.backBufferFormat, false, Format::Unknown) && ok;
    glBindFramebuffer(GL_FRAMEBUFFER, back_.fbo);
    viewport_ = {0, 0, w, h, 0.0f, 1.0f};
    glViewport(0, 0, static_cast<GLsizei>(w), static_cast<GLsizei>(h));
    return ok;
  }

  void ApplySwapInterval() {
    const uint32_t i = params_.presentationInterval;
    SDL_GL_SetSwapInterval(VideoIsHeadless() || i == PRESENT_INTERVAL_IMMEDIATE ? 0 : 1);
  }

  Window& window_;
  SDL_GLContext context_;
  PresentParams params_;
  Caps caps_;
  ColorBuffer back_, front_;
  Viewport viewport_;
  State state_ = State::Usable;
  bool forcedLost_ = false;
  bool inScene_ = false;
};

}  // namespace

Result CreateDevice(Window& window, const PresentParams& params, const Caps* capsOverride,
                    std::unique_ptr<Device>* out) {
  if (!out || params.backBufferWidth == 0 || params.backBufferHeight == 0) return res::INVALIDCALL;
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
  SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
  SDL_GLContext context = SDL_GL_CreateContext(window.Handle());
  if (!context) return res::NOTAVAILABLE;
  SDL_GL_MakeCurrent(window.Handle(), context);
  Caps caps;
  if (capsOverride) {
    caps = *capsOverride;
  } else {
    GLint maxSize = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxSize);
    caps.maxTextureWidth = caps.maxTextureHeight = static_cast<uint32_t>(std::min(maxSize, 4096));
    GLfloat aniso = 1.0f;
    if (epoxy_gl_version() >= 46 || epoxy_has_gl_extension("GL_EXT_texture_filter_anisotropic") ||
        epoxy_has_gl_extension("GL_ARB_texture_filter_anisotropic"))
      glGetFloatv(GL_MAX_TEXTURE_MAX_ANISOTROPY_EXT, &aniso);
    caps.maxAnisotropy = static_cast<uint32_t>(std::max(1.0f, aniso));
  }
  auto device = std::make_unique<GLDevice>(window, context, params, caps);
  const Result r = device->Init();
  if (Failed(r)) return r;
  *out = std::move(device);
  return res::OK;
}

}  // namespace kes::gfx
