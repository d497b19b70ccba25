#pragma once
// What the device has told OpenGL (backend only), so that a draw only sends what changed:
// the GL state the render states ask for, the sampler of each stage, bound textures and
// index buffer, the vertex attribute set-up, the card copies of buffers and the rings that
// vertices and indices drawn from memory go through.
#include <epoxy/gl.h>

#include <memory>

#include "gfx/DeviceState.h"
#include "gfx/GLResources.h"

namespace kes::gfx {

// Copy of a vertex or index buffer on the card.
class GLBuffer final : public GpuBuffer {
 public:
  GLBuffer(std::shared_ptr<DeviceLife> life, Buffer* owner);
  ~GLBuffer() override;
  GLuint name = 0;

 private:
  std::shared_ptr<DeviceLife> life_;
  Buffer* owner_;
};

// A buffer for vertices and indices drawn from memory, written without waiting for the
// card and renewed when full.
struct StreamRing {
  GLuint name = 0;
  GLenum target = GL_ARRAY_BUFFER;
  size_t size = 0, pos = 0;

  void Init(GLenum t, size_t bytes);
  // Writes bytes at a multiple of align and returns the offset.
  size_t Write(const void* data, size_t bytes, size_t align);
};

class GLStateCache {
 public:
  // Creates the samplers and rings (with the context current); anisotropy: the driver
  // filters anisotropically.
  void Init(bool anisotropy);
  void Destroy();

  // The GL state of the render states; depth is the depth surface in use (null: none).
  void ApplyRenderStates(const DeviceState& state, const Caps& caps, const Surface* depth);
  // GL state was changed behind the cache (clears, presents): send it all at the next draw.
  void InvalidateRenderStates() { applied_.valid = false; }

  // Binds the stage's texture (uploading what was written), and its sampler parameters
  // when they changed.
  void BindStageTexture(DeviceState& state, uint32_t stage, const Caps& caps);
  // Binds the textures that the program of key samples; with a pixel shader an empty stage
  // samples nothing left over from an earlier draw.
  void BindKeyTextures(DeviceState& state, const ProgramKey& key, const Caps& caps);
  void ForgetTexture(GLuint name);

  void BindIndexBuffer(GLuint name);
  // Uploads a buffer's contents when they changed.
  void SyncBuffer(Buffer& b, GLenum target);
  // Points the attributes at buffer for the state's vertex shader (declaration: the
  // shader's, null for flexible formats).
  void SetupAttributes(GLuint buffer, uint32_t stride, const DeviceState& state, const VertexDeclaration* declaration);
  // The vertex shader's layout changed under the same handle.
  void ForgetAttributes() { attr_.fvf = ~0u; }
  void ForgetBuffer(GLuint name);

  StreamRing& VertexRing() { return vertexRing_; }
  StreamRing& IndexRing() { return indexRing_; }

 private:
  void UpdateSampler(const DeviceState& state, uint32_t stage, const Caps& caps);

  // The GL state that the render states ask for; applied_ holds what GL has.
  struct GLState {
    bool valid = false;
    bool depthTest, depthWrite;
    GLenum depthFunc;
    bool stencilTest;
    GLenum stencilFunc, sFail, sZFail, sPass;
    GLint stencilRef;
    GLuint stencilMask, stencilWrite;
    bool blend;
    GLenum srcBlend, dstBlend, blendEq;
    GLenum cull;  // 0: no culling
    GLenum polygonMode;
    uint32_t colorMask;
    int zbias;
  };

  GLState applied_;
  bool anisotropy_ = false;
  GLuint samplers_[MAX_TEXTURE_STAGES] = {};
  GLuint boundTexture_[MAX_TEXTURE_STAGES] = {};
  GLenum boundTarget_[MAX_TEXTURE_STAGES] = {};
  GLuint boundIndexBuffer_ = 0;
  struct {
    GLuint buffer = 0;
    uint32_t fvf = 0xFFFFFFFF, stride = 0;
  } attr_;
  StreamRing vertexRing_, indexRing_;
};

}  // namespace kes::gfx
