#pragma once
// The device's CPU-side state: every value the Set calls store, their defaults and checks,
// and what each change leaves to redo on the next draw (dirty bits, stale uniform groups,
// stale samplers). Nothing here touches OpenGL, so the program key can be built and tested
// from a state alone.
#include <array>
#include <map>
#include <memory>
#include <vector>

#include "gfx/Device.h"
#include "gfx/FixedFunction.h"
#include "gfx/Shader.h"
#include "gfx/StateBlock.h"
#include "gfx/Uniforms.h"

namespace kes::gfx {

inline uint32_t RS(RenderState s) { return static_cast<uint32_t>(s); }
inline uint32_t TS(TextureStageState s) { return static_cast<uint32_t>(s); }

constexpr uint32_t kClipPlanes = kUniforms[U_CLIP].count;
// Stages a pixel shader takes textures from (ps.1.4 has t0..t5).
constexpr uint32_t kPixelShaderStages = 6;

// What a render state affects: known at all, the program key, GL state, the pixel or light
// uniforms.
constexpr uint8_t RS_KNOWN = 1, RS_KEY = 2, RS_GL = 4, RS_PIXEL = 8, RS_LIGHT = 16;
// What a texture-stage state affects: the program key, the stage uniforms or the sampler.
enum class StageEffect : uint8_t { None, Key, Uniforms, Sampler };
extern const std::array<uint8_t, RENDERSTATE_COUNT> kRenderStateFlags;
extern const std::array<StageEffect, TEXTURESTAGESTATE_COUNT> kStageEffects;
// 0 for numbers that are no render state.
inline uint8_t RenderStateFlags(uint32_t s) { return s < RENDERSTATE_COUNT ? kRenderStateFlags[s] : 0; }
// 12 is a number the stage states skip.
inline bool KnownStageState(uint32_t t) { return t >= 1 && t < TEXTURESTAGESTATE_COUNT && t != 12; }
// Slot of a transform in the state and in blocks (XF_*), -1 for an unknown transform.
int TransformSlot(TransformState state);
bool ValidLight(const Light& light);
Light DefaultLight();
// SamplerKind of a bound texture.
inline uint8_t SamplerOf(const BaseTexture* t) {
  if (!t) return SAMPLER_NONE;
  if (t->GetType() == ResourceType::CubeTexture) return SAMPLER_CUBE;
  return IsDepthFormat(t->GetFormat()) ? SAMPLER_SHADOW : SAMPLER_2D;
}
// ARGB colour to r, g, b, a floats in 0..1.
inline void ArgbToFloats(uint32_t c, float* out) {
  out[0] = static_cast<float>((c >> 16) & 255) / 255.0f;
  out[1] = static_cast<float>((c >> 8) & 255) / 255.0f;
  out[2] = static_cast<float>(c & 255) / 255.0f;
  out[3] = static_cast<float>(c >> 24) / 255.0f;
}

// Draw-path work a change leaves behind.
constexpr uint32_t DIRTY_KEY = 1, DIRTY_GLSTATE = 2, DIRTY_TARGET = 4, DIRTY_LIGHTSLOTS = 8;

// What applying a state block needs from the device besides the state.
class StateHost {
 public:
  virtual Result ApplyViewport(const Viewport& v) = 0;
  // A vertex shader's declaration; null for a flexible format or an unknown handle.
  virtual const VertexDeclaration* DeclarationOf(uint32_t handle) const = 0;

 protected:
  ~StateHost() = default;
};

enum class BlockOp { Apply, Capture };

struct LightEntry {
  Light light;
  bool enabled = false;
};

struct DeviceState {
  explicit DeviceState(uint32_t vertexConstants) : vsConstants(vertexConstants), psConstants(kPixelShaderConstRegs) {}

  // Every state back to its default; depth tells whether a depth buffer is attached. The
  // viewport and the render target are the device's to reset.
  void Reset(bool depth);

  // Setters: store the value and mark what it affects. The draw path sets the same values
  // over and over; those return at once.
  void SetRenderState(uint32_t state, uint32_t value) {
    if (rs[state] != value) ChangeRenderState(state, value);
  }
  void SetStageState(uint32_t stage, uint32_t type, uint32_t value) {
    if (tss[stage][type] != value) ChangeStageState(stage, type, value);
  }
  void SetTexture(uint32_t stage, std::shared_ptr<BaseTexture> texture) {
    if (textures[stage] != texture) ChangeTexture(stage, std::move(texture));
  }
  void SetTransform(int slot, const Mat4& m);
  void SetLight(uint32_t index, const Light& light);
  void LightEnable(uint32_t index, bool enable);
  void SetMaterial(const Material& m);
  void SetClipPlane(uint32_t index, const float plane[4]);
  // declaration: the shader's, null for a flexible format (or a handle that is gone). Its
  // constant loads are applied every time.
  void SetVertexShader(uint32_t handle, const VertexDeclaration* declaration);
  void SetPixelShader(uint32_t handle);
  void SetConstant(bool pixel, uint32_t reg, const std::array<float, 4>& value);
  // count registers of four floats from reg, into recording when one records; INVALIDCALL
  // past the vertex or pixel shader's registers.
  Result SetConstants(bool pixel, uint32_t reg, const void* data, uint32_t count, StateBlock* recording);
  Result GetConstants(bool pixel, uint32_t reg, void* data, uint32_t count) const;

  void ChangeRenderState(uint32_t s, uint32_t v) {
    rs[s] = v;
    const uint8_t f = kRenderStateFlags[s];
    if (f & RS_KEY) dirty |= DIRTY_KEY;
    if (f & RS_GL) dirty |= DIRTY_GLSTATE;
    if (f & RS_PIXEL) stale[G_PIXEL] = true;
    if (f & RS_LIGHT) stale[G_LIGHT] = true;
  }
  void ChangeStageState(uint32_t stage, uint32_t t, uint32_t v) {
    tss[stage][t] = v;
    switch (kStageEffects[t]) {
      case StageEffect::Key: dirty |= DIRTY_KEY; break;
      case StageEffect::Uniforms: stale[G_STAGE] = true; break;
      case StageEffect::Sampler: samplerDirty |= 1u << stage; break;
      default: break;
    }
  }
  void ChangeTexture(uint32_t stage, std::shared_ptr<BaseTexture> t) {
    const uint8_t before = SamplerOf(textures[stage].get()), after = SamplerOf(t.get());
    if (before != after) {
      dirty |= DIRTY_KEY;
      samplerDirty |= 1u << stage;
    }
    // Depth textures scale their compare value by their depth bits.
    if (after == SAMPLER_SHADOW || before == SAMPLER_SHADOW) stale[G_STAGE] = true;
    textures[stage] = std::move(t);
  }

  // The light at index as a capture sees it (the default light, off, when never set).
  LightEntry LightAt(uint32_t index) const;
  // The enabled lights in index order, at most maxActive of them, into lightSlots.
  void RebuildLightSlots(uint32_t maxActive);
  // The one walk over a block: Apply sets each state the block holds, Capture stores the
  // current value in its place.
  void Transfer(StateBlock& b, BlockOp op, StateHost& host);
  // Marks in b the states that CreateStateBlock(type) holds.
  void MarkBlockStates(StateBlock& b, StateBlockType type) const;

  uint32_t rs[RENDERSTATE_COUNT] = {};
  uint32_t tss[MAX_TEXTURE_STAGES][TEXTURESTAGESTATE_COUNT] = {};
  std::shared_ptr<BaseTexture> textures[MAX_TEXTURE_STAGES];
  Mat4 xf[XF_COUNT];
  std::map<uint32_t, LightEntry> lights;
  uint32_t lightSlots[kMaxLights] = {};
  uint32_t activeLights = 0;
  Material material;
  float clip[kClipPlanes][4] = {};
  Viewport viewport;
  uint32_t vertexShader = 0, pixelShader = 0;
  std::vector<std::array<float, 4>> vsConstants, psConstants;
  VertexBuffer* stream = nullptr;
  uint32_t stride = 0;
  IndexBuffer* indices = nullptr;
  uint32_t baseVertex = 0;
  VertexLayout layout;

  uint32_t dirty = 0;              // DIRTY_* bits
  uint32_t samplerDirty = 0xFF;    // stages whose sampler parameters changed
  bool stale[G_COUNT] = {};        // uniform groups whose values changed
};

// The fixed-function program key of a state (its light slots current).
ProgramKey MakeProgramKey(const DeviceState& state, const Caps& caps);
// Whether caps can draw the state's texture stages: OK or the failure ValidateDevice reports.
Result ValidateStages(const DeviceState& state, const Caps& caps);
// The values of the uniforms of the state's stale groups (its light slots current).
void ComputeUniforms(const DeviceState& state, UniformValues* values);

}  // namespace kes::gfx
