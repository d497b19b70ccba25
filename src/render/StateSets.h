#pragma once
// The state sets of the effects and the scene renderer, recorded on first use like every
// StateSetBase. Each block is described by what it sets.
#include "render/StateSet.h"

namespace kes {

class FadeStates : public StateSetBase {
 public:
  enum Block : int {
    Quad,    // 2D colour quad blended by its alpha (depth, lighting and dithering off, no texture)
    Back3D,  // back to 3D, dithering on, blending off
  };
  void Record() override;
};

class CrossFadeStates : public StateSetBase {
 public:
  enum Block : int {
    Quad,    // 2D textured quad blended with the texture factor's alpha
    Back3D,  // back to 3D, blend operation add, stage 0 alpha from the texture, no texture
  };
  void Record() override;
};

class DeformTargetStates : public StateSetBase {
 public:
  enum Block : int {
    Triangles,  // 2D textured triangles without culling
    Back3D,     // back to 3D, culling counter-clockwise, no texture on stage 0
  };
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

class StencilWorksStates : public StateSetBase {
 public:
  enum Block : int {
    // The stencil states each stencil operation leaves for the rest of the frame, in the
    // order (and with the numbers) of StencilOperation.
    AfterOff,
    AfterUsePositive,
    AfterUseNegative,
    AfterAdd,
    AfterSubtract,
    AfterXor,
    MaskDepth,    // mask depth pass: alpha test on, colour writes off
    DepthToBit0,  // stencil bit 0 from the depth test
    Normal,       // back to normal drawing
  };
  void Record() override;
};

class SceneStates : public StateSetBase {
 public:
  enum Block : int {
    TranslucentBegin,       // depth writes off
    ResetAfterScene,
    VertexProcessingReset,
    TranslucentEnd,         // depth writes on
  };
  void Record() override;
};

// Software vertex processing and vertex blending per kind of geometry, following the
// usages of the display set-up.
class VertexProcessingStates : public StateSetBase {
 public:
  enum Block : int { Rigid, OneBone, TwoBones, ThreeBones, FourBones, VertexShaders };
  void Record() override;
};
VertexProcessingStates& TheVertexProcessingStates();

// The blocks of shadow and light maps.
class ShadowMapperStates : public StateSetBase {
 public:
  enum Block : int {
    ColourCasters,
    ColourCastersBlended,  // recorded, not applied by the renderer
    DepthCasters,
    AfterMap,
    BlendType0,  // BlendType0 + t for blending type t (0..3)
    BlendType1,
    BlendType2,
    BlendType3,
    ProjectionWithoutDepthMap,
    ProjectionWithDepthMap,
    ProjectionEnd,
  };
  void Record() override;
};

}  // namespace kes
