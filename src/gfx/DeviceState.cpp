/*
 * Holds the current state of a Direct3D 8 style device and records which derived data a change
 * puts out of date. The setters store a value, then raise bits in dirty or mark groups in stale,
 * so that work such as rebuilding the light slots can wait until it is needed. Two tables built at
 * start-up say what a render state or texture-stage state affects, and Reset brings back the
 * documented defaults. State blocks use the same setters: MarkBlockStates chooses what a block
 * holds, and Transfer then moves values between block and device in either direction.
 */
#include "gfx/DeviceState.h"

#include <algorithm>

namespace kes::gfx {
namespace {

// Builds the flag byte of each render state number. Numbers that are not listed stay 0, and
// MarkBlockStates depends on that: a nonzero byte is its test for a state that exists.
std::array<uint8_t, RENDERSTATE_COUNT> RenderStateTable() {
  std::array<uint8_t, RENDERSTATE_COUNT> flags{};
  {
    // Assigns rather than ORs, so a state put in two groups would keep just the flags of the later
    // one. A state with two effects needs both flags in one call, as ClipPlaneEnable has.
    auto set = [&](RenderState s, uint8_t f) { flags[RS(s)] = RS_KNOWN | f; };
    // These are accepted and remembered but carry no effect flag. RS_KNOWN still makes their byte
    // nonzero, so a block of type SBT_ALL includes them.
    for (RenderState s : {RenderState::LinePattern, RenderState::LastPixel, RenderState::DitherEnable,
                          RenderState::ZVisible, RenderState::EdgeAntialias, RenderState::Clipping,
                          RenderState::SoftwareVertexProcessing, RenderState::PointSizeMin,
                          RenderState::PointSpriteEnable, RenderState::PointScaleEnable, RenderState::PointScaleA,
                          RenderState::PointScaleB, RenderState::PointScaleC, RenderState::MultisampleAntialias,
                          RenderState::MultisampleMask, RenderState::PatchEdgeStyle, RenderState::PatchSegments,
                          RenderState::DebugMonitorToken, RenderState::PointSizeMax,
                          RenderState::IndexedVertexBlendEnable, RenderState::TweenFactor,
                          RenderState::PositionOrder, RenderState::NormalOrder, RenderState::Wrap0,
                          RenderState::Wrap1, RenderState::Wrap2, RenderState::Wrap3, RenderState::Wrap4,
                          RenderState::Wrap5, RenderState::Wrap6, RenderState::Wrap7})
      set(s, 0);
    for (RenderState s : {RenderState::FogEnable, RenderState::SpecularEnable, RenderState::FogTableMode,
                          RenderState::RangeFogEnable, RenderState::Lighting, RenderState::FogVertexMode,
                          RenderState::ColorVertex, RenderState::LocalViewer, RenderState::NormalizeNormals,
                          RenderState::DiffuseMaterialSource, RenderState::SpecularMaterialSource,
                          RenderState::AmbientMaterialSource, RenderState::EmissiveMaterialSource,
                          RenderState::VertexBlend, RenderState::AlphaTestEnable, RenderState::AlphaFunc,
                          RenderState::ShadeMode})
      set(s, RS_KEY);
    set(RenderState::ClipPlaneEnable, RS_KEY | RS_GL);
    for (RenderState s : {RenderState::ZEnable, RenderState::FillMode, RenderState::ZWriteEnable,
                          RenderState::SrcBlend, RenderState::DestBlend, RenderState::CullMode, RenderState::ZFunc,
                          RenderState::AlphaBlendEnable, RenderState::ZBias, RenderState::StencilEnable,
                          RenderState::StencilFail, RenderState::StencilZFail, RenderState::StencilPass,
                          RenderState::StencilFunc, RenderState::StencilRef, RenderState::StencilMask,
                          RenderState::StencilWriteMask, RenderState::ColorWriteEnable, RenderState::BlendOp})
      set(s, RS_GL);
    for (RenderState s : {RenderState::FogColor, RenderState::FogStart, RenderState::FogEnd, RenderState::FogDensity,
                          RenderState::TextureFactor, RenderState::AlphaRef, RenderState::PointSize})
      set(s, RS_PIXEL);
    set(RenderState::Ambient, RS_LIGHT);
  }
  return flags;
}

// Clears the whole array first, so a state without a line below starts at 0: fog, alpha blending,
// alpha test, stencil and ambient are all off or black. The depth argument decides whether depth
// testing starts enabled.
void DefaultRenderStates(uint32_t* rs, bool depth) {
  std::fill(rs, rs + RENDERSTATE_COUNT, 0u);
  rs[RS(RenderState::ZEnable)] = depth ? ZB_TRUE : ZB_FALSE;
  rs[RS(RenderState::FillMode)] = FILL_SOLID;
  rs[RS(RenderState::ShadeMode)] = SHADE_GOURAUD;
  rs[RS(RenderState::ZWriteEnable)] = 1;
  rs[RS(RenderState::LastPixel)] = 1;
  rs[RS(RenderState::SrcBlend)] = BLEND_ONE;
  rs[RS(RenderState::DestBlend)] = BLEND_ZERO;
  rs[RS(RenderState::CullMode)] = CULL_CCW;
  rs[RS(RenderState::ZFunc)] = CMP_LESSEQUAL;
  rs[RS(RenderState::AlphaFunc)] = CMP_ALWAYS;
  // The array holds 32-bit integers, so float-valued states are stored as bit patterns through
  // FloatBits. A plain 1 here would be read back as a tiny float, not as 1.0.
  rs[RS(RenderState::FogStart)] = FloatBits(0.0f);
  rs[RS(RenderState::FogEnd)] = FloatBits(1.0f);
  rs[RS(RenderState::FogDensity)] = FloatBits(1.0f);
  rs[RS(RenderState::StencilFail)] = STENCILOP_KEEP;
  rs[RS(RenderState::StencilZFail)] = STENCILOP_KEEP;
  rs[RS(RenderState::StencilPass)] = STENCILOP_KEEP;
  rs[RS(RenderState::StencilFunc)] = CMP_ALWAYS;
  rs[RS(RenderState::StencilMask)] = 0xFFFFFFFF;
  rs[RS(RenderState::StencilWriteMask)] = 0xFFFFFFFF;
  rs[RS(RenderState::TextureFactor)] = 0xFFFFFFFF;
  rs[RS(RenderState::Clipping)] = 1;
  rs[RS(RenderState::Lighting)] = 1;
  rs[RS(RenderState::ColorVertex)] = 1;
  rs[RS(RenderState::LocalViewer)] = 1;
  rs[RS(RenderState::DiffuseMaterialSource)] = MCS_COLOR1;
  rs[RS(RenderState::SpecularMaterialSource)] = MCS_COLOR2;
  rs[RS(RenderState::PointSize)] = FloatBits(1.0f);
  rs[RS(RenderState::PointSizeMin)] = FloatBits(0.0f);
  rs[RS(RenderState::PointScaleA)] = FloatBits(1.0f);
  rs[RS(RenderState::MultisampleAntialias)] = 1;
  rs[RS(RenderState::MultisampleMask)] = 0xFFFFFFFF;
  rs[RS(RenderState::PatchSegments)] = FloatBits(1.0f);
  rs[RS(RenderState::PointSizeMax)] = FloatBits(64.0f);
  rs[RS(RenderState::ColorWriteEnable)] = 0xF;
  rs[RS(RenderState::BlendOp)] = BLENDOP_ADD;
  rs[RS(RenderState::PositionOrder)] = 3;
  rs[RS(RenderState::NormalOrder)] = 1;
}

// Stage 0 starts by modulating the texture with the current colour and taking alpha from the
// texture, while later stages start disabled. As in the render states, anything not listed is 0.
void DefaultStageStates(uint32_t stage, uint32_t* tss) {
  std::fill(tss, tss + TEXTURESTAGESTATE_COUNT, 0u);
  tss[TS(TextureStageState::ColorOp)] = stage == 0 ? TOP_MODULATE : TOP_DISABLE;
  tss[TS(TextureStageState::ColorArg1)] = TA_TEXTURE;
  tss[TS(TextureStageState::ColorArg2)] = TA_CURRENT;
  tss[TS(TextureStageState::AlphaOp)] = stage == 0 ? TOP_SELECTARG1 : TOP_DISABLE;
  tss[TS(TextureStageState::AlphaArg1)] = TA_TEXTURE;
  tss[TS(TextureStageState::AlphaArg2)] = TA_CURRENT;
  // Each stage starts with the texture coordinate set of its own number, so stage 2 reads set 2.
  tss[TS(TextureStageState::TexCoordIndex)] = stage;
  tss[TS(TextureStageState::AddressU)] = TADDRESS_WRAP;
  tss[TS(TextureStageState::AddressV)] = TADDRESS_WRAP;
  tss[TS(TextureStageState::AddressW)] = TADDRESS_WRAP;
  tss[TS(TextureStageState::MagFilter)] = TEXF_POINT;
  tss[TS(TextureStageState::MinFilter)] = TEXF_POINT;
  tss[TS(TextureStageState::MipFilter)] = TEXF_NONE;
  tss[TS(TextureStageState::MaxAnisotropy)] = 1;
  tss[TS(TextureStageState::ColorArg0)] = TA_CURRENT;
  tss[TS(TextureStageState::AlphaArg0)] = TA_CURRENT;
  tss[TS(TextureStageState::ResultArg)] = TA_CURRENT;
}

// Sorts a stage state by what must be refreshed when it changes: the key, the uniforms or the
// sampler. The bump matrix and luminance values are numbers fed to a program, so they count as
// uniforms, whereas operations and arguments belong to the key.
StageEffect StageStateEffect(uint32_t t) {
  switch (static_cast<TextureStageState>(t)) {
    case TextureStageState::ColorOp:
    case TextureStageState::ColorArg1:
    case TextureStageState::ColorArg2:
    case TextureStageState::AlphaOp:
    case TextureStageState::AlphaArg1:
    case TextureStageState::AlphaArg2:
    case TextureStageState::TexCoordIndex:
    case TextureStageState::TextureTransformFlags:
    case TextureStageState::ColorArg0:
    case TextureStageState::AlphaArg0:
    case TextureStageState::ResultArg:
      return StageEffect::Key;
    case TextureStageState::BumpEnvMat00:
    case TextureStageState::BumpEnvMat01:
    case TextureStageState::BumpEnvMat10:
    case TextureStageState::BumpEnvMat11:
    case TextureStageState::BumpEnvLScale:
    case TextureStageState::BumpEnvLOffset:
      return StageEffect::Uniforms;
    case TextureStageState::AddressU:
    case TextureStageState::AddressV:
    case TextureStageState::AddressW:
    case TextureStageState::BorderColor:
    case TextureStageState::MagFilter:
    case TextureStageState::MinFilter:
    case TextureStageState::MipFilter:
    case TextureStageState::MipMapLodBias:
    case TextureStageState::MaxMipLevel:
    case TextureStageState::MaxAnisotropy:
      return StageEffect::Sampler;
    // Gaps in the numbering also arrive here, because StageEffectTable casts every index from 0
    // upwards, whether or not it names a state.
    default:
      return StageEffect::None;
  }
}

std::array<StageEffect, TEXTURESTAGESTATE_COUNT> StageEffectTable() {
  std::array<StageEffect, TEXTURESTAGESTATE_COUNT> e{};
  for (uint32_t t = 0; t < TEXTURESTAGESTATE_COUNT; ++t) e[t] = StageStateEffect(t);
  return e;
}

}  // namespace

// Both tables are filled during static initialisation. Static initialisers in other source files
// must not read them, since the order between files is not defined.
const std::array<uint8_t, RENDERSTATE_COUNT> kRenderStateFlags = RenderStateTable();
const std::array<StageEffect, TEXTURESTAGESTATE_COUNT> kStageEffects = StageEffectTable();


// Turns a transform number into an index of xf, or -1 for a number outside the known ranges. For
// example 18 gives XF_TEXTURE0 + 2 and 257 gives XF_WORLD0 + 1, while 5 gives -1. Check for -1
// before passing the result to SetTransform, which indexes without a test.
int TransformSlot(TransformState s) {
  // The documented numbers: view 2, projection 3, texture 16..23, world 256..259.
  constexpr uint32_t kView = 2, kProjection = 3, kTexture0 = 16, kWorld0 = 256;
  const uint32_t v = static_cast<uint32_t>(s);
  if (v == kView) return XF_VIEW;
  if (v == kProjection) return XF_PROJECTION;
  if (v >= kTexture0 && v < kTexture0 + MAX_TEXTURE_STAGES) return static_cast<int>(XF_TEXTURE0 + v - kTexture0);
  if (v >= kWorld0 && v < kWorld0 + (XF_COUNT - XF_WORLD0)) return static_cast<int>(XF_WORLD0 + v - kWorld0);
  return -1;
}

// The light that an index has before it is set: directional, white, shining along +z. Its
// direction is not zero, so it passes ValidLight.
Light DefaultLight() {
  Light l;
  l.type = LIGHT_DIRECTIONAL;
  l.diffuse = {1, 1, 1, 0};
  l.direction = {0, 0, 1};
  return l;
}

bool ValidLight(const Light& l) {
  if (l.type != LIGHT_POINT && l.type != LIGHT_SPOT && l.type != LIGHT_DIRECTIONAL) return false;
  // A zero direction cannot be normalised. Point lights skip the test because they have no
  // direction.
  if (l.type == LIGHT_DIRECTIONAL || l.type == LIGHT_SPOT)
    if (l.direction.x == 0 && l.direction.y == 0 && l.direction.z == 0) return false;
  // Range and attenuation mean nothing for a directional light. The negated comparison also turns
  // away a NaN range, which a plain range < 0 would let through.
  if (l.type != LIGHT_DIRECTIONAL) {
    if (!(l.range >= 0.0f) || l.attenuation0 < 0 || l.attenuation1 < 0 || l.attenuation2 < 0) return false;
  }
  // The inner cone must fit in the outer one, and the outer may not exceed pi. Theta 0.5 with phi
  // 1.0 passes; theta 0.5 with phi 0.4 fails.
  if (l.type == LIGHT_SPOT && (l.theta < 0 || l.phi < l.theta || l.phi > 3.1415927f)) return false;
  return true;
}


// Returns the state to its defaults, with depth telling whether a depth buffer is there to test
// against. Texture references are released, while the vertex and index buffers, held as plain
// pointers, are merely forgotten. The viewport is left as it was.
void DeviceState::Reset(bool depth) {
  DefaultRenderStates(rs, depth);
  for (uint32_t s = 0; s < MAX_TEXTURE_STAGES; ++s) DefaultStageStates(s, tss[s]);
  for (auto& t : textures) t.reset();
  for (auto& m : xf) m = Mat4::Identity();
  lights.clear();
  material = Material{};
  std::memset(clip, 0, sizeof clip);
  vertexShader = 0;
  pixelShader = 0;
  std::fill(vsConstants.begin(), vsConstants.end(), std::array<float, 4>{});
  std::fill(psConstants.begin(), psConstants.end(), std::array<float, 4>{});
  stream = nullptr;
  stride = 0;
  indices = nullptr;
  baseVertex = 0;
  // Keeps layout in step with vertexShader, which was just set to 0. SetVertexShader returns early
  // for an unchanged handle, so it would not correct a layout left over from before.
  layout = LayoutOf(0);
  // Everything is marked from here on, because whatever was derived from the former values no
  // longer matches.
  dirty = DIRTY_KEY | DIRTY_GLSTATE | DIRTY_TARGET | DIRTY_LIGHTSLOTS;
  samplerDirty = 0xFF;
  for (bool& s : stale) s = true;
}

// Stores the matrix and marks the groups computed from it. The slot order matters: after view and
// projection are dealt with, slots from XF_WORLD0 up are world matrices and the rest are texture
// matrices.
void DeviceState::SetTransform(int i, const Mat4& m) {
  xf[i] = m;
  if (i == XF_VIEW) {
    // The view matrix also affects the light group, which a projection or world change leaves
    // alone.
    stale[G_XFORM] = stale[G_LIGHT] = true;
  } else if (i == XF_PROJECTION) {
    stale[G_XFORM] = true;
    dirty |= DIRTY_KEY;  // w-based fog depends on the projection
  } else if (i >= static_cast<int>(XF_WORLD0)) {
    stale[G_XFORM] = true;
  } else {
    stale[G_TEXMAT] = true;
  }
}

// Creates the entry when the index is new. The slots hold light indices, not copies, so changing a
// light does not require them to be rebuilt.
void DeviceState::SetLight(uint32_t index, const Light& light) {
  LightEntry& e = lights[index];
  // The type matters to the key only while the light is on. For a light that is off, LightEnable
  // raises DIRTY_KEY later, when it is switched on.
  if (e.enabled && e.light.type != light.type) dirty |= DIRTY_KEY;
  e.light = light;
  stale[G_LIGHT] = true;
}

// Switching a light that was never set creates it as the default directional light, even when the
// call turns it off. A call that changes nothing returns before marking anything.
void DeviceState::LightEnable(uint32_t index, bool enable) {
  auto it = lights.find(index);
  if (it == lights.end()) it = lights.emplace(index, LightEntry{DefaultLight(), false}).first;
  if (it->second.enabled == enable) return;
  it->second.enabled = enable;
  dirty |= DIRTY_KEY | DIRTY_LIGHTSLOTS;
  stale[G_LIGHT] = true;
}

void DeviceState::SetMaterial(const Material& m) {
  material = m;
  // Material colours belong to the same group as the lights, so there is no separate mark for
  // them.
  stale[G_LIGHT] = true;
}

// The index is not checked here and must be below kClipPlanes. The planes are refreshed together
// with the transforms.
void DeviceState::SetClipPlane(uint32_t index, const float plane[4]) {
  std::memcpy(clip[index], plane, sizeof clip[index]);
  stale[G_XFORM] = true;
}

// Selects a fixed vertex format or a created shader; FVF_RESERVED0 set in the handle means a
// created shader. The constant loads come before the test for an unchanged handle, so setting the
// same shader again still restores its declared constants.
void DeviceState::SetVertexShader(uint32_t handle, const VertexDeclaration* declaration) {
  // A shader's declaration loads its constants each time the shader is set.
  if (declaration && !declaration->constants.empty()) {
    for (const VertexDeclaration::ConstLoad& c : declaration->constants) vsConstants[c.reg] = c.value;
    stale[G_VSCONST] = true;
  }
  if (vertexShader == handle) return;
  vertexShader = handle;
  if (handle & FVF_RESERVED0) {
    // Attributes come from the shader's declaration; nothing of the fixed layout.
    VertexLayout l;
    // Without a declaration the layout is marked invalid and keeps its initial stride.
    l.valid = declaration != nullptr;
    if (l.valid) l.stride = declaration->strides[0];
    layout = l;
  } else {
    layout = LayoutOf(handle);
  }
  dirty |= DIRTY_KEY;
}

void DeviceState::SetPixelShader(uint32_t handle) {
  pixelShader = handle;
  dirty |= DIRTY_KEY;
}

void DeviceState::SetConstant(bool pixel, uint32_t reg, const std::array<float, 4>& v) {
  (pixel ? psConstants : vsConstants)[reg] = v;
  stale[pixel ? G_PSCONST : G_VSCONST] = true;
}

// Writes count registers of four floats, into the block while one is being recorded and otherwise
// into the device. With reg 4 and count 2, floats 0 to 3 go to register 4 and floats 4 to 7 to
// register 5. The arguments are tested before the loop, so a refused call writes nothing.
Result DeviceState::SetConstants(bool pixel, uint32_t reg, const void* data, uint32_t count, StateBlock* recording) {
  const auto& store = pixel ? psConstants : vsConstants;
  if (!data || reg + count > store.size()) return res::INVALIDCALL;
  const float* f = static_cast<const float*>(data);
  for (uint32_t i = 0; i < count; ++i) {
    std::array<float, 4> v;
    std::memcpy(v.data(), f + 4 * i, sizeof(float) * 4);
    // A recorded constant leaves the device's value and its stale mark untouched, as recording
    // must not change the device.
    if (recording) (pixel ? recording->psConstants : recording->vsConstants)[reg + i] = v;
    else SetConstant(pixel, reg + i, v);
  }
  return res::OK;
}

// Reads the device's own registers, so constants set while recording do not show up here. The 16
// is the byte size of one register of four floats.
Result DeviceState::GetConstants(bool pixel, uint32_t reg, void* data, uint32_t count) const {
  const auto& store = pixel ? psConstants : vsConstants;
  if (!data || reg + count > store.size()) return res::INVALIDCALL;
  for (uint32_t i = 0; i < count; ++i) std::memcpy(static_cast<float*>(data) + 4 * i, store[reg + i].data(), 16);
  return res::OK;
}

// Gives the default light, switched off, for an index that was never set, and does not add an
// entry for it.
LightEntry DeviceState::LightAt(uint32_t index) const {
  auto it = lights.find(index);
  return it != lights.end() ? it->second : LightEntry{DefaultLight(), false};
}

// Packs the indices of enabled lights into consecutive slots. If the walk meets light 0 on, 2 off
// and 5 on, the slots become 0 and 5 and activeLights is 2. Lights past the smaller of kMaxLights
// and maxActive get no slot but stay enabled in lights.
void DeviceState::RebuildLightSlots(uint32_t maxActive) {
  dirty &= ~DIRTY_LIGHTSLOTS;
  activeLights = 0;
  for (const auto& [index, e] : lights) {
    if (!e.enabled) continue;
    if (activeLights >= std::min(kMaxLights, maxActive)) break;
    lightSlots[activeLights++] = index;
  }
}

// Marks what a new block of the given type holds. Apart from the lights, it copies no current
// values; a Capture through Transfer fills them in.
void DeviceState::MarkBlockStates(StateBlock& b, StateBlockType type) const {
  static const RenderState kPixel[] = {
      RenderState::ZEnable, RenderState::FillMode, RenderState::ShadeMode, RenderState::LinePattern,
      RenderState::ZWriteEnable, RenderState::AlphaTestEnable, RenderState::LastPixel, RenderState::SrcBlend,
      RenderState::DestBlend, RenderState::ZFunc, RenderState::AlphaRef, RenderState::AlphaFunc,
      RenderState::DitherEnable, RenderState::FogStart, RenderState::FogEnd, RenderState::FogDensity,
      RenderState::AlphaBlendEnable, RenderState::EdgeAntialias, RenderState::ZBias, RenderState::StencilEnable,
      RenderState::StencilFail, RenderState::StencilZFail, RenderState::StencilPass, RenderState::StencilFunc,
      RenderState::StencilRef, RenderState::StencilMask, RenderState::StencilWriteMask, RenderState::TextureFactor,
      RenderState::Wrap0, RenderState::Wrap1, RenderState::Wrap2, RenderState::Wrap3, RenderState::Wrap4,
      RenderState::Wrap5, RenderState::Wrap6, RenderState::Wrap7, RenderState::ColorWriteEnable,
      RenderState::BlendOp};
  // ShadeMode and the fog start, end and density stand in both lists, so a vertex block and a
  // pixel block each keep them.
  static const RenderState kVertex[] = {
      RenderState::ShadeMode, RenderState::SpecularEnable, RenderState::CullMode, RenderState::FogEnable,
      RenderState::FogColor, RenderState::FogTableMode, RenderState::FogStart, RenderState::FogEnd,
      RenderState::FogDensity, RenderState::RangeFogEnable, RenderState::Ambient, RenderState::ColorVertex,
      RenderState::FogVertexMode, RenderState::Clipping, RenderState::Lighting, RenderState::NormalizeNormals,
      RenderState::LocalViewer, RenderState::EmissiveMaterialSource, RenderState::AmbientMaterialSource,
      RenderState::DiffuseMaterialSource, RenderState::SpecularMaterialSource, RenderState::VertexBlend,
      RenderState::ClipPlaneEnable, RenderState::SoftwareVertexProcessing, RenderState::PointSize,
      RenderState::PointSizeMin, RenderState::PointSpriteEnable, RenderState::PointScaleEnable,
      RenderState::PointScaleA, RenderState::PointScaleB, RenderState::PointScaleC,
      RenderState::MultisampleAntialias, RenderState::MultisampleMask, RenderState::PatchEdgeStyle,
      RenderState::PatchSegments, RenderState::PointSizeMax, RenderState::IndexedVertexBlendEnable,
      RenderState::TweenFactor};
  const bool all = type == SBT_ALL, pixel = all || type == SBT_PIXELSTATE, vertex = all || type == SBT_VERTEXSTATE;
  if (all) {
    // The full block goes by the flag table instead of the two lists, so it also holds states
    // found in neither, such as ZVisible.
    for (uint32_t s = 0; s < RENDERSTATE_COUNT; ++s)
      if (kRenderStateFlags[s]) b.rsSet.set(s);
  }
  if (pixel && !all)
    for (RenderState s : kPixel) b.rsSet.set(RS(s));
  if (vertex && !all)
    for (RenderState s : kVertex) b.rsSet.set(RS(s));
  for (uint32_t st = 0; st < MAX_TEXTURE_STAGES; ++st)
    for (uint32_t t = 1; t < TEXTURESTAGESTATE_COUNT; ++t) {
      if (!KnownStageState(t)) continue;
      // Coordinate choice and texture transform belong to vertex processing; the other stage
      // states go with the pixel block.
      const bool vertexState =
          t == TS(TextureStageState::TexCoordIndex) || t == TS(TextureStageState::TextureTransformFlags);
      if (all || (vertex && vertexState) || (pixel && !vertexState)) b.tssSet[st].set(t);
    }
  if (vertex) {
    // Lights are held by index, so a light first set after this point is not part of the block.
    // Capture updates the entries present and adds none.
    for (const auto& [index, e] : lights) {
      b.lights[index] = e.light;
      b.lightEnables[index] = e.enabled;
    }
    b.vertexShaderSet = true;
    // The empty values serve to create the keys. Transfer walks the entries of vsConstants, so a
    // register without one would be neither captured nor applied.
    for (uint32_t r = 0; r < vsConstants.size(); ++r) b.vsConstants[r] = {};
  }
  if (pixel) {
    b.pixelShaderSet = true;
    for (uint32_t r = 0; r < psConstants.size(); ++r) b.psConstants[r] = {};
  }
  // Textures, transforms, material, viewport, clip planes and buffers are marked for the full
  // block alone; a pixel block does not restore textures.
  if (all) {
    b.textureSet.set();
    b.xfSet.set();
    b.materialSet = b.viewportSet = b.streamSet = b.indicesSet = true;
    b.clipSet.set();
  }
}

// The one walk over a block: Apply sets each state the block holds, Capture stores the
// current value in its place. In this order a vertex shader's constant loads come before
// the block's own constants.
void DeviceState::Transfer(StateBlock& b, BlockOp op, StateHost& host) {
  const bool apply = op == BlockOp::Apply;
  // Handles one state in either direction. A state the block does not hold is left alone on both
  // sides. Applying goes through the setter rather than a plain assignment, so the dirty and stale
  // marks are raised as for a direct call.
  auto move = [apply](bool held, auto& stored, const auto& current, auto&& set) {
    if (!held) return;
    if (apply) set(stored);
    else stored = current;
  };
  move(b.vertexShaderSet, b.vertexShader, vertexShader, [&](uint32_t h) { SetVertexShader(h, host.DeclarationOf(h)); });
  move(b.pixelShaderSet, b.pixelShader, pixelShader, [&](uint32_t h) { SetPixelShader(h); });
  for (uint32_t s = 0; s < RENDERSTATE_COUNT; ++s)
    move(b.rsSet.test(s), b.rs[s], rs[s], [&](uint32_t v) { SetRenderState(s, v); });
  for (uint32_t stage = 0; stage < MAX_TEXTURE_STAGES; ++stage) {
    if (b.tssSet[stage].any())
      for (uint32_t t = 0; t < TEXTURESTAGESTATE_COUNT; ++t)
        move(b.tssSet[stage].test(t), b.tss[stage][t], tss[stage][t],
             [&](uint32_t v) { SetStageState(stage, t, v); });
    // The block stores a shared pointer, so a captured texture stays alive until the block lets go
    // of it or captures another.
    move(b.textureSet.test(stage), b.textures[stage], textures[stage],
         [&](const std::shared_ptr<BaseTexture>& t) { SetTexture(stage, t); });
  }
  for (uint32_t i = 0; i < XF_COUNT; ++i)
    move(b.xfSet.test(i), b.xf[i], xf[i], [&](const Mat4& m) { SetTransform(static_cast<int>(i), m); });
  // Having an entry is what makes a light held, so there is no flag to test. LightAt supplies the
  // default if the device has lost the light since, for example through Reset.
  for (auto& [index, light] : b.lights) {
    if (apply) SetLight(index, light);
    else light = LightAt(index).light;
  }
  // Comes after the lights, so that LightEnable finds the block's light in place and need not
  // insert a default one.
  for (auto& [index, on] : b.lightEnables) {
    if (apply) LightEnable(index, on);
    else on = LightAt(index).enabled;
  }
  move(b.materialSet, b.material, material, [&](const Material& m) { SetMaterial(m); });
  // Applying a viewport is left to the host, while capturing reads the member directly.
  move(b.viewportSet, b.viewport, viewport, [&](const Viewport& v) { host.ApplyViewport(v); });
  // Planes are plain float arrays, which cannot be assigned, so they are copied here instead of
  // through move.
  for (uint32_t i = 0; i < kClipPlanes; ++i)
    if (b.clipSet.test(i)) {
      if (apply) SetClipPlane(i, b.clip[i]);
      else std::memcpy(b.clip[i], clip[i], sizeof b.clip[i]);
    }
  for (auto& [reg, v] : b.vsConstants)
    move(true, v, vsConstants[reg], [&](const std::array<float, 4>& c) { SetConstant(false, reg, c); });
  for (auto& [reg, v] : b.psConstants)
    move(true, v, psConstants[reg], [&](const std::array<float, 4>& c) { SetConstant(true, reg, c); });
  // Buffer and stride share one flag and travel together. The buffer is a plain pointer, so
  // holding it in a block does not keep it alive.
  if (b.streamSet) {
    move(true, b.stream, stream, [&](VertexBuffer* vb) { stream = vb; });
    move(true, b.stride, stride, [&](uint32_t s) { stride = s; });
  }
  if (b.indicesSet) {
    move(true, b.indices, indices, [&](IndexBuffer* ib) { indices = ib; });
    move(true, b.baseVertex, baseVertex, [&](uint32_t v) { baseVertex = v; });
  }
}

}  // namespace kes::gfx
