#pragma once
// Texture creation from pictures held in memory, requirement checks and mip filtering, as
// the D3DX utility library does them. BMP, PNG, JPEG and TGA pictures are decoded by
// stb_image, DDS files by our own reader. A picture is colour-keyed, scaled to the texture's
// size with the filter, converted to its format, and the mip levels below are filtered from
// the level above (or taken from a DDS file that holds them).
#include <cstddef>
#include <cstdint>
#include <memory>

#include "gfx/Device.h"

namespace kes::gfx {

constexpr uint32_t DX_DEFAULT = 0xFFFFFFFF;

// Filters: one kind, optionally with the edge and dither flags.
constexpr uint32_t FILTER_NONE = 1;
constexpr uint32_t FILTER_POINT = 2;
constexpr uint32_t FILTER_LINEAR = 3;
constexpr uint32_t FILTER_TRIANGLE = 4;
constexpr uint32_t FILTER_BOX = 5;
constexpr uint32_t FILTER_MIRROR_U = 0x00010000;
constexpr uint32_t FILTER_MIRROR_V = 0x00020000;
constexpr uint32_t FILTER_MIRROR = 0x00070000;
constexpr uint32_t FILTER_DITHER = 0x00080000;

enum class ImageFileFormat : uint32_t { BMP = 0, JPG = 1, TGA = 2, PNG = 3, DDS = 4 };

struct ImageInfo {
  uint32_t width = 0, height = 0, depth = 1, mipLevels = 1;
  Format format = Format::Unknown;
  ResourceType resourceType = ResourceType::Texture;
  ImageFileFormat imageFileFormat = ImageFileFormat::BMP;
};

// D3DXERR_INVALIDDATA for data that is not a picture it reads.
Result GetImageInfoFromFileInMemory(const void* data, size_t size, ImageInfo* info);

// width, height: 0 or DX_DEFAULT take the picture's size; mipLevels 0 or DX_DEFAULT make
// the full chain; format Unknown takes the picture's; filter and mipFilter DX_DEFAULT are
// triangle and box; colorKey 0 keys nothing, otherwise pixels of exactly that ARGB value
// (opaque pictures read alpha 0xFF) become transparent black. The size, levels and format
// are adjusted by CheckTextureRequirements; srcInfo receives the picture's own description.
Result CreateTextureFromFileInMemoryEx(Device* device, const void* data, size_t size, uint32_t width,
                                       uint32_t height, uint32_t mipLevels, uint32_t usage, Format format, Pool pool,
                                       uint32_t filter, uint32_t mipFilter, uint32_t colorKey, ImageInfo* srcInfo,
                                       std::shared_ptr<Texture>* out);
// The defaults: picture size, full chain, picture format, managed pool, default filters.
Result CreateTextureFromFileInMemory(Device* device, const void* data, size_t size, std::shared_ptr<Texture>* out);

// Adjusts a requested texture to what the device can create: default sizes (256), the size
// limit, power-of-two and square rules, the level count, and a format the device takes for
// the usage (the closest substitute when it does not take the one asked). Null pointers
// leave that value alone.
Result CheckTextureRequirements(Device* device, uint32_t* width, uint32_t* height, uint32_t* mipLevels,
                                uint32_t usage, Format* format, Pool pool);
Result CheckCubeTextureRequirements(Device* device, uint32_t* size, uint32_t* mipLevels, uint32_t usage,
                                    Format* format, Pool pool);

// Rebuilds every level below srcLevel from the one above it (every face of a cube).
Result FilterTexture(BaseTexture* texture, uint32_t srcLevel, uint32_t filter);

}  // namespace kes::gfx
