#include "render/Painter.h"

#include <algorithm>
#include <string>

#include "gfx/Display.h"
#include "platform/DebugLog.h"

namespace kes {
namespace {

using RS = gfx::RenderState;
using TSS = gfx::TextureStageState;

struct ColourVertex {
  float x, y, z, rhw;
  uint32_t diffuse;
};
constexpr uint32_t kColourFvf = gfx::FVF_XYZRHW | gfx::FVF_DIFFUSE;

struct TexVertex {
  float x, y, z, rhw;
  float u, v;
};
constexpr uint32_t kTexFvf = gfx::FVF_XYZRHW | gfx::FVF_TEX1;

struct MultiVertex {
  float x, y, z, rhw;
  uint32_t diffuse;
  float uv[4][2];
};
static_assert(sizeof(MultiVertex) == 52);
constexpr uint32_t kMultiFvf = gfx::FVF_XYZRHW | gfx::FVF_DIFFUSE | gfx::FVF_TEX4;

float X(int32_t x) { return static_cast<float>(x) - 0.5f; }

uint32_t Grey(uint32_t g) {
  g &= 0xFF;
  return g << 16 | g << 8 | g;
}

void MultiplyAddStage(gfx::Device* dev, uint32_t s) {
  dev->SetTextureStageState(s, TSS::ColorArg1, gfx::TA_TEXTURE);
  dev->SetTextureStageState(s, TSS::ColorArg2, s == 1 ? gfx::TA_DIFFUSE : gfx::TA_TFACTOR);
  dev->SetTextureStageState(s, TSS::ColorArg0, gfx::TA_CURRENT);
  dev->SetTextureStageState(s, TSS::ColorOp, gfx::TOP_MULTIPLYADD);
  dev->SetTextureStageState(s, TSS::AlphaOp, gfx::TOP_SELECTARG2);
}

void BlitFilters(gfx::Device* dev, uint32_t s) {
  dev->SetTextureStageState(s, TSS::MipFilter, gfx::TEXF_POINT);
  dev->SetTextureStageState(s, TSS::MinFilter, gfx::TEXF_LINEAR);
  dev->SetTextureStageState(s, TSS::MagFilter, gfx::TEXF_LINEAR);
}

void DisabledStage(gfx::Device* dev, uint32_t s) {
  dev->SetTextureStageState(s, TSS::ColorArg1, gfx::TA_TEXTURE);
  dev->SetTextureStageState(s, TSS::ColorArg2, gfx::TA_CURRENT);
  dev->SetTextureStageState(s, TSS::ColorOp, gfx::TOP_DISABLE);
  dev->SetTextureStageState(s, TSS::AlphaOp, gfx::TOP_DISABLE);
}

void Begin2D(gfx::Device* dev) {
  dev->SetRenderState(RS::ZEnable, gfx::ZB_FALSE);
  dev->SetRenderState(RS::ZWriteEnable, 0);
  dev->SetRenderState(RS::Lighting, 0);
}

}  // namespace

PainterStates& ThePainterStates() {
  static PainterStates states;
  return states;
}

void PainterStates::Record() {
  gfx::Device* dev = gfx::TheDevice();
  // 0: 2D.
  BeginBlock();
  Begin2D(dev);
  EndBlock();
  // 1: back to 3D.
  BeginBlock();
  dev->SetRenderState(RS::ZEnable, gfx::ZB_TRUE);
  dev->SetRenderState(RS::ZWriteEnable, 1);
  dev->SetRenderState(RS::Lighting, 1);
  dev->SetRenderState(RS::AlphaBlendEnable, 0);
  dev->SetRenderState(RS::AlphaTestEnable, 0);
  dev->SetRenderState(RS::BlendOp, gfx::BLENDOP_ADD);
  dev->SetTextureStageState(0, TSS::ColorOp, gfx::TOP_MODULATE);
  dev->SetTextureStageState(0, TSS::AlphaOp, gfx::TOP_SELECTARG1);
  dev->SetTextureStageState(0, TSS::AlphaArg2, gfx::TA_CURRENT);
  EndBlock();
  // 2: 2D blended; the texture factor's alpha scales the texture's.
  BeginBlock();
  Begin2D(dev);
  dev->SetRenderState(RS::AlphaBlendEnable, 1);
  dev->SetTextureStageState(0, TSS::AlphaOp, gfx::TOP_MODULATE);
  dev->SetTextureStageState(0, TSS::AlphaArg2, gfx::TA_TFACTOR);
  EndBlock();
  // 3: 2D additive multitexture (the blending switch is the caller's).
  BeginBlock();
  Begin2D(dev);
  dev->SetRenderState(RS::SrcBlend, gfx::BLEND_ONE);
  dev->SetRenderState(RS::DestBlend, gfx::BLEND_ONE);
  dev->SetVertexShader(kMultiFvf);
  for (uint32_t s = 1; s <= 3; ++s) BlitFilters(dev, s);
  EndBlock();
  // 4: end of multitexture.
  BeginBlock();
  dev->SetRenderState(RS::ZEnable, gfx::ZB_TRUE);
  dev->SetRenderState(RS::ZWriteEnable, 1);
  dev->SetRenderState(RS::Lighting, 1);
  dev->SetRenderState(RS::AlphaBlendEnable, 0);
  for (uint32_t s = 1; s <= 3; ++s) {
    DisabledStage(dev, s);
    dev->SetTexture(s, nullptr);
    SetBestFiltering(s, false);
  }
  EndBlock();
}

void PainterStates::ProbeStageCount() {
  if (stageCount != 0) return;
  gfx::DisplayInfo& d = gfx::Display();
  gfx::Device* dev = d.device;
  if (!dev) return;
  const uint32_t m = d.caps.maxSimultaneousTextures;
  const bool madd = (d.caps.textureOpCaps & gfx::TEXOPCAPS_MULTIPLYADD) != 0;
  for (uint32_t s = 1; s <= 3; ++s) BlitFilters(dev, s);
  for (uint32_t k = 4; k >= 2 && stageCount == 0; --k) {
    if (!(m > k - 1 && madd)) continue;
    for (uint32_t s = 1; s < k; ++s) MultiplyAddStage(dev, s);
    uint32_t passes = 0;
    if (Succeeded(dev->ValidateDevice(&passes)) && passes == 1) stageCount = static_cast<int>(k);
    for (uint32_t s = 1; s < k; ++s) DisabledStage(dev, s);
  }
  if (stageCount == 0) stageCount = 1;
  for (uint32_t s = 1; s <= 3; ++s) {
    DisabledStage(dev, s);
    dev->SetTexture(s, nullptr);
    SetBestFiltering(s, false);
  }
  DebugOutput("Kestrane: Multitexture blending performed using " + std::to_string(stageCount) + " stages\r\n");
}

void SetBlendMode(bool alphaBased, int32_t mode) {
  gfx::Device* dev = gfx::TheDevice();
  if (!dev) return;
  const uint32_t src = alphaBased ? gfx::BLEND_SRCALPHA : gfx::BLEND_SRCCOLOR;
  const uint32_t inv = alphaBased ? gfx::BLEND_INVSRCALPHA : gfx::BLEND_INVSRCCOLOR;
  uint32_t op, sf, df;
  switch (mode) {
    case BLENDMODE_ADD: op = gfx::BLENDOP_ADD, sf = src, df = gfx::BLEND_ONE; break;
    case BLENDMODE_BLEND: op = gfx::BLENDOP_ADD, sf = src, df = inv; break;
    case BLENDMODE_SUBTRACT: op = gfx::BLENDOP_REVSUBTRACT, sf = src, df = gfx::BLEND_ONE; break;
    case BLENDMODE_INVERT: op = gfx::BLENDOP_SUBTRACT, sf = src, df = gfx::BLEND_ONE; break;
    case BLENDMODE_ADDSMOOTH: op = gfx::BLENDOP_ADD, sf = gfx::BLEND_ONE, df = inv; break;
    case BLENDMODE_MODULATE: op = gfx::BLENDOP_ADD, sf = src, df = gfx::BLEND_ZERO; break;
    default: return;
  }
  dev->SetRenderState(RS::BlendOp, op);
  dev->SetRenderState(RS::SrcBlend, sf);
  dev->SetRenderState(RS::DestBlend, df);
}

void FillRect(uint32_t colour, const PaintRect& r) {
  gfx::Device* dev = gfx::TheDevice();
  if (!dev) return;
  PainterStates& states = ThePainterStates();
  states.Apply(0);
  dev->SetTexture(0, nullptr);
  const ColourVertex v[4] = {{X(r.left), X(r.top), 1, 1, colour},
                             {X(r.right), X(r.top), 1, 1, colour},
                             {X(r.left), X(r.bottom), 1, 1, colour},
                             {X(r.right), X(r.bottom), 1, 1, colour}};
  dev->SetVertexShader(kColourFvf);
  dev->DrawPrimitiveUP(gfx::PrimitiveType::TriangleStrip, 2, v, sizeof(ColourVertex));
  states.Apply(1);
}

void FrameRect(const PaintRect& r, uint32_t colour) {
  gfx::Device* dev = gfx::TheDevice();
  if (!dev) return;
  PainterStates& states = ThePainterStates();
  states.Apply(0);
  dev->SetTexture(0, nullptr);
  const int32_t bars[4][4] = {{r.left, r.top, r.right, r.top + 1},
                              {r.left, r.top, r.left + 1, r.bottom},
                              {r.left, r.bottom - 1, r.right, r.bottom},
                              {r.right - 1, r.top, r.right, r.bottom}};
  ColourVertex v[24];
  int n = 0;
  for (const auto& b : bars) {
    const ColourVertex a{X(b[0]), X(b[1]), 1, 1, colour}, c{X(b[2]), X(b[1]), 1, 1, colour},
        e{X(b[0]), X(b[3]), 1, 1, colour}, f{X(b[2]), X(b[3]), 1, 1, colour};
    for (const ColourVertex& p : {a, c, e, e, c, f}) v[n++] = p;
  }
  dev->SetVertexShader(kColourFvf);
  dev->DrawPrimitiveUP(gfx::PrimitiveType::TriangleList, 8, v, sizeof(ColourVertex));
  states.Apply(1);
}

namespace {

// The states of a textured rectangle; false when it draws nothing.
bool BeginTextured(gfx::Device* dev, int32_t blendMode, gfx::BaseTexture* texture, int32_t alphaRef, int32_t alpha,
                   int32_t colourOp) {
  if (blendMode != 0 && alpha == 0) return false;
  ThePainterStates().Apply(blendMode != 0 ? 2 : 0);
  if (blendMode != 0) SetBlendMode(true, blendMode);
  if (alphaRef > 0) {
    dev->SetRenderState(RS::AlphaTestEnable, 1);
    dev->SetRenderState(RS::AlphaRef, static_cast<uint32_t>(alphaRef));
  }
  // The factor is always set while blending, so that no earlier call's factor leaks in:
  // alpha outside 1..255 counts as the nearest end.
  if (blendMode != 0) dev->SetRenderState(RS::TextureFactor, static_cast<uint32_t>(std::clamp(alpha, 0, 255)) << 24);
  dev->SetTextureStageState(0, TSS::ColorOp,
                            colourOp == 2   ? gfx::TOP_MODULATE2X
                            : colourOp == 4 ? gfx::TOP_MODULATE4X
                                            : gfx::TOP_MODULATE);
  dev->SetTexture(0, texture);
  dev->SetVertexShader(kTexFvf);
  return true;
}

}  // namespace

void DrawTexturedRect(int32_t blendMode, const TexCoordRect& tc, const PaintRect& r, gfx::BaseTexture* texture,
                      int32_t alphaRef, int32_t alpha, int32_t colourOp) {
  gfx::Device* dev = gfx::TheDevice();
  if (!dev || !BeginTextured(dev, blendMode, texture, alphaRef, alpha, colourOp)) return;
  const TexVertex v[4] = {{X(r.left), X(r.top), 1, 1, tc.uLeft, tc.vTop},
                          {X(r.right), X(r.top), 1, 1, tc.uRight, tc.vTop},
                          {X(r.left), X(r.bottom), 1, 1, tc.uLeft, tc.vBottom},
                          {X(r.right), X(r.bottom), 1, 1, tc.uRight, tc.vBottom}};
  dev->DrawPrimitiveUP(gfx::PrimitiveType::TriangleStrip, 2, v, sizeof(TexVertex));
  ThePainterStates().Apply(1);
}

void DrawTexturedRects(int32_t blendMode, std::span<const TexturedRect> rects, gfx::BaseTexture* texture,
                       int32_t alphaRef, int32_t alpha, int32_t colourOp) {
  gfx::Device* dev = gfx::TheDevice();
  if (!dev || rects.empty() || !BeginTextured(dev, blendMode, texture, alphaRef, alpha, colourOp)) return;
  std::vector<TexVertex> v;
  v.reserve(rects.size() * 6);
  for (const TexturedRect& q : rects) {
    const PaintRect& r = q.rect;
    const TexCoordRect& tc = q.texCoords;
    const TexVertex lt{X(r.left), X(r.top), 1, 1, tc.uLeft, tc.vTop}, rt{X(r.right), X(r.top), 1, 1, tc.uRight, tc.vTop},
        lb{X(r.left), X(r.bottom), 1, 1, tc.uLeft, tc.vBottom},
        rb{X(r.right), X(r.bottom), 1, 1, tc.uRight, tc.vBottom};
    v.insert(v.end(), {lt, rt, lb, lb, rt, rb});
  }
  dev->DrawPrimitiveUP(gfx::PrimitiveType::TriangleList, static_cast<uint32_t>(rects.size() * 2), v.data(),
                       sizeof(TexVertex));
  ThePainterStates().Apply(1);
}

void DrawMultitexture(const MultitextureParams& p) {
  gfx::Device* dev = gfx::TheDevice();
  if (!dev) return;
  PainterStates& states = ThePainterStates();
  states.ProbeStageCount();
  states.Apply(3);
  const int total = static_cast<int>(p.layers.size());
  const int firstCount = std::min(std::max(states.stageCount, 1), total);
  if (firstCount > 2) dev->SetRenderState(RS::TextureFactor, Grey(p.grey2));
  for (int s = 0; s < firstCount; ++s) dev->SetTexture(static_cast<uint32_t>(s), p.texture);
  MultiVertex v[4] = {};
  const float xs[4] = {X(p.left), X(p.right), X(p.left), X(p.right)};
  const float ys[4] = {X(p.top), X(p.top), X(p.bottom), X(p.bottom)};
  for (int i = 0; i < 4; ++i) {
    v[i].x = xs[i];
    v[i].y = ys[i];
    v[i].z = v[i].rhw = 1;
    v[i].diffuse = Grey(p.grey1);
  }
  int done = 0;
  while (done < total) {
    int n = std::min(firstCount, total - done);
    if (n == 3 && total == 4) n = 2;
    if (done == 2)
      for (MultiVertex& mv : v) mv.diffuse = Grey(p.grey2);
    for (int l = 0; l < n; ++l)
      for (int i = 0; i < 4; ++i) {
        v[i].uv[l][0] = p.layers[static_cast<size_t>(done + l)].u[i];
        v[i].uv[l][1] = p.layers[static_cast<size_t>(done + l)].v[i];
      }
    for (int s = 1; s <= 3; ++s) {
      if (s < n) {
        MultiplyAddStage(dev, static_cast<uint32_t>(s));
      } else {
        dev->SetTextureStageState(static_cast<uint32_t>(s), TSS::ColorArg2, gfx::TA_CURRENT);
        dev->SetTextureStageState(static_cast<uint32_t>(s), TSS::ColorOp, gfx::TOP_DISABLE);
        dev->SetTextureStageState(static_cast<uint32_t>(s), TSS::AlphaOp, gfx::TOP_DISABLE);
      }
    }
    dev->DrawPrimitiveUP(gfx::PrimitiveType::TriangleStrip, 2, v, sizeof(MultiVertex));
    done += n;
  }
  states.Apply(4);
}

}  // namespace kes
