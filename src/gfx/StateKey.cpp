// The fixed-function program key of a device state, and the stage checks of ValidateDevice;
// both read the stages through StageOps.
#include <algorithm>

#include "gfx/DeviceState.h"

namespace kes::gfx {
namespace {

// Texture operations are numbered from TOP_DISABLE (1) to TOP_LERP (26); the operation caps
// hold bit op - 1 for each.
bool KnownOp(uint32_t op) { return op >= TOP_DISABLE && op <= TOP_LERP; }
uint32_t OpCapsBit(uint32_t op) { return 1u << (op - 1); }

// The argument bits a program reads: the selector and its complement and alpha-replicate
// modifiers.
constexpr uint32_t kArgBits = TA_SELECTMASK | TA_COMPLEMENT | TA_ALPHAREPLICATE;
// Texture coordinate index: the generation mode in the high half, the set in the low bits.
constexpr uint32_t kTexGenShift = 16, kTexSetMask = 7;
constexpr uint32_t kTexGenLast = TSS_TCI_CAMERASPACEREFLECTIONVECTOR >> kTexGenShift;
// Texture transform flags: the count in the low byte.
constexpr uint32_t kTransformCountMask = 0xFF, kMaxTransformCount = 4;
// Flexible format bits below the per-set coordinate sizes; the sizes are kept only for the
// sets the vertex has, so formats that differ in unused sets share a program.
constexpr uint32_t kFvfBelowSizes = (1u << FVF_TEXCOORDSIZE_SHIFT) - 1;
constexpr uint32_t FvfSizeBits(uint32_t set) { return 3u << (FVF_TEXCOORDSIZE_SHIFT + 2 * set); }
// Packed fields of the key: two bits per material source and per light slot.
constexpr uint32_t kBitsPerSource = 2, kBitsPerLight = 2;

// The arguments a texture operation reads: bit a for arg a (arg0, arg1, arg2).
uint32_t OpArgs(uint32_t op) {
  switch (op) {
    case 0:
    case TOP_DISABLE:
    case TOP_BUMPENVMAP:
    case TOP_BUMPENVMAPLUMINANCE: return 0;
    case TOP_SELECTARG1: return 2;
    case TOP_SELECTARG2: return 4;
    case TOP_MULTIPLYADD:
    case TOP_LERP: return 7;
    default: return 6;
  }
}

// Operations that sample the stage's texture whatever their arguments: blends by texture
// alpha and bump mapping.
bool OpReadsTexture(uint32_t op) {
  return op == TOP_BLENDTEXTUREALPHA || op == TOP_BLENDTEXTUREALPHAPM || op == TOP_BUMPENVMAP ||
         op == TOP_BUMPENVMAPLUMINANCE || op == TOP_PREMODULATE;
}

// The operations and arguments of a stage (arg0, arg1, arg2) and the arguments each
// operation reads. An alpha operation of 0 (dropped) or TOP_DISABLE reads nothing.
struct StageOps {
  uint32_t colorOp, alphaOp;
  uint32_t colorArg[3], alphaArg[3];
  uint32_t colorUses, alphaUses;

  void SetAlphaOp(uint32_t op) {
    alphaOp = op;
    alphaUses = OpArgs(op);
  }
};

StageOps ReadStageOps(const uint32_t* t) {
  StageOps o{t[TS(TextureStageState::ColorOp)],
             0,
             {t[TS(TextureStageState::ColorArg0)], t[TS(TextureStageState::ColorArg1)], t[TS(TextureStageState::ColorArg2)]},
             {t[TS(TextureStageState::AlphaArg0)], t[TS(TextureStageState::AlphaArg1)], t[TS(TextureStageState::AlphaArg2)]},
             OpArgs(t[TS(TextureStageState::ColorOp)]),
             0};
  o.SetAlphaOp(t[TS(TextureStageState::AlphaOp)]);
  return o;
}

bool IsTextureArg(uint32_t arg) { return (arg & TA_SELECTMASK) == TA_TEXTURE; }

// Whether the stage samples its texture.
bool ReadsTexture(const StageOps& o) {
  bool reads = OpReadsTexture(o.colorOp) || OpReadsTexture(o.alphaOp);
  for (int a = 0; a < 3; ++a) {
    reads = reads || ((o.colorUses >> a & 1) && IsTextureArg(o.colorArg[a]));
    reads = reads || ((o.alphaUses >> a & 1) && IsTextureArg(o.alphaArg[a]));
  }
  return reads;
}

// Coordinate source and transform of stage s for fixed vertex processing.
void StageCoordinates(const DeviceState& d, uint32_t s, StageKey& st) {
  const VertexLayout& l = d.layout;
  const uint32_t* t = d.tss[s];
  const uint32_t tci = t[TS(TextureStageState::TexCoordIndex)];
  const uint32_t gen = tci >> kTexGenShift;
  st.texGen = static_cast<uint8_t>(gen <= kTexGenLast && !l.transformed ? gen : 0);
  st.texSet = static_cast<uint8_t>(tci & kTexSetMask);
  st.inputDim = static_cast<uint8_t>(st.texSet < l.texCount ? l.texDim[st.texSet] : 0);
  if (st.texGen) st.inputDim = 0;
}

void StageTransform(const DeviceState& d, uint32_t s, StageKey& st) {
  const uint32_t ttff = d.tss[s][TS(TextureStageState::TextureTransformFlags)];
  st.count = static_cast<uint8_t>(std::min(ttff & kTransformCountMask, kMaxTransformCount));
  st.projected = (ttff & TTFF_PROJECTED) ? 1 : 0;
}

void LightingKey(const DeviceState& d, const Caps& caps, ProgramKey& k) {
  const VertexLayout& l = d.layout;
  const uint32_t* rs = d.rs;
  if (rs[RS(RenderState::Lighting)]) {
    k.lighting |= LIGHTF_ON;
    if (rs[RS(RenderState::SpecularEnable)]) k.lighting |= LIGHTF_SPECULAR;
    if (rs[RS(RenderState::ColorVertex)]) {
      const RenderState src[4] = {RenderState::DiffuseMaterialSource, RenderState::SpecularMaterialSource,
                                  RenderState::AmbientMaterialSource, RenderState::EmissiveMaterialSource};
      for (uint32_t i = 0; i < 4; ++i) {
        uint32_t v = rs[RS(src[i])];
        // A vertex colour the layout lacks falls back to the material.
        if ((v == MCS_COLOR1 && l.diffuse < 0) || (v == MCS_COLOR2 && l.specular < 0) || v > MCS_COLOR2)
          v = MCS_MATERIAL;
        k.matSources |= static_cast<uint8_t>(v << (kBitsPerSource * i));
      }
    }
    for (uint32_t i = 0; i < d.activeLights; ++i)
      k.lightTypes |= static_cast<uint16_t>(d.lights.at(d.lightSlots[i]).light.type << (kBitsPerLight * i));
  }
  if (rs[RS(RenderState::NormalizeNormals)]) k.lighting |= LIGHTF_NORMALIZE;
  if (rs[RS(RenderState::LocalViewer)]) k.lighting |= LIGHTF_LOCALVIEWER;
  const uint32_t vb = rs[RS(RenderState::VertexBlend)];
  if (vb >= VBF_1WEIGHTS && vb <= VBF_3WEIGHTS)
    k.blendWeights = static_cast<uint8_t>(std::min<uint32_t>({vb, l.betas, caps.maxVertexBlendMatrices - 1}));
  const uint32_t allPlanes = (1u << kClipPlanes) - 1;
  const uint32_t planes = caps.maxUserClipPlanes >= kClipPlanes ? allPlanes : (1u << caps.maxUserClipPlanes) - 1;
  k.clipPlanes = static_cast<uint8_t>(rs[RS(RenderState::ClipPlaneEnable)] & planes);
}

void FogKey(const DeviceState& d, const Caps& caps, bool shader, ProgramKey& k) {
  const uint32_t* rs = d.rs;
  if (!rs[RS(RenderState::FogEnable)]) return;
  if (shader) {
    k.fogKind = FOGKIND_SPECULAR;  // the factor the shader writes to oFog
    return;
  }
  const uint32_t table = rs[RS(RenderState::FogTableMode)], vertex = rs[RS(RenderState::FogVertexMode)];
  if (table >= FOG_EXP && table <= FOG_LINEAR && (caps.rasterCaps & RASTERCAPS_FOGTABLE)) {
    k.fogKind = FOGKIND_TABLE;
    k.fogMode = static_cast<uint8_t>(table);
    // A perspective projection has a w column: its depth for fog is w.
    if ((caps.rasterCaps & RASTERCAPS_WFOG) && d.xf[XF_PROJECTION].m[2][3] != 0.0f) k.fogFlags |= FOGF_WFOG;
  } else if (d.layout.transformed) {
    k.fogKind = FOGKIND_SPECULAR;
  } else if (vertex >= FOG_EXP && vertex <= FOG_LINEAR) {
    k.fogKind = FOGKIND_VERTEX;
    k.fogMode = static_cast<uint8_t>(vertex);
    if (rs[RS(RenderState::RangeFogEnable)]) k.fogFlags |= FOGF_RANGE;
  }
}

}  // namespace

ProgramKey MakeProgramKey(const DeviceState& d, const Caps& caps) {
  ProgramKey k;
  k.Clear();
  const VertexLayout& l = d.layout;
  const uint32_t* rs = d.rs;
  const bool shader = (d.vertexShader & FVF_RESERVED0) != 0;
  if (shader) {
    k.vertexShader = d.vertexShader;
  } else {
    k.fvf = d.vertexShader & kFvfBelowSizes;
    for (uint32_t i = 0; i < l.texCount; ++i) k.fvf |= d.vertexShader & FvfSizeBits(i);
  }
  k.pixelShader = d.pixelShader;
  if (!l.transformed && !shader) LightingKey(d, caps, k);
  FogKey(d, caps, shader, k);
  const uint32_t af = rs[RS(RenderState::AlphaFunc)];
  if (rs[RS(RenderState::AlphaTestEnable)] && af >= CMP_NEVER && af < CMP_ALWAYS) k.alphaFunc = static_cast<uint8_t>(af);
  if (rs[RS(RenderState::ShadeMode)] == SHADE_FLAT) k.flags |= KEYF_FLAT;
  if (rs[RS(RenderState::SpecularEnable)]) k.flags |= KEYF_SPECULARADD;

  if (d.pixelShader) {
    // The pixel shader replaces the stage operations; its stages give it their texture kind
    // and, with fixed vertex processing, their coordinate source and transform.
    for (uint32_t s = 0; s < kPixelShaderStages; ++s) {
      StageKey& st = k.stages[s];
      st.colorOp = TOP_DISABLE;
      st.sampler = d.textures[s] ? SamplerOf(d.textures[s].get()) : static_cast<uint8_t>(SAMPLER_2D);
      if (!shader) StageCoordinates(d, s, st);
      StageTransform(d, s, st);
    }
    return k;
  }
  for (uint32_t s = 0; s < MAX_TEXTURE_STAGES; ++s) {
    StageOps o = ReadStageOps(d.tss[s]);
    if (o.colorOp <= TOP_DISABLE || o.colorOp > TOP_LERP) break;
    // A stage whose colour argument 1 is an absent texture is off, with every later one.
    if (!d.textures[s] && IsTextureArg(o.colorArg[1])) break;
    if (o.colorOp == TOP_DOTPRODUCT3 || !KnownOp(o.alphaOp) || o.alphaOp == TOP_DISABLE) o.SetAlphaOp(0);
    StageKey& st = k.stages[s];
    st.colorOp = static_cast<uint8_t>(o.colorOp);
    st.alphaOp = static_cast<uint8_t>(o.alphaOp);
    for (int a = 0; a < 3; ++a) {
      if (o.colorUses >> a & 1) st.colorArg[a] = static_cast<uint8_t>(o.colorArg[a] & kArgBits);
      if (o.alphaUses >> a & 1) st.alphaArg[a] = static_cast<uint8_t>(o.alphaArg[a] & kArgBits);
    }
    st.resultTemp = d.tss[s][TS(TextureStageState::ResultArg)] == TA_TEMP ? 1 : 0;
    if (ReadsTexture(o) && d.textures[s]) {
      st.sampler = SamplerOf(d.textures[s].get());
      if (!shader) {
        StageCoordinates(d, s, st);
        StageTransform(d, s, st);
      }
    }
  }
  return k;
}

Result ValidateStages(const DeviceState& d, const Caps& caps) {
  uint32_t textures = 0;
  for (uint32_t s = 0; s < MAX_TEXTURE_STAGES; ++s) {
    const StageOps o = ReadStageOps(d.tss[s]);
    if (o.colorOp == TOP_DISABLE) break;
    if (s >= caps.maxTextureBlendStages) return res::TOOMANYOPERATIONS;
    if (!KnownOp(o.colorOp) || !(caps.textureOpCaps & OpCapsBit(o.colorOp))) return res::UNSUPPORTEDCOLOROPERATION;
    if (!KnownOp(o.alphaOp) || !(caps.textureOpCaps & OpCapsBit(o.alphaOp))) return res::UNSUPPORTEDALPHAOPERATION;
    for (int a = 0; a < 3; ++a) {
      if (o.colorUses >> a & 1) {
        const uint32_t sel = o.colorArg[a] & TA_SELECTMASK;
        if (sel > TA_TEMP) return res::UNSUPPORTEDCOLORARG;
        if (sel == TA_TEMP && !(caps.primitiveMiscCaps & PMISCCAPS_TSSARGTEMP)) return res::UNSUPPORTEDCOLORARG;
      }
      if ((o.alphaUses >> a & 1) && (o.alphaArg[a] & TA_SELECTMASK) > TA_TEMP)
        return res::UNSUPPORTEDALPHAARG;
    }
    const BaseTexture* tex = d.textures[s].get();
    if (!ReadsTexture(o) || !tex) continue;
    if (++textures > caps.maxSimultaneousTextures) return res::TOOMANYOPERATIONS;
    if (!(FormatCapsBit(tex->GetFormat()) & caps.formats)) return res::WRONGTEXTUREFORMAT;
    const uint32_t filterCaps =
        tex->GetType() == ResourceType::CubeTexture ? caps.cubeTextureFilterCaps : caps.textureFilterCaps;
    const uint32_t* t = d.tss[s];
    auto has = [&](uint32_t f, uint32_t point, uint32_t linear, uint32_t aniso) {
      return f == TEXF_NONE || (f == TEXF_POINT && (filterCaps & point)) ||
             (f == TEXF_LINEAR && (filterCaps & linear)) || (f == TEXF_ANISOTROPIC && (filterCaps & aniso));
    };
    if (!has(t[TS(TextureStageState::MagFilter)], FILTERCAPS_MAGFPOINT, FILTERCAPS_MAGFLINEAR,
             FILTERCAPS_MAGFANISOTROPIC) ||
        !has(t[TS(TextureStageState::MinFilter)], FILTERCAPS_MINFPOINT, FILTERCAPS_MINFLINEAR,
             FILTERCAPS_MINFANISOTROPIC) ||
        !has(t[TS(TextureStageState::MipFilter)], FILTERCAPS_MIPFPOINT, FILTERCAPS_MIPFLINEAR, 0))
      return res::UNSUPPORTEDTEXTUREFILTER;
  }
  return res::OK;
}

}  // namespace kes::gfx
