#pragma once
// Conversions between the texture formats and 32-bit ARGB pixels (A8R8G8B8 order, as
// uint32_t 0xAARRGGBB). Signed V8U8 maps u and v to red and green offset by 128 (blue and
// alpha 255). DXT blocks decode as the documented block formats do and encode through
// stb_dxt (DXT1 blocks with transparent texels use the three-colour mode).
#include <cstdint>
#include <vector>

#include "gfx/Types.h"

namespace kes::gfx {

// Decodes a width × height image of format f (rows pitch bytes apart) into ARGB pixels.
// Returns false for formats it does not know.
bool DecodeToArgb(Format f, const uint8_t* src, uint32_t pitch, uint32_t width, uint32_t height, uint32_t* dst);
// Encodes width × height ARGB pixels into format f with rows pitch bytes apart.
bool EncodeFromArgb(Format f, const uint32_t* src, uint32_t width, uint32_t height, uint8_t* dst, uint32_t pitch);

// Luminance of a colour (0.2125 r + 0.7154 g + 0.0721 b), 0..255.
uint8_t Luminance(uint32_t argb);

}  // namespace kes::gfx
