/*
 * Finds out which sample counts the driver can give and holds the multisampled buffers behind the
 * back buffer. The query intersects the driver's lists for colour and depth and remembers the
 * answer per format, making a temporary context when none is current. MultisampleBuffer goes from
 * Build through Bind for drawing to Resolve for presenting, and a nonzero fbo_ is what marks it
 * active. Its GL calls need the context the buffers belong to.
 */
#include "gfx/Multisample.h"

#include <SDL.h>

#include <algorithm>
#include <map>

#include "gfx/GLResources.h"
#include "platform/GraphicsDriver.h"

namespace kes::gfx {
namespace {

// Counts the driver lists for one internal format.
std::vector<GLint> FormatSampleCounts(GLint internalFormat) {
  std::vector<GLint> counts;
  // The format query is core from OpenGL 4.2, which epoxy reports as 42. The length of the list is
  // asked first, then the list itself.
  if (epoxy_gl_version() >= 42 || epoxy_has_gl_extension("GL_ARB_internalformat_query")) {
    GLint n = 0;
    glGetInternalformativ(GL_RENDERBUFFER, static_cast<GLenum>(internalFormat), GL_NUM_SAMPLE_COUNTS, 1, &n);
    counts.resize(static_cast<size_t>(std::max(n, 0)));
    if (n > 0)
      glGetInternalformativ(GL_RENDERBUFFER, static_cast<GLenum>(internalFormat), GL_SAMPLES, n, counts.data());
  } else {
    // Without the query, powers of two up to the driver's limit are assumed: a limit of 8 gives 2,
    // 4 and 8.
    GLint max = 0;
    glGetIntegerv(GL_MAX_SAMPLES, &max);
    for (GLint c = 2; c <= max; c *= 2) counts.push_back(c);
  }
  return counts;
}

// Colour and depth in one framebuffer must have the same sample count, so only counts in both
// lists remain: 8, 4, 2 for colour and 16, 8, 4 for depth give 4 and 8.
std::vector<uint32_t> QueryCounts(Format format) {
  const GLFormatInfo* color = GLFormatOf(format);
  if (!color || !IsRenderTargetFormat(format)) return {};
  const std::vector<GLint> c = FormatSampleCounts(color->internalFormat);
  const std::vector<GLint> d = FormatSampleCounts(GL_DEPTH24_STENCIL8);
  std::vector<uint32_t> out;
  for (GLint n : c)
    if (n >= 2 && n <= 16 && std::find(d.begin(), d.end(), n) != d.end()) out.push_back(static_cast<uint32_t>(n));
  std::sort(out.begin(), out.end());
  return out;
}

}  // namespace

std::vector<uint32_t> SupportedSampleCounts(Format format) {
  static std::map<Format, std::vector<uint32_t>> known;
  // An empty answer from a completed query is remembered too; a failed window or context is not,
  // so the next call tries again.
  if (auto it = known.find(format); it != known.end()) return it->second;
  std::vector<uint32_t> counts;
  if (SDL_GL_GetCurrentContext()) {
    counts = QueryCounts(format);
  } else {
    // SDL keeps these attributes for contexts created later as well.
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_Window* window = SDL_CreateWindow("", 0, 0, 16, 16, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
    if (!window) return counts;
    if (SDL_GLContext context = SDL_GL_CreateContext(window)) {
      KeepGraphicsDriverLoaded();
      counts = QueryCounts(format);
      // The context is unbound before it is deleted, and the window goes last because the context
      // was made for it.
      SDL_GL_MakeCurrent(window, nullptr);
      SDL_GL_DeleteContext(context);
    } else {
      SDL_DestroyWindow(window);
      return counts;
    }
    SDL_DestroyWindow(window);
  }
  known[format] = counts;
  return counts;
}

Result CheckDeviceMultiSampleType(Format format, bool, uint32_t type) {
  if (type == 0) return res::OK;
  const std::vector<uint32_t> counts = SupportedSampleCounts(format);
  // A type of 1 is not available, since the list starts at 2.
  return std::find(counts.begin(), counts.end(), type) != counts.end() ? res::OK : res::NOTAVAILABLE;
}

bool MultisampleBuffer::Build(uint32_t samples, uint32_t width, uint32_t height, Format color, Format depth) {
  Release();
  // Success without buffers: Active stays false and drawing goes straight to the back buffer.
  if (samples < 2) return true;
  const GLFormatInfo* c = GLFormatOf(color);
  const GLFormatInfo* d = depth == Format::Unknown ? nullptr : GLFormatOf(depth);
  if (!c || (depth != Format::Unknown && !d)) return false;
  width_ = static_cast<GLint>(width);
  height_ = static_cast<GLint>(height);
  const auto n = static_cast<GLsizei>(samples);
  auto storage = [&](GLuint* name, GLint internalFormat) {
    glGenRenderbuffers(1, name);
    glBindRenderbuffer(GL_RENDERBUFFER, *name);
    glRenderbufferStorageMultisample(GL_RENDERBUFFER, n, static_cast<GLenum>(internalFormat), width_, height_);
    GLint got = 0;
    glGetRenderbufferParameteriv(GL_RENDERBUFFER, GL_RENDERBUFFER_SAMPLES, &got);
    // GL may round a request up, such as 3 samples to 4. That counts as failure here.
    return got == n;
  };
  glGenFramebuffers(1, &fbo_);
  bool ok = storage(&color_, c->internalFormat);
  if (d) {
    // The storage call stands before ok, so it runs even when the colour buffer fell short.
    ok = storage(&depth_, d->internalFormat) && ok;
    depthAttachment_ = IsStencilFormat(depth) ? GL_DEPTH_STENCIL_ATTACHMENT : GL_DEPTH_ATTACHMENT;
  }
  glBindRenderbuffer(GL_RENDERBUFFER, 0);
  glBindFramebuffer(GL_FRAMEBUFFER, fbo_);
  glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, color_);
  // The new framebuffer has no depth yet. A true value left from an earlier build would make Bind
  // skip the attachment.
  depthBound_ = false;
  Bind(depth_ != 0);
  ok = glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE && ok;
  // Deletes what was made, so Active does not report a half-built set.
  if (!ok) Release();
  return ok;
}

void MultisampleBuffer::Release() {
  if (fbo_) glDeleteFramebuffers(1, &fbo_);
  GLuint buffers[] = {color_, depth_};
  // GL ignores the name 0, so a missing depth buffer needs no case of its own.
  if (color_ || depth_) glDeleteRenderbuffers(2, buffers);
  fbo_ = color_ = depth_ = 0;
}

void MultisampleBuffer::Bind(bool withDepth) {
  glBindFramebuffer(GL_FRAMEBUFFER, fbo_);
  withDepth = withDepth && depth_;
  // Attachments belong to the framebuffer object and outlast binding, so GL is called only when
  // the use of depth changes.
  if (withDepth == depthBound_) return;
  glFramebufferRenderbuffer(GL_FRAMEBUFFER, depthAttachment_, GL_RENDERBUFFER, withDepth ? depth_ : 0);
  depthBound_ = withDepth;
}

void MultisampleBuffer::Resolve(GLuint destination) {
  glBindFramebuffer(GL_READ_FRAMEBUFFER, fbo_);
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, destination);
  // GL demands equal source and destination sizes when resolving samples. The read and draw
  // bindings stay changed afterwards.
  glBlitFramebuffer(0, 0, width_, height_, 0, 0, width_, height_, GL_COLOR_BUFFER_BIT, GL_NEAREST);
}

}  // namespace kes::gfx
