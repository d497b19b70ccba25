/*
 * Turns the device's state into GL calls and sends only what differs from what was sent before.
 * Render states become a complete GLState that is compared with applied_, while textures, the
 * index buffer and the attribute layout are compared by remembered names. GL may hand out a
 * deleted name again, so the Forget methods have to run when a texture or buffer goes away, or a
 * new object could pass for one already bound. Buffers held in memory reach the card through
 * SyncBuffer, and loose vertices and indices through StreamRing. Init comes first, because sampler
 * updates and ring writes need the objects it creates.
 */
#include "gfx/GLStateCache.h"

#include <algorithm>
#include <cstring>

#include "gfx/GLTables.h"

namespace kes::gfx {

// Only the name is made here; storage arrives with the first SyncBuffer. The owner is a plain
// pointer that this class merely hands to bufferGone and never dereferences.
GLBuffer::GLBuffer(std::shared_ptr<DeviceLife> life, Buffer* owner) : life_(std::move(life)), owner_(owner) {
  glGenBuffers(1, &name);
}

GLBuffer::~GLBuffer() {
  // The buffer may outlive the device, and then no GL call may be made for it.
  if (!life_->alive) return;
  // Caches must drop the name before it is deleted, since GL can reuse it for the next buffer.
  if (life_->bufferGone) life_->bufferGone(owner_, name);
  glDeleteBuffers(1, &name);
}

void StreamRing::Init(GLenum t, size_t bytes) {
  target = t;
  size = bytes;
  glGenBuffers(1, &name);
  glBindBuffer(target, name);
  glBufferData(target, static_cast<GLsizeiptr>(size), nullptr, GL_STREAM_DRAW);
}

// Appends at the next multiple of align, which must not be zero but need not be a power of two. A
// caller that passes the vertex stride can divide the returned offset by it to get a first vertex:
// with pos 100 and align 24 the data lands at 120, which is vertex 5.
size_t StreamRing::Write(const void* data, size_t bytes, size_t align) {
  glBindBuffer(target, name);
  size_t at = (pos + align - 1) / align * align;
  // Data that ends exactly at size still fits. A request larger than the whole ring grows it to at
  // least double: with 4 MiB, a 5 MiB write gives 8 MiB and a 10 MiB write gives 10 MiB.
  if (at + bytes > size) {
    if (bytes > size) size = std::max(bytes, size * 2);
    // Respecifying the storage detaches the old contents, which GL keeps for draws still reading
    // them. That is what makes it possible to start again at 0 without waiting.
    glBufferData(target, static_cast<GLsizeiptr>(size), nullptr, GL_STREAM_DRAW);
    at = 0;
  }
  // Unsynchronized mapping skips GL's wait for earlier draws. It relies on pos only moving forward
  // within one storage, so that no range is written twice.
  void* p = glMapBufferRange(target, static_cast<GLintptr>(at), static_cast<GLsizeiptr>(bytes),
                             GL_MAP_WRITE_BIT | GL_MAP_UNSYNCHRONIZED_BIT);
  if (p) {
    std::memcpy(p, data, bytes);
    glUnmapBuffer(target);
  }
  pos = at + bytes;
  return at;
}

void GLStateCache::Init(bool anisotropy) {
  anisotropy_ = anisotropy;
  glGenSamplers(MAX_TEXTURE_STAGES, samplers_);
  // Sampler i stays on unit i from here on, so later changes only set parameters and never rebind.
  for (uint32_t i = 0; i < MAX_TEXTURE_STAGES; ++i) glBindSampler(i, samplers_[i]);
  vertexRing_.Init(GL_ARRAY_BUFFER, 4 << 20);
  indexRing_.Init(GL_ELEMENT_ARRAY_BUFFER, 1 << 20);
}

// GL unbinds a sampler from its unit when it is deleted, so the units need no clearing first.
void GLStateCache::Destroy() {
  glDeleteSamplers(MAX_TEXTURE_STAGES, samplers_);
  glDeleteBuffers(1, &vertexRing_.name);
  glDeleteBuffers(1, &indexRing_.name);
}

// Builds the whole wanted state before comparing, so each field of w must be set here: a field
// left out would be compared and stored with an undefined value.
void GLStateCache::ApplyRenderStates(const DeviceState& state, const Caps& caps, const Surface* depth) {
  const uint32_t* rs = state.rs;
  GLState w;
  w.valid = true;
  const bool hasStencil = depth && IsStencilFormat(depth->GetFormat());
  // Stencil values are 8 bits here.
  constexpr uint32_t kStencilBits = 0xFF;
  // Without a depth surface the test is off whatever ZEnable says; the stencil test likewise needs
  // a format with stencil bits.
  w.depthTest = depth && rs[RS(RenderState::ZEnable)] != ZB_FALSE;
  w.depthWrite = rs[RS(RenderState::ZWriteEnable)] != 0;
  w.depthFunc = GLCompare(rs[RS(RenderState::ZFunc)]);
  w.stencilTest = hasStencil && rs[RS(RenderState::StencilEnable)] != 0;
  w.stencilFunc = GLCompare(rs[RS(RenderState::StencilFunc)]);
  w.sFail = GLStencilOp(rs[RS(RenderState::StencilFail)]);
  w.sZFail = GLStencilOp(rs[RS(RenderState::StencilZFail)]);
  w.sPass = GLStencilOp(rs[RS(RenderState::StencilPass)]);
  w.stencilRef = static_cast<GLint>(rs[RS(RenderState::StencilRef)] & kStencilBits);
  w.stencilMask = rs[RS(RenderState::StencilMask)] & kStencilBits;
  w.stencilWrite = rs[RS(RenderState::StencilWriteMask)] & kStencilBits;
  w.blend = rs[RS(RenderState::AlphaBlendEnable)] != 0;
  uint32_t src = rs[RS(RenderState::SrcBlend)], dst = rs[RS(RenderState::DestBlend)];
  // These two modes set both factors and override DestBlend. They are resolved here because
  // GLBlend translates one factor at a time and has no case for them.
  if (src == BLEND_BOTHSRCALPHA) src = BLEND_SRCALPHA, dst = BLEND_INVSRCALPHA;
  if (src == BLEND_BOTHINVSRCALPHA) src = BLEND_INVSRCALPHA, dst = BLEND_SRCALPHA;
  w.srcBlend = GLBlend(src);
  w.dstBlend = GLBlend(dst);
  // Without the capability the render state is ignored and blending adds; the colour mask below
  // falls back to all four channels in the same way.
  w.blendEq = GLBlendEquation((caps.primitiveMiscCaps & PMISCCAPS_BLENDOP) ? rs[RS(RenderState::BlendOp)] : BLENDOP_ADD);
  w.cull = GLCullFace(rs[RS(RenderState::CullMode)]);
  w.polygonMode = GLPolygonMode(rs[RS(RenderState::FillMode)]);
  w.colorMask =
      (caps.primitiveMiscCaps & PMISCCAPS_COLORWRITEENABLE) ? rs[RS(RenderState::ColorWriteEnable)] & 0xF : 0xF;
  w.zbias = static_cast<int>(rs[RS(RenderState::ZBias)]);
  GLState& a = applied_;
  // While applied_ is invalid its other fields may never have been set, so this flag is tested
  // first in each condition and everything is sent.
  const bool all = !a.valid;
  auto enable = [](GLenum cap, bool on) { on ? glEnable(cap) : glDisable(cap); };
  if (all || a.depthTest != w.depthTest) enable(GL_DEPTH_TEST, w.depthTest);
  if (all || a.depthWrite != w.depthWrite) glDepthMask(w.depthWrite ? GL_TRUE : GL_FALSE);
  if (all || a.depthFunc != w.depthFunc) glDepthFunc(w.depthFunc);
  if (all || a.stencilTest != w.stencilTest) enable(GL_STENCIL_TEST, w.stencilTest);
  if (all || a.stencilFunc != w.stencilFunc || a.stencilRef != w.stencilRef || a.stencilMask != w.stencilMask)
    glStencilFunc(w.stencilFunc, w.stencilRef, w.stencilMask);
  if (all || a.sFail != w.sFail || a.sZFail != w.sZFail || a.sPass != w.sPass) glStencilOp(w.sFail, w.sZFail, w.sPass);
  if (all || a.stencilWrite != w.stencilWrite) glStencilMask(w.stencilWrite);
  if (all || a.blend != w.blend) enable(GL_BLEND, w.blend);
  if (all || a.srcBlend != w.srcBlend || a.dstBlend != w.dstBlend) glBlendFunc(w.srcBlend, w.dstBlend);
  if (all || a.blendEq != w.blendEq) glBlendEquation(w.blendEq);
  if (all || a.cull != w.cull) {
    enable(GL_CULL_FACE, w.cull != 0);
    // Zero means no culling and is not a face GL accepts, so the face is sent only when culling is
    // on.
    if (w.cull) glCullFace(w.cull);
  }
  if (all || a.polygonMode != w.polygonMode) glPolygonMode(GL_FRONT_AND_BACK, w.polygonMode);
  // Bits 0 to 3 are red, green, blue and alpha: 0x7 writes colour and leaves alpha alone.
  if (all || a.colorMask != w.colorMask)
    glColorMask(w.colorMask & 1, (w.colorMask >> 1) & 1, (w.colorMask >> 2) & 1, (w.colorMask >> 3) & 1);
  if (all || a.zbias != w.zbias) {
    enable(GL_POLYGON_OFFSET_FILL, w.zbias != 0);
    enable(GL_POLYGON_OFFSET_LINE, w.zbias != 0);
    // A larger bias has to bring the surface nearer, and GL moves it nearer with negative units,
    // so a bias of 3 becomes -3. The slope factor stays 0, so the shift doesn't depend on the
    // polygon's tilt.
    glPolygonOffset(0.0f, -static_cast<float>(w.zbias));
  }
  applied_ = w;
}

void GLStateCache::UpdateSampler(const DeviceState& state, uint32_t s, const Caps& caps) {
  const uint32_t* t = state.tss[s];
  const GLuint sm = samplers_[s];
  const uint32_t mag = t[TS(TextureStageState::MagFilter)], min = t[TS(TextureStageState::MinFilter)],
                 mip = t[TS(TextureStageState::MipFilter)];
  // Anisotropic counts as linear here, as GL sets anisotropy through a separate parameter.
  glSamplerParameteri(sm, GL_TEXTURE_MAG_FILTER, mag >= TEXF_LINEAR ? GL_LINEAR : GL_NEAREST);
  glSamplerParameteri(sm, GL_TEXTURE_MIN_FILTER, static_cast<GLint>(GLMinFilter(min, mip)));
  glSamplerParameteri(sm, GL_TEXTURE_WRAP_S, static_cast<GLint>(GLAddress(t[TS(TextureStageState::AddressU)])));
  glSamplerParameteri(sm, GL_TEXTURE_WRAP_T, static_cast<GLint>(GLAddress(t[TS(TextureStageState::AddressV)])));
  glSamplerParameteri(sm, GL_TEXTURE_WRAP_R, static_cast<GLint>(GLAddress(t[TS(TextureStageState::AddressW)])));
  float border[4];
  ArgbToFloats(t[TS(TextureStageState::BorderColor)], border);
  glSamplerParameterfv(sm, GL_TEXTURE_BORDER_COLOR, border);
  // The stage state holds the bias as the bit pattern of a float, so it is reinterpreted and not
  // converted.
  glSamplerParameterf(sm, GL_TEXTURE_LOD_BIAS, BitsFloat(t[TS(TextureStageState::MipMapLodBias)]));
  // MaxMipLevel names the most detailed level allowed, which is a lower limit on GL's level of
  // detail: 2 keeps levels 0 and 1 from being sampled.
  glSamplerParameterf(sm, GL_TEXTURE_MIN_LOD, static_cast<float>(t[TS(TextureStageState::MaxMipLevel)]));
  if (anisotropy_) {
    const bool aniso = min == TEXF_ANISOTROPIC || mag == TEXF_ANISOTROPIC;
    const uint32_t n =
        aniso ? std::clamp<uint32_t>(t[TS(TextureStageState::MaxAnisotropy)], 1, caps.maxAnisotropy) : 1;
    glSamplerParameterf(sm, GL_TEXTURE_MAX_ANISOTROPY_EXT, static_cast<float>(n));
  }
  // Depth textures return the result of a comparison instead of their value. This depends on the
  // texture and not only on stage states, so a switch between depth and colour textures must also
  // mark the stage's sampler dirty.
  const bool compare = state.textures[s] && IsDepthFormat(state.textures[s]->GetFormat());
  glSamplerParameteri(sm, GL_TEXTURE_COMPARE_MODE, compare ? GL_COMPARE_REF_TO_TEXTURE : GL_NONE);
  glSamplerParameteri(sm, GL_TEXTURE_COMPARE_FUNC, GL_LEQUAL);
}

// The stage must hold a texture, as it is dereferenced unchecked. The written levels are uploaded
// before the binding is compared.
void GLStateCache::BindStageTexture(DeviceState& state, uint32_t s, const Caps& caps) {
  GpuImage* img = state.textures[s]->Gpu();
  if (img->Dirty()) img->Sync();
  if (boundTexture_[s] != img->Name() || boundTarget_[s] != img->Target()) {
    glActiveTexture(GL_TEXTURE0 + s);
    glBindTexture(img->Target(), img->Name());
    boundTexture_[s] = img->Name();
    boundTarget_[s] = img->Target();
  }
  if (state.samplerDirty & (1u << s)) {
    state.samplerDirty &= ~(1u << s);
    UpdateSampler(state, s, caps);
  }
}

void GLStateCache::BindKeyTextures(DeviceState& state, const ProgramKey& key, const Caps& caps) {
  if (key.pixelShader) {
    for (uint32_t s = 0; s < kPixelShaderStages; ++s) {
      if (state.textures[s]) {
        BindStageTexture(state, s, caps);
      } else if (boundTexture_[s]) {
        glActiveTexture(GL_TEXTURE0 + s);
        glBindTexture(boundTarget_[s], 0);
        boundTexture_[s] = 0;
      }
    }
    return;
  }
  for (uint32_t s = 0; s < MAX_TEXTURE_STAGES; ++s) {
    const StageKey& st = key.stages[s];
    // The first stage without a colour operation ends the cascade, so later stages keep their old
    // bindings, which this program doesn't sample.
    if (!st.colorOp) break;
    // A key may set sampler only for stages that hold a texture.
    if (st.sampler) BindStageTexture(state, s, caps);
  }
}

void GLStateCache::ForgetTexture(GLuint name) {
  // Clears every stage, since one texture can be bound to several. Zero matches no real name, so
  // the next use binds again.
  for (GLuint& t : boundTexture_)
    if (t == name) t = 0;
}

void GLStateCache::BindIndexBuffer(GLuint name) {
  if (boundIndexBuffer_ == name) return;
  glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, name);
  boundIndexBuffer_ = name;
}

void GLStateCache::SyncBuffer(Buffer& b, GLenum target) {
  if (!b.Dirty()) return;
  GLBuffer* g = static_cast<GLBuffer*>(b.Gpu().get());
  // The index binding goes through the cache to keep boundIndexBuffer_ true. The array binding
  // needs no record, because attribute pointers capture the buffer when they are set.
  if (target == GL_ARRAY_BUFFER) glBindBuffer(GL_ARRAY_BUFFER, g->name);
  else BindIndexBuffer(g->name);
  const GLenum usage = (b.Usage() & USAGE_DYNAMIC) ? GL_DYNAMIC_DRAW : GL_STATIC_DRAW;
  // Replaces the whole storage under the same name, so attribute pointers already set to this
  // buffer stay valid.
  glBufferData(target, static_cast<GLsizeiptr>(b.Length()), b.Data(), usage);
  b.MarkClean();
}

void GLStateCache::ForgetBuffer(GLuint name) {
  if (attr_.buffer == name) attr_.buffer = 0;
  if (boundIndexBuffer_ == name) boundIndexBuffer_ = 0;
}

void GLStateCache::SetupAttributes(GLuint buffer, uint32_t stride, const DeviceState& state,
                                   const VertexDeclaration* declaration) {
  const uint32_t handle = state.vertexShader;
  // The key has no byte offset, so draws from different places in one buffer share a set-up and
  // must select their vertices by index.
  if (attr_.buffer == buffer && attr_.fvf == handle && attr_.stride == stride) return;
  attr_ = {buffer, handle, stride};
  const VertexLayout& l = state.layout;
  glBindBuffer(GL_ARRAY_BUFFER, buffer);
  const auto s = static_cast<GLsizei>(stride);
  auto ptr = [](uint32_t off) { return reinterpret_cast<const void*>(static_cast<uintptr_t>(off)); };
  // A negative offset means the vertex lacks this element, and its array is switched off.
  auto attribute = [&](GLuint loc, int size, int off, bool colour) {
    if (off < 0) {
      glDisableVertexAttribArray(loc);
      return;
    }
    glEnableVertexAttribArray(loc);
    // A packed ARGB colour lies in memory as blue, green, red, alpha on little-endian machines.
    // GL_BGRA restores the order, and normalizing maps 255 to 1.0.
    if (colour) glVertexAttribPointer(loc, GL_BGRA, GL_UNSIGNED_BYTE, GL_TRUE, s, ptr(static_cast<uint32_t>(off)));
    else glVertexAttribPointer(loc, size, GL_FLOAT, GL_FALSE, s, ptr(static_cast<uint32_t>(off)));
  };
  // Handles with this bit take their layout from the shader's declaration, and the others from
  // state.layout.
  if (handle & FVF_RESERVED0) {
    uint32_t declared = 0;
    if (declaration)
      for (const VertexElement& e : declaration->elements) {
        // Records the register in a bit mask, so register numbers must stay below 32.
        declared |= 1u << e.reg;
        glEnableVertexAttribArray(e.reg);
        const void* at = ptr(e.offset);
        switch (e.type) {
          case VSDT_D3DCOLOR: glVertexAttribPointer(e.reg, GL_BGRA, GL_UNSIGNED_BYTE, GL_TRUE, s, at); break;
          case VSDT_UBYTE4: glVertexAttribPointer(e.reg, 4, GL_UNSIGNED_BYTE, GL_FALSE, s, at); break;
          case VSDT_SHORT2: glVertexAttribPointer(e.reg, 2, GL_SHORT, GL_FALSE, s, at); break;
          case VSDT_SHORT4: glVertexAttribPointer(e.reg, 4, GL_SHORT, GL_FALSE, s, at); break;
          // The remaining types are floats whose count is the type value plus one: type 2 reads
          // three.
          default: glVertexAttribPointer(e.reg, static_cast<GLint>(e.type + 1), GL_FLOAT, GL_FALSE, s, at); break;
        }
      }
    // Undeclared inputs read (0, 0, 0, 1).
    for (GLuint r = 0; r < kVertexShaderInputs; ++r)
      if (!(declared & (1u << r))) {
        glDisableVertexAttribArray(r);
        glVertexAttrib4f(r, 0.0f, 0.0f, 0.0f, 1.0f);
      }
    return;
  }
  attribute(ATTRIB_POSITION, static_cast<int>(l.positionSize), 0, false);
  // Blend weights follow the position directly, so three position floats put them at byte 12. One
  // attribute holds at most four components, hence the cap.
  attribute(ATTRIB_BLEND, static_cast<int>(std::min<uint32_t>(l.betas, 4)),
            l.betas ? static_cast<int>(4 * l.positionSize) : -1, false);
  attribute(ATTRIB_NORMAL, 3, l.normal, false);
  attribute(ATTRIB_PSIZE, 1, l.pointSize, false);
  attribute(ATTRIB_DIFFUSE, 4, l.diffuse, true);
  attribute(ATTRIB_SPECULAR, 4, l.specular, true);
  for (uint32_t i = 0; i < 8; ++i)
    attribute(ATTRIB_TEXCOORD0 + i, static_cast<int>(l.texDim[i]), i < l.texCount ? l.texOffset[i] : -1, false);
  // A shader declaration may have enabled these higher inputs, and they would otherwise go on
  // reading from the buffer.
  for (GLuint r = ATTRIB_TEXCOORD0 + 8; r < kVertexShaderInputs; ++r) glDisableVertexAttribArray(r);
}

}  // namespace kes::gfx
