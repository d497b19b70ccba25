/*
 * Links the effects to the current render target, the device and the texture manager, which are
 * looked up anew on each call and may be null. An effect selects its target first and passes the
 * viewport it gets back to ViewRect or DrawViewQuad. The quads set only the vertex format, so
 * textures and render states must be in place before they are drawn.
 */
#include "effects/EffectSupport.h"

#include <algorithm>
#include <cmath>

#include "gfx/Display.h"
#include "render/Target.h"
#include "render/TextureManager.h"

namespace kes::effects {

Target* Targets() { return Target::Current(); }
gfx::Device* Dev() { return gfx::TheDevice(); }

// Without a device the result is a default-constructed viewport, so callers may use it unchecked.
gfx::Viewport Select(int32_t index, int mode, bool clearDepth, bool clearStencil) {
  if (Target* t = Targets())
    t->SelectTarget(static_cast<uint32_t>(index), mode, 0xFF000000, clearDepth, clearStencil);
  gfx::Viewport vp;
  if (gfx::Device* dev = Dev()) dev->GetViewport(&vp);
  return vp;
}

Controller1D LoadController(const Param& text) {
  Controller1D c(0.0f);
  c.LoadText(text.text);
  return c;
}

float Opacity(Controller1D& c, int32_t t) {
  const float v = c.ValueAt(t);
  // NaN needs its own test: clamp would pass it through, and casting it to an integer in Alpha255
  // is undefined.
  return std::isnan(v) ? 0.0f : std::clamp(v, 0.0f, 1.0f);
}

// Expects a value from Opacity; 0.5 gives 127, and only a full 1 gives 255.
int32_t Alpha255(float opacity) { return static_cast<int32_t>(opacity * 255.0f); }

PaintRect ViewRect(const gfx::Viewport& vp) {
  const auto x = static_cast<int32_t>(vp.x), y = static_cast<int32_t>(vp.y);
  return {x, y, x + static_cast<int32_t>(vp.width), y + static_cast<int32_t>(vp.height)};
}

TextureEntry* Find(std::string_view name) {
  TextureManager* tm = TextureManager::Current();
  return tm ? tm->FindTexture(name) : nullptr;
}

std::pair<float, float> TextureExtent(std::string_view name) {
  if (name.size() < 2 || name.front() != '<') return {1.0f, 1.0f};
  // Only one digit is read: "<Target 3>" asks for target 3.
  const char digit = name[name.size() - 2];
  const Target* t = Targets();
  if (!t || digit < '0' || digit > '9') return {1.0f, 1.0f};
  return t->GetTargetScale(static_cast<uint32_t>(digit - '0'));
}

namespace {
// Viewport edges 0 and 640 become -0.5 and 639.5, which keeps the quad's full width.
float Edge(uint32_t p) { return static_cast<float>(p) - 0.5f; }
}  // namespace

void DrawViewQuad(const gfx::Viewport& vp, float z, float rhw, float uMax, float vMax) {
  gfx::Device* dev = Dev();
  if (!dev) return;
  const float l = Edge(vp.x), t = Edge(vp.y), r = Edge(vp.x + vp.width), b = Edge(vp.y + vp.height);
  const TexVertex v[4] = {
      {l, t, z, rhw, 0, 0}, {r, t, z, rhw, uMax, 0}, {l, b, z, rhw, 0, vMax}, {r, b, z, rhw, uMax, vMax}};
  dev->SetVertexShader(kTexFvf);
  dev->DrawPrimitiveUP(gfx::PrimitiveType::TriangleStrip, 2, v, sizeof(TexVertex));
}

void DrawViewQuad(const gfx::Viewport& vp, uint32_t colour, float z, float rhw) {
  gfx::Device* dev = Dev();
  if (!dev) return;
  const float l = Edge(vp.x), t = Edge(vp.y), r = Edge(vp.x + vp.width), b = Edge(vp.y + vp.height);
  const ColourVertex v[4] = {
      {l, t, z, rhw, colour}, {r, t, z, rhw, colour}, {l, b, z, rhw, colour}, {r, b, z, rhw, colour}};
  dev->SetVertexShader(kColourFvf);
  dev->DrawPrimitiveUP(gfx::PrimitiveType::TriangleStrip, 2, v, sizeof(ColourVertex));
}

}  // namespace kes::effects
