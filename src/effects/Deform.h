#pragma once
// The DeformTarget grid: vertices displaced by a wave, ripple, swirl or lens, drawn as an
// indexed triangle list with the source picture stretched over it.
#include <cstdint>
#include <vector>

#include "effects/EffectSupport.h"

namespace kes::effects {

// Deformation kinds (script constants XYWAVE ... LENS).
enum DeformKind : int32_t { XYWAVE = 0, RADIALWAVE = 1, SWIRL = 2, LENS = 3 };

struct DeformShape {
  int32_t kind = XYWAVE;
  int32_t gridWidth = 20;  // vertices per row
  float amp = 0;           // amplitude (degrees for SWIRL)
  float phase = 0;         // radians
  float k = 0;             // 2π / space period
  float xShift = 0, yShift = 0;
};

struct DeformGrid {
  int32_t columns = 0, rows = 0;
  std::vector<TexVertex> vertices;  // row by row
  std::vector<uint16_t> indices;    // three per triangle
};

// The grid over viewport vp, texture coordinates up to (su, sv). gridWidth columns and
// trunc(gridWidth / aspect) rows; empty when either is below 2 or the vertices do not fit
// 16-bit indices.
DeformGrid BuildDeformGrid(const DeformShape& shape, const gfx::Viewport& vp, float su, float sv);

}  // namespace kes::effects
