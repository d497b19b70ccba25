#pragma once
// The state sets of the effects and the scene renderer, recorded on first use like every
// StateSetBase. Each block is described by what it sets.
#include "render/StateSet.h"

namespace kes {

// 0: 2D colour quad blended by its alpha (depth, lighting and dithering off, no texture);
// 1: back to 3D, dithering on, blending off.
class FadeStates : public StateSetBase {
 public:
  void Record() override;
};

// 0: 2D textured quad blended with the texture factor's alpha; 1: back to 3D, blend
// operation add, stage 0 alpha from the texture, no texture.
class CrossFadeStates : public StateSetBase {
 public:
  void Record() override;
};

// 0: 2D textured triangles without culling; 1: back to 3D, culling counter-clockwise, no
// texture on stage 0.
class DeformTargetStates : public StateSetBase {
 public:
  void Record() override;
};

// Stencil operations (script constants STENCIL_OFF ... STENCIL_XOR).
enum StencilOperation : int {
  STENCIL_OFF = 0,
  STENCIL_USE_POSITIVE = 1,
  STENCIL_USE_NEGATIVE = 2,
  STENCIL_ADD = 3,
  STENCIL_SUBTRACT = 4,
  STENCIL_XOR = 5,
};

// Blocks 0..5: the stencil states each stencil operation leaves for the rest of the frame;
// 6: mask depth pass (alpha test on, colour writes off); 7: stencil bit 0 from the depth
// test; 8: back to normal drawing.
class StencilWorksStates : public StateSetBase {
 public:
  void Record() override;
};

// 0: translucent begin (depth writes off); 1: reset after a scene; 2: vertex processing
// reset; 3: translucent end (depth writes on).
class SceneStates : public StateSetBase {
 public:
  void Record() override;
};

// Software vertex processing and vertex blending per kind of geometry, following the
// usages of the display set-up: 0 rigid, 1 one bone, 2 two bones, 3 three bones, 4 four
// bones, 5 vertex shaders.
class VertexProcessingStates : public StateSetBase {
 public:
  void Record() override;
};
VertexProcessingStates& TheVertexProcessingStates();

// The eleven blocks of shadow and light maps: 0 colour-map casters, 1 (recorded only),
// 2 depth-map casters, 3 after a map, 4..7 blending types 0..3, 8 projection without depth
// map, 9 projection with depth map, 10 end of the projection passes.
class ShadowMapperStates : public StateSetBase {
 public:
  void Record() override;
};

}  // namespace kes
