/*
 * Records the state blocks for fades, deformation, stencil work, the scene and shadow maps. Each
 * Record issues its device calls between BeginBlock and EndBlock, and because Apply finds a block
 * by its position, the pairs must run in the order of the class's Block enum. A block holds only
 * the states set in it; anything else stays as earlier drawing left it, which is why several
 * blocks exist just to undo others. The short helpers need a device, and Apply calls Record only
 * when there is one.
 */
#include "render/StateSets.h"

#include "gfx/Display.h"
#include "render/Stages.h"

namespace kes {
namespace {

using RS = gfx::RenderState;
using TSS = gfx::TextureStageState;

gfx::Device* Dev() { return gfx::TheDevice(); }

void Rs(RS s, uint32_t v) { Dev()->SetRenderState(s, v); }
void Ts(uint32_t stage, TSS s, uint32_t v) { Dev()->SetTextureStageState(stage, s, v); }

// Depth test, depth writes and lighting switch together: the 2D blocks pass false and their Back3D
// partners pass true.
void Depth(bool on) {
  Rs(RS::ZEnable, on ? gfx::ZB_TRUE : gfx::ZB_FALSE);
  Rs(RS::ZWriteEnable, on ? 1 : 0);
  Rs(RS::Lighting, on ? 1 : 0);
}

void MaterialColour(float r, float g, float b, float a) {
  gfx::Material m;
  m.diffuse = {r, g, b, a};
  Dev()->SetMaterial(m);
}

void Stage(uint32_t s, const StageOps& ops) { SetStage(*Dev(), s, ops); }

}  // namespace

void FadeStates::Record() {
  BeginBlock();
  Depth(false);
  Rs(RS::AlphaBlendEnable, 1);
  Rs(RS::SrcBlend, gfx::BLEND_SRCALPHA);
  Rs(RS::DestBlend, gfx::BLEND_INVSRCALPHA);
  Rs(RS::DitherEnable, 0);
  // SetVertexShader receives a vertex format code here. XYZRHW vertices are already in screen
  // space, so no transform is applied to them.
  Dev()->SetVertexShader(gfx::FVF_XYZRHW | gfx::FVF_DIFFUSE);
  Dev()->SetTexture(0, nullptr);
  EndBlock();
  BeginBlock();
  Depth(true);
  Rs(RS::DitherEnable, 1);
  Rs(RS::AlphaBlendEnable, 0);
  EndBlock();
}

void CrossFadeStates::Record() {
  BeginBlock();
  Depth(false);
  // Blend factors and operation are not recorded, so the ones in force when the quad is drawn
  // apply.
  Rs(RS::AlphaBlendEnable, 1);
  Ts(0, TSS::AlphaArg1, gfx::TA_TFACTOR);
  Dev()->SetVertexShader(gfx::FVF_XYZRHW | gfx::FVF_TEX1);
  EndBlock();
  BeginBlock();
  Depth(true);
  Rs(RS::AlphaBlendEnable, 0);
  // Quad leaves the blend operation alone; this returns one chosen between the two blocks to add.
  Rs(RS::BlendOp, gfx::BLENDOP_ADD);
  Ts(0, TSS::AlphaArg1, gfx::TA_TEXTURE);
  Dev()->SetTexture(0, nullptr);
  EndBlock();
}

void DeformTargetStates::Record() {
  BeginBlock();
  Depth(false);
  Rs(RS::CullMode, gfx::CULL_NONE);
  Dev()->SetVertexShader(gfx::FVF_XYZRHW | gfx::FVF_TEX1);
  EndBlock();
  BeginBlock();
  Depth(true);
  Rs(RS::CullMode, gfx::CULL_CCW);
  Dev()->SetTexture(0, nullptr);
  EndBlock();
}

// Both enums count up by one, so matching the first and last values (0 and 5) also fixes the four
// in between.
static_assert(int{StencilWorksStates::AfterOff} == STENCIL_OFF && int{StencilWorksStates::AfterXor} == STENCIL_XOR,
              "one block per stencil operation, in its numbers");

void StencilWorksStates::Record() {
  struct Op {
    bool enable;
    uint32_t func, ref, readMask, writeMask, pass;
  };
  // Only bit 0 of the stencil takes part. The two USE rows compare it with 0 and write nothing: a
  // stencil value of 6 passes EQUAL, 7 passes NOTEQUAL. The last three rows change just that bit
  // through write mask 1: add turns 6 into 7, subtract turns 7 into 6, and xor swaps the two.
  const Op ops[6] = {
      {false, gfx::CMP_ALWAYS, 0, 0xFFFFFFFF, 0xFFFFFFFF, gfx::STENCILOP_KEEP},
      {true, gfx::CMP_EQUAL, 0, 1, 0, gfx::STENCILOP_KEEP},
      {true, gfx::CMP_NOTEQUAL, 0, 1, 0, gfx::STENCILOP_KEEP},
      {true, gfx::CMP_ALWAYS, 1, 0, 1, gfx::STENCILOP_REPLACE},
      {true, gfx::CMP_ALWAYS, 0, 0, 1, gfx::STENCILOP_ZERO},
      {true, gfx::CMP_ALWAYS, 0, 0, 1, gfx::STENCILOP_INVERT},
  };
  for (const Op& op : ops) {  // AfterOff..AfterXor
    BeginBlock();
    Rs(RS::StencilEnable, op.enable ? 1 : 0);
    Rs(RS::StencilFunc, op.func);
    Rs(RS::StencilRef, op.ref);
    Rs(RS::StencilMask, op.readMask);
    Rs(RS::StencilWriteMask, op.writeMask);
    Rs(RS::StencilPass, op.pass);
    EndBlock();
  }
  // MaskDepth: the mask's depth where its alpha reaches the threshold.
  BeginBlock();
  // The threshold itself (AlphaRef) is not recorded and must be set by the drawing code. With
  // colour writes off, only depth can change.
  Rs(RS::Lighting, 0);
  Rs(RS::StencilEnable, 0);
  Rs(RS::AlphaTestEnable, 1);
  Rs(RS::ColorWriteEnable, 0);
  EndBlock();
  // DepthToBit0: bit 0 set where the depth test passes.
  BeginBlock();
  // Stencil function ALWAYS leaves the depth test to decide: a pass writes the reference 1 into
  // bit 0, a depth failure zeroes it. Depth writes are off so that this pass leaves the mask's
  // depth as it was.
  Rs(RS::StencilEnable, 1);
  Rs(RS::StencilFunc, gfx::CMP_ALWAYS);
  Rs(RS::StencilRef, 1);
  Rs(RS::StencilWriteMask, 1);
  Rs(RS::StencilMask, 0);
  Rs(RS::StencilPass, gfx::STENCILOP_REPLACE);
  Rs(RS::StencilZFail, gfx::STENCILOP_ZERO);
  Rs(RS::StencilFail, gfx::STENCILOP_ZERO);
  Rs(RS::AlphaTestEnable, 0);
  Rs(RS::ZWriteEnable, 0);
  EndBlock();
  // Normal.
  BeginBlock();
  Rs(RS::Lighting, 1);
  // The After blocks do not set the two failure operations. Left at ZERO, they would make a later
  // AfterAdd clear bit 0 wherever the depth test fails.
  Rs(RS::StencilFail, gfx::STENCILOP_KEEP);
  Rs(RS::StencilZFail, gfx::STENCILOP_KEEP);
  Rs(RS::StencilRef, 0);
  Rs(RS::ZWriteEnable, 1);
  Rs(RS::ColorWriteEnable, gfx::COLORWRITEENABLE_RED | gfx::COLORWRITEENABLE_GREEN | gfx::COLORWRITEENABLE_BLUE |
                               gfx::COLORWRITEENABLE_ALPHA);
  EndBlock();
}

void SceneStates::Record() {
  BeginBlock();
  Rs(RS::ZWriteEnable, 0);
  EndBlock();
  // ResetAfterScene.
  BeginBlock();
  Rs(RS::AlphaBlendEnable, 0);
  Rs(RS::BlendOp, gfx::BLENDOP_ADD);
  Rs(RS::AlphaTestEnable, 0);
  Rs(RS::FogEnable, 0);
  Rs(RS::ZWriteEnable, 1);
  Rs(RS::CullMode, gfx::CULL_CCW);
  Rs(RS::FillMode, gfx::FILL_SOLID);
  Rs(RS::Lighting, 1);
  Rs(RS::Ambient, 0);
  Rs(RS::SoftwareVertexProcessing, 0);
  Rs(RS::VertexBlend, gfx::VBF_DISABLE);
  // Handle 0 selects no pixel shader, so the texture stages set below take effect.
  Dev()->SetPixelShader(0);
  Dev()->SetIndices(nullptr, 0);
  for (uint32_t s = 0; s < 3; ++s) {
    Ts(s, TSS::TexCoordIndex, s);
    Ts(s, TSS::TextureTransformFlags, gfx::TTFF_DISABLE);
    Ts(s, TSS::AlphaArg1, gfx::TA_TEXTURE);
    Ts(s, TSS::AlphaArg2, gfx::TA_CURRENT);
    if (s == 0) {
      // On stage 0 TA_CURRENT means the diffuse colour, so this is texture times vertex colour
      // with the texture's alpha.
      Stage(0, ModulateTexture(gfx::TA_CURRENT, gfx::TA_TEXTURE));
      SetBestFiltering(0, false);
    } else {
      Stage(s, DisabledStage());
      Dev()->SetTexture(s, nullptr);
    }
  }
  EndBlock();
  // VertexProcessingReset.
  BeginBlock();
  Rs(RS::SoftwareVertexProcessing, 0);
  Rs(RS::VertexBlend, gfx::VBF_DISABLE);
  Rs(RS::NormalizeNormals, 0);
  EndBlock();
  // TranslucentEnd.
  BeginBlock();
  Rs(RS::ZWriteEnable, 1);
  EndBlock();
}

// One shared set, created on the first call, so its blocks are recorded once for all callers.
VertexProcessingStates& TheVertexProcessingStates() {
  static VertexProcessingStates states;
  return states;
}

void VertexProcessingStates::Record() {
  const gfx::DisplayInfo& d = gfx::Display();
  // Rows follow the Block enum from Rigid to VertexShaders. Blending n bones takes n - 1 weights,
  // the last being the remainder to 1: ThreeBones is row 3, with VBF_2WEIGHTS and the vp4Usage
  // setting. The usages are read at recording time, so a change shows only after the blocks are
  // dropped.
  const struct {
    uint32_t usage, blend;
  } blocks[6] = {{d.vpUsage, gfx::VBF_DISABLE},   {d.vp2Usage, gfx::VBF_DISABLE},
                 {d.vp2Usage, gfx::VBF_1WEIGHTS}, {d.vp4Usage, gfx::VBF_2WEIGHTS},
                 {d.vp4Usage, gfx::VBF_3WEIGHTS}, {d.shaderVpUsage, gfx::VBF_DISABLE}};
  for (const auto& b : blocks) {
    BeginBlock();
    Rs(RS::SoftwareVertexProcessing, b.usage == gfx::USAGE_SOFTWAREPROCESSING ? 1 : 0);
    Rs(RS::VertexBlend, b.blend);
    EndBlock();
  }
}

void ShadowMapperStates::Record() {
  const uint32_t allColours = gfx::COLORWRITEENABLE_RED | gfx::COLORWRITEENABLE_GREEN | gfx::COLORWRITEENABLE_BLUE |
                              gfx::COLORWRITEENABLE_ALPHA;
  // ColourCasters.
  BeginBlock();
  Rs(RS::CullMode, gfx::CULL_NONE);
  Rs(RS::ShadeMode, gfx::SHADE_FLAT);
  Rs(RS::DitherEnable, 0);
  MaterialColour(0, 0, 0, 0);
  EndBlock();
  // ColourCastersBlended.
  BeginBlock();
  // Holds only the differences from ColourCasters; culling and material are not repeated here.
  Rs(RS::ShadeMode, gfx::SHADE_GOURAUD);
  Rs(RS::DitherEnable, 1);
  Rs(RS::AlphaBlendEnable, 1);
  Rs(RS::ZWriteEnable, 0);
  EndBlock();
  // DepthCasters.
  BeginBlock();
  Rs(RS::CullMode, gfx::CULL_NONE);
  Rs(RS::ShadeMode, gfx::SHADE_FLAT);
  // Colour writes are off, so the casters leave nothing but depth, and lighting would be wasted
  // work.
  Rs(RS::Lighting, 0);
  Rs(RS::ColorWriteEnable, 0);
  Rs(RS::DitherEnable, 0);
  MaterialColour(0, 0, 0, 0);
  EndBlock();
  // AfterMap.
  BeginBlock();
  // Undoes what the caster blocks change, and also returns stage 0 to untransformed coordinates
  // and plain modulation.
  Rs(RS::CullMode, gfx::CULL_CCW);
  Rs(RS::ShadeMode, gfx::SHADE_GOURAUD);
  Rs(RS::Lighting, 1);
  Rs(RS::ColorWriteEnable, allColours);
  Rs(RS::DitherEnable, 1);
  Rs(RS::AlphaBlendEnable, 0);
  Rs(RS::ZWriteEnable, 1);
  MaterialColour(1, 1, 1, 0);
  Dev()->LightEnable(0, false);
  Ts(0, TSS::TexCoordIndex, 0);
  Ts(0, TSS::TextureTransformFlags, gfx::TTFF_DISABLE);
  Stage(0, ModulateTexture(gfx::TA_CURRENT, gfx::TA_TEXTURE));
  EndBlock();
  // BlendType0..BlendType3.
  const struct {
    uint32_t op, src, dst;
    bool lightingOff;
  } blends[4] = {{gfx::BLENDOP_ADD, gfx::BLEND_SRCCOLOR, gfx::BLEND_ONE, false},
                 {gfx::BLENDOP_MAX, gfx::BLEND_ONE, gfx::BLEND_ONE, false},
                 {gfx::BLENDOP_REVSUBTRACT, gfx::BLEND_ONE, gfx::BLEND_ONE, false},
                 {gfx::BLENDOP_ADD, gfx::BLEND_ZERO, gfx::BLEND_SRCCOLOR, true}};
  // With source s and destination d, type 0 gives s*s + d (0.5 and 0.25 give 0.5), type 1 the
  // larger of both, type 2 d - s (0.75 and 0.25 give 0.5), and type 3 s*d (0.5 and 0.8 give 0.4).
  // Type 3 alone turns lighting off; ProjectionEnd turns it on again.
  for (const auto& b : blends) {
    BeginBlock();
    Rs(RS::AlphaBlendEnable, 1);
    Rs(RS::BlendOp, b.op);
    Rs(RS::SrcBlend, b.src);
    Rs(RS::DestBlend, b.dst);
    Rs(RS::ZWriteEnable, 0);
    if (b.lightingOff) Rs(RS::Lighting, 0);
    EndBlock();
  }
  // Uses the camera-space position as texture coordinate, which the stage's texture matrix then
  // projects. That matrix is not recorded. TTFF_PROJECTED divides by the last of count
  // coordinates: the third for COUNT3, the fourth for COUNT4. Clamping repeats the border texels
  // outside the map.
  auto projectedStage = [](uint32_t s, uint32_t count) {
    Ts(s, TSS::AddressU, gfx::TADDRESS_CLAMP);
    Ts(s, TSS::AddressV, gfx::TADDRESS_CLAMP);
    Ts(s, TSS::TexCoordIndex, gfx::TSS_TCI_CAMERASPACEPOSITION | s);
    Ts(s, TSS::TextureTransformFlags, count | gfx::TTFF_PROJECTED);
  };
  // ProjectionWithoutDepthMap.
  BeginBlock();
  MaterialColour(1, 1, 1, 0);
  projectedStage(0, gfx::TTFF_COUNT3);
  Stage(1, DisabledStage());
  Dev()->SetTexture(1, nullptr);
  Dev()->SetTexture(2, nullptr);
  EndBlock();
  // ProjectionWithDepthMap.
  BeginBlock();
  MaterialColour(1, 1, 1, 0);
  projectedStage(0, gfx::TTFF_COUNT3);
  // Stage 0 gives texture times diffuse with diffuse alpha; stage 1 multiplies that by its own
  // texture and passes the alpha through.
  Stage(0, ModulateTexture(gfx::TA_DIFFUSE, gfx::TA_DIFFUSE));
  projectedStage(1, gfx::TTFF_COUNT4);
  Stage(1, ModulateTexture(gfx::TA_CURRENT, gfx::TA_CURRENT));
  SetStageFilters(*Dev(), 1, gfx::TEXF_LINEAR, gfx::TEXF_LINEAR, gfx::TEXF_NONE);
  EndBlock();
  // ProjectionEnd.
  BeginBlock();
  Dev()->LightEnable(0, false);
  Rs(RS::AlphaBlendEnable, 0);
  Rs(RS::BlendOp, gfx::BLENDOP_ADD);
  Rs(RS::ZWriteEnable, 1);
  Rs(RS::AlphaTestEnable, 0);
  Rs(RS::CullMode, gfx::CULL_CCW);
  Rs(RS::FillMode, gfx::FILL_SOLID);
  Rs(RS::Lighting, 1);
  for (uint32_t s = 0; s < 3; ++s) {
    Ts(s, TSS::AddressU, gfx::TADDRESS_WRAP);
    Ts(s, TSS::AddressV, gfx::TADDRESS_WRAP);
    Ts(s, TSS::TexCoordIndex, s);
    Ts(s, TSS::TextureTransformFlags, gfx::TTFF_DISABLE);
    Dev()->SetTexture(s, nullptr);
    if (s == 0) {
      Stage(0, ModulateTexture(gfx::TA_CURRENT, gfx::TA_TEXTURE));
    } else {
      Stage(s, DisabledStage());
      // ProjectionWithDepthMap replaced the filters of stage 1, so the best ones are set again; no
      // projection block changes those of stage 0.
      SetBestFiltering(s, false);
    }
  }
  EndBlock();
}

}  // namespace kes
