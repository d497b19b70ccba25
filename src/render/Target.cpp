/*
 * Creates the screen slot, the texture targets and the environment cube, and switches the device
 * between them. The constructor reads the type codes, then SetTargetType and SetEnvMapType turn
 * them into sizes and device objects. In each frame BeginFrame arms the clears and SelectTarget
 * spends them, closing the open scene and starting a new one around the switch. Around a device
 * reset, ReleaseDeviceObjects drops the surfaces but keeps codes and sizes, from which
 * RestoreDeviceObjects builds them again. current_ tells which slot the device draws to, so code
 * that changes the render target has to keep it in step.
 */
#include "render/Target.h"

#include <algorithm>
#include <cstdio>

#include "archive/FileTable.h"
#include "gfx/Display.h"
#include "gfx/TextureLoader.h"
#include "platform/Result.h"
#include "render/TextureManager.h"

namespace kes {
namespace {

Target* g_current = nullptr;

constexpr std::string_view kTargetsType = "Targets";

std::string TypeName(size_t i) { return "target" + std::to_string(i); }

gfx::Device* Dev() { return gfx::TheDevice(); }

void ClearRect(gfx::Device* dev, int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  const gfx::Rect r{x1, y1, x2, y2};
  dev->Clear(1, &r, gfx::CLEAR_TARGET, 0xFF000000, 1.0f, 0);
}

}  // namespace

Target* Target::Current() { return g_current; }

Target::Target(FileTable* files) {
  // Set before any target is created, so that Current() already answers during the alias refreshes
  // made by SetTargetType.
  g_current = this;
  const gfx::DisplayInfo& d = gfx::Display();
  screenW_ = d.presentParams.backBufferWidth;
  screenH_ = d.presentParams.backBufferHeight;
  // TakeDeviceSurfaces writes into slot 0, so the slot has to exist first.
  slots_.emplace_back();
  TakeDeviceSurfaces();
  std::vector<uint8_t> bytes;
  if (files && files->Take("targets.bin", bytes)) LoadText(RecordText(bytes));
  // Slot 0 always has the full-screen code, whatever the record holds for it.
  types_[0] = 5;
  // Read before the targets are created, because CreateTarget shortens screen-sized viewports by
  // it. Later changes of cinemascope do not alter it.
  letterbox_ = cinemascope != 0;
  TargetSlot& s0 = slots_[0];
  // A 16:9 band centred on the screen: 640x480 gives 640 * 9 / 16 = 360 lines starting at y = 60.
  // On a screen wider than 16:9 the height is capped at the screen's, which leaves no bars.
  const uint32_t h = letterbox_ ? std::min((screenW_ * 9) >> 4, screenH_) : screenH_;
  s0.viewport = {0, (screenH_ - h) >> 1, screenW_, h, 0.0f, 1.0f};
  for (uint32_t i = 1; i <= 4; ++i) SetTargetType(i, types_[i]);
  SetEnvMapType(envmap_size);
  if (gfx::Device* dev = Dev()) dev->Clear(0, nullptr, gfx::CLEAR_TARGET, 0xFF000000, 1.0f, 0);
}

Target::~Target() {
  // Slot 0 is left out because each ReleaseSlot needs its surface to make the screen current.
  for (uint32_t i = static_cast<uint32_t>(slots_.size()); i-- > 1;) ReleaseSlot(i);
  ReleaseEnvMap();
  pool_.clear();
  // Cleared before the alias refresh, so a lookup of Current() made during it no longer finds this
  // object.
  if (g_current == this) g_current = nullptr;
  RefreshAliases();
}

void Target::TakeDeviceSurfaces() {
  TargetSlot& s0 = slots_[0];
  const gfx::DisplayInfo& d = gfx::Display();
  s0.width = screenW_;
  s0.height = screenH_;
  s0.format = d.presentParams.backBufferFormat;
  s0.depthFormat = d.presentParams.autoDepthStencilFormat;
  gfx::Device* dev = Dev();
  if (!dev) return;
  dev->GetRenderTarget(&s0.surface);
  // A device without a depth surface is allowed; slot 0 then has none and SelectTarget skips the
  // depth and stencil clears.
  if (Failed(dev->GetDepthStencilSurface(&s0.depth))) s0.depth.reset();
}

std::string Target::SaveText() const {
  return WriteTargetsRecord(cinemascope, shadow_map_size, envmap_size, types_);
}

// Stores values only; objects are created by SetTargetType and SetEnvMapType. A record of another
// type changes nothing.
void Target::LoadText(std::string_view text) {
  const FieldMap m = ParseRecord(text);
  if (!IsRecordType(m, kTargetsType)) return;
  cinemascope = GetInt32(m, "cinemascope");
  shadow_map_size = GetInt32(m, "shadow_map_size");
  envmap_size = GetInt32(m, "envmap_size");
  // Reading stops at the first missing name: with target0, target1 and target3 present, target3 is
  // ignored.
  for (size_t i = 0; HasField(m, TypeName(i)); ++i) {
    if (i >= types_.size()) types_.resize(i + 1, 0);
    types_[i] = GetInt32(m, TypeName(i));
  }
}

std::string WriteTargetsRecord(int32_t cinemascope, int32_t shadowMapSize, int32_t envmapSize,
                               const std::vector<int32_t>& types) {
  FieldMap m = NewRecord(kTargetsType);
  SetInt32(m, "cinemascope", cinemascope);
  SetInt32(m, "shadow_map_size", shadowMapSize);
  SetInt32(m, "envmap_size", envmapSize);
  // Numbered without gaps, so the loop in LoadText reads every code back.
  for (size_t i = 0; i < types.size(); ++i) SetInt32(m, TypeName(i), types[i]);
  return FormatRecord(m);
}

void Target::SetTargetType(uint32_t index, int32_t code) {
  if (index == 0 || index > 4) return;
  if (index >= types_.size()) types_.resize(index + 1, 0);
  // The code is kept even when creation fails or the code means no target, so SaveText writes what
  // was asked for.
  types_[index] = code;
  if (code >= 1 && code <= 7) {
    CreateTarget(index, code);
  } else if (index < slots_.size()) {
    ReleaseSlot(index);
  }
  if (TextureManager* tm = TextureManager::Current()) tm->RefreshTargetAlias(static_cast<int>(index));
}

// Codes 1 to 4 give squares of 128, 256, 512 and 1024; codes 5 to 7 give the screen size divided
// by 1, 2 and 4. The slot list grows to reach index, and slots skipped on the way stay without
// objects.
bool Target::CreateTarget(uint32_t index, int32_t code) {
  if (index < slots_.size()) ReleaseSlot(index);
  const size_t oldCount = slots_.size();
  if (slots_.size() < index + 1) slots_.resize(index + 1);
  uint32_t w, h;
  bool screenDerived = false;
  if (code >= 5) {
    const uint32_t shift = static_cast<uint32_t>(code - 5);  // markers 0, 1, 2
    w = screenW_ >> shift;
    h = screenH_ >> shift;
    screenDerived = true;
  } else {
    w = h = 128u << (code - 1);
  }
  const gfx::DisplayInfo& d = gfx::Display();
  // Taken after the resize, which may move the slots in memory.
  TargetSlot& slot = slots_[index];
  slot.width = w;
  slot.height = h;
  slot.mipLevels = 1;
  slot.format = d.presentParams.backBufferFormat;
  slot.depthFormat = d.presentParams.autoDepthStencilFormat;
  gfx::CheckTextureRequirements(Dev(), &slot.width, &slot.height, &slot.mipLevels, gfx::USAGE_RENDERTARGET,
                                &slot.format, gfx::Pool::Default);
  // The requested size is drawn; a texture enlarged by the device is used in its upper-left
  // part (never beyond the texture, should the device have made it smaller).
  const uint32_t vh = std::min(h, letterbox_ && screenDerived ? (w * 9) >> 4 : h);
  slot.viewport = {0, 0, std::min(w, slot.width), std::min(vh, slot.height), 0.0f, 1.0f};
  if (!CreateSlotObjects(slot)) {
    // Removes slots added by this call. A slot that existed before stays, without objects, and
    // SelectTarget refuses it.
    slots_.resize(std::max(oldCount, static_cast<size_t>(1)));
    return false;
  }
  return true;
}

bool Target::CreateSlotObjects(TargetSlot& slot) {
  // Existing objects are kept, so calling this again is harmless; replacing them takes a
  // ReleaseSlot first.
  if (slot.surface || slot.depth || slot.texture) return true;
  gfx::Device* dev = Dev();
  if (!dev) return false;
  // CheckResult returns true on failure, here and below.
  if (CheckResult(dev->CreateTexture(slot.width, slot.height, 1, gfx::USAGE_RENDERTARGET, slot.format,
                                     gfx::Pool::Default, &slot.texture),
                  "CreateTexture")) {
    slot.texture.reset();
    return false;
  }
  auto release = [&slot] {
    slot.surface.reset();
    slot.texture.reset();
    slot.depth.reset();
  };
  if (CheckResult(slot.texture->GetSurfaceLevel(0, &slot.surface), "GetSurfaceLevel")) {
    release();
    return false;
  }
  slot.depth = GetDepthSurface(slot.width, slot.height);
  if (!slot.depth) {
    release();
    return false;
  }
  // A new texture has undefined contents, so it is cleared to opaque black once. That needs it as
  // render target for a moment, and the previous pair is held and put back so that current_ stays
  // true.
  std::shared_ptr<gfx::Surface> oldColour, oldDepth;
  dev->GetRenderTarget(&oldColour);
  if (Failed(dev->GetDepthStencilSurface(&oldDepth))) oldDepth.reset();
  if (!CheckResult(dev->SetRenderTarget(slot.surface.get(), slot.depth.get()), "SetRenderTarget"))
    dev->Clear(0, nullptr, gfx::CLEAR_TARGET, 0xFF000000, 1.0f, 0);
  dev->SetRenderTarget(oldColour.get(), oldDepth.get());
  return true;
}

// Size alone is enough as the key because the format is the same for every entry. Slots of equal
// size, and the cube, share one surface, so drawing into one overwrites the depth of the other.
std::shared_ptr<gfx::Surface> Target::GetDepthSurface(uint32_t width, uint32_t height) {
  for (const PoolEntry& e : pool_)
    if (e.width == width && e.height == height) return e.surface;
  gfx::Device* dev = Dev();
  if (!dev) return nullptr;
  std::shared_ptr<gfx::Surface> s;
  if (CheckResult(dev->CreateDepthStencilSurface(width, height, gfx::Display().presentParams.autoDepthStencilFormat,
                                                 0, &s),
                  "CreateDepthStencilSurface"))
    return nullptr;
  pool_.push_back({s, width, height});
  return s;
}

// Does nothing once slot 0 has lost its surface, as happens during ReleaseDeviceObjects.
void Target::MakeScreenCurrent() {
  gfx::Device* dev = Dev();
  if (!dev || slots_.empty() || !slots_[0].surface) return;
  dev->SetRenderTarget(slots_[0].surface.get(), slots_[0].depth.get());
  current_ = 0;
}

void Target::ReleaseSlot(uint32_t index) {
  if (index >= slots_.size()) return;
  // The device must not go on drawing into a surface that is about to be dropped. Width, height
  // and format stay in the slot for a later CreateSlotObjects, and the depth surface lives on in
  // the pool.
  MakeScreenCurrent();
  TargetSlot& s = slots_[index];
  s.surface.reset();
  s.texture.reset();
  s.depth.reset();
}

void Target::SetEnvMapType(int32_t code) {
  envmap_size = code;
  ReleaseEnvMap();
  if (code < 1 || code > 4) return;
  const gfx::DisplayInfo& d = gfx::Display();
  // Code 1 gives 32 << 1 = 64 and code 4 gives 512; the device check may then adjust the edge.
  env_.edge = 32u << code;
  env_.mipLevels = 1;
  env_.format = d.presentParams.backBufferFormat;
  env_.depthFormat = d.presentParams.autoDepthStencilFormat;
  gfx::CheckCubeTextureRequirements(Dev(), &env_.edge, &env_.mipLevels, gfx::USAGE_RENDERTARGET, &env_.format,
                                    gfx::Pool::Default);
  CreateEnvMapObjects();
}

bool Target::CreateEnvMapObjects() {
  if (env_.cube || env_.depth) return true;
  gfx::Device* dev = Dev();
  if (!dev || env_.edge == 0) return false;
  const Result r =
      dev->CreateCubeTexture(env_.edge, env_.mipLevels, gfx::USAGE_RENDERTARGET, env_.format, gfx::Pool::Default, &env_.cube);
  if (Failed(r)) {
    env_.cube.reset();
    LogFailure("CreateCubeTexture", ResultName(r));
    return false;
  }
  // A face that cannot be fetched stays null, and the cube is kept.
  for (uint32_t f = 0; f < 6; ++f)
    if (CheckResult(env_.cube->GetCubeMapSurface(static_cast<gfx::CubeFace>(f), 0, &env_.faces[f]), "GetCubeMapSurface"))
      env_.faces[f].reset();
  env_.depth = GetDepthSurface(env_.edge, env_.edge);
  if (!env_.depth) {
    ReleaseEnvMap();
    return false;
  }
  return true;
}

void Target::ReleaseEnvMap() {
  if (env_.cube || env_.depth) MakeScreenCurrent();
  for (auto& f : env_.faces) f.reset();
  env_.cube.reset();
  env_.depth.reset();
}

void Target::BeginFrame() {
  // A change made through EnableClear takes effect at the next call of this.
  for (TargetSlot& s : slots_) s.clearThisFrame = s.clearEnabled;
}

bool Target::SelectTarget(uint32_t index, int mode, uint32_t colour, bool clearDepth, bool clearStencil) {
  if (index >= slots_.size() || !slots_[index].surface) return false;
  gfx::DisplayInfo& d = gfx::Display();
  gfx::Device* dev = d.device;
  if (!dev) return false;
  // The scene is closed before the target changes and the clears run; a successful return leaves a
  // new scene open.
  if (d.inScene) {
    dev->EndScene();
    d.inScene = false;
  }
  TargetSlot& s = slots_[index];
  if (index != current_) CheckResult(dev->SetRenderTarget(s.surface.get(), s.depth.get()), "SetRenderTarget");
  const gfx::Viewport& vp = s.viewport;
  uint32_t flags = 0;
  if (s.clearThisFrame) {
    if (index == 0 && vp.y != 0) {
      const auto x1 = static_cast<int32_t>(vp.x), x2 = static_cast<int32_t>(vp.x + vp.width);
      ClearRect(dev, x1, 0, x2, static_cast<int32_t>(vp.y));
      ClearRect(dev, x1, static_cast<int32_t>(vp.y + vp.height), x2, static_cast<int32_t>(s.height));
    }
    if (mode == 1) flags |= gfx::CLEAR_TARGET;
  }
  // Depth and stencil follow the arguments on every selection, not once a frame. The stencil flag
  // needs a format with stencil bits, since the device rejects a clear of a part that is absent.
  if (clearDepth && s.depth) flags |= gfx::CLEAR_ZBUFFER;
  if (clearStencil && s.depth && gfx::IsStencilFormat(s.depth->GetFormat())) flags |= gfx::CLEAR_STENCIL;
  if (flags) {
    const gfx::Rect r{static_cast<int32_t>(vp.x), static_cast<int32_t>(vp.y), static_cast<int32_t>(vp.x + vp.width),
                      static_cast<int32_t>(vp.y + vp.height)};
    dev->Clear(1, &r, flags, colour, 1.0f, 0);
  }
  // Mode 2 leaves the clear pending: selecting with 2 and then with 1 clears the colour on the
  // second call.
  if (mode != 2) s.clearThisFrame = false;
  dev->SetViewport(vp);
  current_ = index;
  if (!d.inScene) {
    if (CheckResult(dev->BeginScene(), "BeginScene")) return false;
    d.inScene = true;
  }
  return true;
}

bool Target::SetRenderSurface(gfx::Surface* surface, gfx::Surface* depth) {
  gfx::DisplayInfo& d = gfx::Display();
  gfx::Device* dev = d.device;
  if (!dev) return false;
  if (d.inScene) {
    dev->EndScene();
    d.inScene = false;
  }
  const Result r = dev->SetRenderTarget(surface, depth);
  if (Failed(r)) LogFailure("SetRenderTarget", ResultName(r));
  // No slot has this index, so the next SelectTarget sees a difference and sets the render target
  // again.
  current_ = SlotCount();
  if (CheckResult(dev->BeginScene(), "BeginScene")) return false;
  d.inScene = true;
  return true;
}

void Target::BindTargetTexture(uint32_t stage, uint32_t index) const {
  // Slot 0 has no texture, so asking for it leaves the stage unchanged. BindEnvMap differs:
  // without a cube it binds null.
  if (index >= slots_.size() || !slots_[index].texture) return;
  if (gfx::Device* dev = Dev()) dev->SetTexture(stage, slots_[index].texture.get());
}

void Target::BindEnvMap(uint32_t stage) const {
  if (gfx::Device* dev = Dev()) dev->SetTexture(stage, env_.cube.get());
}

// A 320x240 drawing in a texture enlarged to 512x256 gives 0.625 and 0.9375, the texture
// coordinates where the drawn part ends.
std::pair<float, float> Target::GetTargetScale(uint32_t index) const {
  if (index >= slots_.size() || slots_[index].width == 0 || slots_[index].height == 0) return {1.0f, 1.0f};
  const TargetSlot& s = slots_[index];
  return {static_cast<float>(s.viewport.width) / static_cast<float>(s.width),
          static_cast<float>(s.viewport.height) / static_cast<float>(s.height)};
}

void Target::RefreshAliases() {
  if (TextureManager* tm = TextureManager::Current())
    for (int i = 1; i <= 4; ++i) tm->RefreshTargetAlias(i);
}

void Target::ReleaseDeviceObjects() {
  // Slot 0 goes first, and its ReleaseSlot makes the screen current before dropping the surface.
  // Everything in the default pool has to be gone before a device reset can succeed, which is why
  // the depth pool is emptied too.
  for (uint32_t i = 0; i < slots_.size(); ++i) ReleaseSlot(i);
  ReleaseEnvMap();
  pool_.clear();
  RefreshAliases();
}

void Target::RestoreDeviceObjects() {
  for (uint32_t i = 1; i < slots_.size(); ++i) {
    // Sizes come from the slots as they were first created; the codes only tell which slots should
    // have objects.
    const int32_t code = TargetType(i);
    if (code >= 1 && code <= 7) CreateSlotObjects(slots_[i]);
  }
  if (envmap_size >= 1 && envmap_size <= 4) CreateEnvMapObjects();
  // Fetches the back buffer and depth surface again, which the flags below depend on. The screen
  // size remains the one read at construction.
  TakeDeviceSurfaces();
  current_ = 0;
  if (gfx::Device* dev = Dev()) {
    const uint32_t flags = gfx::CLEAR_TARGET | (slots_[0].depth ? gfx::CLEAR_ZBUFFER : 0);
    // Clearing, presenting and clearing again puts black on the screen and in the buffer drawn
    // next, so no stale image shows.
    dev->Clear(0, nullptr, flags, 0xFF000000, 1.0f, 0);
    dev->Present();
    dev->Clear(0, nullptr, flags, 0xFF000000, 1.0f, 0);
  }
  RefreshAliases();
}

}  // namespace kes
