/*
 * Holds the pixels of textures, cube maps and target surfaces in GL textures, and decides which
 * sizes, formats and capabilities may be used. The Create functions check their arguments against
 * the caps, build a GpuImage and wrap it in a texture or surface whose lock calls end in
 * GpuImage's Lock and Unlock. Ordinary images keep a CPU copy that Unlock marks dirty and Sync
 * later uploads, so Sync must run before GL samples them. Render targets and depth images have no
 * lasting CPU copy: a lock on a colour target reads the level back, and its unlock uploads at
 * once. Surfaces taken from a texture share that texture's image and keep the texture alive.
 */
#include "gfx/GLResources.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

#include "gfx/Pixels.h"
#include "gfx/Uniforms.h"
#include "platform/DebugLog.h"

namespace kes::gfx {
namespace {

// Resource work binds on a unit of its own, so the device's bindings of units 0..7 stay.
void BindScratch(GLenum target, GLuint name) {
  // Leaves the scratch unit active, so code that binds afterwards has to select its own unit
  // first.
  glActiveTexture(GL_TEXTURE0 + kScratchTextureUnit);
  glBindTexture(target, name);
}

// In order: the storage format, the format and type of the bytes handed to GL, the swizzle applied
// when sampling, and whether Upload first decodes to 32-bit pixels. GL_BGRA with bytes matches a
// little-endian 32-bit value that has alpha in its top byte.
const GLFormatInfo kA8R8G8B8 = {GL_RGBA8, GL_BGRA, GL_UNSIGNED_BYTE, {GL_RED, GL_GREEN, GL_BLUE, GL_ALPHA}, false};
// Formats without alpha use base formats without alpha, so they sample (and blend) with alpha 1.
const GLFormatInfo kX8R8G8B8 = {GL_RGB8, GL_BGRA, GL_UNSIGNED_BYTE, {GL_RED, GL_GREEN, GL_BLUE, GL_ALPHA}, false};
const GLFormatInfo kR8G8B8 = {GL_RGB8, GL_BGR, GL_UNSIGNED_BYTE, {GL_RED, GL_GREEN, GL_BLUE, GL_ALPHA}, false};
const GLFormatInfo kR5G6B5 = {GL_RGB565, GL_RGB, GL_UNSIGNED_SHORT_5_6_5, {GL_RED, GL_GREEN, GL_BLUE, GL_ALPHA}, false};
// Takes the same 16-bit pixels as kR5G6B5, but GL widens them to 8 bits a channel for storage.
const GLFormatInfo kR5G6B5Fallback = {GL_RGB8, GL_RGB, GL_UNSIGNED_SHORT_5_6_5,
                                      {GL_RED, GL_GREEN, GL_BLUE, GL_ALPHA}, false};
// The storage has an alpha bit, so the swizzle supplies alpha 1 whatever the unused bit holds.
const GLFormatInfo kX1R5G5B5 = {GL_RGB5_A1, GL_BGRA, GL_UNSIGNED_SHORT_1_5_5_5_REV,
                                {GL_RED, GL_GREEN, GL_BLUE, GL_ONE}, false};
const GLFormatInfo kA1R5G5B5 = {GL_RGB5_A1, GL_BGRA, GL_UNSIGNED_SHORT_1_5_5_5_REV,
                                {GL_RED, GL_GREEN, GL_BLUE, GL_ALPHA}, false};
const GLFormatInfo kA4R4G4B4 = {GL_RGBA4, GL_BGRA, GL_UNSIGNED_SHORT_4_4_4_4_REV,
                                {GL_RED, GL_GREEN, GL_BLUE, GL_ALPHA}, false};
// The single channel is stored as red and moved to alpha by the swizzle; the colour reads as
// black.
const GLFormatInfo kA8 = {GL_R8, GL_RED, GL_UNSIGNED_BYTE, {GL_ZERO, GL_ZERO, GL_ZERO, GL_RED}, false};
const GLFormatInfo kL8 = {GL_R8, GL_RED, GL_UNSIGNED_BYTE, {GL_RED, GL_RED, GL_RED, GL_ONE}, false};
// The first byte of a pixel is luminance, copied to red, green and blue; the second is alpha.
const GLFormatInfo kA8L8 = {GL_RG8, GL_RG, GL_UNSIGNED_BYTE, {GL_RED, GL_RED, GL_RED, GL_GREEN}, false};
// Signed bytes, which sample as -1 to 1; the two channels the format lacks read as 1.
const GLFormatInfo kV8U8 = {GL_RG8_SNORM, GL_RG, GL_BYTE, {GL_RED, GL_GREEN, GL_ONE, GL_ONE}, false};
// The storage is plain 32-bit pixels, not compressed blocks, which is also why Read cannot give
// the blocks back.
const GLFormatInfo kDXT = {GL_RGBA8, GL_BGRA, GL_UNSIGNED_BYTE, {GL_RED, GL_GREEN, GL_BLUE, GL_ALPHA}, true};
const GLFormatInfo kD16 = {GL_DEPTH_COMPONENT16, GL_DEPTH_COMPONENT, GL_UNSIGNED_SHORT,
                           {GL_RED, GL_RED, GL_RED, GL_RED}, false};
const GLFormatInfo kD24 = {GL_DEPTH_COMPONENT24, GL_DEPTH_COMPONENT, GL_UNSIGNED_INT, {GL_RED, GL_RED, GL_RED, GL_RED}, false};
const GLFormatInfo kD32 = {GL_DEPTH_COMPONENT32F, GL_DEPTH_COMPONENT, GL_FLOAT, {GL_RED, GL_RED, GL_RED, GL_RED}, false};
const GLFormatInfo kD24S8 = {GL_DEPTH24_STENCIL8, GL_DEPTH_STENCIL, GL_UNSIGNED_INT_24_8,
                             {GL_RED, GL_RED, GL_RED, GL_RED}, false};

// The answer is found once and kept, so the first call needs a current GL context. Version 41
// stands for GL 4.1.
bool HasRGB565() {
  static const bool has = epoxy_gl_version() >= 41 || epoxy_has_gl_extension("GL_ARB_ES2_compatibility");
  return has;
}

}  // namespace

// Null means the format has no GL storage here, and creation is then refused. D24X4S4 and D15S1
// share the storage of D24S8, so they get more bits than they name.
const GLFormatInfo* GLFormatOf(Format f) {
  switch (f) {
    case Format::A8R8G8B8: return &kA8R8G8B8;
    case Format::X8R8G8B8: return &kX8R8G8B8;
    case Format::R8G8B8: return &kR8G8B8;
    case Format::R5G6B5: return HasRGB565() ? &kR5G6B5 : &kR5G6B5Fallback;
    case Format::X1R5G5B5: return &kX1R5G5B5;
    case Format::A1R5G5B5: return &kA1R5G5B5;
    case Format::A4R4G4B4: return &kA4R4G4B4;
    case Format::A8: return &kA8;
    case Format::L8: return &kL8;
    case Format::A8L8: return &kA8L8;
    case Format::V8U8: return &kV8U8;
    case Format::DXT1:
    case Format::DXT3: return &kDXT;
    case Format::D16:
    case Format::D16_LOCKABLE: return &kD16;
    case Format::D24X8: return &kD24;
    case Format::D32: return &kD32;
    case Format::D24S8:
    case Format::D24X4S4:
    case Format::D15S1: return &kD24S8;
    default: return nullptr;
  }
}

// Narrower than GLFormatOf: R8G8B8, for one, can be a texture but not a render target.
bool IsRenderTargetFormat(Format f) {
  switch (f) {
    case Format::A8R8G8B8:
    case Format::X8R8G8B8:
    case Format::R5G6B5:
    case Format::X1R5G5B5:
    case Format::A1R5G5B5:
    case Format::A4R4G4B4:
      return true;
    default:
      return false;
  }
}

// Allocates storage for all faces and levels at once. A constructor cannot return an error, so
// callers have to check Valid() before using the image.
GpuImage::GpuImage(std::shared_ptr<DeviceLife> life, bool cube, uint32_t width, uint32_t height, uint32_t levels,
                   Format format, uint32_t usage, Pool pool, bool resetBound)
    : life_(std::move(life)), cube_(cube), width_(width), height_(height), levels_(levels), format_(format),
      gl_(GLFormatOf(format)), depth_(IsDepthFormat(format)),
      cpu_(!(usage & (USAGE_RENDERTARGET | USAGE_DEPTHSTENCIL))), resetBound_(resetBound) {
  (void)pool;
  const uint32_t faces = cube ? 6 : 1;
  subs_.resize(faces * levels);
  if (!gl_) return;
  // Empties GL's queue of earlier errors, so that the check after the allocation reports only this
  // image's failure.
  while (glGetError() != GL_NO_ERROR) {
  }
  glGenTextures(1, &name_);
  BindScratch(Target(), name_);
  glTexParameteri(Target(), GL_TEXTURE_BASE_LEVEL, 0);
  // GL's default maximum level is far higher, and a texture with a shortened mip chain would count
  // as incomplete for mipmapped sampling. With 3 levels the limit is 2.
  glTexParameteri(Target(), GL_TEXTURE_MAX_LEVEL, static_cast<GLint>(levels - 1));
  glTexParameteriv(Target(), GL_TEXTURE_SWIZZLE_RGBA, gl_->swizzle);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  for (uint32_t face = 0; face < faces; ++face)
    for (uint32_t level = 0; level < levels; ++level)
      glTexImage2D(FaceTarget(face), static_cast<GLint>(level), gl_->internalFormat,
                   static_cast<GLsizei>(Width(level)), static_cast<GLsizei>(Height(level)), 0, gl_->format, gl_->type,
                   nullptr);
  // A name of 0 marks the failure. Returning here also skips the reset-bound count, which matches
  // the destructor's test of name_.
  if (glGetError() != GL_NO_ERROR) {
    glDeleteTextures(1, &name_);
    name_ = 0;
    return;
  }
  if (cpu_) {
    // Fresh contents are zero, as they would be after a first upload.
    for (uint32_t face = 0; face < faces; ++face)
      for (uint32_t level = 0; level < levels; ++level) {
        Sub& sub = subs_[Index(face, level)];
        sub.bytes.assign(ImageBytes(format, Width(level), Height(level)), 0);
        // Makes the first Sync define the GL contents, which glTexImage2D with null data leaves
        // undefined.
        sub.dirty = true;
      }
    dirty_ = true;
  }
  if (resetBound_ && life_->device) life_->device->AddResetBoundResource();
}

GpuImage::~GpuImage() {
  // An image can outlive its device, because it shares life_. Once alive is false, its GL name is
  // left alone and no callback is run.
  if (!life_->alive) return;
  // Told before the deletion, as GL may hand the same name to a new texture afterwards.
  if (name_ && life_->textureGone) life_->textureGone(name_);
  if (name_) glDeleteTextures(1, &name_);
  if (resetBound_ && name_ && life_->device) life_->device->RemoveResetBoundResource();
}

// Gives direct access to the level's bytes and allows one lock per face and level at a time. The
// pointer is good until Unlock, which may free the buffer. Depth images cannot be locked.
Result GpuImage::Lock(uint32_t face, uint32_t level, LockedRect* out, const Rect* rect, uint32_t flags) {
  if (!out || level >= levels_ || face >= (cube_ ? 6u : 1u)) return res::INVALIDCALL;
  Sub& sub = subs_[Index(face, level)];
  if (sub.locked || depth_) return res::INVALIDCALL;
  const uint32_t w = Width(level), h = Height(level);
  // The right and bottom edges are exclusive, so a rectangle of the full level passes and an empty
  // one is refused.
  if (rect && (rect->x1 < 0 || rect->y1 < 0 || rect->x2 > static_cast<int32_t>(w) ||
               rect->y2 > static_cast<int32_t>(h) || rect->x1 >= rect->x2 || rect->y1 >= rect->y2))
    return res::INVALIDCALL;
  const uint32_t block = BlockBytes(format_);
  // In block formats the top left corner must lie on a 4x4 block: (8, 4) passes, (8, 6) does not.
  // The right and bottom edges are not tested for this.
  if (rect && block && ((rect->x1 | rect->y1) & 3)) return res::INVALIDCALL;
  // The whole level is read even for a small rectangle, because Unlock uploads the whole level and
  // would otherwise overwrite the pixels outside it.
  if (!cpu_ && !Read(face, level, &sub.bytes)) return res::INVALIDCALL;
  const uint32_t pitch = RowPitch(format_, w);
  size_t offset = 0;
  if (rect) {
    // With 8-byte blocks and a pitch of 128, a rectangle starting at (8, 4) begins at 1 * 128 + 2
    // * 8 = 144.
    offset = block ? static_cast<size_t>(rect->y1 / 4) * pitch + static_cast<size_t>(rect->x1 / 4) * block
                   : static_cast<size_t>(rect->y1) * pitch + static_cast<size_t>(rect->x1) * BytesPerPixel(format_);
  }
  out->pitch = static_cast<int32_t>(pitch);
  out->bits = sub.bytes.data() + offset;
  sub.locked = true;
  // Kept because Unlock takes no flags of its own and must know whether the lock was read-only.
  sub.lockFlags = flags;
  return res::OK;
}

Result GpuImage::Unlock(uint32_t face, uint32_t level) {
  if (level >= levels_ || face >= (cube_ ? 6u : 1u)) return res::INVALIDCALL;
  Sub& sub = subs_[Index(face, level)];
  if (!sub.locked) return res::INVALIDCALL;
  sub.locked = false;
  if (sub.lockFlags & LOCK_READONLY) {
    // Swapping with an empty vector gives the memory back, where clear() would keep the capacity.
    if (!cpu_) std::vector<uint8_t>().swap(sub.bytes);
    return res::OK;
  }
  // With a CPU copy the upload waits for Sync, so several locks in a row cost one upload. Without
  // one the bytes must go up now, since they are freed next.
  if (cpu_) {
    sub.dirty = true;
    dirty_ = true;
  } else {
    Upload(face, level, sub.bytes.data());
    std::vector<uint8_t>().swap(sub.bytes);
  }
  return res::OK;
}

// Sends the dirty levels to GL. dirty_ sums up the flags of the single levels, so an unchanged
// image costs one test.
void GpuImage::Sync() {
  if (!dirty_) return;
  dirty_ = false;
  const uint32_t faces = cube_ ? 6 : 1;
  for (uint32_t face = 0; face < faces; ++face)
    for (uint32_t level = 0; level < levels_; ++level) {
      Sub& sub = subs_[Index(face, level)];
      if (!sub.dirty || sub.locked) {
        // A locked level may still be being written, so it is left for later. Setting dirty_ again
        // matters when that lock is read-only, as its Unlock would not mark anything.
        if (sub.locked && sub.dirty) dirty_ = true;
        continue;
      }
      sub.dirty = false;
      Upload(face, level, sub.bytes.data());
    }
}

// Replaces a whole level; bytes must hold all its rows, not just a locked rectangle.
void GpuImage::Upload(uint32_t face, uint32_t level, const uint8_t* bytes) {
  if (!name_) return;
  const uint32_t w = Width(level), h = Height(level);
  BindScratch(Target(), name_);
  // Rows are read without padding: three 16-bit pixels take 6 bytes, where GL's default alignment
  // of 4 would step 8. The row length is reset too, since pixel store state is shared by the whole
  // context.
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
  if (gl_->viaArgb) {
    std::vector<uint32_t> argb(static_cast<size_t>(w) * h);
    DecodeToArgb(format_, bytes, RowPitch(format_, w), w, h, argb.data());
    glTexSubImage2D(FaceTarget(face), static_cast<GLint>(level), 0, 0, static_cast<GLsizei>(w),
                    static_cast<GLsizei>(h), GL_BGRA, GL_UNSIGNED_BYTE, argb.data());
  } else {
    glTexSubImage2D(FaceTarget(face), static_cast<GLint>(level), 0, 0, static_cast<GLsizei>(w),
                    static_cast<GLsizei>(h), gl_->format, gl_->type, bytes);
  }
}

// Fills out with a level in the format's own layout. It fails for decoded formats, whose texture
// no longer holds the original blocks, and for depth.
bool GpuImage::Read(uint32_t face, uint32_t level, std::vector<uint8_t>* out) {
  if (!name_ || gl_->viaArgb || depth_) return false;
  const uint32_t w = Width(level), h = Height(level);
  out->assign(ImageBytes(format_, w, h), 0);
  BindScratch(Target(), name_);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glPixelStorei(GL_PACK_ROW_LENGTH, 0);
  glGetTexImage(FaceTarget(face), static_cast<GLint>(level), gl_->format, gl_->type, out->data());
  if (format_ == Format::X8R8G8B8 || format_ == Format::X1R5G5B5) {
    // The unused bits read as set, as on the display formats.
    const uint32_t bpp = BytesPerPixel(format_);
    // Starts at the top byte of the first little-endian pixel: bytes 3, 7, 11 become 0xFF for
    // X8R8G8B8, and bytes 1, 3, 5 gain bit 0x80 for X1R5G5B5.
    for (size_t i = bpp - 1; i < out->size(); i += bpp) (*out)[i] |= format_ == Format::X8R8G8B8 ? 0xFF : 0x80;
  }
  return true;
}

// Rebuilds the levels above 0 from level 0 as GL has it. CPU changes still waiting for Sync are
// not included, and the CPU copies of the other levels stay as they were.
void GpuImage::GenerateMips() {
  if (!name_ || levels_ < 2 || depth_) return;
  BindScratch(Target(), name_);
  glGenerateMipmap(Target());
}

GLTexture::GLTexture(uint32_t width, uint32_t height, uint32_t levels, uint32_t usage, Format format, Pool pool,
                     std::unique_ptr<GpuImage> image)
    : Texture(width, height, levels, usage, format, pool), image_(std::move(image)), surfaces_(levels) {
  // A plain pointer for the base class; image_ remains the owner.
  gpu_ = image_.get();
}

Result GLTexture::GetSurfaceLevel(uint32_t level, std::shared_ptr<Surface>* out) {
  if (!out || level >= levels_) return res::INVALIDCALL;
  // The slot does not own the surface. The surface owns the texture, so an owning slot would keep
  // both alive for good. While someone holds the surface, repeated calls return the same object.
  std::shared_ptr<Surface> s = surfaces_[level].lock();
  if (!s) {
    // shared_from_this requires that the texture itself is held by a shared_ptr, as
    // CreateGLTexture arranges.
    s = std::make_shared<GLSurface>(shared_from_this(), image_.get(), 0, level);
    surfaces_[level] = s;
  }
  *out = std::move(s);
  return res::OK;
}

Result GLTexture::LockRect(uint32_t level, LockedRect* out, const Rect* rect, uint32_t flags) {
  return image_->Lock(0, level, out, rect, flags);
}

Result GLTexture::UnlockRect(uint32_t level) { return image_->Unlock(0, level); }

GLCubeTexture::GLCubeTexture(uint32_t edge, uint32_t levels, uint32_t usage, Format format, Pool pool,
                             std::unique_ptr<GpuImage> image)
    : CubeTexture(edge, edge, levels, usage, format, pool), image_(std::move(image)), surfaces_(6 * levels) {
  gpu_ = image_.get();
}

Result GLCubeTexture::GetCubeMapSurface(CubeFace face, uint32_t level, std::shared_ptr<Surface>* out) {
  const uint32_t f = static_cast<uint32_t>(face);
  if (!out || level >= levels_ || f >= 6) return res::INVALIDCALL;
  // Slots run face by face: with 3 levels, face 2 at level 1 is slot 2 * 3 + 1 = 7.
  std::weak_ptr<Surface>& slot = surfaces_[f * levels_ + level];
  std::shared_ptr<Surface> s = slot.lock();
  if (!s) {
    s = std::make_shared<GLSurface>(shared_from_this(), image_.get(), f, level);
    slot = s;
  }
  *out = std::move(s);
  return res::OK;
}

Result GLCubeTexture::LockRect(CubeFace face, uint32_t level, LockedRect* out, const Rect* rect, uint32_t flags) {
  // The face needs no check here, because Lock refuses an index of 6 or more.
  return image_->Lock(static_cast<uint32_t>(face), level, out, rect, flags);
}

Result GLCubeTexture::UnlockRect(CubeFace face, uint32_t level) {
  return image_->Unlock(static_cast<uint32_t>(face), level);
}

// The base is initialised before owner_, so owner can still be read for usage and pool before it
// is moved from.
GLSurface::GLSurface(std::shared_ptr<BaseTexture> owner, GpuImage* image, uint32_t face, uint32_t level)
    : Surface(image->Width(level), image->Height(level), image->GetFormat(), owner->Usage(), owner->GetPool(), image,
              face, level),
      owner_(std::move(owner)) {}

// A surface with no texture behind it: it owns the image itself and uses face 0, level 0. The base
// takes its raw pointer before own_ takes over the image.
GLSurface::GLSurface(std::unique_ptr<GpuImage> image, uint32_t usage)
    : Surface(image->Width(), image->Height(), image->GetFormat(), usage, Pool::Default, image.get(), 0, 0),
      own_(std::move(image)) {}

Result GLSurface::LockRect(LockedRect* out, const Rect* rect, uint32_t flags) {
  // locked_ records only locks made through this surface. A level locked through its texture is
  // refused by the image's Lock instead.
  if (locked_) return res::INVALIDCALL;
  const Result r = gpu_->Lock(face_, level_, out, rect, flags);
  if (Succeeded(r)) locked_ = true;
  return r;
}

Result GLSurface::UnlockRect() {
  // Keeps a surface from ending a lock that was taken through the texture.
  if (!locked_) return res::INVALIDCALL;
  locked_ = false;
  return gpu_->Unlock(face_, level_);
}

// ---------------------------------------------------------------- creation

Result CheckResourceFormat(const Caps& caps, uint32_t usage, ResourceType type, Format format) {
  // The caps may leave out a format that GL can store, and may list one that GLFormatOf does not
  // know; both tests have to pass.
  if (!(FormatCapsBit(format) & caps.formats) || !GLFormatOf(format)) return res::NOTAVAILABLE;
  if (type != ResourceType::Surface && type != ResourceType::Texture && type != ResourceType::CubeTexture)
    return res::NOTAVAILABLE;
  if ((usage & USAGE_RENDERTARGET) && !IsRenderTargetFormat(format)) return res::NOTAVAILABLE;
  // Usage and format must agree both ways: a depth format without depth usage is refused, and so
  // is depth usage with a colour format.
  if (((usage & USAGE_DEPTHSTENCIL) != 0) != IsDepthFormat(format)) return res::NOTAVAILABLE;
  if (type == ResourceType::CubeTexture && IsDepthFormat(format)) return res::NOTAVAILABLE;
  return res::OK;
}

namespace {

Result CheckTextureArgs(const Caps& caps, uint32_t w, uint32_t h, uint32_t* levels, uint32_t usage, Format format,
                        Pool pool, bool cube) {
  if (w == 0 || h == 0 || w > caps.maxTextureWidth || h > caps.maxTextureHeight) return res::INVALIDCALL;
  const ResourceType type = cube ? ResourceType::CubeTexture : ResourceType::Texture;
  // Whatever the format check reports becomes INVALIDCALL for the create functions.
  if (Failed(CheckResourceFormat(caps, usage & (USAGE_RENDERTARGET | USAGE_DEPTHSTENCIL), type, format)))
    return res::INVALIDCALL;
  if ((usage & (USAGE_RENDERTARGET | USAGE_DEPTHSTENCIL)) && pool != Pool::Default) return res::INVALIDCALL;
  // Would also accept 0, but zero sizes have been turned away above.
  const auto pow2 = [](uint32_t v) { return (v & (v - 1)) == 0; };
  const uint32_t full = FullMipCount(w, h);
  // Zero asks for the full chain. The count is written back, so the caller builds the image with
  // the real number.
  if (*levels == 0) *levels = full;
  if (*levels > full) return res::INVALIDCALL;
  const uint32_t tc = caps.textureCaps;
  if (*levels > 1 && !(tc & (cube ? TEXTURECAPS_MIPCUBEMAP : TEXTURECAPS_MIPMAP))) return res::INVALIDCALL;
  const bool needPow2 = cube ? (tc & TEXTURECAPS_CUBEMAP_POW2) : (tc & TEXTURECAPS_POW2);
  // Lets a 2D texture with a single level have any size: 640x480 passes with one level and fails
  // with two. Cube maps get no such exception.
  const bool conditional = !cube && (tc & TEXTURECAPS_NONPOW2CONDITIONAL) && *levels == 1;
  if (needPow2 && !conditional && (!pow2(w) || !pow2(h))) return res::INVALIDCALL;
  if ((tc & TEXTURECAPS_SQUAREONLY) && w != h) return res::INVALIDCALL;
  return res::OK;
}

}  // namespace

Result CreateGLTexture(const std::shared_ptr<DeviceLife>& life, const Caps& caps, uint32_t width, uint32_t height,
                       uint32_t levels, uint32_t usage, Format format, Pool pool, std::shared_ptr<Texture>* out) {
  if (!out) return res::INVALIDCALL;
  // levels is passed by address, so a 0 has become the full count before the image is built.
  const Result r = CheckTextureArgs(caps, width, height, &levels, usage, format, pool, false);
  if (Failed(r)) return r;
  auto image = std::make_unique<GpuImage>(life, false, width, height, levels, format, usage, pool,
                                          pool == Pool::Default);
  // The image only reports that GL failed, not why, so any GL error in the allocation ends up as
  // this result.
  if (!image->Valid()) return res::OUTOFVIDEOMEMORY;
  *out = std::make_shared<GLTexture>(width, height, levels, usage, format, pool, std::move(image));
  return res::OK;
}

Result CreateGLCubeTexture(const std::shared_ptr<DeviceLife>& life, const Caps& caps, uint32_t edge, uint32_t levels,
                           uint32_t usage, Format format, Pool pool, std::shared_ptr<CubeTexture>* out) {
  if (!out || !(caps.textureCaps & TEXTURECAPS_CUBEMAP) || IsDepthFormat(format)) return res::INVALIDCALL;
  const Result r = CheckTextureArgs(caps, edge, edge, &levels, usage, format, pool, true);
  if (Failed(r)) return r;
  auto image = std::make_unique<GpuImage>(life, true, edge, edge, levels, format, usage, pool, pool == Pool::Default);
  if (!image->Valid()) return res::OUTOFVIDEOMEMORY;
  *out = std::make_shared<GLCubeTexture>(edge, levels, usage, format, pool, std::move(image));
  return res::OK;
}

Result CreateGLTargetSurface(const std::shared_ptr<DeviceLife>& life, const Caps& caps, uint32_t width, uint32_t height,
                             Format format, uint32_t usage, std::shared_ptr<Surface>* out) {
  if (!out || width == 0 || height == 0 || Failed(CheckResourceFormat(caps, usage, ResourceType::Surface, format)))
    return res::INVALIDCALL;
  if (width > caps.maxTextureWidth || height > caps.maxTextureHeight) return res::INVALIDCALL;
  // The last argument makes every target surface count as reset-bound, like a default pool
  // texture.
  auto image = std::make_unique<GpuImage>(life, false, width, height, 1, format, usage, Pool::Default, true);
  if (!image->Valid()) return res::OUTOFVIDEOMEMORY;
  *out = std::make_shared<GLSurface>(std::move(image), usage);
  return res::OK;
}

// Copies rectangles between two surfaces of one format, without scaling or conversion. points
// holds an x, y pair per rectangle; when null, each lands at its source position. A failure stops
// the loop, and rectangles copied before it stay copied.
Result CopySurfaceRects(Surface* src, const Rect* rects, uint32_t count, Surface* dst, const int32_t* points) {
  if (!src || !dst || src == dst || src->GetFormat() != dst->GetFormat() || (count && !rects)) return res::INVALIDCALL;
  const Rect whole{0, 0, static_cast<int32_t>(src->Width()), static_cast<int32_t>(src->Height())};
  // A count of 0 means the whole source, even if rects was given.
  if (count == 0) {
    rects = &whole;
    count = 1;
  }
  const uint32_t block = BlockBytes(src->GetFormat());
  // Sizes are counted in 4x4 blocks for block formats and in pixels otherwise.
  const uint32_t unit = block ? 4 : 1, bytes = block ? block : BytesPerPixel(src->GetFormat());
  for (uint32_t i = 0; i < count; ++i) {
    const Rect& r = rects[i];
    const int32_t dx = points ? points[2 * i] : r.x1, dy = points ? points[2 * i + 1] : r.y1;
    const Rect d{dx, dy, dx + (r.x2 - r.x1), dy + (r.y2 - r.y1)};
    LockedRect ls, ld;
    // The read-only lock keeps the source from being marked dirty or uploaded again. The bounds of
    // both rectangles are checked by these locks.
    if (Failed(src->LockRect(&ls, &r, LOCK_READONLY))) return res::INVALIDCALL;
    if (Failed(dst->LockRect(&ld, &d, 0))) {
      // Without this the source would stay locked after the failed call.
      src->UnlockRect();
      return res::INVALIDCALL;
    }
    // Rounds up to whole blocks: 6 pixel rows of a block format are 2 block rows, and 6 rows of a
    // plain format stay 6.
    const uint32_t rows = static_cast<uint32_t>(r.y2 - r.y1 + unit - 1) / unit;
    const uint32_t rowBytes = static_cast<uint32_t>(r.x2 - r.x1 + unit - 1) / unit * bytes;
    for (uint32_t y = 0; y < rows; ++y)
      std::memcpy(static_cast<uint8_t*>(ld.bits) + static_cast<size_t>(y) * ld.pitch,
                  static_cast<const uint8_t*>(ls.bits) + static_cast<size_t>(y) * ls.pitch, rowBytes);
    dst->UnlockRect();
    src->UnlockRect();
  }
  return res::OK;
}


bool GLHasAnisotropy() {
  // Version 46 stands for GL 4.6, where anisotropic filtering became part of the core.
  return epoxy_gl_version() >= 46 || epoxy_has_gl_extension("GL_EXT_texture_filter_anisotropic") ||
         epoxy_has_gl_extension("GL_ARB_texture_filter_anisotropic");
}

// Settles the limits in three steps: the given caps or else GL's own values, then the environment
// variable, then the backend's fixed limits.
Caps DeviceCaps(const Caps* capsOverride) {
Caps caps;
if (capsOverride) {
  caps = *capsOverride;
} else {
  GLint maxSize = 0;
  glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxSize);
  caps.maxTextureWidth = caps.maxTextureHeight = static_cast<uint32_t>(std::min(maxSize, 4096));
  GLfloat aniso = 1.0f;
  // Asked only where supported, as GL would raise an error otherwise; aniso then stays 1.
  if (GLHasAnisotropy()) glGetFloatv(GL_MAX_TEXTURE_MAX_ANISOTROPY_EXT, &aniso);
  caps.maxAnisotropy = static_cast<uint32_t>(std::max(1.0f, aniso));
}
if (const char* env = std::getenv("KESTRANE_GFX_CAPS")) {
  std::string error;
  if (!ApplyCapsOverride(caps, env, &error)) DebugOutput("Kestrane: KESTRANE_GFX_CAPS: " + error + "\r\n");
}
// These limits come last so that neither override can raise a value above what the backend's
// arrays hold.
caps.maxTextureBlendStages = std::min<uint32_t>(caps.maxTextureBlendStages, MAX_TEXTURE_STAGES);
caps.maxSimultaneousTextures = std::min<uint32_t>(caps.maxSimultaneousTextures, MAX_TEXTURE_STAGES);
caps.maxActiveLights = std::min<uint32_t>(caps.maxActiveLights, kMaxLights);
// Also held to at least 1, unlike its neighbours, which may be 0.
caps.maxVertexBlendMatrices = std::clamp<uint32_t>(caps.maxVertexBlendMatrices, 1, kUniforms[U_WV].count);
caps.maxUserClipPlanes = std::min<uint32_t>(caps.maxUserClipPlanes, kUniforms[U_CLIP].count);
  return caps;
}

}  // namespace kes::gfx
