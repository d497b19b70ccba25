#pragma once
// Reader of DDS picture files: DXT1 and DXT3 blocks, the uncompressed RGB layouts
// (known layouts kept in their own format, others converted to A8R8G8B8 through their
// masks), luminance, alpha-only and V8U8 bump pictures, with their mip levels. A cube map
// gives its first face.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "gfx/Types.h"

namespace kes::gfx {

struct DdsImage {
  Format format = Format::Unknown;
  uint32_t width = 0, height = 0;
  // Each level in the format, rows (or rows of blocks) packed without padding.
  std::vector<std::vector<uint8_t>> levels;
};

bool IsDds(const uint8_t* data, size_t size);
// False when the file is damaged or its pixel layout is not one of the above.
bool ReadDds(const uint8_t* data, size_t size, DdsImage* out);

}  // namespace kes::gfx
