#pragma once
// OpenGL storage of textures and surfaces (backend only). Every texture or surface is a GL
// texture whose rows are kept top row first, so texture coordinates map straight to GL's.
// Textures that can be locked keep a copy of their levels in their own format; the copy is
// uploaded (DXT decoded first) before the texture is next sampled. Render targets and depth
// surfaces live on the card only and are read back on lock.
#include <epoxy/gl.h>

#include <functional>
#include <memory>
#include <vector>

#include "gfx/Device.h"

namespace kes::gfx {

constexpr GLuint kScratchTextureUnit = 15;

// Shared between the device and its resources, which may outlive it.
struct DeviceLife {
  bool alive = true;
  Device* device = nullptr;
  std::function<void(Buffer*, GLuint)> bufferGone;  // a buffer's card copy is going away
  std::function<void(GLuint)> textureGone;           // a texture name is being deleted
};

struct GLFormatInfo {
  GLint internalFormat;
  GLenum format, type;
  GLint swizzle[4];
  bool viaArgb;  // uploaded as decoded ARGB (block-compressed formats)
};
// Null for formats the backend cannot store.
const GLFormatInfo* GLFormatOf(Format f);
bool IsRenderTargetFormat(Format f);

class GpuImage {
 public:
  GpuImage(std::shared_ptr<DeviceLife> life, bool cube, uint32_t width, uint32_t height, uint32_t levels,
           Format format, uint32_t usage, Pool pool, bool resetBound);
  ~GpuImage();
  GpuImage(const GpuImage&) = delete;
  GpuImage& operator=(const GpuImage&) = delete;

  // False when the card refused the storage.
  bool Valid() const { return name_ != 0; }
  GLuint Name() const { return name_; }
  GLenum Target() const { return cube_ ? GL_TEXTURE_CUBE_MAP : GL_TEXTURE_2D; }
  // Target of one face for attaching and uploading.
  GLenum FaceTarget(uint32_t face) const {
    return cube_ ? GL_TEXTURE_CUBE_MAP_POSITIVE_X + face : GL_TEXTURE_2D;
  }
  Format GetFormat() const { return format_; }
  uint32_t Width(uint32_t level = 0) const { return MipSize(width_, level); }
  uint32_t Height(uint32_t level = 0) const { return MipSize(height_, level); }
  uint32_t Levels() const { return levels_; }
  bool IsDepth() const { return depth_; }
  bool IsCube() const { return cube_; }
  bool HasCpuCopy() const { return cpu_; }

  Result Lock(uint32_t face, uint32_t level, LockedRect* out, const Rect* rect, uint32_t flags);
  Result Unlock(uint32_t face, uint32_t level);

  // Uploads the levels written since the last upload.
  bool Dirty() const { return dirty_; }
  void Sync();
  // Rebuilds levels 1.. from level 0 on the card (render targets).
  void GenerateMips();

 private:
  struct Sub {
    std::vector<uint8_t> bytes;  // the level in its own format (copy or lock buffer)
    bool dirty = false;
    bool locked = false;
    uint32_t lockFlags = 0;
  };
  size_t Index(uint32_t face, uint32_t level) const { return face * levels_ + level; }
  void Upload(uint32_t face, uint32_t level, const uint8_t* bytes);
  bool Read(uint32_t face, uint32_t level, std::vector<uint8_t>* out);

  std::shared_ptr<DeviceLife> life_;
  bool cube_;
  uint32_t width_, height_, levels_;
  Format format_;
  const GLFormatInfo* gl_;
  bool depth_;
  bool cpu_;
  bool resetBound_;
  bool dirty_ = false;
  GLuint name_ = 0;
  std::vector<Sub> subs_;
};

class GLTexture final : public Texture {
 public:
  GLTexture(uint32_t width, uint32_t height, uint32_t levels, uint32_t usage, Format format, Pool pool,
            std::unique_ptr<GpuImage> image);
  Result GetSurfaceLevel(uint32_t level, std::shared_ptr<Surface>* out) override;
  Result LockRect(uint32_t level, LockedRect* out, const Rect* rect, uint32_t flags) override;
  Result UnlockRect(uint32_t level) override;

 private:
  std::unique_ptr<GpuImage> image_;
  std::vector<std::weak_ptr<Surface>> surfaces_;
};

class GLCubeTexture final : public CubeTexture {
 public:
  GLCubeTexture(uint32_t edge, uint32_t levels, uint32_t usage, Format format, Pool pool,
                std::unique_ptr<GpuImage> image);
  Result GetCubeMapSurface(CubeFace face, uint32_t level, std::shared_ptr<Surface>* out) override;
  Result LockRect(CubeFace face, uint32_t level, LockedRect* out, const Rect* rect, uint32_t flags) override;
  Result UnlockRect(CubeFace face, uint32_t level) override;

 private:
  std::unique_ptr<GpuImage> image_;
  std::vector<std::weak_ptr<Surface>> surfaces_;
};

// A texture level, a cube face level, or a stand-alone render target or depth surface.
class GLSurface final : public Surface {
 public:
  GLSurface(std::shared_ptr<BaseTexture> owner, GpuImage* image, uint32_t face, uint32_t level);
  explicit GLSurface(std::unique_ptr<GpuImage> image, uint32_t usage);
  Result LockRect(LockedRect* out, const Rect* rect, uint32_t flags) override;
  Result UnlockRect() override;
  std::shared_ptr<BaseTexture> GetContainer() const override { return owner_; }

 private:
  std::shared_ptr<BaseTexture> owner_;
  std::unique_ptr<GpuImage> own_;
};

// Creation behind the device's Create calls, with its checks against the capabilities it
// reports. CheckResourceFormat: OK or NOTAVAILABLE, as CheckDeviceFormat.
Result CheckResourceFormat(const Caps& caps, uint32_t usage, ResourceType type, Format format);
Result CreateGLTexture(const std::shared_ptr<DeviceLife>& life, const Caps& caps, uint32_t width, uint32_t height,
                       uint32_t levels, uint32_t usage, Format format, Pool pool, std::shared_ptr<Texture>* out);
Result CreateGLCubeTexture(const std::shared_ptr<DeviceLife>& life, const Caps& caps, uint32_t edge, uint32_t levels,
                           uint32_t usage, Format format, Pool pool, std::shared_ptr<CubeTexture>* out);
// A render target or depth-stencil surface (usage USAGE_RENDERTARGET or USAGE_DEPTHSTENCIL),
// bound to the device's reset.
Result CreateGLTargetSurface(const std::shared_ptr<DeviceLife>& life, const Caps& caps, uint32_t width, uint32_t height,
                             Format format, uint32_t usage, std::shared_ptr<Surface>* out);
Result CopySurfaceRects(Surface* src, const Rect* rects, uint32_t count, Surface* dst, const int32_t* points);

// Whether the driver filters anisotropically.
bool GLHasAnisotropy();
// The capabilities a device reports: capsOverride or what the current context can do, then
// adjusted by the KESTRANE_GFX_CAPS environment variable, then limited to what the device
// implements.
Caps DeviceCaps(const Caps* capsOverride);

}  // namespace kes::gfx
