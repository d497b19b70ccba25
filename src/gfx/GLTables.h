#pragma once
// Device numbers (blend factors, comparisons, stencil operations, addressing, primitives,
// filters) to their OpenGL enums (backend only).
#include <epoxy/gl.h>

#include <cstdint>

#include "gfx/Types.h"

namespace kes::gfx {

GLenum GLBlend(uint32_t blend);
GLenum GLCompare(uint32_t cmp);
GLenum GLStencilOp(uint32_t op);
GLenum GLAddress(uint32_t address);
GLenum GLBlendEquation(uint32_t op);
// Cull face for a cull mode (0: no culling).
GLenum GLCullFace(uint32_t cull);
GLenum GLPolygonMode(uint32_t fill);
// Minification filter of a min and mip filter pair.
GLenum GLMinFilter(uint32_t min, uint32_t mip);
// The GL mode and vertex count of count primitives; false for an unknown type or count 0.
bool GLPrimitive(PrimitiveType type, uint32_t count, GLenum* mode, uint32_t* vertices);

}  // namespace kes::gfx
