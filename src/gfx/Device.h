#pragma once
// The graphics device: Direct3D 8 concepts with our own names, results as documented
// result codes (platform/Result.h). Device life (creation, capabilities, cooperative level,
// reset, scenes, clears, viewports, present, front-buffer read-back), resources (surfaces,
// 2D and cube textures, depth surfaces, vertex and index buffers), render and texture-stage
// states, transforms, lights and material, state blocks and draw calls.
//
// Ownership: textures and surfaces are shared (std::shared_ptr) the way Direct3D counts
// references: a surface level keeps its texture alive, and the device keeps alive what is
// bound to it (stage textures, render target, depth surface) and what its state blocks
// captured. Vertex and index buffers are owned by their creator (std::unique_ptr); the
// device forgets a buffer that is destroyed while bound.
#include <cstddef>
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

class GpuImage;  // backend storage of a texture or surface

// Backend copy of a vertex or index buffer, released with the buffer.
class GpuBuffer {
 public:
  virtual ~GpuBuffer() = default;
};

struct LockedRect {
  int32_t pitch = 0;
  void* bits = nullptr;
};

// Bytes per pixel of an uncompressed format; 0 for block-compressed or unknown formats.
uint32_t BytesPerPixel(Format f);
// 4 × 4 blocks of DXT1 (8 bytes) and DXT3 (16 bytes); 0 for other formats.
uint32_t BlockBytes(Format f);
bool IsDepthFormat(Format f);
bool IsStencilFormat(Format f);
// Depth bits of a depth format (D24S8 → 24), 0 for other formats.
uint32_t DepthBits(Format f);
// Bytes of one row (or row of blocks) of a width-wide image, and of a whole image.
uint32_t RowPitch(Format f, uint32_t width);
uint32_t ImageBytes(Format f, uint32_t width, uint32_t height);
// Size of mip level `level` of a base size (halved, at least 1).
inline uint32_t MipSize(uint32_t size, uint32_t level) { return (size >> level) ? (size >> level) : 1; }
// Levels of a full mip chain down to 1 × 1.
uint32_t FullMipCount(uint32_t width, uint32_t height);

// A surface: a system-memory image surface (made by CreateImageSurface), a level of a
// texture or cube face, a render target or a depth-stencil surface. Lock works on every kind;
// surfaces that live on the graphics card are read back on lock and written on unlock.
class Surface : public std::enable_shared_from_this<Surface> {
 public:
  // A system-memory image surface.
  Surface(uint32_t width, uint32_t height, Format format);
  virtual ~Surface() = default;
  Surface(const Surface&) = delete;
  Surface& operator=(const Surface&) = delete;

  uint32_t Width() const { return width_; }
  uint32_t Height() const { return height_; }
  Format GetFormat() const { return format_; }
  uint32_t Usage() const { return usage_; }
  Pool GetPool() const { return pool_; }
  SurfaceDesc GetDesc() const;
  // Pitch of the in-memory pixels of an image surface.
  uint32_t Pitch() const { return pitch_; }

  virtual Result LockRect(LockedRect* out, const Rect* rect, uint32_t flags);
  virtual Result UnlockRect();
  bool Locked() const { return locked_; }

  // The texture this surface is a level of (null for stand-alone surfaces).
  virtual std::shared_ptr<class BaseTexture> GetContainer() const { return nullptr; }

  // Pixels of an image surface (null for the other kinds).
  uint8_t* Data() { return pixels_.data(); }
  const uint8_t* Data() const { return pixels_.data(); }

  // For the backend: storage, cube face and level of a card-side surface.
  GpuImage* Gpu() const { return gpu_; }
  uint32_t Face() const { return face_; }
  uint32_t Level() const { return level_; }

 protected:
  Surface(uint32_t width, uint32_t height, Format format, uint32_t usage, Pool pool, GpuImage* gpu, uint32_t face,
          uint32_t level);
  bool ValidRect(const Rect* rect) const;

  uint32_t width_, height_;
  Format format_;
  uint32_t usage_ = 0;
  Pool pool_ = Pool::SystemMem;
  uint32_t pitch_ = 0;
  std::vector<uint8_t> pixels_;
  bool locked_ = false;
  GpuImage* gpu_ = nullptr;
  uint32_t face_ = 0, level_ = 0;
};

// Common part of 2D and cube textures.
class BaseTexture : public std::enable_shared_from_this<BaseTexture> {
 public:
  virtual ~BaseTexture() = default;
  BaseTexture(const BaseTexture&) = delete;
  BaseTexture& operator=(const BaseTexture&) = delete;

  virtual ResourceType GetType() const = 0;
  uint32_t GetLevelCount() const { return levels_; }
  Format GetFormat() const { return format_; }
  uint32_t Usage() const { return usage_; }
  Pool GetPool() const { return pool_; }
  // Level 0 size (the edge for cube textures).
  uint32_t Width() const { return width_; }
  uint32_t Height() const { return height_; }

  GpuImage* Gpu() const { return gpu_; }

 protected:
  BaseTexture(uint32_t width, uint32_t height, uint32_t levels, uint32_t usage, Format format, Pool pool)
      : width_(width), height_(height), levels_(levels), usage_(usage), format_(format), pool_(pool) {}

  uint32_t width_, height_, levels_, usage_;
  Format format_;
  Pool pool_;
  GpuImage* gpu_ = nullptr;
};

class Texture : public BaseTexture {
 public:
  ResourceType GetType() const override { return ResourceType::Texture; }
  Result GetLevelDesc(uint32_t level, SurfaceDesc* desc) const;
  virtual Result GetSurfaceLevel(uint32_t level, std::shared_ptr<Surface>* out) = 0;
  virtual Result LockRect(uint32_t level, LockedRect* out, const Rect* rect, uint32_t flags) = 0;
  virtual Result UnlockRect(uint32_t level) = 0;

 protected:
  using BaseTexture::BaseTexture;
};

class CubeTexture : public BaseTexture {
 public:
  ResourceType GetType() const override { return ResourceType::CubeTexture; }
  Result GetLevelDesc(uint32_t level, SurfaceDesc* desc) const;
  virtual Result GetCubeMapSurface(CubeFace face, uint32_t level, std::shared_ptr<Surface>* out) = 0;
  virtual Result LockRect(CubeFace face, uint32_t level, LockedRect* out, const Rect* rect, uint32_t flags) = 0;
  virtual Result UnlockRect(CubeFace face, uint32_t level) = 0;

 protected:
  using BaseTexture::BaseTexture;
};

// Bytes of one vertex of a flexible vertex format; 0 for an invalid format.
uint32_t VertexSize(uint32_t fvf);

// Vertex and index buffers keep their contents in memory (so they survive a reset); the
// backend uploads what was written since the last draw that used them.
class Buffer {
 public:
  Buffer(uint32_t length, uint32_t usage, Pool pool);
  virtual ~Buffer();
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
  std::unique_ptr<GpuBuffer>& Gpu() { return gpu_; }

 private:
  uint32_t usage_;
  Pool pool_;
  std::vector<uint8_t> data_;
  bool locked_ = false;
  bool dirty_ = true;
  std::unique_ptr<GpuBuffer> gpu_;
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

// Counters for tests and benchmarks.
struct DeviceStats {
  uint64_t programsCompiled = 0;  // fixed-function programs generated and linked
  uint64_t programsCached = 0;    // programs held by the cache
  uint64_t drawCalls = 0;
};

class Device {
 public:
  virtual ~Device() = default;

  // ---- Device life ----
  // OK, DEVICELOST or DEVICENOTRESET.
  virtual Result TestCooperativeLevel() = 0;
  // Rebuilds the back buffer from params and returns every state to its default; fails with
  // INVALIDCALL while resources that a reset destroys (default-pool textures, render targets,
  // depth surfaces) are alive outside the device, DEVICELOST while still lost.
  virtual Result Reset(const PresentParams& params) = 0;

  virtual Result BeginScene() = 0;
  virtual Result EndScene() = 0;
  virtual Result Clear(uint32_t count, const Rect* rects, uint32_t flags, uint32_t color, float z,
                       uint32_t stencil) = 0;
  virtual Result SetViewport(const Viewport& viewport) = 0;
  virtual Result GetViewport(Viewport* viewport) = 0;
  // Presents the whole back buffer.
  virtual Result Present() = 0;

  // ---- Resources ----
  virtual Result CreateVertexBuffer(uint32_t length, uint32_t usage, uint32_t fvf, Pool pool,
                                    std::unique_ptr<VertexBuffer>* out) = 0;
  virtual Result CreateIndexBuffer(uint32_t length, uint32_t usage, Format format, Pool pool,
                                   std::unique_ptr<IndexBuffer>* out) = 0;

  virtual Result CreateImageSurface(uint32_t width, uint32_t height, Format format,
                                    std::unique_ptr<Surface>* out) = 0;
  // levels 0 makes the full chain. Usage RENDERTARGET or DEPTHSTENCIL needs the default pool;
  // a depth-format texture samples with a depth compare.
  virtual Result CreateTexture(uint32_t width, uint32_t height, uint32_t levels, uint32_t usage, Format format,
                               Pool pool, std::shared_ptr<Texture>* out) = 0;
  virtual Result CreateCubeTexture(uint32_t edge, uint32_t levels, uint32_t usage, Format format, Pool pool,
                                   std::shared_ptr<CubeTexture>* out) = 0;
  virtual Result CreateRenderTarget(uint32_t width, uint32_t height, Format format, uint32_t multiSample,
                                    bool lockable, std::shared_ptr<Surface>* out) = 0;
  virtual Result CreateDepthStencilSurface(uint32_t width, uint32_t height, Format format, uint32_t multiSample,
                                           std::shared_ptr<Surface>* out) = 0;
  // Copies rectangles between surfaces of one format (whole source when count is 0); points
  // give the destination corners (the same as the sources' when null).
  virtual Result CopyRects(Surface* source, const Rect* rects, uint32_t count, Surface* destination,
                           const int32_t* points) = 0;
  // Copies the picture last presented into an A8R8G8B8 image surface of at least the
  // back-buffer size.
  virtual Result GetFrontBuffer(Surface* destination) = 0;
  virtual Result GetBackBuffer(uint32_t index, BackBufferType type, std::shared_ptr<Surface>* out) = 0;

  // ---- Render target ----
  // color null keeps the current colour surface; depth null draws without depth buffer. The
  // viewport becomes the whole colour surface.
  virtual Result SetRenderTarget(Surface* color, Surface* depth) = 0;
  virtual Result GetRenderTarget(std::shared_ptr<Surface>* out) = 0;
  // NOTFOUND when no depth surface is in use.
  virtual Result GetDepthStencilSurface(std::shared_ptr<Surface>* out) = 0;

  // ---- States ----
  virtual Result SetRenderState(RenderState state, uint32_t value) = 0;
  virtual Result GetRenderState(RenderState state, uint32_t* value) = 0;
  virtual Result SetTextureStageState(uint32_t stage, TextureStageState type, uint32_t value) = 0;
  virtual Result GetTextureStageState(uint32_t stage, TextureStageState type, uint32_t* value) = 0;
  // null unbinds.
  virtual Result SetTexture(uint32_t stage, BaseTexture* texture) = 0;
  virtual Result GetTexture(uint32_t stage, std::shared_ptr<BaseTexture>* out) = 0;
  virtual Result SetTransform(TransformState state, const Mat4& matrix) = 0;
  virtual Result GetTransform(TransformState state, Mat4* matrix) = 0;
  virtual Result MultiplyTransform(TransformState state, const Mat4& matrix) = 0;
  virtual Result SetLight(uint32_t index, const Light& light) = 0;
  virtual Result GetLight(uint32_t index, Light* light) = 0;
  virtual Result LightEnable(uint32_t index, bool enable) = 0;
  virtual Result GetLightEnable(uint32_t index, bool* enable) = 0;
  virtual Result SetMaterial(const Material& material) = 0;
  virtual Result GetMaterial(Material* material) = 0;
  virtual Result SetClipPlane(uint32_t index, const float plane[4]) = 0;
  virtual Result GetClipPlane(uint32_t index, float plane[4]) = 0;

  // A vertex shader from its declaration and its vs.1.0/vs.1.1 token stream, each read up to
  // its end token and never past the given word counts. INVALIDCALL for a malformed or
  // unsupported declaration or stream, or a declaration with streams other than 0.
  virtual Result CreateVertexShader(const uint32_t* declaration, size_t declarationWords, const uint32_t* function,
                                    size_t functionWords, uint32_t usage, uint32_t* handle) = 0;
  virtual Result DeleteVertexShader(uint32_t handle) = 0;
  // A pixel shader from its ps.1.0-1.3 token stream (ParsePixelShader's subset); drawn only
  // with a vertex shader, else the draw fails with INVALIDCALL.
  virtual Result CreatePixelShader(const uint32_t* function, size_t functionWords, uint32_t* handle) = 0;
  virtual Result DeletePixelShader(uint32_t handle) = 0;
  // The vertex shader is a flexible vertex format (FVF_RESERVED0 clear) for the fixed
  // pipeline or a handle from CreateVertexShader (bit 0 set). The pixel shader 0 is the stages.
  virtual Result SetVertexShader(uint32_t handle) = 0;
  virtual Result GetVertexShader(uint32_t* handle) = 0;
  virtual Result SetPixelShader(uint32_t handle) = 0;
  virtual Result GetPixelShader(uint32_t* handle) = 0;
  // Shader constants: count registers of four floats from register.
  virtual Result SetVertexShaderConstant(uint32_t reg, const void* data, uint32_t count) = 0;
  virtual Result GetVertexShaderConstant(uint32_t reg, void* data, uint32_t count) = 0;
  virtual Result SetPixelShaderConstant(uint32_t reg, const void* data, uint32_t count) = 0;
  virtual Result GetPixelShaderConstant(uint32_t reg, void* data, uint32_t count) = 0;

  // ---- State blocks ----
  // While recording, the Set calls are kept in the block and not applied to the device.
  virtual Result BeginStateBlock() = 0;
  virtual Result EndStateBlock(uint32_t* handle) = 0;
  virtual Result ApplyStateBlock(uint32_t handle) = 0;
  // Replaces the block's values by the device's current ones (for the states it holds).
  virtual Result CaptureStateBlock(uint32_t handle) = 0;
  virtual Result DeleteStateBlock(uint32_t handle) = 0;
  virtual Result CreateStateBlock(StateBlockType type, uint32_t* handle) = 0;

  // ---- Drawing ----
  virtual Result SetStreamSource(uint32_t stream, VertexBuffer* buffer, uint32_t stride) = 0;
  virtual Result SetIndices(IndexBuffer* buffer, uint32_t baseVertexIndex) = 0;
  virtual Result DrawPrimitive(PrimitiveType type, uint32_t startVertex, uint32_t primitiveCount) = 0;
  virtual Result DrawIndexedPrimitive(PrimitiveType type, uint32_t minIndex, uint32_t numVertices,
                                      uint32_t startIndex, uint32_t primitiveCount) = 0;
  virtual Result DrawPrimitiveUP(PrimitiveType type, uint32_t primitiveCount, const void* vertices,
                                 uint32_t stride) = 0;
  virtual Result DrawIndexedPrimitiveUP(PrimitiveType type, uint32_t minIndex, uint32_t numVertices,
                                        uint32_t primitiveCount, const void* indices, Format indexFormat,
                                        const void* vertices, uint32_t stride) = 0;

  // ---- Capabilities ----
  virtual Result GetDeviceCaps(Caps* caps) = 0;
  // OK when the device takes format for a resource of type with usage, else NOTAVAILABLE.
  virtual Result CheckDeviceFormat(uint32_t usage, ResourceType type, Format format) = 0;
  // Whether the current stages and textures can be drawn in passes (always 1 pass here).
  virtual Result ValidateDevice(uint32_t* passes) = 0;
  virtual const PresentParams& GetPresentParams() const = 0;
  virtual AdapterIdentifier GetAdapterIdentifier() = 0;

  // Resources that a reset destroys register here; Reset refuses while any are alive.
  void AddResetBoundResource() { ++resetBound_; }
  void RemoveResetBoundResource() { --resetBound_; }
  int ResetBoundResources() const { return resetBound_; }

  // Test hook: true makes the device lost (as a minimised window does); false lets it come
  // back as not reset until Reset is called.
  virtual void SimulateLoss(bool lost) = 0;
  // Benchmark hook: does everything a draw does except the final draw command.
  virtual void SetNullDraw(bool on) = 0;
  virtual DeviceStats GetStats() const = 0;

 private:
  int resetBound_ = 0;
};

// Creates the OpenGL-backed device on window. capsOverride, when given, replaces the
// capabilities the device reports; the environment variable KESTRANE_GFX_CAPS then adjusts
// them (ApplyCapsOverride syntax).
Result CreateDevice(Window& window, const PresentParams& params, const Caps* capsOverride,
                    std::unique_ptr<Device>* out);

}  // namespace kes::gfx
