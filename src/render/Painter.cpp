/*
 * Draws screen-space quads through the device, switching between 2D and 3D with state blocks
 * recorded beforehand. A QuadBatch collects corners in its own array; Flush puts the 2D states on
 * the device when they are not there yet and issues one draw, and the destructor draws the
 * remainder and returns to the 3D states. The multitexture blit takes its own path: it probes once
 * how many stages fit a pass, then splits its layers into passes. Both paths share the device's
 * state, so neither may be interleaved with other device calls before it has finished.
 */
#include "render/Painter.h"

#include <algorithm>
#include <iterator>
#include <string>
#include <utility>

#include "gfx/Display.h"
#include "platform/DebugLog.h"
#include "render/Stages.h"

namespace kes {
namespace {

using RS = gfx::RenderState;
using TSS = gfx::TextureStageState;

// The device reads vertices by the format code, so the struct must match it without padding: four
// position floats (16 bytes), colour (4) and one coordinate pair (8).
static_assert(sizeof(QuadVertex) == 28);
constexpr uint32_t kQuadFvf = gfx::FVF_XYZRHW | gfx::FVF_DIFFUSE | gfx::FVF_TEX1;

// Two triangles per quad of four corners, for the fullest batch.
const std::array<uint16_t, 6 * QuadBatch::kMaxQuads>& QuadIndices() {
  static const auto indices = [] {
    std::array<uint16_t, 6 * QuadBatch::kMaxQuads> a{};
    for (size_t q = 0; q < QuadBatch::kMaxQuads; ++q) {
      // Quad 1 has corners 4 to 7 and gives 4, 5, 6 and 6, 5, 7. The last corner of a full batch
      // is 4 * 255 + 3 = 1023, well within 16 bits.
      const auto c = static_cast<uint16_t>(4 * q);
      const uint16_t quad[6] = {c, static_cast<uint16_t>(c + 1), static_cast<uint16_t>(c + 2),
                                static_cast<uint16_t>(c + 2), static_cast<uint16_t>(c + 1),
                                static_cast<uint16_t>(c + 3)};
      std::copy(std::begin(quad), std::end(quad), a.begin() + static_cast<std::ptrdiff_t>(6 * q));
    }
    return a;
  }();
  return indices;
}

struct MultiVertex {
  float x, y, z, rhw;
  uint32_t diffuse;
  float uv[4][2];
};
static_assert(sizeof(MultiVertex) == 52);
constexpr uint32_t kMultiFvf = gfx::FVF_XYZRHW | gfx::FVF_DIFFUSE | gfx::FVF_TEX4;

// Serves x and y alike. Pixel centres lie on whole coordinates, so edges 10 and 20 become 9.5 and
// 19.5 and cover exactly pixels 10 to 19.
float X(int32_t x) { return static_cast<float>(x) - 0.5f; }

// Repeats the low byte in red, green and blue and leaves alpha 0: 0x80 gives 0x808080. Larger
// values wrap rather than saturate, so 300 counts as 44.
uint32_t Grey(uint32_t g) {
  g &= 0xFF;
  return g << 16 | g << 8 | g;
}

// Stage s of the blit adds its texture times the grey weight to the stages before.
void MultiplyAddStage(gfx::Device* dev, uint32_t s) {
  // The operation yields argument 0 plus argument 1 times argument 2. The corner colour carries
  // one weight, used by stage 1; later stages share the texture factor as a second weight.
  SetStage(*dev, s,
           {.colourOp = gfx::TOP_MULTIPLYADD, .colourArg1 = gfx::TA_TEXTURE,
            .colourArg2 = s == 1 ? gfx::TA_DIFFUSE : gfx::TA_TFACTOR, .colourArg0 = gfx::TA_CURRENT,
            .alphaOp = gfx::TOP_SELECTARG2});
}

void BlitFilters(gfx::Device* dev, uint32_t s) {
  SetStageFilters(*dev, s, gfx::TEXF_LINEAR, gfx::TEXF_LINEAR, gfx::TEXF_POINT);
}

void BlitStageOff(gfx::Device* dev, uint32_t s) {
  StageOps ops = DisabledStage();
  ops.colourArg1 = gfx::TA_TEXTURE;
  ops.colourArg2 = gfx::TA_CURRENT;
  SetStage(*dev, s, ops);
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

// Needs a device. BeginBlock takes no index, so a block is known by its place here, which must
// stay the same as its place in the Block enumeration.
void PainterStates::Record() {
  gfx::Device* dev = gfx::TheDevice();
  // To2D.
  BeginBlock();
  Begin2D(dev);
  EndBlock();
  // Back3D.
  BeginBlock();
  // Undoes the 2D blocks and also what Flush sets directly: the alpha test, the blend operation
  // and stage 0's colour operation. Blend factors, alpha reference and texture factor keep their
  // last values.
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
  // To2DBlended.
  BeginBlock();
  Begin2D(dev);
  dev->SetRenderState(RS::AlphaBlendEnable, 1);
  dev->SetTextureStageState(0, TSS::AlphaOp, gfx::TOP_MODULATE);
  dev->SetTextureStageState(0, TSS::AlphaArg2, gfx::TA_TFACTOR);
  EndBlock();
  // ToMultitexture.
  BeginBlock();
  Begin2D(dev);
  dev->SetRenderState(RS::SrcBlend, gfx::BLEND_ONE);
  dev->SetRenderState(RS::DestBlend, gfx::BLEND_ONE);
  dev->SetVertexShader(kMultiFvf);
  for (uint32_t s = 1; s <= 3; ++s) BlitFilters(dev, s);
  EndBlock();
  // EndMultitexture.
  BeginBlock();
  dev->SetRenderState(RS::ZEnable, gfx::ZB_TRUE);
  dev->SetRenderState(RS::ZWriteEnable, 1);
  dev->SetRenderState(RS::Lighting, 1);
  dev->SetRenderState(RS::AlphaBlendEnable, 0);
  for (uint32_t s = 1; s <= 3; ++s) {
    BlitStageOff(dev, s);
    dev->SetTexture(s, nullptr);
    SetBestFiltering(s, false);
  }
  EndBlock();
}

// Without a device the count stays 0, so a later call probes again; once it is set, calls return
// at once.
void PainterStates::ProbeStageCount() {
  if (stageCount != 0) return;
  gfx::DisplayInfo& d = gfx::Display();
  gfx::Device* dev = d.device;
  if (!dev) return;
  const uint32_t m = d.caps.maxSimultaneousTextures;
  const bool madd = (d.caps.textureOpCaps & gfx::TEXOPCAPS_MULTIPLYADD) != 0;
  for (uint32_t s = 1; s <= 3; ++s) BlitFilters(dev, s);
  for (uint32_t k = 4; k >= 2 && stageCount == 0; --k) {
    // k stages need k textures at once: with a limit of 3, k = 4 is skipped and k = 3 is tried.
    if (!(m > k - 1 && madd)) continue;
    for (uint32_t s = 1; s < k; ++s) MultiplyAddStage(dev, s);
    uint32_t passes = 0;
    if (Succeeded(dev->ValidateDevice(&passes)) && passes == 1) stageCount = static_cast<int>(k);
    // Turned off before the next try, or stage 3 would still be active while three stages are
    // validated.
    for (uint32_t s = 1; s < k; ++s) BlitStageOff(dev, s);
  }
  if (stageCount == 0) stageCount = 1;
  for (uint32_t s = 1; s <= 3; ++s) {
    BlitStageOff(dev, s);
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

QuadBatch::QuadBatch(const QuadStates& states) : states_(states) {}

QuadBatch::~QuadBatch() {
  Flush();
  if (drew_) ThePainterStates().Apply(PainterStates::Back3D);
}

void QuadBatch::SetStates(const QuadStates& states) {
  if (states == states_) return;
  // Quads already written belong to the old states, so they are drawn before the new ones are
  // stored.
  Flush();
  states_ = states;
  applied_ = false;
}

// The quads count as written at once, so the caller must fill the whole span before the next call
// on the batch; a request for 0 still gives one quad to fill. With 250 quads held, asking for 10
// draws the 250 first and starts again at the front, reusing the storage of earlier spans.
std::span<QuadVertex> QuadBatch::Reserve(size_t count) {
  count = std::clamp<size_t>(count, 1, kMaxQuads);
  if (quads_ + count > kMaxQuads) Flush();
  const std::span<QuadVertex> room(vertices_.data() + 4 * quads_, 4 * count);
  quads_ += count;
  return room;
}

void QuadBatch::Rect(const PaintRect& r, const TexCoordRect& tc, uint32_t colour) {
  const std::span<QuadVertex> v = Reserve(1);
  v[0] = {X(r.left), X(r.top), 1, 1, colour, tc.uLeft, tc.vTop};
  v[1] = {X(r.right), X(r.top), 1, 1, colour, tc.uRight, tc.vTop};
  v[2] = {X(r.left), X(r.bottom), 1, 1, colour, tc.uLeft, tc.vBottom};
  v[3] = {X(r.right), X(r.bottom), 1, 1, colour, tc.uRight, tc.vBottom};
}

void QuadBatch::Flush() {
  // Emptied before the early returns, so quads that cannot or need not be drawn are dropped, not
  // kept for a later flush.
  const size_t quads = std::exchange(quads_, 0);
  gfx::Device* dev = gfx::TheDevice();
  if (quads == 0 || !dev) return;
  const QuadStates& q = states_;
  if (q.blendMode != BLENDMODE_NONE && q.alpha == 0) return;
  // Stays true across flushes, so further full batches with the same states cost only their draw
  // call.
  if (!applied_) {
    ThePainterStates().Apply(q.blendMode != BLENDMODE_NONE ? PainterStates::To2DBlended : PainterStates::To2D);
    if (q.blendMode != BLENDMODE_NONE) {
      SetBlendMode(true, q.blendMode);
      // The factor is always set while blending, so that no earlier call's factor leaks in:
      // alpha outside 1..255 counts as the nearest end.
      dev->SetRenderState(RS::TextureFactor, static_cast<uint32_t>(std::clamp(q.alpha, 0, 255)) << 24);
    }
    if (q.alphaRef > 0) {
      dev->SetRenderState(RS::AlphaTestEnable, 1);
      dev->SetRenderState(RS::AlphaRef, static_cast<uint32_t>(q.alphaRef));
    }
    if (q.texture)
      dev->SetTextureStageState(0, TSS::ColorOp,
                                q.colourOp == 2   ? gfx::TOP_MODULATE2X
                                : q.colourOp == 4 ? gfx::TOP_MODULATE4X
                                                  : gfx::TOP_MODULATE);
    dev->SetTexture(0, q.texture);
    dev->SetVertexShader(kQuadFvf);
    applied_ = drew_ = true;
  }
  // One quad's corners are a strip already.
  if (quads == 1) {
    dev->DrawPrimitiveUP(gfx::PrimitiveType::TriangleStrip, 2, vertices_.data(), sizeof(QuadVertex));
    return;
  }
  // Each quad adds four vertices and two triangles: three quads pass 12 and 6 and read the first
  // 18 indices.
  dev->DrawIndexedPrimitiveUP(gfx::PrimitiveType::TriangleList, 0, static_cast<uint32_t>(4 * quads),
                              static_cast<uint32_t>(2 * quads), QuadIndices().data(), gfx::FMT_INDEX16,
                              vertices_.data(), sizeof(QuadVertex));
}

// The temporary batch draws in its destructor at the end of the statement. Each call thus pays for
// a state change both ways; many rectangles are cheaper in one shared QuadBatch.
void FillRect(uint32_t colour, const PaintRect& r) { QuadBatch().Rect(r, {}, colour); }

// Four bars one pixel thick, all inside the rectangle: for 0 to 10 the bottom bar covers row 9.
// They overlap at the corners, which does not show because they are opaque and of one colour.
void FrameRect(const PaintRect& r, uint32_t colour) {
  QuadBatch batch;
  batch.Rect({r.left, r.top, r.right, r.top + 1}, {}, colour);
  batch.Rect({r.left, r.top, r.left + 1, r.bottom}, {}, colour);
  batch.Rect({r.left, r.bottom - 1, r.right, r.bottom}, {}, colour);
  batch.Rect({r.right - 1, r.top, r.right, r.bottom}, {}, colour);
}

void DrawTexturedRect(int32_t blendMode, const TexCoordRect& tc, const PaintRect& r, gfx::BaseTexture* texture,
                      int32_t alphaRef, int32_t alpha, int32_t colourOp) {
  // QuadStates takes alpha before alphaRef, the reverse of this function's parameters; both have
  // the same type, so a swap would compile unnoticed.
  QuadBatch({texture, blendMode, alpha, alphaRef, colourOp}).Rect(r, tc);
}

void DrawMultitexture(const MultitextureParams& p) {
  gfx::Device* dev = gfx::TheDevice();
  if (!dev) return;
  PainterStates& states = ThePainterStates();
  // Probing ends by resetting the filters of stages 1 to 3, so it has to come before the block
  // that sets them for the blit.
  states.ProbeStageCount();
  states.Apply(PainterStates::ToMultitexture);
  const int total = static_cast<int>(p.layers.size());
  // The lower bound of 1 keeps the loop below advancing; without layers the count is 0 and nothing
  // is drawn.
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
    // Three stages would split four layers 3 + 1, and the second pass would start at layer 3, miss
    // the switch at layer 2 and weight the last layer with grey1. Two passes of two give layers 2
    // and 3 grey2, as four stages in one pass do.
    if (n == 3 && total == 4) n = 2;
    if (done == 2)
      for (MultiVertex& mv : v) mv.diffuse = Grey(p.grey2);
    for (int l = 0; l < n; ++l)
      for (int i = 0; i < 4; ++i) {
        v[i].uv[l][0] = p.layers[static_cast<size_t>(done + l)].u[i];
        v[i].uv[l][1] = p.layers[static_cast<size_t>(done + l)].v[i];
      }
    // Set anew for each pass because the last may be shorter: three layers on two stages leave one
    // for the second pass, where stage 1 must not add its layer again.
    for (int s = 1; s <= 3; ++s) {
      if (s < n) {
        MultiplyAddStage(dev, static_cast<uint32_t>(s));
      } else {
        StageOps ops = DisabledStage();
        ops.colourArg2 = gfx::TA_CURRENT;
        SetStage(*dev, static_cast<uint32_t>(s), ops);
      }
    }
    dev->DrawPrimitiveUP(gfx::PrimitiveType::TriangleStrip, 2, v, sizeof(MultiVertex));
    done += n;
  }
  states.Apply(PainterStates::EndMultitexture);
}

}  // namespace kes
