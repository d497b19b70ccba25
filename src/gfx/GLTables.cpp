/*
 * Translates Direct3D-style state values into the GL constants and vertex counts that drawing
 * needs. The functions are pure lookups without shared state, so they can be called in any order.
 * Apart from GLPrimitive, which reports failure, they answer an unknown value with a usable
 * default, so a bad render state never reaches GL as an invalid constant.
 */
#include "gfx/GLTables.h"

namespace kes::gfx {

// Handles a single factor; the modes that set both factors must be split by the caller, or they
// would end up as GL_ONE.
GLenum GLBlend(uint32_t b) {
  switch (b) {
    case BLEND_ZERO: return GL_ZERO;
    case BLEND_ONE: return GL_ONE;
    case BLEND_SRCCOLOR: return GL_SRC_COLOR;
    case BLEND_INVSRCCOLOR: return GL_ONE_MINUS_SRC_COLOR;
    case BLEND_SRCALPHA: return GL_SRC_ALPHA;
    case BLEND_INVSRCALPHA: return GL_ONE_MINUS_SRC_ALPHA;
    case BLEND_DESTALPHA: return GL_DST_ALPHA;
    case BLEND_INVDESTALPHA: return GL_ONE_MINUS_DST_ALPHA;
    case BLEND_DESTCOLOR: return GL_DST_COLOR;
    case BLEND_INVDESTCOLOR: return GL_ONE_MINUS_DST_COLOR;
    case BLEND_SRCALPHASAT: return GL_SRC_ALPHA_SATURATE;
    default: return GL_ONE;
  }
}

GLenum GLCompare(uint32_t c) {
  switch (c) {
    case CMP_NEVER: return GL_NEVER;
    case CMP_LESS: return GL_LESS;
    case CMP_EQUAL: return GL_EQUAL;
    case CMP_LESSEQUAL: return GL_LEQUAL;
    case CMP_GREATER: return GL_GREATER;
    case CMP_NOTEQUAL: return GL_NOTEQUAL;
    case CMP_GREATEREQUAL: return GL_GEQUAL;
    // Covers the always comparison as well as unknown values.
    default: return GL_ALWAYS;
  }
}

GLenum GLStencilOp(uint32_t op) {
  switch (op) {
    case STENCILOP_ZERO: return GL_ZERO;
    case STENCILOP_REPLACE: return GL_REPLACE;
    // GL's plain increment and decrement saturate, while the WRAP forms roll over: with 8 bits,
    // 255 stays 255 here but becomes 0 with GL_INCR_WRAP.
    case STENCILOP_INCRSAT: return GL_INCR;
    case STENCILOP_DECRSAT: return GL_DECR;
    case STENCILOP_INVERT: return GL_INVERT;
    case STENCILOP_INCR: return GL_INCR_WRAP;
    case STENCILOP_DECR: return GL_DECR_WRAP;
    default: return GL_KEEP;
  }
}

GLenum GLAddress(uint32_t a) {
  switch (a) {
    case TADDRESS_MIRROR: return GL_MIRRORED_REPEAT;
    case TADDRESS_CLAMP: return GL_CLAMP_TO_EDGE;
    case TADDRESS_BORDER: return GL_CLAMP_TO_BORDER;
    case TADDRESS_MIRRORONCE: return GL_MIRROR_CLAMP_TO_EDGE;
    default: return GL_REPEAT;
  }
}

GLenum GLBlendEquation(uint32_t op) {
  switch (op) {
    case BLENDOP_SUBTRACT: return GL_FUNC_SUBTRACT;
    case BLENDOP_REVSUBTRACT: return GL_FUNC_REVERSE_SUBTRACT;
    // GL ignores the blend factors for minimum and maximum.
    case BLENDOP_MIN: return GL_MIN;
    case BLENDOP_MAX: return GL_MAX;
    default: return GL_FUNC_ADD;
  }
}

// Returns 0 for no culling, which the caller must turn into a disable.
GLenum GLCullFace(uint32_t cull) {
  // Direct3D's clockwise on screen is counter-clockwise in GL's window coordinates here,
  // since rows count from the top in both.
  return cull == CULL_CW ? GL_FRONT : cull == CULL_CCW ? GL_BACK : 0;
}

GLenum GLPolygonMode(uint32_t fill) { return fill == FILL_POINT ? GL_POINT : fill == FILL_WIREFRAME ? GL_LINE : GL_FILL; }

// GL packs the filter within a level and the choice between levels into one value. Both tests rely
// on the filters from linear upwards having larger values, so anisotropic with point mips gives
// GL_LINEAR_MIPMAP_NEAREST. A mip filter below point samples the base level only.
GLenum GLMinFilter(uint32_t min, uint32_t mip) {
  const bool linear = min >= TEXF_LINEAR;
  if (mip == TEXF_POINT) return linear ? GL_LINEAR_MIPMAP_NEAREST : GL_NEAREST_MIPMAP_NEAREST;
  if (mip >= TEXF_LINEAR) return linear ? GL_LINEAR_MIPMAP_LINEAR : GL_NEAREST_MIPMAP_LINEAR;
  return linear ? GL_LINEAR : GL_NEAREST;
}

// Converts a primitive count to a vertex count: 10 triangles take 30 vertices as a list but 12 as
// a strip or fan, where each one after the first adds a single vertex.
bool GLPrimitive(PrimitiveType type, uint32_t count, GLenum* mode, uint32_t* vertices) {
  switch (type) {
    case PrimitiveType::PointList: *mode = GL_POINTS; *vertices = count; break;
    case PrimitiveType::LineList: *mode = GL_LINES; *vertices = count * 2; break;
    case PrimitiveType::LineStrip: *mode = GL_LINE_STRIP; *vertices = count + 1; break;
    case PrimitiveType::TriangleList: *mode = GL_TRIANGLES; *vertices = count * 3; break;
    case PrimitiveType::TriangleStrip: *mode = GL_TRIANGLE_STRIP; *vertices = count + 2; break;
    case PrimitiveType::TriangleFan: *mode = GL_TRIANGLE_FAN; *vertices = count + 2; break;
    // The outputs stay unset for an unknown type, so they may be used only after a true result.
    default: return false;
  }
  // Zero primitives count as nothing to draw, even though a strip's formula would still give 1 or
  // 2 vertices.
  return count > 0;
}

}  // namespace kes::gfx
