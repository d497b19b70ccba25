// The graphics device over OpenGL 3.3 core.
//
// Pictures are kept top row first: every generated vertex shader flips y and moves vertices
// by half a pixel (Direct3D puts pixel centres on integer coordinates), so screen rows,
// texture rows and read-back rows all count from the top. The back buffer is a texture drawn
// through a framebuffer object; Present copies it to the front buffer, which GetFrontBuffer
// reads back, and shows it in the window (flipped there) unless the video is headless.
//
// States are stored as Direct3D numbers in a DeviceState. A draw turns what changed into GL
// state (GLStateCache), the program of the current key (ProgramCache, compiled once per key)
// and the uniforms of the groups whose values moved since that program last saw them
// (UniformStore). While a state block records, each setter hands its checked value to the
// block instead; Transfer applies a block to the state or captures the state into it.
#include <SDL.h>
#include <epoxy/gl.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <unordered_map>

#include "gfx/Device.h"
#include "gfx/DeviceState.h"
#include "gfx/GLPrograms.h"
#include "gfx/GLResources.h"
#include "gfx/GLStateCache.h"
#include "gfx/GLTables.h"
#include "gfx/GLTargets.h"
#include "gfx/StateBlock.h"
#include "platform/DebugLog.h"
#include "platform/GraphicsDriver.h"
#include "platform/Window.h"

namespace kes::gfx {
namespace {

// Turns calls made in Direct3D terms into OpenGL work. Setters check their arguments, then store
// the value in st_ or, while recording_ is set, in the open state block. Most of them touch no GL;
// a draw calls PrepareDraw, which brings target, render states, program, uniforms and textures up
// to date from the dirty and stale flags, and then points the attributes at the vertices. Draws
// need an open scene and no open recording. UpdateLossState closes the scene on loss, and Reset is
// the way back to a usable device. Streams and indices are raw pointers kept valid through
// ForgetBuffer, while textures and targets are shared references.
class GLDevice final : public Device, StateHost {
 public:
  GLDevice(Window& window, SDL_GLContext context, const PresentParams& params, const Caps& caps)
      : window_(window),
        context_(context),
        params_(params),
        caps_(caps),
        life_(std::make_shared<DeviceLife>()),
        st_(caps.maxVertexShaderConst) {
    // The callbacks capture this, and life_ is shared with the resources the device creates, so it
    // can outlast the device. The destructor therefore clears alive at its end.
    life_->device = this;
    life_->bufferGone = [this](Buffer* b, GLuint name) { ForgetBuffer(b, name); };
    life_->textureGone = [this](GLuint name) { cache_.ForgetTexture(name); };
  }

  ~GLDevice() override {
    // The deletions below act on whichever context is current, so this device's own must be
    // current first. Blocks, textures and targets go before cache_, because a texture that dies on
    // the way reports through textureGone, which calls into cache_.
    SDL_GL_MakeCurrent(window_.Handle(), context_);
    blocks_.clear();
    recording_.reset();
    ReleaseDeviceReferences();
    rtColor_.reset();
    rtDepth_.reset();
    targets_.Destroy();
    programs_.Clear();
    cache_.Destroy();
    glDeleteVertexArrays(1, &vao_);
    // Set while the context still exists but after the GL objects above are gone, so that a holder
    // of life_ can tell that the device has ended.
    life_->alive = false;
    SDL_GL_DeleteContext(context_);
  }

  Result Init() {
    // A core profile context draws nothing without a bound vertex array object. This one is bound
    // once here and serves all the draws; the attribute setup changes its contents.
    glGenVertexArrays(1, &vao_);
    glBindVertexArray(vao_);
    targets_.Init();
    // llvmpipe's anisotropic sampling blurs a texture drawn at its own size (a checkerboard comes out
    // grey), where the filter must give the texels themselves; there it samples as linear.
    const char* renderer = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
    // A null renderer string counts as not llvmpipe, so anisotropy then depends on GLHasAnisotropy
    // alone.
    const bool blursUnscaled = renderer && std::strstr(renderer, "llvmpipe");
    cache_.Init(!blursUnscaled && GLHasAnisotropy());
    // Direct3D takes the colour of a flat-shaded triangle from its first vertex, while OpenGL
    // defaults to the last. Without this call flat shading would show the wrong vertex's colour.
    glProvokingVertex(GL_FIRST_VERTEX_CONVENTION);
    // Lets the vertex shader's gl_PointSize set the size of points; otherwise GL would use the
    // fixed glPointSize value.
    glEnable(GL_PROGRAM_POINT_SIZE);
    glDisable(GL_DITHER);
    glFrontFace(GL_CCW);
    // When this fails the context is already owned by the device, so CreateDevice just drops the
    // device and the destructor cleans up.
    if (!BuildBuffers()) return res::NOTAVAILABLE;
    ResetStates();
    ApplySwapInterval();
    return res::OK;
  }

  // ---------------------------------------------------------------- device life

  Result TestCooperativeLevel() override {
    // Loss is polled, not signalled: the window is looked at again on each call, so the answer
    // reflects its present condition. After a loss has passed the answer is DEVICENOTRESET until
    // Reset succeeds.
    UpdateLossState();
    switch (state_) {
      case State::Lost: return res::DEVICELOST;
      case State::NotReset: return res::DEVICENOTRESET;
      default: return res::OK;
    }
  }

  // A lost device or a zero size is refused before anything changes. After that point the states
  // have been returned to their defaults even if the call fails later.
  Result Reset(const PresentParams& params) override {
    UpdateLossState();
    if (state_ == State::Lost) return res::DEVICELOST;
    if (params.backBufferWidth == 0 || params.backBufferHeight == 0) return res::INVALIDCALL;
    // The device lets go of what it holds, and every state returns to its default.
    recording_.reset();
    // The device's own references must go before ResetBoundResources counts, or its bound textures
    // and targets could be among the resources found still in use.
    ReleaseDeviceReferences();
    ResetStates();
    // On this failure params_ and state_ keep their values, so a device that was waiting for a
    // reset goes on waiting and the caller can release its resources and try again.
    if (ResetBoundResources() > 0) return res::INVALIDCALL;
    params_ = params;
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
    // Count and rects must agree: either both are given, or both are zero and null for a clear of
    // the whole viewport area. Unlike a draw, a clear does not ask for an open scene.
    if ((count && !rects) || (!count && rects)) return res::INVALIDCALL;
    if ((flags & (CLEAR_ZBUFFER | CLEAR_STENCIL)) && !rtDepth_) return res::INVALIDCALL;
    // rtDepth_ can be dereferenced here because the line above has already refused a stencil clear
    // without a depth surface.
    if ((flags & CLEAR_STENCIL) && !IsStencilFormat(rtDepth_->GetFormat())) return res::INVALIDCALL;
    BindTarget();
    if (!targets_.Clear(st_.viewport, count, rects, flags, color, z, stencil)) return res::OK;
    // The masks above override the states: put them back at the next draw.
    cache_.InvalidateRenderStates();
    st_.dirty |= DIRTY_GLSTATE;
    return res::OK;
  }

  Result SetViewport(const Viewport& v) override {
    if (recording_) return recording_->RecordViewport(v);
    return DoSetViewport(v);
  }

  Result GetViewport(Viewport* v) override { return Out(v, st_.viewport); }

  Result Present() override {
    UpdateLossState();
    // Both Lost and NotReset answer DEVICELOST here; TestCooperativeLevel is the call that tells
    // them apart.
    if (state_ != State::Usable) return res::DEVICELOST;
    // A true result means that presenting disturbed GL states the cache believes in. Forgetting
    // them and setting DIRTY_GLSTATE makes the next draw send them again.
    if (targets_.Present(window_, params_.backBufferWidth, params_.backBufferHeight)) {
      cache_.InvalidateRenderStates();
      st_.dirty |= DIRTY_GLSTATE;
    }
    return res::OK;
  }

  // ---------------------------------------------------------------- resources

  Result CreateVertexBuffer(uint32_t length, uint32_t usage, uint32_t fvf, Pool pool,
                            std::unique_ptr<VertexBuffer>* out) override {
    // A buffer with a flexible format must hold at least one whole vertex. With fvf 0 the vertex
    // size is unknown, so any length above zero is accepted.
    if (length == 0 || (fvf && length < VertexSize(fvf))) return res::INVALIDCALL;
    return Out(out, std::make_unique<VertexBuffer>(length, usage, fvf, pool));
  }

  Result CreateIndexBuffer(uint32_t length, uint32_t usage, Format format, Pool pool,
                           std::unique_ptr<IndexBuffer>* out) override {
    if (length == 0 || (format != FMT_INDEX16 && format != FMT_INDEX32)) return res::INVALIDCALL;
    return Out(out, std::make_unique<IndexBuffer>(length, usage, format, pool));
  }

  Result CreateImageSurface(uint32_t width, uint32_t height, Format format,
                            std::unique_ptr<Surface>* out) override {
    if (!out || width == 0 || height == 0 || BytesPerPixel(format) == 0) return res::INVALIDCALL;
    // The limit is 2 GiB, inclusive: 32768 x 16384 at 4 bytes is exactly 2^31 and passes. The
    // first cast makes the product 64 bits wide, since 32 bits would wrap to 0 for that same size.
    if (static_cast<uint64_t>(width) * height * BytesPerPixel(format) > (1ull << 31)) return res::E_OUTOFMEMORY_;
    *out = std::make_unique<Surface>(width, height, format);
    return res::OK;
  }

  Result CreateTexture(uint32_t width, uint32_t height, uint32_t levels, uint32_t usage, Format format, Pool pool,
                       std::shared_ptr<Texture>* out) override {
    // life_ goes along so that the texture can reach the device's callbacks, and can still find
    // out that the device is gone if it lives longer.
    return CreateGLTexture(life_, caps_, width, height, levels, usage, format, pool, out);
  }

  Result CreateCubeTexture(uint32_t edge, uint32_t levels, uint32_t usage, Format format, Pool pool,
                           std::shared_ptr<CubeTexture>* out) override {
    return CreateGLCubeTexture(life_, caps_, edge, levels, usage, format, pool, out);
  }

  Result CreateRenderTarget(uint32_t width, uint32_t height, Format format, uint32_t, bool,
                            std::shared_ptr<Surface>* out) override {
    return CreateGLTargetSurface(life_, caps_, width, height, format, USAGE_RENDERTARGET, out);
  }

  Result CreateDepthStencilSurface(uint32_t width, uint32_t height, Format format, uint32_t,
                                   std::shared_ptr<Surface>* out) override {
    return CreateGLTargetSurface(life_, caps_, width, height, format, USAGE_DEPTHSTENCIL, out);
  }

  Result CopyRects(Surface* src, const Rect* rects, uint32_t count, Surface* dst, const int32_t* points) override {
    return CopySurfaceRects(src, rects, count, dst, points);
  }

  Result GetFrontBuffer(Surface* dest) override {
    // The destination may be larger than the back buffer but not smaller, and it must have memory
    // that is not locked at the moment. A device in NotReset can still be read; a lost one cannot.
    if (!dest || dest->GetFormat() != Format::A8R8G8B8 || dest->Locked() || !dest->Data() ||
        dest->Width() < params_.backBufferWidth || dest->Height() < params_.backBufferHeight)
      return res::INVALIDCALL;
    if (state_ == State::Lost) return res::DEVICELOST;
    targets_.ReadFront(dest, params_.backBufferWidth, params_.backBufferHeight);
    return res::OK;
  }

  Result GetBackBuffer(uint32_t index, BackBufferType, std::shared_ptr<Surface>* out) override {
    if (index != 0) return res::INVALIDCALL;
    return Out(out, targets_.BackBuffer());
  }

  // ---------------------------------------------------------------- render target

  Result SetRenderTarget(Surface* color, Surface* depth) override {
    // A null colour surface keeps the current target, while a null depth surface removes the depth
    // buffer. weak_from_this yields nothing for a surface that no shared_ptr owns, such as one
    // from CreateImageSurface, so such a surface fails the checks below.
    std::shared_ptr<Surface> c = color ? color->weak_from_this().lock() : rtColor_;
    std::shared_ptr<Surface> d = depth ? depth->weak_from_this().lock() : nullptr;
    if (!c || !c->Gpu() || !(c->Usage() & USAGE_RENDERTARGET)) return res::INVALIDCALL;
    if (depth && (!d || !d->Gpu() || !(d->Usage() & USAGE_DEPTHSTENCIL))) return res::INVALIDCALL;
    // The depth surface may be larger than the colour surface but must cover it in both
    // directions: 1024 x 512 depth is refused for a 1024 x 768 target.
    if (d && (d->Width() < c->Width() || d->Height() < c->Height())) return res::INVALIDCALL;
    // These facts must be taken before the moves below: d is empty afterwards and rtDepth_ already
    // holds the new surface.
    const bool hadDepth = rtDepth_ != nullptr, hasStencil = d && IsStencilFormat(d->GetFormat());
    const bool hadStencil = rtDepth_ && IsStencilFormat(rtDepth_->GetFormat());
    rtColor_ = std::move(c);
    rtDepth_ = std::move(d);
    st_.dirty |= DIRTY_TARGET;
    // The GL render states are worked out with the depth surface in hand, so they must be redone
    // when depth or stencil appears or vanishes. Swapping one surface for another of the same kind
    // leaves them valid.
    if (hadDepth != (rtDepth_ != nullptr) || hadStencil != hasStencil) st_.dirty |= DIRTY_GLSTATE;
    // A new target resets the viewport to its full size and the depth range to 0..1. This also
    // keeps the rule that the viewport lies inside the target, which an old viewport could break
    // on a smaller surface.
    return DoSetViewport({0, 0, rtColor_->Width(), rtColor_->Height(), 0.0f, 1.0f});
  }

  Result GetRenderTarget(std::shared_ptr<Surface>* out) override { return Out(out, rtColor_); }

  Result GetDepthStencilSurface(std::shared_ptr<Surface>* out) override {
    if (!out) return res::INVALIDCALL;
    *out = rtDepth_;
    return rtDepth_ ? res::OK : res::NOTFOUND;
  }

  // ---------------------------------------------------------------- states

  Result SetRenderState(RenderState state, uint32_t value) override {
    const uint32_t s = RS(state);
    // States without flags are unknown and refused. The check comes before the recording branch,
    // so a block receives no state number that the direct path would reject.
    if (!RenderStateFlags(s)) return res::INVALIDCALL;
    if (recording_) return recording_->RecordRenderState(s, value);
    st_.SetRenderState(s, value);
    return res::OK;
  }

  Result GetRenderState(RenderState state, uint32_t* value) override {
    const uint32_t s = RS(state);
    if (!value || !RenderStateFlags(s)) return res::INVALIDCALL;
    *value = st_.rs[s];
    return res::OK;
  }

  Result SetTextureStageState(uint32_t stage, TextureStageState type, uint32_t value) override {
    const uint32_t t = TS(type);
    // Both numbers index st_.tss, so they are checked before either the state or a recording sees
    // them.
    if (stage >= MAX_TEXTURE_STAGES || !KnownStageState(t)) return res::INVALIDCALL;
    if (recording_) return recording_->RecordStageState(stage, t, value);
    st_.SetStageState(stage, t, value);
    return res::OK;
  }

  Result GetTextureStageState(uint32_t stage, TextureStageState type, uint32_t* value) override {
    const uint32_t t = TS(type);
    if (!value || stage >= MAX_TEXTURE_STAGES || !KnownStageState(t)) return res::INVALIDCALL;
    *value = st_.tss[stage][t];
    return res::OK;
  }

  Result SetTexture(uint32_t stage, BaseTexture* texture) override {
    if (stage >= MAX_TEXTURE_STAGES) return res::INVALIDCALL;
    // The shortcut is barred while recording: the block must note the texture even if it equals
    // the one now set, because another may be bound when the block is applied.
    if (!recording_ && st_.textures[stage].get() == texture) return res::OK;  // no reference to take
    std::shared_ptr<BaseTexture> t = texture ? texture->shared_from_this() : nullptr;
    if (recording_) return recording_->RecordTexture(stage, std::move(t));
    st_.SetTexture(stage, std::move(t));
    return res::OK;
  }

  Result GetTexture(uint32_t stage, std::shared_ptr<BaseTexture>* out) override {
    if (stage >= MAX_TEXTURE_STAGES) return res::INVALIDCALL;
    return Out(out, st_.textures[stage]);
  }

  Result SetTransform(TransformState state, const Mat4& m) override {
    const int i = TransformSlot(state);
    if (i < 0) return res::INVALIDCALL;
    if (recording_) return recording_->RecordTransform(i, m);
    st_.SetTransform(i, m);
    return res::OK;
  }

  Result GetTransform(TransformState state, Mat4* m) override {
    const int i = TransformSlot(state);
    if (i < 0 || !m) return res::INVALIDCALL;
    *m = st_.xf[i];
    return res::OK;
  }

  Result MultiplyTransform(TransformState state, const Mat4& m) override {
    const int i = TransformSlot(state);
    if (i < 0) return res::INVALIDCALL;
    // The new matrix is the left operand and the current one the right; swapping them would change
    // the order in which the transforms act. The current value comes from st_, and going through
    // SetTransform means an open recording receives the finished product.
    return SetTransform(state, Multiply(m, st_.xf[i]));
  }

  Result SetLight(uint32_t index, const Light& light) override {
    if (!ValidLight(light)) return res::INVALIDCALL;
    if (recording_) return recording_->RecordLight(index, light);
    st_.SetLight(index, light);
    return res::OK;
  }

  Result GetLight(uint32_t index, Light* light) override {
    // Lights live in a map keyed by index, so indices may be sparse. One that has no entry is an
    // error here, not a default light.
    auto it = st_.lights.find(index);
    return it == st_.lights.end() ? res::INVALIDCALL : Out(light, it->second.light);
  }

  Result LightEnable(uint32_t index, bool enable) override {
    if (recording_) return recording_->RecordLightEnable(index, enable);
    st_.LightEnable(index, enable);
    return res::OK;
  }

  Result GetLightEnable(uint32_t index, bool* enable) override {
    auto it = st_.lights.find(index);
    return it == st_.lights.end() ? res::INVALIDCALL : Out(enable, it->second.enabled);
  }

  Result SetMaterial(const Material& m) override {
    if (recording_) return recording_->RecordMaterial(m);
    st_.SetMaterial(m);
    return res::OK;
  }

  Result GetMaterial(Material* m) override { return Out(m, st_.material); }

  Result SetClipPlane(uint32_t index, const float plane[4]) override {
    if (index >= kClipPlanes || !plane) return res::INVALIDCALL;
    if (recording_) return recording_->RecordClipPlane(index, plane);
    st_.SetClipPlane(index, plane);
    return res::OK;
  }

  Result GetClipPlane(uint32_t index, float plane[4]) override {
    if (index >= kClipPlanes || !plane) return res::INVALIDCALL;
    std::memcpy(plane, st_.clip[index], sizeof(float) * 4);
    return res::OK;
  }

  Result CreateVertexShader(const uint32_t* declaration, size_t declarationWords, const uint32_t* function,
                            size_t functionWords, uint32_t /*usage*/, uint32_t* handle) override {
    if (!declaration || !function || !handle) return res::INVALIDCALL;
    return shaders_.CreateVertex(declaration, declarationWords, function, functionWords, handle);
  }

  Result DeleteVertexShader(uint32_t handle) override {
    // The first argument of Erase, like that of DropPrograms, picks the kind of shader: false for
    // vertex, true for pixel. An unknown handle ends the call before any state changes.
    if (!shaders_.Erase(false, handle)) return res::INVALIDCALL;
    DropPrograms(false, handle);
    if (st_.vertexShader == handle) {
      // The deleted shader was current, so its handle, layout and attribute setup must not outlive
      // it. Draws check the layout again before they use it.
      st_.vertexShader = 0;
      st_.layout = LayoutOf(0);
      cache_.ForgetAttributes();
    }
    // Needed even when another shader is current: DropPrograms has cleared program_, and
    // PrepareDraw dereferences that pointer after choosing a new program only under DIRTY_KEY.
    st_.dirty |= DIRTY_KEY;
    return res::OK;
  }

  Result CreatePixelShader(const uint32_t* function, size_t functionWords, uint32_t* handle) override {
    if (!function || !handle) return res::INVALIDCALL;
    return shaders_.CreatePixel(function, functionWords, handle);
  }

  Result DeletePixelShader(uint32_t handle) override {
    if (!shaders_.Erase(true, handle)) return res::INVALIDCALL;
    DropPrograms(true, handle);
    // Handle 0 means the texture stages, so deleting the current pixel shader falls back to
    // fixed-function texturing.
    if (st_.pixelShader == handle) st_.pixelShader = 0;
    st_.dirty |= DIRTY_KEY;
    return res::OK;
  }

  Result SetVertexShader(uint32_t handle) override {
    // FVF_RESERVED0 tells the two meanings of the handle apart. With the bit set it must name an
    // existing shader; without it the value is a flexible vertex format and is accepted as it is,
    // leaving the layout check to the draw.
    if ((handle & FVF_RESERVED0) && !shaders_.Vertex(handle)) return res::INVALIDCALL;
    if (recording_) return recording_->RecordVertexShader(handle);
    st_.SetVertexShader(handle, DeclarationOf(handle));
    return res::OK;
  }

  Result GetVertexShader(uint32_t* handle) override { return Out(handle, st_.vertexShader); }

  Result SetPixelShader(uint32_t handle) override {
    if (handle != 0 && !shaders_.Pixel(handle)) return res::INVALIDCALL;
    if (recording_) return recording_->RecordPixelShader(handle);
    st_.SetPixelShader(handle);
    return res::OK;
  }

  Result GetPixelShader(uint32_t* handle) override { return Out(handle, st_.pixelShader); }

  Result SetVertexShaderConstant(uint32_t reg, const void* data, uint32_t count) override {
    // recording_.get() is null when no block is open, so SetConstants itself chooses between state
    // and block. The first argument is false for vertex and true for pixel constants.
    return st_.SetConstants(false, reg, data, count, recording_.get());
  }
  Result GetVertexShaderConstant(uint32_t reg, void* data, uint32_t count) override {
    return st_.GetConstants(false, reg, data, count);
  }
  Result SetPixelShaderConstant(uint32_t reg, const void* data, uint32_t count) override {
    return st_.SetConstants(true, reg, data, count, recording_.get());
  }
  Result GetPixelShaderConstant(uint32_t reg, void* data, uint32_t count) override {
    return st_.GetConstants(true, reg, data, count);
  }

  // ---------------------------------------------------------------- state blocks

  Result BeginStateBlock() override {
    // Recordings do not nest. While one is open, applying, capturing, deleting and creating blocks
    // are refused as well, and so are draws.
    if (recording_) return res::INVALIDCALL;
    recording_ = std::make_unique<StateBlock>();
    return res::OK;
  }

  Result EndStateBlock(uint32_t* handle) override {
    if (!handle || !recording_) return res::INVALIDCALL;
    *handle = NewHandle();
    // Moving the pointer into the map also ends the recording, because recording_ is null
    // afterwards and the setters write to the state again.
    blocks_[*handle] = std::move(recording_);
    return res::OK;
  }

  Result ApplyStateBlock(uint32_t handle) override {
    auto it = blocks_.find(handle);
    if (it == blocks_.end() || recording_) return res::INVALIDCALL;
    // The device passes itself as StateHost because a block may need two things the state alone
    // cannot do: set a viewport, which is checked against the target and sent to GL, and look up a
    // shader's declaration.
    st_.Transfer(*it->second, BlockOp::Apply, *this);
    return res::OK;
  }

  Result CaptureStateBlock(uint32_t handle) override {
    auto it = blocks_.find(handle);
    if (it == blocks_.end() || recording_) return res::INVALIDCALL;
    st_.Transfer(*it->second, BlockOp::Capture, *this);
    return res::OK;
  }

  Result DeleteStateBlock(uint32_t handle) override {
    if (recording_ || !blocks_.erase(handle)) return res::INVALIDCALL;
    return res::OK;
  }

  Result CreateStateBlock(StateBlockType type, uint32_t* handle) override {
    if (!handle || recording_ || type < SBT_ALL || type > SBT_VERTEXSTATE) return res::INVALIDCALL;
    auto b = std::make_unique<StateBlock>();
    // Marking must come first: it chooses which states the block covers for this type, and the
    // capture then fills in their current values.
    st_.MarkBlockStates(*b, type);
    st_.Transfer(*b, BlockOp::Capture, *this);
    *handle = NewHandle();
    blocks_[*handle] = std::move(b);
    return res::OK;
  }

  // ---------------------------------------------------------------- drawing

  Result SetStreamSource(uint32_t stream, VertexBuffer* buffer, uint32_t stride) override {
    if (stream >= caps_.maxStreams) return res::INVALIDCALL;
    // Clearing any other stream is accepted and does nothing, so callers may unbind them all in a
    // loop.
    if (stream != 0) return buffer ? res::INVALIDCALL : res::OK;  // flexible formats read stream 0 only
    // The GL buffer is made at the first binding, even one that is just recorded. Applying the
    // block later can then set the pointer directly, and GpuName finds a buffer at draw time.
    if (buffer && !buffer->Gpu()) buffer->Gpu() = std::make_unique<GLBuffer>(life_, buffer);
    if (recording_) return recording_->RecordStream(buffer, stride);
    st_.stream = buffer;
    st_.stride = stride;
    return res::OK;
  }

  Result SetIndices(IndexBuffer* buffer, uint32_t baseVertexIndex) override {
    if (buffer && !buffer->Gpu()) buffer->Gpu() = std::make_unique<GLBuffer>(life_, buffer);
    if (recording_) return recording_->RecordIndices(buffer, baseVertexIndex);
    st_.indices = buffer;
    st_.baseVertex = baseVertexIndex;
    return res::OK;
  }

  Result DrawPrimitive(PrimitiveType type, uint32_t startVertex, uint32_t count) override {
    GLenum mode;
    uint32_t n;
    VertexBuffer* vb = st_.stream;
    const uint32_t stride = st_.stride;
    if (!GLPrimitive(type, count, &mode, &n) || !vb || stride == 0 || !st_.layout.valid) return res::INVALIDCALL;
    // The last vertex needs just the bytes its layout reads, not a full stride. With start 2,
    // three vertices, stride 32 and a layout of 24 bytes, the buffer must hold 4 * 32 + 24 = 152
    // bytes.
    if (static_cast<uint64_t>(startVertex + n - 1) * stride + st_.layout.stride > vb->Length()) return res::INVALIDCALL;
    const Result r = PrepareDraw();
    if (Failed(r)) return r;
    BindStream();
    // Null drawing skips this one call; checks, uploads, state changes and the draw count all
    // still happen.
    if (!nullDraw_) glDrawArrays(mode, static_cast<GLint>(startVertex), static_cast<GLsizei>(n));
    ++stats_.drawCalls;
    return res::OK;
  }

  Result DrawIndexedPrimitive(PrimitiveType type, uint32_t, uint32_t, uint32_t startIndex,
                              uint32_t count) override {
    GLenum mode;
    uint32_t n;
    VertexBuffer* vb = st_.stream;
    IndexBuffer* ib = st_.indices;
    if (!GLPrimitive(type, count, &mode, &n) || !vb || !ib || st_.stride == 0) return res::INVALIDCALL;
    const uint32_t isz = ib->GetFormat() == FMT_INDEX32 ? 4 : 2;
    // The end of the index range is checked in bytes: start 6 with three 16-bit indices needs 9 *
    // 2 = 18. The vertices those indices reach are not checked, and the two unnamed parameters go
    // unused.
    if (static_cast<uint64_t>(startIndex + n) * isz > ib->Length()) return res::INVALIDCALL;
    const Result r = PrepareDraw();
    if (Failed(r)) return r;
    BindStream();
    cache_.BindIndexBuffer(GpuName(*ib));
    cache_.SyncBuffer(*ib, GL_ELEMENT_ARRAY_BUFFER);
    if (!nullDraw_)
      glDrawElementsBaseVertex(mode, static_cast<GLsizei>(n), isz == 4 ? GL_UNSIGNED_INT : GL_UNSIGNED_SHORT,
                               reinterpret_cast<const void*>(static_cast<uintptr_t>(startIndex) * isz),
                               static_cast<GLint>(st_.baseVertex));
    ++stats_.drawCalls;
    return res::OK;
  }

  Result DrawPrimitiveUP(PrimitiveType type, uint32_t count, const void* vertices, uint32_t stride) override {
    GLenum mode;
    uint32_t n;
    if (!GLPrimitive(type, count, &mode, &n) || !vertices || stride == 0) return res::INVALIDCALL;
    const Result r = PrepareDraw();
    if (Failed(r)) return r;
    StreamRing& ring = cache_.VertexRing();
    // The vertices are copied, so the caller's memory is free again on return. The first vertex is
    // at / stride, which needs an offset that is a multiple of stride: 96 with stride 24 starts at
    // vertex 4.
    const size_t at = ring.Write(vertices, static_cast<size_t>(n) * stride, stride);
    cache_.SetupAttributes(ring.name, stride, st_, Declaration());
    if (!nullDraw_) glDrawArrays(mode, static_cast<GLint>(at / stride), static_cast<GLsizei>(n));
    ++stats_.drawCalls;
    // Drawing from memory leaves no stream behind.
    st_.stream = nullptr;
    st_.stride = 0;
    return res::OK;
  }

  Result DrawIndexedPrimitiveUP(PrimitiveType type, uint32_t minIndex, uint32_t numVertices, uint32_t count,
                                const void* indexData, Format indexFormat, const void* vertices,
                                uint32_t stride) override {
    GLenum mode;
    uint32_t n;
    if (!GLPrimitive(type, count, &mode, &n) || !indexData || !vertices || stride == 0 || numVertices == 0 ||
        (indexFormat != FMT_INDEX16 && indexFormat != FMT_INDEX32))
      return res::INVALIDCALL;
    const Result r = PrepareDraw();
    if (Failed(r)) return r;
    const uint32_t isz = indexFormat == FMT_INDEX32 ? 4 : 2;
    StreamRing& vring = cache_.VertexRing();
    StreamRing& iring = cache_.IndexRing();
    // Copies just the vertices from minIndex on, so a small range out of a large array stays
    // cheap. The base vertex below makes up for the missing front: with minIndex 10 and data at
    // ring vertex 4 it is -6, and index 10 reads vertex 4.
    const size_t vat = vring.Write(static_cast<const uint8_t*>(vertices) + static_cast<size_t>(minIndex) * stride,
                                   static_cast<size_t>(numVertices) * stride, stride);
    cache_.SetupAttributes(vring.name, stride, st_, Declaration());
    cache_.BindIndexBuffer(iring.name);
    const size_t iat = iring.Write(indexData, static_cast<size_t>(n) * isz, 4);
    if (!nullDraw_)
      glDrawElementsBaseVertex(mode, static_cast<GLsizei>(n), isz == 4 ? GL_UNSIGNED_INT : GL_UNSIGNED_SHORT,
                               reinterpret_cast<const void*>(iat),
                               static_cast<GLint>(vat / stride) - static_cast<GLint>(minIndex));
    ++stats_.drawCalls;
    // As with DrawPrimitiveUP the stream is unset, and here the indices and base vertex too. A
    // caller must bind its buffers again before the next buffered draw.
    st_.stream = nullptr;
    st_.stride = 0;
    st_.indices = nullptr;
    st_.baseVertex = 0;
    return res::OK;
  }

  // ---------------------------------------------------------------- capabilities

  Result GetDeviceCaps(Caps* caps) override { return Out(caps, caps_); }

  Result CheckDeviceFormat(uint32_t usage, ResourceType type, Format format) override {
    return CheckResourceFormat(caps_, usage, type, format);
  }

  Result ValidateDevice(uint32_t* passes) override {
    if (!passes) return res::INVALIDCALL;
    // ValidateStages decides from the current state alone. On failure passes is left unwritten; on
    // success the answer is one pass.
    const Result r = ValidateStages(st_, caps_);
    if (Failed(r)) return r;
    *passes = 1;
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
    // The GL version fills the upper two 16-bit words, major above minor, so 3.3 becomes
    // 0x0003000300000000.
    id.driverVersion = (static_cast<uint64_t>(major) << 48) | (static_cast<uint64_t>(minor) << 32);
    return id;
  }

  void SimulateLoss(bool lost) override {
    // Ending a simulated loss does not make the device usable at once: like a real one it moves to
    // NotReset and waits for Reset.
    forcedLost_ = lost;
    UpdateLossState();
  }

  void SetNullDraw(bool on) override { nullDraw_ = on; }

  DeviceStats GetStats() const override {
    DeviceStats s = stats_;
    s.programsCompiled = programs_.Compiled();
    s.programsCached = programs_.Size();
    return s;
  }

 private:
  enum class State { Usable, Lost, NotReset };

  // ---------------------------------------------------------------- life helpers

  void UpdateLossState() {
    // A fullscreen window counts as lost without focus, a windowed one just when minimized.
    const bool lost = forcedLost_ || window_.IsMinimized() || (window_.Fullscreen() && !window_.HasFocus());
    if (lost) {
      state_ = State::Lost;
      inScene_ = false;
    } else if (state_ == State::Lost) {
      // Lost gives way to NotReset, not to Usable, and a device already Usable or NotReset stays
      // as it is. Reset is what sets Usable again.
      state_ = State::NotReset;
    }
  }

  bool BuildBuffers() {
    if (!targets_.Build(life_, params_)) return false;
    rtColor_ = targets_.BackBuffer();
    rtDepth_ = targets_.AutoDepth();
    st_.dirty |= DIRTY_TARGET | DIRTY_GLSTATE;
    // Binding comes before the completeness check because glCheckFramebufferStatus reports on the
    // framebuffer bound at that moment.
    BindTarget();
    const bool ok = glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
    DoSetViewport({0, 0, params_.backBufferWidth, params_.backBufferHeight, 0.0f, 1.0f});
    return ok;
  }

  void ApplySwapInterval() {
    const uint32_t i = params_.presentationInterval;
    // Headless video and the immediate interval do not wait for the display; other intervals all
    // become a wait of one refresh.
    SDL_GL_SetSwapInterval(VideoIsHeadless() || i == PRESENT_INTERVAL_IMMEDIATE ? 0 : 1);
  }

  // Drops every reference the device holds on resources.
  void ReleaseDeviceReferences() {
    for (auto& t : st_.textures) t.reset();
    // The target falls back to the device's own back buffer and depth surface instead of null, so
    // code that dereferences rtColor_ still has a surface. The destructor drops these two itself.
    rtColor_ = targets_.BackBuffer();
    rtDepth_ = targets_.AutoDepth();
    st_.dirty |= DIRTY_TARGET;
    st_.stream = nullptr;
    st_.indices = nullptr;
  }

  void ResetStates() {
    st_.Reset(targets_.AutoDepth() != nullptr);
    cache_.InvalidateRenderStates();
  }

  uint32_t NewHandle() {
    // Skips 0, 0xFFFFFFFF and handles still in use. After 0xFFFFFFFE the counter passes over
    // 0xFFFFFFFF and 0 and continues at 1, or at the next free number.
    do {
      ++nextHandle_;
    } while (nextHandle_ == 0 || nextHandle_ == 0xFFFFFFFF || blocks_.count(nextHandle_));
    return nextHandle_;
  }

  void ForgetBuffer(Buffer* b, GLuint name) {
    // Neither the state nor the blocks own buffers, so a dying buffer must be removed from all of
    // them or a later draw would follow a dangling pointer. The cache must forget the name too,
    // since GL may hand the same number to a new buffer.
    if (st_.stream == b) st_.stream = nullptr;
    if (st_.indices == b) st_.indices = nullptr;
    for (auto& [h, block] : blocks_) block->Forget(b);
    if (recording_) recording_->Forget(b);
    cache_.ForgetBuffer(name);
  }

  // Copies value to a caller's out parameter; INVALIDCALL for a null one.
  template <class T, class U>
  static Result Out(T* out, U&& value) {
    if (!out) return res::INVALIDCALL;
    *out = std::forward<U>(value);
    return res::OK;
  }

  // The buffer must have been through SetStreamSource or SetIndices, which create the GL part;
  // there is no null check here.
  static GLuint GpuName(Buffer& b) { return static_cast<GLBuffer*>(b.Gpu().get())->name; }

  // Uploads the stream's changes and points the attributes at it.
  void BindStream() {
    cache_.SyncBuffer(*st_.stream, GL_ARRAY_BUFFER);
    cache_.SetupAttributes(GpuName(*st_.stream), st_.stride, st_, Declaration());
  }

  // StateHost
  Result ApplyViewport(const Viewport& v) override { return DoSetViewport(v); }
  const VertexDeclaration* DeclarationOf(uint32_t handle) const override {
    if (!(handle & FVF_RESERVED0)) return nullptr;
    const VertexShaderObject* o = shaders_.Vertex(handle);
    return o ? &o->declaration : nullptr;
  }
  // The declaration of the current vertex shader (null for a flexible format).
  const VertexDeclaration* Declaration() const { return DeclarationOf(st_.vertexShader); }

  void DropPrograms(bool pixel, uint32_t handle) {
    programs_.DropShader(pixel, handle);
    program_ = nullptr;  // it may have been one of them
  }

  // ---------------------------------------------------------------- state setters

  Result DoSetViewport(const Viewport& v) {
    // The viewport must be non-empty and lie wholly inside the target: x 100 with width 600 is
    // refused on a target 640 wide. A refused one leaves both st_ and GL unchanged.
    if (!rtColor_ || v.width == 0 || v.height == 0 || v.x + v.width > rtColor_->Width() ||
        v.y + v.height > rtColor_->Height())
      return res::INVALIDCALL;
    st_.viewport = v;
    glViewport(static_cast<GLint>(v.x), static_cast<GLint>(v.y), static_cast<GLsizei>(v.width),
               static_cast<GLsizei>(v.height));
    glDepthRange(v.minZ, v.maxZ);
    // The viewport is also an input to the shaders, so its uniform group must be refreshed before
    // the next draw.
    st_.stale[G_VIEWPORT] = true;
    return res::OK;
  }

  // ---------------------------------------------------------------- draw path

  void BindTarget() {
    // Drawing multisampled leaves the draw framebuffer to be attached when it is next used.
    if (targets_.Bind(*rtColor_, rtDepth_.get(), st_.dirty & DIRTY_TARGET)) st_.dirty &= ~DIRTY_TARGET;
    else st_.dirty |= DIRTY_TARGET;
  }

  Result PrepareDraw() {
    // These refusals come before any GL work, so a rejected draw leaves the dirty flags in place
    // for the next one.
    if (!inScene_ || recording_) return res::INVALIDCALL;
    if (!st_.layout.valid) return res::INVALIDCALL;
    BindTarget();
    if (st_.dirty & DIRTY_GLSTATE) {
      st_.dirty &= ~DIRTY_GLSTATE;
      cache_.ApplyRenderStates(st_, caps_, rtDepth_.get());
    }
    // Must precede the key, whose lightTypes field describes the light slots in order; stale slots
    // would select a program for the wrong lights.
    if (st_.dirty & DIRTY_LIGHTSLOTS) st_.RebuildLightSlots(caps_.maxActiveLights);
    if (st_.dirty & DIRTY_KEY) {
      st_.dirty &= ~DIRTY_KEY;
      key_ = MakeProgramKey(st_, caps_);
      // A dirty key often turns out equal, for instance when a state was changed and then set
      // back, and the program is then kept. The null test matters because lastKey_ may still match
      // after DropPrograms.
      if (!program_ || !(lastKey_ == key_)) {
        Program* p = programs_.Use(key_, shaders_, program_);
        if (!p) {
          // The flag goes back up so that the next draw tries again instead of going on with the
          // previous program or a null one.
          st_.dirty |= DIRTY_KEY;
          return res::INVALIDCALL;
        }
        program_ = p;
        lastKey_ = key_;
      }
    }
    if (std::any_of(std::begin(st_.stale), std::end(st_.stale), [](bool s) { return s; })) uniforms_.Refresh(st_);
    // Runs at each draw, even with nothing stale, because a program just switched to may have
    // missed values that changed while another was in use.
    uniforms_.Upload(*program_, st_);
    cache_.BindKeyTextures(st_, key_, caps_);
    return res::OK;
  }

  // ---------------------------------------------------------------- members

  Window& window_;
  SDL_GLContext context_;
  PresentParams params_;
  Caps caps_;
  std::shared_ptr<DeviceLife> life_;
  GLTargets targets_;
  std::shared_ptr<Surface> rtColor_, rtDepth_;  // the current render target
  GLuint vao_ = 0;
  State state_ = State::Usable;
  bool forcedLost_ = false;
  bool inScene_ = false;
  bool nullDraw_ = false;

  DeviceState st_;
  // Non-null exactly while a state block is being recorded, which is the test the setters and
  // draws use.
  std::unique_ptr<StateBlock> recording_;
  std::unordered_map<uint32_t, std::unique_ptr<StateBlock>> blocks_;
  uint32_t nextHandle_ = 0;

  GLStateCache cache_;
  UniformStore uniforms_;
  // key_ is the latest key built and also guides the texture binding; lastKey_ is the key that
  // program_ was chosen for. They differ after a failed program lookup.
  ProgramKey key_{}, lastKey_{};
  // Not owned: it points to a program kept by programs_, and must be cleared whenever programs are
  // dropped there.
  Program* program_ = nullptr;
  ProgramCache programs_;
  ShaderObjects shaders_;
  DeviceStats stats_;
};

}  // namespace

Result CreateDevice(Window& window, const PresentParams& params, const Caps* capsOverride,
                    std::unique_ptr<Device>* out) {
  if (!out || params.backBufferWidth == 0 || params.backBufferHeight == 0) return res::INVALIDCALL;
  // The attributes are read when the context is created, so they must be set before
  // SDL_GL_CreateContext.
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
  SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
  SDL_GLContext context = SDL_GL_CreateContext(window.Handle());
  if (!context) return res::NOTAVAILABLE;
  KeepGraphicsDriverLoaded();
  SDL_GL_MakeCurrent(window.Handle(), context);
  const Caps caps = DeviceCaps(capsOverride);
  // From here the device owns the context, and returning early destroys both. Out is written just
  // on success, so a caller's earlier pointer survives a failure.
  auto device = std::make_unique<GLDevice>(window, context, params, caps);
  const Result r = device->Init();
  if (Failed(r)) return r;
  *out = std::move(device);
  return res::OK;
}

}  // namespace kes::gfx
