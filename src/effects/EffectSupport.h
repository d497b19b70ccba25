#pragma once
// What the screen effects share: the selected target's viewport, controllers loaded from
// their parameter text, opacities, texture extents and screen-space quads.
#include <cstdint>
#include <string_view>
#include <utility>

#include "anim/Controller1D.h"
#include "gfx/Device.h"
#include "render/Painter.h"
#include "timeline/Param.h"

namespace kes {

class Target;
struct TextureEntry;

namespace effects {

// The one Target and the device, or none.
Target* Targets();
gfx::Device* Dev();

// Selects slot index in mode; on failure drawing goes to whatever target is current.
// Returns that target's viewport (the selected one's on success).
gfx::Viewport Select(int32_t index, int mode, bool clearDepth = false, bool clearStencil = false);

// A controller loaded from its text (empty or foreign text: the constant 0).
Controller1D LoadController(const Param& text);
// The value clamped to [0, 1].
float Opacity(Controller1D& c, int32_t t);
// trunc(opacity × 255).
int32_t Alpha255(float opacity);

// The viewport as a painter rectangle.
PaintRect ViewRect(const gfx::Viewport& vp);

// The entry of a texture name, or none.
TextureEntry* Find(std::string_view name);
// The part of a picture's texture that holds it: (1, 1), or for a render-target alias
// ("<Target n>") that target's scale, n being the digit before the name's last character.
std::pair<float, float> TextureExtent(std::string_view name);

// Pre-transformed vertices with one texture-coordinate pair (24 bytes).
struct TexVertex {
  float x, y, z, rhw, u, v;
};
// Pre-transformed vertices with a colour.
struct ColourVertex {
  float x, y, z, rhw;
  uint32_t colour;
};
inline constexpr uint32_t kTexFvf = gfx::FVF_XYZRHW | gfx::FVF_TEX1;
inline constexpr uint32_t kColourFvf = gfx::FVF_XYZRHW | gfx::FVF_DIFFUSE;

// The viewport quad as a strip (left, top), (right, top), (left, bottom), (right, bottom),
// corners half a pixel up and left, texture coordinates (0, 0) to (uMax, vMax).
void DrawViewQuad(const gfx::Viewport& vp, float z, float rhw, float uMax, float vMax);
void DrawViewQuad(const gfx::Viewport& vp, uint32_t colour, float z = 1.0f, float rhw = 1.0f);

}  // namespace effects
}  // namespace kes
