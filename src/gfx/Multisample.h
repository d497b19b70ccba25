#pragma once
// Multisampled back buffers: which sample counts the OpenGL driver offers, and the multisampled
// colour and depth buffers that draws to the back buffer go to, resolved into it when presenting.
// Render-target textures stay single sampled.
#include <epoxy/gl.h>

#include <cstdint>
#include <vector>

#include "gfx/Types.h"
#include "platform/Result.h"

namespace kes::gfx {

// The counts from 2 to 16 that the driver offers for a back buffer of format together with a
// D24S8 depth buffer. Uses the current GL context, or a hidden window of its own when there is
// none (the video subsystem must be up); empty when neither works.
std::vector<uint32_t> SupportedSampleCounts(Format format);

// OK when a back buffer of format can have type samples per pixel (0 always can), else
// NOTAVAILABLE. The answer is the same windowed and full screen.
Result CheckDeviceMultiSampleType(Format format, bool windowed, uint32_t type);

class MultisampleBuffer {
 public:
  MultisampleBuffer() = default;
  ~MultisampleBuffer() { Release(); }
  MultisampleBuffer(const MultisampleBuffer&) = delete;
  MultisampleBuffer& operator=(const MultisampleBuffer&) = delete;

  // Builds nothing for fewer than 2 samples; depth Unknown builds no depth buffer. False when the
  // driver cannot give exactly that many samples.
  bool Build(uint32_t samples, uint32_t width, uint32_t height, Format color, Format depth);
  // Needs the context the buffers were built in.
  void Release();
  bool Active() const { return fbo_ != 0; }
  // Binds the buffers as the draw framebuffer, with or without the depth buffer.
  void Bind(bool withDepth);
  // Resolves the colour samples into the framebuffer destination (same size, single sampled).
  void Resolve(GLuint destination);

 private:
  GLuint fbo_ = 0, color_ = 0, depth_ = 0;
  GLenum depthAttachment_ = GL_DEPTH_STENCIL_ATTACHMENT;
  bool depthBound_ = false;
  GLint width_ = 0, height_ = 0;
};

}  // namespace kes::gfx
