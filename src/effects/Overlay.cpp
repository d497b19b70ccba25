// Overlay effects: a colour fade, a one-pixel frame, another target's picture blended over
// this one, and a picture that may move and scale within the viewport.
#include <algorithm>
#include <string>

#include "effects/EffectSupport.h"
#include "render/StateSets.h"
#include "render/Target.h"
#include "render/TextureManager.h"
#include "timeline/Effect.h"

namespace kes::effects {
namespace {

// The opacity is that of the picture already in the target: at 1 the colour quad has alpha 0, at 0
// it has alpha 255.
class Fade : public Effect {
 public:
  explicit Fade(const ParamList& p)
      : colour_(static_cast<uint32_t>(p[0].asInt)), opacity_(LoadController(p[1])) {}

  void Draw(int32_t t) override {
    const gfx::Viewport vp = Select(Target(), 1);
    const auto keep = static_cast<uint32_t>(Alpha255(Opacity(opacity_, t)));
    static FadeStates states;
    states.Apply(0);
    // An opacity of 0.25 gives keep = 63 and alpha 192. The colour is merged with OR, so its top
    // byte must be 0 or it would add bits to the alpha.
    DrawViewQuad(vp, ((255 - keep) << 24) | colour_);
    states.Apply(1);
  }

 private:
  uint32_t colour_;
  Controller1D opacity_;
};

class Frame : public Effect {
 public:
  explicit Frame(const ParamList& p) : colour_(static_cast<uint32_t>(p[0].asInt)) {}

  void Draw(int32_t) override { FrameRect(ViewRect(Select(Target(), 1)), colour_); }

 private:
  uint32_t colour_;
};

class CrossFade : public Effect {
 public:
  explicit CrossFade(const ParamList& p)
      : source_(p[0].asInt), blend_(p[1].asInt), opacity_(LoadController(p[2])) {}

  void Draw(int32_t t) override {
    const gfx::Viewport vp = Select(Target(), 1);
    kes::Target* targets = Targets();
    gfx::Device* dev = Dev();
    if (!targets || !dev) return;
    // The source picture may fill only part of its texture; the scale limits the quad's
    // coordinates to that part.
    const auto [uMax, vMax] = targets->GetTargetScale(static_cast<uint32_t>(source_));
    static CrossFadeStates states;
    states.Apply(0);
    // The opacity travels in the factor's alpha byte, 0.5 becoming 0x7F000000. It and the blend
    // mode are set after Apply(0), so that the state block cannot replace them.
    dev->SetRenderState(gfx::RenderState::TextureFactor,
                        static_cast<uint32_t>(Alpha255(Opacity(opacity_, t))) << 24);
    SetBlendMode(true, blend_);
    dev->SetTexture(0, nullptr);
    targets->BindTargetTexture(0, static_cast<uint32_t>(source_));
    DrawViewQuad(vp, 1.0f, 1.0f, uMax, vMax);
    states.Apply(1);
  }

 private:
  int32_t source_;
  int32_t blend_;
  Controller1D opacity_;
};

class Image : public Effect {
 public:
  // Takes three parameters, a fourth for the multiplier, or eight: any list longer than four must
  // hold all four rectangle controllers, because the loop reads p[4] to p[7].
  explicit Image(const ParamList& p)
      : name_(p[0].text), blend_(p[1].asInt), opacity_(LoadController(p[2])),
        multiplier_(p.size() > 3 ? p[3].asInt : 1), animated_(p.size() > 4) {
    for (size_t i = 0; i < 4; ++i) rect_[i] = LoadController(p[4 + i]);
  }

  void Draw(int32_t t) override {
    const gfx::Viewport vp = Select(Target(), blend_ != BLENDMODE_NONE ? 1 : 0);
    const TextureEntry* entry = Find(name_);
    gfx::BaseTexture* texture = entry ? entry->texture.get() : nullptr;
    const int32_t alphaRef = entry ? entry->params.testing_threshold : 0;
    const int32_t alpha = blend_ == BLENDMODE_NONE ? -1 : Alpha255(Opacity(opacity_, t));
    const auto [uExtent, vExtent] = TextureExtent(name_);
    TexCoordRect tc{0, 0, uExtent, vExtent};
    PaintRect rect = ViewRect(vp);
    // A picture wholly outside the viewport ends the draw here, though the target has already been
    // selected.
    if (animated_ && !Place(t, vp, tc, rect)) return;
    DrawTexturedRect(blend_, tc, rect, texture, alphaRef, alpha, multiplier_);
  }

 private:
  // The animated picture clipped to the viewport, its texture coordinates cut alike; false
  // when it lies wholly outside.
  bool Place(int32_t t, const gfx::Viewport& vp, TexCoordRect& tc, PaintRect& rect) {
    // Offsets count in whole viewport sizes from its centre and scales in viewport sizes: offset 0
    // with scale 1 fills the viewport, and an x offset of 0.5 puts the picture's centre on the
    // right edge.
    const float ox = rect_[0].ValueAt(t), oy = rect_[1].ValueAt(t);
    const float sx = rect_[2].ValueAt(t), sy = rect_[3].ValueAt(t);
    const float hx = static_cast<float>(vp.width) / 2, hy = static_cast<float>(vp.height) / 2;
    const float cx = static_cast<float>(vp.x) + hx + 2 * hx * ox, cy = static_cast<float>(vp.y) + hy + 2 * hy * oy;
    const float left = cx - hx * sx, right = cx + hx * sx, top = cy - hy * sy, bottom = cy + hy * sy;
    const auto x0 = static_cast<float>(vp.x), y0 = static_cast<float>(vp.y);
    const float x1 = x0 + static_cast<float>(vp.width), y1 = y0 + static_cast<float>(vp.height);
    // Written as a negated conjunction so that a NaN edge fails a comparison and counts as
    // outside.
    if (!(right >= x0 && left < x1 && bottom >= y0 && top < y1)) return false;
    const float pw = right - left, ph = bottom - top;
    const float uMax = tc.uRight, vMax = tc.vBottom;
    // A picture of zero width can still pass the test above; this keeps it from dividing by 0.
    if (pw > 0) {
      // The share of the picture cut off is taken from its texture range too. In a viewport from 0
      // to 100, offset -0.25 puts the picture at -25 to 75, so uLeft rises by a quarter of uMax
      // and the rectangle becomes 0 to 75.
      if (left < x0) tc.uLeft += (x0 - left) / pw * uMax;
      if (right > x1) tc.uRight -= uMax * ((right - x1) / pw);
    }
    if (ph > 0) {
      if (top < y0) tc.vTop += (y0 - top) / ph * vMax;
      if (bottom > y1) tc.vBottom -= vMax * ((bottom - y1) / ph);
    }
    // Clipping comes before the cast, so the edges lie within the viewport and fit an integer.
    rect = {static_cast<int32_t>(std::max(left, x0)), static_cast<int32_t>(std::max(top, y0)),
            static_cast<int32_t>(std::min(right, x1)), static_cast<int32_t>(std::min(bottom, y1))};
    return true;
  }

  std::string name_;
  int32_t blend_;
  Controller1D opacity_;
  int32_t multiplier_;
  // When false, the rect_ controllers are neither loaded nor read and the picture fills the
  // viewport.
  bool animated_;
  Controller1D rect_[4];  // x offset, y offset, x scale, y scale
};

const RegisterEffect<Fade> kFade("Fade");
const RegisterEffect<Frame> kFrame("Frame");
const RegisterEffect<CrossFade> kCrossFade("CrossFade");
const RegisterEffect<Image> kImage("Image");

}  // namespace
}  // namespace kes::effects
