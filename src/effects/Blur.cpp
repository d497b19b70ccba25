// Blur (a separable nine-sample blur through an auxiliary target) and RadialBlur (scaled and
// turned copies of a picture summed by the multitexture blit).
#include "effects/Blur.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include "effects/EffectSupport.h"
#include "render/Target.h"
#include "render/TextureManager.h"
#include "timeline/Effect.h"

namespace kes::effects {

// Splits n copies into blits of at most four layers whose greys total exactly 255. Each copy
// weighs 255 / n rounded down, and the last also takes the remainder. For n = 10, m is 25 and l is
// 30, giving batches of 4, 4, 1 and 1, and 9 * 25 + 30 = 255. An n below 1 gives an empty plan.
std::vector<RadialBatch> PlanRadialBatches(int32_t n) {
  std::vector<RadialBatch> out;
  if (n < 1) return out;
  const auto m = static_cast<uint32_t>(255 / n);
  const uint32_t l = 255 - static_cast<uint32_t>(n - 1) * m;
  for (int32_t done = 0; done < n;) {
    int32_t count = std::min(4, n - done);
    const bool last = done + count == n;
    // grey1 covers a batch's first two layers and grey2 the other two, so in a batch of 2 or 4 the
    // last copy would share its grey with a neighbour. Dropping it leaves it a batch of its own;
    // with 1 or 3 layers it already has a grey to itself.
    if (m != l && last && (count == 4 || count == 2)) --count;
    RadialBatch b{done, count, m, m};
    if (done + count == n) (count <= 2 ? b.grey1 : b.grey2) = l;
    out.push_back(b);
    done += count;
  }
  return out;
}

namespace {

void Blend(bool on) {
  if (gfx::Device* dev = Dev()) dev->SetRenderState(gfx::RenderState::AlphaBlendEnable, on ? 1 : 0);
}

// A layer of extent (su, sv) shifted by (du, dv).
MultitextureLayer Shifted(float su, float sv, float du, float dv) {
  MultitextureLayer l;
  for (int i = 0; i < 4; ++i) {
    // Corners run left-top, right-top, left-bottom, right-bottom, the order RadialBlur fills by
    // hand as well.
    l.u[i] = (i % 2 ? su : 0) + du;
    l.v[i] = (i / 2 ? sv : 0) + dv;
  }
  return l;
}

MultitextureParams Blit(const gfx::Viewport& vp, gfx::BaseTexture* texture) {
  MultitextureParams p;
  const PaintRect r = ViewRect(vp);
  p.left = r.left;
  p.top = r.top;
  p.right = r.right;
  p.bottom = r.bottom;
  p.texture = texture;
  return p;
}

// One pass of the blur: the centre replaces the viewport, the eight shifted samples add to it.
void BlurPass(const gfx::Viewport& vp, gfx::BaseTexture* texture, float su, float sv, float stepU, float stepV) {
  MultitextureParams p = Blit(vp, texture);
  p.grey1 = 39;
  p.layers = {Shifted(su, sv, 0, 0)};
  // The centre must be drawn first and unblended, or the viewport's old contents would show
  // through the sum.
  Blend(false);
  DrawMultitexture(p);
  const struct {
    int near, far;
    uint32_t grey1, grey2;
  } groups[2] = {{1, 2, 34, 30}, {3, 4, 25, 20}};
  for (const auto& g : groups) {
    p.grey1 = g.grey1;
    p.grey2 = g.grey2;
    p.layers.clear();
    // Each plus/minus pair fills the two layers that share one grey, which keeps the kernel
    // symmetrical.
    for (const int k : {g.near, -g.near, g.far, -g.far})
      p.layers.push_back(Shifted(su, sv, static_cast<float>(k) * stepU, static_cast<float>(k) * stepV));
    Blend(true);
    DrawMultitexture(p);
  }
}

// Blurs sideways into the auxiliary target, then blurs that result vertically into the effect's
// own target. Draws nothing without the texture or a usable auxiliary slot above 0.
class Blur : public Effect {
 public:
  explicit Blur(const ParamList& p) : name_(p[0].text), aux_(p[1].asInt), radius_(LoadController(p[2])) {}

  void Draw(int32_t t) override {
    const TextureEntry* entry = Find(name_);
    kes::Target* targets = Targets();
    if (!entry || !targets || aux_ <= 0) return;
    const TargetSlot* aux = targets->Slot(static_cast<uint32_t>(aux_));
    if (!aux || !aux->texture) return;
    const auto [su, sv] = TextureExtent(name_);
    const auto [au, av] = targets->GetTargetScale(static_cast<uint32_t>(aux_));
    const float r = radius_.ValueAt(t);
    // Written negated so that NaN takes this path too: a plain unblended copy that leaves the
    // auxiliary target alone.
    if (!(r > 0)) {
      MultitextureParams p = Blit(Select(Target(), 0), entry->texture.get());
      p.layers = {Shifted(su, sv, 0, 0)};
      Blend(false);
      DrawMultitexture(p);
      return;
    }
    const gfx::Viewport auxView = Select(aux_, 0);
    const float auxW = static_cast<float>(aux->viewport.width), auxH = static_cast<float>(aux->viewport.height);
    // The radius is the spacing between neighbouring samples, and the outermost lie four steps
    // out. With r = 2, a 480-high picture and a 640x480 auxiliary target, this is su * 2 / 640,
    // two columns, matching the two rows of the vertical pass.
    const float stepU = r * su / static_cast<float>(entry->height) / (auxW / auxH);
    BlurPass(auxView, entry->texture.get(), su, sv, stepU, 0);
    const gfx::Viewport view = Select(Target(), 0);
    BlurPass(view, aux->texture.get(), au, av, 0, r * av / auxH);
  }

 private:
  std::string name_;
  int32_t aux_;
  Controller1D radius_;
};

class RadialBlur : public Effect {
 public:
  explicit RadialBlur(const ParamList& p)
      : name_(p[0].text), blend_(p[2].asInt), density_(p[3].asInt), scale_(LoadController(p[4])),
        x_(LoadController(p[5])), y_(LoadController(p[6])), rotation_(LoadController(p[7])) {
    int n = 0;
    // The prefix is 8 characters long, so "<Target 3>" yields 3. Other names leave source_ at -1,
    // and the extent is then 1 by 1.
    if (name_.starts_with("<Target ") && std::sscanf(name_.c_str() + 8, "%d", &n) == 1) source_ = n;
  }

  void Draw(int32_t t) override {
    const TextureEntry* entry = Find(name_);
    kes::Target* targets = Targets();
    if (!entry || !targets) return;
    const auto [su, sv] = source_ >= 0 ? targets->GetTargetScale(static_cast<uint32_t>(source_))
                                       : std::pair{1.0f, 1.0f};
    const gfx::Viewport vp = Select(Target(), blend_ != BLENDMODE_NONE ? 1 : 0);
    const int32_t n = density_;
    // Also keeps the aspect ratio below from dividing by zero.
    if (n < 1 || vp.height == 0) return;
    const float s = scale_.ValueAt(t), cx = x_.ValueAt(t), cy = y_.ValueAt(t);
    const float rho = rotation_.ValueAt(t) * 0.017453292f;
    const float centreU = cx * su, centreV = cy * sv;
    const float a = static_cast<float>(vp.width) / static_cast<float>(vp.height), a2 = a * a;
    MultitextureParams p = Blit(vp, entry->texture.get());
    bool first = true;
    for (const RadialBatch& b : PlanRadialBatches(n)) {
      p.grey1 = b.grey1;
      p.grey2 = b.grey2;
      p.layers.clear();
      for (int32_t d = b.first; d < b.first + b.count; ++d) {
        // A single copy sits at the source's place: no zoom, no turn.
        const float f = n > 1 ? static_cast<float>(d) / static_cast<float>(n - 1) : 0.0f;
        // The sampled window shrinks to 1 - e of the picture while (cx, cy) stays fixed. With s =
        // 1.5 and cx = 0.5, the last copy has e = 0.5 and spans 0.25 to 0.75 of the width, so it
        // appears doubled.
        const float e = (s - 1) * f, angle = rho * f;
        const float left = e * cx * su, right = (1 - (1 - cx) * e) * su;
        const float top = e * cy * sv, bottom = (1 - (1 - cy) * e) * sv;
        const float c = std::cos(angle), sn = std::sin(angle);
        MultitextureLayer layer;
        const float us[4] = {left, right, left, right}, vs[4] = {top, top, bottom, bottom};
        for (int i = 0; i < 4; ++i) {
          const float du = us[i] - centreU, dv = vs[i] - centreV;
          layer.u[i] = centreU + c * du - sn * dv / a2;
          layer.v[i] = centreV + a2 * sn * du + c * dv;
        }
        p.layers.push_back(layer);
      }
      // Only the first batch may overwrite the target, and only in BLENDMODE_NONE; later batches
      // must blend to build up the sum.
      Blend(!(first && blend_ == BLENDMODE_NONE));
      DrawMultitexture(p);
      first = false;
    }
  }

 private:
  std::string name_;
  int32_t source_ = -1;
  int32_t blend_;
  int32_t density_;
  Controller1D scale_, x_, y_, rotation_;
};

const RegisterEffect<Blur> kBlur("Blur");
const RegisterEffect<RadialBlur> kRadialBlur("RadialBlur");

}  // namespace
}  // namespace kes::effects
