// DeformTarget: another target's picture drawn through a displaced grid.
#include "effects/Deform.h"

#include <cmath>

#include "render/StateSets.h"
#include "render/Target.h"
#include "timeline/Effect.h"

namespace kes::effects {

namespace {
// 2π, the factor that turns a count of whole waves or turns into radians.
constexpr float kTwoPi = 6.2831855f;
constexpr float kDegree = 0.017453292f;

// The displaced (u, v) of the undisplaced (u, v); a = the viewport's aspect.
void Displace(const DeformShape& s, float a, float& u, float& v) {
  // Distances are measured in viewport widths on both axes, so rings of equal r are circles on
  // screen. At a = 2, the bottom edge (v = 1) has dy = 0.25, a quarter of the width from the
  // centre.
  const float dx = u - 0.5f, dy = (v - 0.5f) / a;
  const float r = std::sqrt(dx * dx + dy * dy);
  switch (s.kind) {
    case XYWAVE: {
      const float u0 = u;
      // The extra factor a gives waves the same length in pixels on both axes. With a space period
      // of 0.5 and a = 2, four waves fit across the width and two down the height.
      u = u0 + s.amp * std::sin(s.k * a * u0 + s.xShift + s.phase);
      v = v + s.amp * std::sin(s.k * v + s.yShift + s.phase);
      break;
    }
    case RADIALWAVE:
    case LENS: {
      if (r == 0) return;  // the centre stays where it is
      // Both kinds move a point along its radius by amp × f. The lens factor is 1 at the centre
      // and 0 from r = 0.5 outwards: with amp 0.2 and r = 0.32, f is 0.6, scale is 1.375 and the
      // new radius is 0.44.
      const float f = s.kind == RADIALWAVE ? std::sin(s.k * r + s.phase) : std::sqrt(std::max(0.0f, 1 - 2 * r));
      const float scale = 1 + s.amp * f / r;
      u = 0.5f + scale * dx;
      v = 0.5f + scale * dy * a;
      break;
    }
    case SWIRL: {
      // The turn is amp degrees at the centre and falls linearly to none at r = 0.5; amp 90 at r =
      // 0.25 turns by 45 degrees.
      const float theta = std::max(0.0f, 1 - 2 * r) * s.amp * kDegree;
      const float c = std::cos(theta), sn = std::sin(theta);
      u = 0.5f + dx * c - dy * sn;
      // Multiplying by a undoes the division made for dy and returns to fractions of the height.
      v = 0.5f + a * (dx * sn + dy * c);
      break;
    }
    default: break;
  }
}

// A displaced coordinate in pixels, the border kept on the viewport's border.
float Clamp(float p, float size, bool first, bool last) {
  if (first || p < 0) return 0;
  if (last || p > size) return size;
  return p;
}
}  // namespace

DeformGrid BuildDeformGrid(const DeformShape& shape, const gfx::Viewport& vp, float su, float sv) {
  DeformGrid g;
  if (vp.width == 0 || vp.height == 0) return g;
  const float a = static_cast<float>(vp.width) / static_cast<float>(vp.height);
  const int32_t w = shape.gridWidth;
  const double rows = static_cast<double>(w) / static_cast<double>(a);
  // Tested in double before any cast, so a huge width cannot overflow. 65536 vertices still fit,
  // the last index being 65535; two per axis are needed because w - 1 and h - 1 are divisors
  // below.
  if (w < 2 || rows < 2 || static_cast<double>(w) * std::trunc(rows) > 65536.0) return g;
  const auto h = static_cast<int32_t>(rows);
  g.columns = w;
  g.rows = h;
  const auto fw = static_cast<float>(vp.width), fh = static_cast<float>(vp.height);
  // With this offset the pinned border vertices land on the same corners as those of DrawViewQuad.
  const float x0 = static_cast<float>(vp.x) - 0.5f, y0 = static_cast<float>(vp.y) - 0.5f;
  g.vertices.reserve(static_cast<size_t>(w) * static_cast<size_t>(h));
  for (int32_t j = 0; j < h; ++j)
    for (int32_t i = 0; i < w; ++i) {
      const float u0 = static_cast<float>(i) / static_cast<float>(w - 1);
      const float v0 = static_cast<float>(j) / static_cast<float>(h - 1);
      float u = u0, v = v0;
      Displace(shape, a, u, v);
      const float px = Clamp(u * fw, fw, i == 0, i == w - 1);
      const float py = Clamp(v * fh, fh, j == 0, j == h - 1);
      // Only the position is displaced. The texture coordinates stay those of the regular grid, so
      // each vertex carries its piece of the picture along.
      g.vertices.push_back({x0 + px, y0 + py, 1.0f, 1.0f, u0 * su, v0 * sv});
    }
  g.indices.reserve(static_cast<size_t>(w - 1) * static_cast<size_t>(h - 1) * 6);
  for (int32_t j = 1; j < h; ++j)
    for (int32_t i = 1; i < w; ++i) {
      const auto at = [w](int32_t col, int32_t row) { return static_cast<uint16_t>(w * row + col); };
      // Two triangles per cell, wound alike and sharing the diagonal. For w = 3, the cell i = 1, j
      // = 1 gives 3, 0, 1 and 3, 1, 4.
      for (const uint16_t n : {at(i - 1, j), at(i - 1, j - 1), at(i, j - 1), at(i - 1, j), at(i, j - 1), at(i, j)})
        g.indices.push_back(n);
    }
  return g;
}

namespace {

class DeformTarget : public Effect {
 public:
  explicit DeformTarget(const ParamList& p)
      : source_(p[0].asInt), kind_(p[1].asInt), gridWidth_(p[2].asInt), maxAmplitude_(p[3].asFloat),
        amplitude_(LoadController(p[4])), timePeriod_(p[5].asInt), spacePeriod_(p[6].asFloat),
        xShift_(p[7].asFloat), yShift_(p[8].asFloat) {}

  // Both early returns come before the states are applied, so Apply(0) is always paired with
  // Apply(1).
  void Draw(int32_t t) override {
    const gfx::Viewport vp = Select(Target(), 0);
    kes::Target* targets = Targets();
    gfx::Device* dev = Dev();
    if (!targets || !dev) return;
    const auto [su, sv] = targets->GetTargetScale(static_cast<uint32_t>(source_));
    DeformShape s;
    s.kind = kind_;
    s.gridWidth = gridWidth_;
    s.amp = amplitude_.ValueAt(t) * maxAmplitude_;
    // A zero period means no motion (time) or no waves (space) rather than a division by 0.
    s.phase = timePeriod_ != 0 ? kTwoPi * static_cast<float>(t) / static_cast<float>(timePeriod_) : 0.0f;
    s.k = spacePeriod_ != 0 ? kTwoPi / spacePeriod_ : 0.0f;
    s.xShift = xShift_;
    s.yShift = yShift_;
    const DeformGrid g = BuildDeformGrid(s, vp, su, sv);
    if (g.indices.empty()) return;
    dev->SetTexture(0, nullptr);
    targets->BindTargetTexture(0, static_cast<uint32_t>(source_));
    // Built at the first draw that gets this far and shared by all DeformTarget effects.
    static DeformTargetStates states;
    states.Apply(0);
    dev->DrawIndexedPrimitiveUP(gfx::PrimitiveType::TriangleList, 0, static_cast<uint32_t>(g.vertices.size()),
                                static_cast<uint32_t>(g.indices.size() / 3), g.indices.data(), gfx::FMT_INDEX16,
                                g.vertices.data(), sizeof(TexVertex));
    states.Apply(1);
  }

 private:
  int32_t source_;
  int32_t kind_;
  int32_t gridWidth_;
  float maxAmplitude_;
  // A factor on maxAmplitude_, evaluated at the effect's time in each Draw.
  Controller1D amplitude_;
  int32_t timePeriod_;
  float spacePeriod_;
  float xShift_, yShift_;
};

const RegisterEffect<DeformTarget> kDeformTarget("DeformTarget");

}  // namespace
}  // namespace kes::effects
