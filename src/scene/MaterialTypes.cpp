/*
 * Turns a material's parameters into device state and puts that state on the device for drawing.
 * Each material type number selects a stateless technique object from a fixed table, which says
 * how the texture stages combine, which textures they take and whether the device can do it.
 * RecordMaterial captures the states in a state block and resolves textures and shaders by name;
 * it has to run before ApplyMaterial, which replays the block and then binds the textures, since
 * the block holds none. UpdateMaterial evaluates the animated values at a given time, and
 * ApplyMaterial sends them along with the shared light colours.
 */
#include "scene/MaterialTypes.h"

#include <array>
#include <memory>
#include <string>

#include "gfx/Display.h"
#include "platform/Result.h"
#include "render/ShaderManager.h"
#include "render/StateSet.h"
#include "render/Stages.h"
#include "render/Target.h"
#include "render/TextureManager.h"

namespace kes {
namespace {

using RS = gfx::RenderState;
using TSS = gfx::TextureStageState;

// Null when there is no display device. The helpers below use the result unchecked, so
// RecordMaterial and ApplyMaterial return early on null before calling them.
gfx::Device* Dev() { return gfx::TheDevice(); }
void Rs(RS state, uint32_t value) { Dev()->SetRenderState(state, value); }
void Ts(uint32_t stage, TSS state, uint32_t value) { Dev()->SetTextureStageState(stage, state, value); }

// The default second argument, CURRENT, is the previous stage's result; on stage 0, which has no
// previous stage, Direct3D reads it as the diffuse colour.
void Colour(uint32_t stage, uint32_t op, uint32_t arg1, uint32_t arg2 = gfx::TA_CURRENT) {
  SetStage(*Dev(), stage, {.colourOp = op, .colourArg1 = arg1, .colourArg2 = arg2});
}
void Alpha(uint32_t stage, uint32_t op, uint32_t arg1, uint32_t arg2 = gfx::TA_CURRENT) {
  SetStage(*Dev(), stage, {.alphaOp = op, .alphaArg1 = arg1, .alphaArg2 = arg2});
}
// Coordinates from set `set`, untransformed.
void CoordsFromSet(uint32_t stage, uint32_t set) {
  Ts(stage, TSS::TexCoordIndex, set);
  Ts(stage, TSS::TextureTransformFlags, gfx::TTFF_DISABLE);
}
// Generates coordinates from the camera-space normal; the texture matrix then moves them from
// -1..1 into the 0..1 range of a flat texture.
void SphereCoords(uint32_t stage) {
  Ts(stage, TSS::TexCoordIndex, gfx::TSS_TCI_CAMERASPACENORMAL | stage);
  Ts(stage, TSS::TextureTransformFlags, gfx::TTFF_COUNT2);
  Dev()->SetTransform(gfx::TextureMatrix(stage), SphereMapTransform());
}
// Three coordinates are kept because a cube map is looked up by direction, not by a point on a
// plane.
void ReflectionCoords(uint32_t stage) {
  Ts(stage, TSS::TexCoordIndex, gfx::TSS_TCI_CAMERASPACEREFLECTIONVECTOR | stage);
  Ts(stage, TSS::TextureTransformFlags, gfx::TTFF_COUNT3);
  Dev()->SetTransform(gfx::TextureMatrix(stage), Mat4{});
}

// The common starting point: techniques run this first and then override single states. Because it
// sets the first three stages in full, a recorded block does not inherit stage settings from the
// material drawn before it.
void BaseStages() {
  Rs(RS::AlphaTestEnable, 0);
  Colour(0, gfx::TOP_MODULATE, gfx::TA_TEXTURE);
  Alpha(0, gfx::TOP_SELECTARG1, gfx::TA_TEXTURE);
  CoordsFromSet(0, 0);
  SetBestFiltering(0, false);
  // A disabled colour operation ends the texture cascade, so stage 2 has no effect either until a
  // technique enables stage 1.
  Ts(1, TSS::ColorOp, gfx::TOP_DISABLE);
  Ts(1, TSS::AlphaOp, gfx::TOP_DISABLE);
  Ts(1, TSS::AlphaArg1, gfx::TA_TEXTURE);
  Ts(1, TSS::AlphaArg2, gfx::TA_CURRENT);
  CoordsFromSet(1, 1);
  SetBestFiltering(1, false);
  Ts(2, TSS::ColorOp, gfx::TOP_DISABLE);
  Ts(2, TSS::AlphaOp, gfx::TOP_DISABLE);
  CoordsFromSet(2, 2);
}

void Bind(uint32_t stage, const TextureEntry* t) {
  if (stage == 0)
    TextureManager::BindTexture(0, t);
  else
    Dev()->SetTexture(stage, t ? t->texture.get() : nullptr);
}
// With no current target the stage is cleared, so that a texture from an earlier draw does not
// stay bound.
void BindEnvMap(uint32_t stage) {
  if (Target* target = Target::Current())
    target->BindEnvMap(stage);
  else
    Dev()->SetTexture(stage, nullptr);
}
bool HasEnvMap() {
  Target* target = Target::Current();
  return target && target->HasEnvMap();
}

// ---- The techniques ----

class MTTexture : public MaterialType {};

// Selecting the texture alone ignores the diffuse colour, so lighting has no effect. ApplyMaterial
// also uses this technique, as type 1, for its modes other than Normal.
class MTTextureUnlit : public MaterialType {
 public:
  void RecordStages() const override {
    MaterialType::RecordStages();
    Colour(0, gfx::TOP_SELECTARG1, gfx::TA_TEXTURE);
  }
};

// Texture × diffuse × 2, clamped at 1: a texel of 0.6 under diffuse 0.5 shows as 0.6, and brighter
// light lifts it above its own colour.
class MTTextureBrightened : public MaterialType {
 public:
  void RecordStages() const override {
    MaterialType::RecordStages();
    Colour(0, gfx::TOP_MODULATE2X, gfx::TA_TEXTURE);
  }
};

class MTSphereMap : public MaterialType {
 public:
  void RecordStages() const override {
    MaterialType::RecordStages();
    SphereCoords(0);
  }
};

// Texture × (1 - diffuse), so the texture fades where light falls: diffuse 0.25 leaves 0.75 of it,
// full diffuse leaves black.
class MTGlow : public MaterialType {
 public:
  void RecordStages() const override {
    MaterialType::RecordStages();
    Colour(0, gfx::TOP_MODULATE, gfx::TA_TEXTURE, gfx::TA_CURRENT | gfx::TA_COMPLEMENT);
  }
};

class MTParticleAlpha : public MaterialType {
 public:
  void RecordStages() const override {
    MaterialType::RecordStages();
    Colour(0, gfx::TOP_SELECTARG1, gfx::TA_TEXTURE);
    Alpha(0, gfx::TOP_MODULATE, gfx::TA_TEXTURE, gfx::TA_TFACTOR);
  }
};

// The factor's alpha is copied to all colour channels and scales the colour itself, so a falling
// factor fades the texture to black while its alpha stays as it is.
class MTParticleColor : public MaterialType {
 public:
  void RecordStages() const override {
    MaterialType::RecordStages();
    Colour(0, gfx::TOP_MODULATE, gfx::TA_TEXTURE, gfx::TA_TFACTOR | gfx::TA_ALPHAREPLICATE);
  }
};

// Two textures: texture1 on stage 0, texture2 on stage 1.
class TwoTextureType : public MaterialType {
 public:
  void BindTextures(const TextureEntry* t1, const TextureEntry* t2, const TextureEntry*) const override {
    Bind(0, t1);
    Bind(1, t2);
    // Clears what an earlier material may have left on the unused stage.
    Bind(2, nullptr);
  }
  bool IsSupported() const override { return CurrentMaterialCapabilities().twoTextures; }
};

// Adds the second texture, looked up by sphere mapping, to the lit base texture; alpha still comes
// from the base.
class MTReflective : public TwoTextureType {
 public:
  void RecordStages() const override {
    MaterialType::RecordStages();
    Colour(1, gfx::TOP_ADD, gfx::TA_TEXTURE);
    Alpha(1, gfx::TOP_SELECTARG1, gfx::TA_CURRENT);
    SphereCoords(1);
  }
};

// Stage 0 takes the dot product of the first texture and the texture factor; stage 1 adds the
// second texture × diffuse to that result. ColorArg0 is the added term of MULTIPLYADD, the other
// two are multiplied.
class MTBumpDot3 : public TwoTextureType {
 public:
  void RecordStages() const override {
    MaterialType::RecordStages();
    Colour(0, gfx::TOP_DOTPRODUCT3, gfx::TA_TEXTURE, gfx::TA_TFACTOR);
    Ts(1, TSS::ColorOp, gfx::TOP_MULTIPLYADD);
    Ts(1, TSS::ColorArg0, gfx::TA_CURRENT);
    Ts(1, TSS::ColorArg1, gfx::TA_TEXTURE);
    Ts(1, TSS::ColorArg2, gfx::TA_DIFFUSE);
    Alpha(1, gfx::TOP_SELECTARG1, gfx::TA_TEXTURE);
    // Both textures share the first coordinate set, replacing the baseline's set 1 for this stage.
    CoordsFromSet(1, 0);
  }
  // The visible picture is the second texture, as the first only feeds the dot product.
  // ApplyMaterial uses this slot when it can draw just one texture.
  int BaseTextureSlot() const override { return 1; }
  bool IsSupported() const override { return CurrentMaterialCapabilities().dot3; }
};

class MTMirror : public MaterialType {
 public:
  void RecordStages() const override {
    MaterialType::RecordStages();
    Colour(0, gfx::TOP_SELECTARG1, gfx::TA_TEXTURE);
    ReflectionCoords(0);
    SetBestFiltering(0, true);
  }
  void BindTextures(const TextureEntry*, const TextureEntry*, const TextureEntry*) const override {
    BindEnvMap(0);
    Bind(1, nullptr);
    Bind(2, nullptr);
  }
  // Asked while the material is recorded; the answer stays in effectiveType until the next
  // recording, even if the target's map comes or goes.
  bool IsSupported() const override { return HasEnvMap(); }
};

// ADDSMOOTH gives base + map × (1 - base), so the sum cannot pass 1: 0.5 and 0.5 give 0.75.
class MTEnvironmentMap : public MaterialType {
 public:
  void RecordStages() const override {
    MaterialType::RecordStages();
    Colour(1, gfx::TOP_ADDSMOOTH, gfx::TA_TEXTURE);
    Alpha(1, gfx::TOP_SELECTARG1, gfx::TA_CURRENT);
    ReflectionCoords(1);
    SetBestFiltering(1, true);
  }
  void BindTextures(const TextureEntry* t1, const TextureEntry*, const TextureEntry*) const override {
    Bind(0, t1);
    BindEnvMap(1);
    Bind(2, nullptr);
  }
  bool IsSupported() const override { return HasEnvMap() && CurrentMaterialCapabilities().twoTextures; }
};

// The second texture is not shown: its texels shift the coordinates with which stage 2 looks up
// the third. The base colour passes through the bump stage, and stage 2 adds the shifted sphere
// map to it.
class MTReflectiveBump : public MaterialType {
 public:
  void RecordStages() const override {
    MaterialType::RecordStages();
    Colour(1, gfx::TOP_BUMPENVMAP, gfx::TA_TEXTURE);
    Alpha(1, gfx::TOP_SELECTARG1, gfx::TA_CURRENT);
    CoordsFromSet(1, 0);
    // An identity matrix applies the bump offsets unrotated and unscaled. Stage states take 32-bit
    // integers, so floats are passed as their bit patterns.
    Ts(1, TSS::BumpEnvMat00, gfx::FloatBits(1.0f));
    Ts(1, TSS::BumpEnvMat01, gfx::FloatBits(0.0f));
    Ts(1, TSS::BumpEnvMat10, gfx::FloatBits(0.0f));
    Ts(1, TSS::BumpEnvMat11, gfx::FloatBits(1.0f));
    Ts(1, TSS::BumpEnvLScale, gfx::FloatBits(1.0f));
    Ts(1, TSS::BumpEnvLOffset, gfx::FloatBits(0.0f));
    Colour(2, gfx::TOP_ADD, gfx::TA_TEXTURE);
    Alpha(2, gfx::TOP_SELECTARG1, gfx::TA_CURRENT);
    SphereCoords(2);
  }
  void BindTextures(const TextureEntry* t1, const TextureEntry* t2, const TextureEntry* t3) const override {
    Bind(0, t1);
    Bind(1, t2);
    Bind(2, t3);
  }
  bool IsSupported() const override { return CurrentMaterialCapabilities().bumpEnv; }
};

// Vertex-shader techniques: their textures follow the generic rule of ApplyMaterial.
class VertexShaderType : public MaterialType {
 public:
  // Not reached from ApplyMaterial, which calls BindTextures only for types below 128, while the
  // table puts these techniques at 128 and up.
  void BindTextures(const TextureEntry*, const TextureEntry*, const TextureEntry*) const override {}
  bool IsSupported() const override { return CurrentMaterialCapabilities().twoTextures; }
};

class MTVS2Add : public VertexShaderType {
 public:
  void RecordStages() const override {
    MaterialType::RecordStages();
    Colour(1, gfx::TOP_ADD, gfx::TA_TEXTURE);
    Alpha(1, gfx::TOP_SELECTARG1, gfx::TA_CURRENT);
  }
};

class MTVS2AddSmooth : public VertexShaderType {
 public:
  void RecordStages() const override {
    MaterialType::RecordStages();
    Colour(1, gfx::TOP_ADDSMOOTH, gfx::TA_TEXTURE);
    Alpha(1, gfx::TOP_SELECTARG1, gfx::TA_CURRENT);
  }
};

class MTVS2Modulate : public VertexShaderType {
 public:
  void RecordStages() const override {
    MaterialType::RecordStages();
    Colour(1, gfx::TOP_MODULATE, gfx::TA_TEXTURE);
    Alpha(1, gfx::TOP_SELECTARG1, gfx::TA_CURRENT);
  }
};

// Stage 0 dots the texture with the interpolated diffuse, so the direction has to come from the
// vertex program's diffuse output. Stage 1 multiplies the result by the second texture and doubles
// it.
class MTVS2Bump : public VertexShaderType {
 public:
  void RecordStages() const override {
    MaterialType::RecordStages();
    Colour(0, gfx::TOP_DOTPRODUCT3, gfx::TA_TEXTURE);
    Colour(1, gfx::TOP_MODULATE2X, gfx::TA_TEXTURE);
    Alpha(1, gfx::TOP_SELECTARG1, gfx::TA_TEXTURE);
  }
  int BaseTextureSlot() const override { return 1; }
  bool IsSupported() const override { return CurrentMaterialCapabilities().dot3; }
};

// Alpha becomes current + factor × (1 - current), which makes the factor's alpha a floor: current
// 0 gives the factor, current 1 stays 1.
class MTVS2BumpAmbient : public VertexShaderType {
 public:
  void RecordStages() const override {
    MaterialType::RecordStages();
    Colour(0, gfx::TOP_DOTPRODUCT3, gfx::TA_TEXTURE);
    Colour(1, gfx::TOP_MODULATE, gfx::TA_TEXTURE, gfx::TA_TFACTOR);
    Alpha(1, gfx::TOP_ADDSMOOTH, gfx::TA_CURRENT, gfx::TA_TFACTOR);
  }
  int BaseTextureSlot() const override { return 1; }
  bool IsSupported() const override { return CurrentMaterialCapabilities().dot3; }
};

// ADDSIGNED computes base + detail - 0.5, so a mid-grey detail texel leaves the base unchanged and
// others lighten or darken it. Lighting is multiplied in last, by stage 2, which needs no texture.
class MTVS2Detail : public VertexShaderType {
 public:
  void RecordStages() const override {
    MaterialType::RecordStages();
    Colour(0, gfx::TOP_SELECTARG1, gfx::TA_TEXTURE);
    Colour(1, gfx::TOP_ADDSIGNED, gfx::TA_TEXTURE);
    Alpha(1, gfx::TOP_SELECTARG1, gfx::TA_CURRENT);
    Colour(2, gfx::TOP_MODULATE, gfx::TA_DIFFUSE);
    Alpha(2, gfx::TOP_SELECTARG1, gfx::TA_CURRENT);
  }
};

// The position in each list is the material type number, so reordering changes how existing
// materials draw. Types 0 and 1 must stay filled, and RecordMaterial knows the two
// environment-mapped types by their numbers 6 and 7. Unlisted entries stay null.
const std::array<const MaterialType*, 256>& Table() {
  static const MTTexture texture;
  static const MTTextureUnlit unlit;
  static const MTSphereMap sphere;
  static const MTReflective reflective;
  static const MTBumpDot3 bumpDot3;
  static const MTGlow glow;
  static const MTMirror mirror;
  static const MTEnvironmentMap environment;
  static const MTReflectiveBump reflectiveBump;
  static const MTTextureBrightened brightened;
  static const MTParticleAlpha particleAlpha;
  static const MTParticleColor particleColor;
  static const MTVS2Add vsAdd;
  static const MTVS2AddSmooth vsAddSmooth;
  static const MTVS2Modulate vsModulate;
  static const MTVS2Bump vsBump;
  static const MTVS2BumpAmbient vsBumpAmbient;
  static const MTVS2Detail vsDetail;
  static const std::array<const MaterialType*, 256> table = [&] {
    std::array<const MaterialType*, 256> t{};
    const MaterialType* low[] = {&texture, &unlit,          &sphere,     &reflective,    &bumpDot3,     &glow,
                                 &mirror,  &environment,    &reflectiveBump, &brightened, &particleAlpha,
                                 &particleColor};
    for (size_t i = 0; i < std::size(low); ++i) t[i] = low[i];
    const MaterialType* high[] = {&vsAdd, &vsAddSmooth, &vsModulate, &vsBump, &vsBumpAmbient, &vsDetail};
    // The second list starts at 128, so vsBump, at index 3, becomes type 131.
    for (size_t i = 0; i < std::size(high); ++i) t[128 + i] = high[i];
    return t;
  }();
  return table;
}

const TextureEntry* ResolveTexture(const std::string& name) {
  TextureManager* textures = TextureManager::Current();
  return textures && !name.empty() ? textures->FindTexture(name) : nullptr;
}

// A shader of the other kind counts as absent: a pixel shader named where a vertex shader belongs
// yields 0.
uint32_t ResolveShader(const std::string& name, bool pixel) {
  ShaderManager* shaders = ShaderManager::Current();
  if (!shaders || name.empty()) return 0;
  const ShaderEntry* e = shaders->FindShader(name);
  return e && e->isPixel == pixel ? e->handle : 0;
}

// Slots other than 1 and 2 give the first texture.
const TextureEntry* TextureOfSlot(const Material& m, int slot) {
  return slot == 1 ? m.texture2 : slot == 2 ? m.texture3 : m.texture;
}

// Takes the requested type, not the effective one, so a technique the device cannot do still names
// its picture slot.
int BaseSlotOf(int32_t type) {
  const MaterialType* t = FindMaterialType(type);
  return t ? t->BaseTextureSlot() : 0;
}

int32_t TexcoordMode(const Material& m, uint32_t stage) {
  return stage == 0 ? m.params.texcoord1 : stage == 1 ? m.params.texcoord2 : m.params.texcoord3;
}

// Testing the first bone entry is enough, because ResolveBoneShaders fills it whenever it finds
// any bone program.
bool HasVertexShading(const Material& m) { return m.vertexShader != 0 || m.boneShaders[0] != 0; }

void SetBlend(uint32_t op, uint32_t src, uint32_t dest) {
  Rs(RS::BlendOp, op);
  Rs(RS::SrcBlend, src);
  Rs(RS::DestBlend, dest);
}

}  // namespace

MaterialCapabilities CurrentMaterialCapabilities() {
  const gfx::Caps& caps = gfx::Display().caps;
  MaterialCapabilities c;
  c.twoTextures = caps.maxSimultaneousTextures > 1;
  c.bumpEnv = caps.maxSimultaneousTextures > 2 && (caps.textureOpCaps & gfx::TEXOPCAPS_BUMPENVMAP);
  c.dot3 = caps.maxSimultaneousTextures > 1 && (caps.textureOpCaps & gfx::TEXOPCAPS_MULTIPLYADD) &&
           (caps.textureOpCaps & gfx::TEXOPCAPS_DOTPRODUCT3);
  return c;
}

void MaterialType::RecordStages() const { BaseStages(); }

void MaterialType::BindTextures(const TextureEntry* t1, const TextureEntry*, const TextureEntry*) const {
  Bind(0, t1);
  Bind(1, nullptr);
  Bind(2, nullptr);
}

// Null both outside 0..255 and for empty entries, so a type number from a file needs a check
// before use.
const MaterialType* FindMaterialType(int32_t type) {
  return type >= 0 && type < 256 ? Table()[static_cast<size_t>(type)] : nullptr;
}

// For row vectors, with the offset in the last row: u = 0.5x + 0.5 and v = 0.5 - 0.5y. A normal
// pointing up, (0, 1), lands at (0.5, 0), the top of the texture.
Mat4 SphereMapTransform() {
  Mat4 m;
  m.m[0][0] = 0.5f;
  m.m[1][1] = -0.5f;
  m.m[3][0] = 0.5f;
  m.m[3][1] = 0.5f;
  return m;
}

// Reads alpha from the top byte, then red, green and blue: 0xFF804000 gives about (0.5, 0.25, 0,
// 1).
gfx::ColorValue ToColorValue(uint32_t argb) {
  return {static_cast<float>((argb >> 16) & 255) / 255.0f, static_cast<float>((argb >> 8) & 255) / 255.0f,
          static_cast<float>(argb & 255) / 255.0f, static_cast<float>(argb >> 24) / 255.0f};
}

// One instance shared by all materials. ApplyMaterial reads it, so it must hold the current lights
// before a material with a vertex shader is applied.
ShaderLightColours& TheShaderLightColours() {
  static ShaderLightColours colours;
  return colours;
}

// Strips the last four characters without checking them, then looks for stem.4.vso down to
// stem.1.vso. A name shorter than four characters leaves all entries 0.
void ResolveBoneShaders(const std::string& vertexShader, const std::function<uint32_t(const std::string&)>& find,
                        uint32_t out[4]) {
  for (int k = 0; k < 4; ++k) out[k] = 0;
  if (vertexShader.size() < 4) return;
  const std::string stem = vertexShader.substr(0, vertexShader.size() - 4);
  // Counting down lets a smaller program overwrite the lower entries, so each bone count gets the
  // smallest program that can handle it. With only 2 and 4 present the result is {2, 2, 4, 4};
  // with only 2 it is {2, 2, 0, 0}.
  for (int i = 4; i >= 1; --i) {
    const uint32_t handle = find(stem + "." + std::to_string(i) + ".vso");
    if (handle == 0) continue;
    for (int k = 0; k < i; ++k) out[k] = handle;
  }
}

// The scene's ambient colour is baked into the recorded constants, so a change of it shows only
// after recording again. Without a device the old block is dropped and the other fields keep their
// values.
void RecordMaterial(Material& m, uint32_t sceneAmbient) {
  ReleaseStateBlock(m.stateBlock);
  gfx::Device* dev = Dev();
  if (!dev) return;
  const MATERIALPARAMS& p = m.params;
  // From here to EndStateBlock the device captures state calls instead of carrying them out.
  dev->BeginStateBlock();

  gfx::Material dm;
  dm.diffuse = ToColorValue(p.diffuse);
  dm.ambient = ToColorValue(p.ambient);
  dm.specular = ToColorValue(p.specular);
  dm.emissive = ToColorValue(p.emissive);
  // A black specular colour sets the power to 0 whatever the parameter says; the mask leaves the
  // alpha byte out of the test.
  dm.power = (p.specular & 0xFFFFFF) == 0 ? 0.0f : p.power;
  dev->SetMaterial(dm);

  static const uint32_t surfaces[4][2] = {{gfx::FILL_SOLID, gfx::CULL_CCW},
                                          {gfx::FILL_SOLID, gfx::CULL_CW},
                                          {gfx::FILL_SOLID, gfx::CULL_NONE},
                                          {gfx::FILL_WIREFRAME, gfx::CULL_NONE}};
  // Any other value records neither state, so the device's current fill and cull modes remain in
  // force.
  if (p.surface_type >= 0 && p.surface_type < 4) {
    Rs(RS::FillMode, surfaces[p.surface_type][0]);
    Rs(RS::CullMode, surfaces[p.surface_type][1]);
  }

  if (p.translucency_type == 0) {
    Rs(RS::AlphaBlendEnable, 0);
  } else {
    Rs(RS::AlphaBlendEnable, 1);
    // A nonzero base weighs the source by its alpha, zero by its colour. With type 2 and alpha
    // 0.25, the result is a quarter of the source plus three quarters of the background.
    const bool base = p.translucency_base != 0;
    const uint32_t src = base ? gfx::BLEND_SRCALPHA : gfx::BLEND_SRCCOLOR;
    const uint32_t inv = base ? gfx::BLEND_INVSRCALPHA : gfx::BLEND_INVSRCCOLOR;
    switch (p.translucency_type) {
      case 1: SetBlend(gfx::BLENDOP_ADD, src, gfx::BLEND_ONE); break;
      case 2: SetBlend(gfx::BLENDOP_ADD, src, inv); break;
      // Type 3 subtracts the weighted source from the background; type 4 subtracts the background
      // from the weighted source.
      case 3: SetBlend(gfx::BLENDOP_REVSUBTRACT, src, gfx::BLEND_ONE); break;
      case 4: SetBlend(gfx::BLENDOP_SUBTRACT, src, gfx::BLEND_ONE); break;
      case 5: SetBlend(gfx::BLENDOP_ADD, gfx::BLEND_ONE, inv); break;
      case 6: SetBlend(gfx::BLENDOP_ADD, src, gfx::BLEND_ZERO); break;
      default: break;
    }
  }

  m.pixelShader = ResolveShader(p.pixel_shader, true);
  // Set even when the handle is 0, so that the block switches off a pixel shader left by another
  // material. The vertex shader is only resolved here, not set.
  dev->SetPixelShader(m.pixelShader);
  m.vertexShader = ResolveShader(p.vertex_shader, false);
  ResolveBoneShaders(p.vertex_shader, [](const std::string& name) { return ResolveShader(name, false); },
                     m.boneShaders);

  if (HasVertexShading(m)) {
    // Ambient × scene ambient + emissive, worked out once for the vertex program: 0.5 × 0.4 + 0.1
    // gives 0.3. These values fill register 41, and specular fills 42.
    const gfx::ColorValue a = dm.ambient, e = dm.emissive, s = ToColorValue(0xFF000000u | sceneAmbient);
    const float constants[8] = {a.r * s.r + e.r, a.g * s.g + e.g, a.b * s.b + e.b, a.a,
                                dm.specular.r,   dm.specular.g,   dm.specular.b,   dm.specular.a};
    dev->SetVertexShaderConstant(41, constants, 2);
  }

  // An empty table entry draws as type 0 rather than not at all.
  const MaterialType* type = FindMaterialType(p.material_type);
  m.effectiveType = type && type->IsSupported() ? p.material_type : 0;
  // The lookup cannot give null: effectiveType is either 0, which is filled, or a type just found
  // in the table.
  FindMaterialType(m.effectiveType)->RecordStages();

  // Comes after the technique's stages to replace their coordinates: each stage follows its own
  // mode, and any mode but 1 or 2 reads the first set.
  if (m.pixelShader) {
    for (uint32_t stage = 0; stage < 3; ++stage) {
      const int32_t mode = TexcoordMode(m, stage);
      if (mode == 1)
        SphereCoords(stage);
      else if (mode == 2)
        ReflectionCoords(stage);
      else
        CoordsFromSet(stage, 0);
      SetBestFiltering(stage, mode == 2);
    }
  }
  // A vertex program writes its own coordinates, so each stage reads the output of its own number.
  // This must come last, as it undoes generated coordinates set above.
  if (HasVertexShading(m))
    for (uint32_t stage = 0; stage < 3; ++stage) CoordsFromSet(stage, stage);

  uint32_t handle = 0;
  const Result r = dev->EndStateBlock(&handle);
  // On failure the block stays invalid, as the release at the start left it, and ApplyMaterial
  // skips it.
  if (Failed(r))
    LogFailure("EndStateBlock", ResultName(r));
  else
    m.stateBlock = {handle, true};

  m.texture = ResolveTexture(p.texture1);
  m.texture2 = ResolveTexture(p.texture2);
  m.texture3 = ResolveTexture(p.texture3);
  // Shader-driven materials use the cube map if a coordinate mode asks for it. For the rest the
  // effective type decides, so a mirror that fell back to type 0 does not count.
  if (m.pixelShader || p.material_type >= 128)
    m.usesCubeMap = p.texcoord1 == 2 || p.texcoord2 == 2 || p.texcoord3 == 2;
  else
    m.usesCubeMap = m.effectiveType == 6 || m.effectiveType == 7;
}

void ApplyMaterial(MaterialMode mode, Material& m) {
  gfx::Device* dev = Dev();
  if (!dev) return;
  const MATERIALPARAMS& p = m.params;
  const bool normal = mode == MaterialMode::Normal;
  // The animated constants are sent on each call because UpdateMaterial changes them after the
  // block was recorded.
  if (m.pixelShader && normal) dev->SetPixelShaderConstant(0, m.psConstant, 1);
  if (HasVertexShading(m)) dev->SetVertexShaderConstant(43, m.vsConstant, 1);

  // Other modes bypass the block: the unlit stages are set on the device directly, with the one
  // texture that carries the picture.
  if (!normal) {
    Rs(RS::FillMode, p.surface_type == 3 ? gfx::FILL_WIREFRAME : gfx::FILL_SOLID);
    FindMaterialType(1)->RecordStages();
    Bind(0, TextureOfSlot(m, BaseSlotOf(p.material_type)));
  } else {
    if (m.stateBlock.valid) dev->ApplyStateBlock(m.stateBlock.handle);
    if (HasVertexShading(m)) {
      const ShaderLightColours& lights = TheShaderLightColours();
      const gfx::ColorValue d = ToColorValue(p.diffuse);
      // Light i goes to register 31 + 3i, that is 31, 34, 37 and 40. A fifth would land on 43,
      // which holds the animated constant, hence the limit of 4.
      for (int i = 0; i < lights.count && i < 4; ++i) {
        const gfx::ColorValue& l = lights.diffuse[i];
        const float c[4] = {d.r * l.r, d.g * l.g, d.b * l.b, d.a * l.a};
        dev->SetVertexShaderConstant(static_cast<uint32_t>(31 + 3 * i), c, 1);
      }
    }
    // The technique fell back to type 0, which shows one texture. Binding the requested type's
    // picture slot keeps a bump material from showing its bump texture instead.
    if (!m.pixelShader && m.effectiveType != p.material_type) {
      Bind(0, TextureOfSlot(m, BaseSlotOf(p.material_type)));
    } else if (!m.pixelShader && p.material_type < 128) {
      FindMaterialType(p.material_type)->BindTextures(m.texture, m.texture2, m.texture3);
    } else {
      // With a pixel shader or a type from 128 up, each stage takes the texture of its own number,
      // or the environment map where its mode is 2.
      for (uint32_t stage = 0; stage < 3; ++stage) {
        if (TexcoordMode(m, stage) == 2)
          BindEnvMap(stage);
        else
          Bind(stage, TextureOfSlot(m, static_cast<int>(stage)));
      }
    }
  }

  // Has to follow the block or the unlit stages, since both set the stage 0 alpha argument that is
  // replaced here.
  if (p.translucency_base == 2 && !m.pixelShader) {
    Ts(0, TSS::AlphaArg1, gfx::TA_TFACTOR);
    float o = m.opacityValue * 255.0f;
    // Clamps before the conversion, which drops the fraction: opacity 0.5 gives 127.5, then 127,
    // and a factor of 0x7F000000.
    o = o >= 255.0f ? 255.0f : (o > 0.0f ? o : 0.0f);
    Rs(RS::TextureFactor, static_cast<uint32_t>(o) << 24);
  }
}

// Call it before ApplyMaterial for the same moment. It relies on the shader handles found by
// RecordMaterial to choose which values to evaluate.
void UpdateMaterial(Material& m, int32_t time) {
  if (m.pixelShader) {
    const float c1 = m.params.ps_ctrl1.ValueAt(time), c2 = m.params.ps_ctrl2.ValueAt(time);
    // The second controller drives the three colour components and the first drives alpha. The
    // opacity is left alone here, as ApplyMaterial ignores it when there is a pixel shader.
    m.psConstant[0] = m.psConstant[1] = m.psConstant[2] = c2;
    m.psConstant[3] = c1;
  } else {
    m.opacityValue = m.opacity.ValueAt(time);
  }
  if (HasVertexShading(m)) {
    m.vsConstant[0] = m.params.vs_ctrl1.ValueAt(time);
    m.vsConstant[1] = m.params.vs_ctrl2.ValueAt(time);
    m.vsConstant[2] = 0.5f;
    m.vsConstant[3] = m.params.power;
  }
}

}  // namespace kes
