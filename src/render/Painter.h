#pragma once
// The 2D painter: screen-space rectangles (filled, outlined, textured with a blend mode) and
// the additive multitexture blit. Coordinates are integer pixels of the current render
// target; every quad is drawn with its corners moved half a pixel up and left, z = 1, rhw = 1.
#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "gfx/Device.h"
#include "render/StateSet.h"

namespace kes {

class PainterStates : public StateSetBase {
 public:
  enum Block : int {
    To2D,
    Back3D,
    To2DBlended,       // the texture factor's alpha scales the texture's
    ToMultitexture,    // 2D additive multitexture (the blending switch is the caller's)
    EndMultitexture,
  };
  void Record() override;

  // Texture stages the multitexture blit uses in one pass (1 to 4); 0 until probed.
  int stageCount = 0;

  // Finds stageCount once: the most stages (4, 3, 2) that the device validates in one pass
  // with multiply-add stages, else 1. Logs the result.
  void ProbeStageCount();
};

PainterStates& ThePainterStates();

// Left, top, right, bottom in pixels: covers left <= x < right, top <= y < bottom.
struct PaintRect {
  int32_t left = 0, top = 0, right = 0, bottom = 0;
};

// Texture coordinates of a textured rectangle's left, top, right and bottom edges.
struct TexCoordRect {
  float uLeft = 0, vTop = 0, uRight = 1, vBottom = 1;
};

// Blend modes of SetBlendMode (script names ADD, BLEND, SUBTRACT, INVERT, ADDSMOOTH, MODULATE).
enum BlendMode : int32_t {
  BLENDMODE_NONE = 0,
  BLENDMODE_ADD = 1,
  BLENDMODE_BLEND = 2,
  BLENDMODE_SUBTRACT = 3,
  BLENDMODE_INVERT = 4,
  BLENDMODE_ADDSMOOTH = 5,
  BLENDMODE_MODULATE = 6,
};

// The states of a run of screen-space quads: what DrawTexturedRect takes besides its rectangle.
struct QuadStates {
  gfx::BaseTexture* texture = nullptr;  // none: the corners' colours alone
  int32_t blendMode = BLENDMODE_NONE;   // BLENDMODE_NONE draws opaquely
  int32_t alpha = 255;                  // with a blend mode: scales the texture's alpha; 0 draws nothing
  int32_t alphaRef = 0;                 // > 0: alpha testing with that reference
  int32_t colourOp = 1;                 // with a texture: 2 and 4 brighten by modulate-2x and -4x
  bool operator==(const QuadStates&) const = default;
};

// A corner of a batched quad: position in pixels as drawn (rhw 1), colour, texture coordinates.
struct QuadVertex {
  float x, y, z, rhw;
  uint32_t diffuse;
  float u, v;
};

// Screen-space quads drawn in as few draws as their states allow. Quads are written into the
// batch and drawn together when it is full, when the texture or states change, and at the end.
// The painter's 2D states are applied before the first draw and the 3D states after the last,
// so a run of quads pays one block apply each way, not two per quad; a batch that draws
// nothing changes no state. Other device calls between writes must wait for Flush.
class QuadBatch {
 public:
  static constexpr size_t kMaxQuads = 256;  // quads per draw

  explicit QuadBatch(const QuadStates& states = {});
  ~QuadBatch();
  QuadBatch(const QuadBatch&) = delete;
  QuadBatch& operator=(const QuadBatch&) = delete;

  // Draws what is written when states differ from the current ones, then takes them.
  void SetStates(const QuadStates& states);
  // Room for count quads, four corners each in the order (left, top), (right, top), (left,
  // bottom), (right, bottom), drawn as two triangles. count is held to 1..kMaxQuads; the span
  // is the room given.
  std::span<QuadVertex> Reserve(size_t count);
  // An axis-aligned rectangle, its corners moved half a pixel up and left.
  void Rect(const PaintRect& rect, const TexCoordRect& texCoords = {}, uint32_t colour = 0xFFFFFFFF);
  // Draws the quads written so far.
  void Flush();

 private:
  QuadStates states_;
  bool applied_ = false;  // the 2D states and states_ are on the device
  bool drew_ = false;     // the 3D states are due at the end
  size_t quads_ = 0;
  std::array<QuadVertex, 4 * kMaxQuads> vertices_;
};

void FillRect(uint32_t colour, const PaintRect& rect);
void FrameRect(const PaintRect& rect, uint32_t colour);
// blendMode 0 draws opaquely; otherwise alpha (1..255) scales the texture's alpha, and alpha
// 0 draws nothing. alphaRef > 0 turns alpha testing on with that reference. colourOp 2 and 4
// brighten by modulate-2x and modulate-4x.
void DrawTexturedRect(int32_t blendMode, const TexCoordRect& texCoords, const PaintRect& rect,
                      gfx::BaseTexture* texture, int32_t alphaRef, int32_t alpha, int32_t colourOp);
// Blend operation and factors of a mode; src is the source alpha when alphaBased, else the
// source colour. Other modes change nothing. Sets the states directly, so it may be recorded
// into a state block.
void SetBlendMode(bool alphaBased, int32_t mode);

// One layer of the multitexture blit: (u, v) of the corners (left, top), (right, top),
// (left, bottom), (right, bottom).
struct MultitextureLayer {
  float u[4] = {0, 1, 0, 1};
  float v[4] = {0, 0, 1, 1};
};

struct MultitextureParams {
  int32_t left = 0, top = 0, right = 0, bottom = 0;
  gfx::BaseTexture* texture = nullptr;
  uint32_t grey1 = 255, grey2 = 255;  // weights 0..255
  std::vector<MultitextureLayer> layers;
};

// Sums the layers, each sampled texture times a grey weight, into the rectangle, up to
// stageCount layers a pass (four layers go as two passes of two when a pass takes three).
// The first pass weights with grey1 (grey2 from its third stage on); a pass starting at
// layer 2 switches the first weight to grey2. Adds to the target when the caller has
// switched alpha blending on, replaces otherwise; switches blending off at the end.
void DrawMultitexture(const MultitextureParams& params);

}  // namespace kes
