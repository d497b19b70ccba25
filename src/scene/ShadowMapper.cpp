/*
 * Gives mapped lights their shadow or light maps and draws the lights' projections over the main
 * view. The constructor hooks three steps into the scene renderer, and they depend on each other
 * in this order: PrepareFrame hands each light that wants a map a slot index, RenderMaps draws
 * into those slots, and Project draws the scene's lists again with the cookie and map as textures.
 * Slots live in one vector and are used again each frame. DepthBits tells the later steps which
 * kind of map a light got: negative for none, 0 for colour, positive for depth. A light whose map
 * can't be made is passed over, not treated as an error.
 */
#include "scene/ShadowMapper.h"

#include <algorithm>
#include <cmath>

#include "gfx/Display.h"
#include "gfx/TextureLoader.h"
#include "platform/Result.h"
#include "render/Painter.h"
#include "render/Stages.h"
#include "render/Target.h"
#include "render/TextureManager.h"

namespace kes {
namespace {

using RS = gfx::RenderState;
using TSS = gfx::TextureStageState;
using Block = ShadowMapperStates::Block;

constexpr uint32_t kMainView = 16;

// The mapper constructed last. The hooks in TheMappedLightPasses belong to the same object, so
// both are set and cleared together.
ShadowMapper* current = nullptr;

gfx::Device* Dev() { return gfx::TheDevice(); }

void ApplyBlock(StateSetBase& set, size_t i) {
  set.Apply(i);
  ++TheSceneRenderStats().stateBlockApplies;
}

// The white point light a map or projection is lit by, as device light 0.
void WhiteLightAt(Vec3 position) {
  // Light 0 stays set and enabled after the call. Each map or projection that needs it calls this
  // again before drawing, which replaces the position left by the previous light.
  gfx::Light l;
  l.type = gfx::LIGHT_POINT;
  l.diffuse = {1, 1, 1, 0};
  l.position = position;
  l.range = 1.8446743e19f;
  l.attenuation0 = 1;
  Dev()->SetLight(0, l);
  Dev()->LightEnable(0, true);
}

// Null without a texture manager or when the lookup finds nothing. An entry may still hold no
// texture, so callers test that as well.
const TextureEntry* FindCookie(const MappedLight& light) {
  TextureManager* textures = TextureManager::Current();
  return textures ? textures->FindTexture(light.params.texture) : nullptr;
}

// Light space to texture space for an n-texel map: x, y from [-1, 1] to [0, 1] (v down) with a
// half-texel offset. The third output is w, which three projected coordinates divide by (the
// light-space z there would misplace the map by w / (w - near)).
Mat4 TexelMatrix(float n) {
  // For n = 256 the offset is 0.501953: x = -1 lands on 0.001953, which is half of a 1/256 texel,
  // and x = 1 on 1.001953.
  const float offset = 0.5f + 0.5f / n;
  Mat4 s;
  s.m[0][0] = 0.5f;
  s.m[1][1] = -0.5f;
  s.m[2][2] = 0;
  s.m[3][0] = offset;
  s.m[3][1] = offset;
  s.m[3][2] = 1;
  return s;
}

}  // namespace

// The hooks capture this, so the object must stay at its address for as long as they are
// installed; copying is deleted for the class.
ShadowMapper::ShadowMapper() {
  current = this;
  MappedLightPasses& passes = TheMappedLightPasses();
  passes.acquireSlots = [this](Scene& scene) { return PrepareFrame(scene); };
  passes.renderMaps = [this](Scene& scene, const SceneView& camera) { RenderMaps(scene, camera); };
  passes.project = [this](Scene& scene, const SceneView& view, const Mat4& inverseView, const RenderList& opaque,
                          const RenderList& translucent) { Project(scene, view, inverseView, opaque, translucent); };
}

ShadowMapper::~ShadowMapper() {
  // If a newer mapper has taken over, its pointer and hooks must survive the end of this one.
  if (current == this) {
    current = nullptr;
    TheMappedLightPasses() = MappedLightPasses{};
  }
}

ShadowMapper* ShadowMapper::Current() { return current; }

// Settles map size and formats once. Without a device it leaves decided_ false, so that a later
// call tries again; after that the answer holds for the life of the object, even across a device
// reset.
void ShadowMapper::Decide() {
  if (decided_) return;
  gfx::Device* dev = Dev();
  if (!dev) return;
  decided_ = true;
  const gfx::DisplayInfo& d = gfx::Display();
  const Target* target = Target::Current();
  const int32_t code = target ? target->shadow_map_size : 0;
  uint32_t size = code == 1 ? 512 : code == 2 ? 1024 : 256;
  levels_ = d.targetMipLevels;
  // What the device can make of a square map of that size and format; the format is kept only
  // when the answer stays square.
  auto check = [&](uint32_t usage, gfx::Format format, uint32_t* edge) {
    uint32_t w = size, h = size, levels = 1;
    if (format == gfx::Format::Unknown ||
        Failed(gfx::CheckTextureRequirements(dev, &w, &h, &levels, usage, &format, gfx::Pool::Default)) || w != h)
      return gfx::Format::Unknown;
    *edge = w;
    return format;
  };
  depthFormat_ = gfx::Format::Unknown;
  // Projecting with a depth map binds the cookie and the map in separate stages. Success also
  // writes the granted edge into size, so the colour check below asks for that same edge.
  if (d.caps.maxTextureBlendStages >= 3 && d.caps.maxSimultaneousTextures >= 3)
    depthFormat_ = check(gfx::USAGE_DEPTHSTENCIL, d.shadowDepthFormat, &size);
  uint32_t colourEdge = 0;
  colourFormat_ = check(gfx::USAGE_RENDERTARGET, d.presentParams.backBufferFormat, &colourEdge);
  // Both kinds share size_, so they must agree on one edge. If 1024 is wanted and depth gets 1024
  // but colour just 512, colour is given up; if there is no depth format, the size becomes 512 and
  // colour is kept.
  if (colourFormat_ != gfx::Format::Unknown) {
    if (depthFormat_ == gfx::Format::Unknown)
      size = colourEdge;
    else if (colourEdge != size)
      colourFormat_ = gfx::Format::Unknown;
  }
  // An edge of 1 is the mark for no maps at all, and AcquireSlot turns it into -1.
  if (depthFormat_ == gfx::Format::Unknown && colourFormat_ == gfx::Format::Unknown) size = 1;
  size_ = size;
}

uint32_t ShadowMapper::Size() {
  Decide();
  return size_;
}

// Rewinds the counters but keeps the slots, so textures from earlier frames are handed out again.
void ShadowMapper::ResetSlots() { colourCounter_ = depthCounter_ = 0; }

// Makes the texture and its top-level surface from the size, format, usage and levels already in
// the slot. On failure both stay empty, which is how the other methods recognise a slot to skip.
bool ShadowMapper::CreateSlotObjects(Slot& slot) {
  gfx::Device* dev = Dev();
  const bool depth = slot.usage == gfx::USAGE_DEPTHSTENCIL;
  Result r = dev->CreateTexture(slot.size, slot.size, depth ? 1 : slot.levels, slot.usage, slot.format,
                                gfx::Pool::Default, &slot.texture);
  if (Failed(r)) {
    LogFailure("CreateTexture", ResultName(r));
    slot.texture.reset();
    return false;
  }
  r = slot.texture->GetSurfaceLevel(0, &slot.surface);
  if (Failed(r)) {
    LogFailure("GetSurfaceLevel", ResultName(r));
    slot.texture.reset();
    slot.surface.reset();
    return false;
  }
  // A depth map also needs a colour surface to be bound, and a colour map a depth surface. One of
  // each serves all slots. Failing to get one doesn't fail the slot here; BeginSlot refuses it
  // later.
  if (depth && !sharedColour_) {
    r = dev->CreateRenderTarget(size_, size_, gfx::Display().presentParams.backBufferFormat, 0, false, &sharedColour_);
    if (Failed(r)) {
      LogFailure("CreateRenderTarget", ResultName(r));
      sharedColour_.reset();
    }
  }
  if (!depth && !sharedDepth_) {
    if (Target* target = Target::Current()) sharedDepth_ = target->GetDepthSurface(size_, size_);
  }
  return true;
}

int32_t ShadowMapper::AcquireSlot(bool preferDepth) {
  // Size() has to come first, because it runs Decide and so fills in the formats read on the next
  // line.
  if (Size() == 1 || !Dev()) return -1;
  // The preference is not binding: the light gets the other kind when its own has no usable
  // format. DepthBits tells which it became.
  const bool depth = depthFormat_ != gfx::Format::Unknown && (preferDepth || colourFormat_ == gfx::Format::Unknown);
  const uint32_t usage = depth ? gfx::USAGE_DEPTHSTENCIL : gfx::USAGE_RENDERTARGET;
  size_t& counter = depth ? depthCounter_ : colourCounter_;
  // Both kinds sit in one vector, and each counter steps over the other kind. With colour, depth,
  // colour, the colour requests of a frame return 0, then 2, then create slot 3. Indices are
  // returned rather than pointers because push_back may move the slots.
  for (; counter < slots_.size(); ++counter) {
    if (slots_[counter].usage == usage && slots_[counter].texture) return static_cast<int32_t>(counter++);
  }
  Slot slot;
  slot.size = size_;
  slot.levels = depth ? 0 : levels_;
  slot.format = depth ? depthFormat_ : colourFormat_;
  slot.usage = usage;
  if (!CreateSlotObjects(slot)) return -1;
  slots_.push_back(std::move(slot));
  counter = slots_.size();
  return static_cast<int32_t>(slots_.size() - 1);
}

int32_t ShadowMapper::DepthBits(int32_t slot) const {
  if (slot < 0 || static_cast<size_t>(slot) >= slots_.size()) return -1;
  const Slot& s = slots_[static_cast<size_t>(slot)];
  return s.usage == gfx::USAGE_DEPTHSTENCIL ? static_cast<int32_t>(gfx::DepthBits(s.format)) : 0;
}

bool ShadowMapper::BeginSlot(int32_t slot) {
  Target* target = Target::Current();
  if (slot < 0 || static_cast<size_t>(slot) >= slots_.size() || !target) return false;
  Slot& s = slots_[static_cast<size_t>(slot)];
  if (!s.surface) return false;
  const bool depth = s.usage == gfx::USAGE_DEPTHSTENCIL;
  const std::shared_ptr<gfx::Surface>& shared = depth ? sharedColour_ : sharedDepth_;
  if (!shared) return false;
  if (!(depth ? target->SetRenderSurface(shared.get(), s.surface.get())
              : target->SetRenderSurface(s.surface.get(), shared.get())))
    return false;
  // Drawing will change the top level, so the smaller levels are out of date until ProjectLight
  // filters them again.
  s.needsMipmaps = true;
  // Clears to white and the farthest depth: where neither cookie nor caster is drawn, a colour map
  // stays white.
  Dev()->Clear(0, nullptr, gfx::CLEAR_TARGET | gfx::CLEAR_ZBUFFER, 0xFFFFFF, 1.0f, 0);
  return true;
}

void ShadowMapper::DrawCookie(gfx::BaseTexture* texture) {
  gfx::Device* dev = Dev();
  PainterStates& painter = ThePainterStates();
  ApplyBlock(painter, PainterStates::To2D);
  SetStage(*dev, 0, ModulateTexture(gfx::TA_CURRENT));
  dev->SetTexture(0, texture);
  // Pretransformed vertices are shifted by half a pixel so that texels fall on pixel centres. A
  // 256 map is covered from -0.5 to 255.5.
  const float e = static_cast<float>(size_) - 0.5f;
  const QuadVertex quad[4] = {{-0.5f, -0.5f, 1, 1, 0xFFFFFFFF, 0, 0},
                              {e, -0.5f, 1, 1, 0xFFFFFFFF, 1, 0},
                              {-0.5f, e, 1, 1, 0xFFFFFFFF, 0, 1},
                              {e, e, 1, 1, 0xFFFFFFFF, 1, 1}};
  dev->SetVertexShader(gfx::FVF_XYZRHW | gfx::FVF_DIFFUSE | gfx::FVF_TEX1);
  dev->DrawPrimitiveUP(gfx::PrimitiveType::TriangleStrip, 2, quad, sizeof(QuadVertex));
  ApplyBlock(painter, PainterStates::Back3D);
}

// Expects BeginSlot to have bound and cleared the light's slot. A colour map gets the cookie first
// and the casters over it; a depth map needs neither cookie nor light.
void ShadowMapper::RenderShadowMap(Scene& scene, MappedLight& light, const SceneView& camera) {
  gfx::Device* dev = Dev();
  const bool colourMap = DepthBits(light.shadowSlot) == 0;
  if (colourMap) {
    if (const TextureEntry* cookie = FindCookie(light); cookie && cookie->texture) DrawCookie(cookie->texture.get());
    WhiteLightAt(light.WorldPosition());
  }
  // Comes after DrawCookie, which sets and undoes 2D states of its own.
  ApplyBlock(states_, colourMap ? Block::ColourCasters : Block::DepthCasters);
  // Culling and projection use the light's matrices; the basis vectors are then replaced by the
  // camera's.
  SceneView view = MakeSceneView(scene, light.view, light.projection, light.WorldPosition());
  view.right = camera.right;
  view.down = camera.down;
  view.back = camera.back;
  dev->SetTransform(gfx::TransformState::Projection, view.projection);
  dev->SetTransform(gfx::TransformState::View, view.view);
  HandViewToShaders(view, scene);
  const RenderList opaque = BuildRenderList(scene.opaque, view.view, view.projection, light.lightBit);
  const RenderList translucent = BuildRenderList(scene.translucent, view.view, view.projection, light.lightBit);
  // A colour map holds no distances, so it asks for objects marked as casters. A depth map is
  // drawn for shape alone, with no mask.
  const DrawMode mode = colourMap ? DrawMode::Masked : DrawMode::ShapeOnly;
  const uint32_t mask = colourMap ? RenderableObject::kShadowCaster : 0;
  DrawList(opaque, false, mode, view, mask);
  DrawList(translucent, false, mode, view, mask);
  ApplyBlock(states_, Block::AfterMap);
}

bool ShadowMapper::PrepareFrame(Scene& scene) {
  ResetSlots();
  bool asked = false;
  for (MappedLight* light : scene.mappedLights) {
    const int32_t type = light->params.light_type;
    if (type != 1 && type != 2) continue;
    // Reports that a light asked for a map, not that it got one; shadowSlot may still be -1.
    asked = true;
    light->shadowSlot = AcquireSlot(type == 2);
  }
  return asked;
}

void ShadowMapper::RenderMaps(Scene& scene, const SceneView& camera) {
  for (MappedLight* light : scene.mappedLights)
    if (light->shadowSlot >= 0 && BeginSlot(light->shadowSlot)) RenderShadowMap(scene, *light, camera);
}

bool ShadowMapper::ProjectLight(const Scene& scene, MappedLight& light, const Mat4& inverseView,
                                const SceneView& view, const RenderList& opaque, const RenderList& translucent) {
  if (light.params.light_type == 3) return false;
  gfx::Device* dev = Dev();
  const TextureEntry* cookieEntry = FindCookie(light);
  gfx::BaseTexture* cookie = cookieEntry ? cookieEntry->texture.get() : nullptr;
  const int32_t bits = DepthBits(light.shadowSlot);
  Slot* slot = bits >= 0 ? &slots_[static_cast<size_t>(light.shadowSlot)] : nullptr;
  // Casters were drawn into the top level only. The smaller levels are rebuilt once per rendering,
  // and a texture with a single level has none to rebuild.
  if (slot && bits == 0 && slot->needsMipmaps && slot->levels != 1) {
    gfx::FilterTexture(slot->texture.get(), 0, gfx::FILTER_BOX);
    slot->needsMipmaps = false;
  }
  // Without a colour map the cookie is the only image to project. A colour map carries its own
  // image, so that case goes on even without a cookie.
  if (bits != 0 && !cookie) return false;

  WhiteLightAt(light.WorldPosition());
  int32_t blend = std::clamp(light.params.blending_type, 0, 3);
  // Blend types 1 and 2 fall back to 0 on a device that lacks blend operations.
  if (!(gfx::Display().caps.primitiveMiscCaps & gfx::PMISCCAPS_BLENDOP) && (blend == 1 || blend == 2)) blend = 0;

  // Takes a position from the main camera's view space back to the world, then into the light's
  // clip space.
  const Mat4 toLight = inverseView * light.view * light.projection;
  // Without a cookie its matrix is never sampled; the map's texel size keeps it finite.
  const float cookieSize = cookieEntry && cookieEntry->width ? static_cast<float>(cookieEntry->width)
                           : slot                            ? static_cast<float>(slot->size)
                                                             : 1.0f;
  const Mat4 cookieMatrix = toLight * TexelMatrix(cookieSize);
  Mat4 mapMatrix;
  if (slot) {
    Mat4 s = TexelMatrix(static_cast<float>(slot->size));
    if (bits >= 1) {
      // A depth map's third coordinate is compared in units of the stored depth. For 16 bits the
      // range is 65535 and the offset -65.535, so after the divide by w the result is (z/w -
      // 0.001) * 65535. The small offset keeps a surface from shadowing itself. Using ldexp lets
      // 32 bits work without an integer shift overflowing.
      const float range = static_cast<float>(std::ldexp(1.0, bits) - 1.0);
      s.m[2][2] = range;
      s.m[3][2] = -0.001f * range;
    }
    mapMatrix = toLight * s;
  }

  ApplyBlock(states_, Block::BlendType0 + blend);
  ApplyBlock(states_, bits >= 1 ? Block::ProjectionWithDepthMap : Block::ProjectionWithoutDepthMap);
  dev->SetTexture(0, cookie);
  dev->SetTransform(gfx::TextureMatrix(0), cookieMatrix);
  if (bits >= 1) {
    dev->SetTexture(1, slot->texture.get());
    dev->SetTransform(gfx::TextureMatrix(1), mapMatrix);
  } else {
    // Clears stage 1 so that the depth map of an earlier light doesn't stay bound.
    dev->SetTexture(1, nullptr);
  }

  const uint32_t mask = kMainView | (slot ? light.lightBit : 0);
  // A colour map needs two draws per list. Casters receive the cookie alone, since the map shows
  // them in black and would darken them with their own image; receivers get the map, which already
  // contains the cookie.
  auto draw = [&](const RenderList& list, bool backwards) {
    if (bits != 0) {
      DrawList(list, backwards, DrawMode::Masked, view, mask);
      return;
    }
    if (cookie) {
      // Bound again on each call, because the draw for receivers leaves the map and its matrix in
      // stage 0. The second list would otherwise start with them.
      dev->SetTexture(0, cookie);
      dev->SetTransform(gfx::TextureMatrix(0), cookieMatrix);
      DrawList(list, backwards, DrawMode::Masked, view, mask | RenderableObject::kShadowCaster);
    }
    dev->SetTexture(0, slot->texture.get());
    dev->SetTransform(gfx::TextureMatrix(0), mapMatrix);
    DrawList(list, backwards, DrawMode::Masked, view, mask | RenderableObject::kShadowReceiver);
  };
  draw(opaque, false);
  draw(translucent, true);
  (void)scene;
  return true;
}

void ShadowMapper::Project(Scene& scene, const SceneView& view, const Mat4& inverseView, const RenderList& opaque,
                           const RenderList& translucent) {
  // ProjectLight stands before || on purpose: with any first, the lights after the first success
  // would be skipped. It returns false before touching render states, so ProjectionEnd is needed
  // only after a true.
  bool any = false;
  for (MappedLight* light : scene.mappedLights)
    any = ProjectLight(scene, *light, inverseView, view, opaque, translucent) || any;
  if (any) ApplyBlock(states_, Block::ProjectionEnd);
}

// Default-pool objects must be let go before a device reset. The slots keep their size, format and
// usage, so indices held by lights stay valid and RestoreDeviceObjects can build the same textures
// again.
void ShadowMapper::ReleaseDeviceObjects() {
  for (Slot& s : slots_) {
    s.surface.reset();
    s.texture.reset();
  }
  sharedDepth_.reset();
  sharedColour_.reset();
}

void ShadowMapper::RestoreDeviceObjects() {
  if (!Dev()) return;
  // The same slots again; one that cannot be made stays empty and is passed over.
  for (Slot& s : slots_)
    if (!s.texture) CreateSlotObjects(s);
}

}  // namespace kes
