#pragma once
// Shadow and light maps of mapped lights: one program-wide owner of the map textures that hands
// out per-frame slots, renders colour light maps (the cookie with the casters drawn black over
// it) or depth shadow maps, and projects each light's cookie and map onto the objects it
// reaches after the main view. Installs itself as the scene renderer's mapped-light passes.
#include <cstdint>
#include <memory>
#include <vector>

#include "gfx/Device.h"
#include "math/Matrix.h"
#include "platform/DeviceReset.h"
#include "render/StateSets.h"
#include "scene/SceneRenderer.h"

namespace kes {

struct TextureEntry;

class ShadowMapper {
 public:
  struct Slot {
    std::shared_ptr<gfx::Texture> texture;
    std::shared_ptr<gfx::Surface> surface;
    uint32_t size = 0;
    uint32_t levels = 0;  // 0 for depth maps
    gfx::Format format = gfx::Format::Unknown;
    uint32_t usage = 0;  // USAGE_RENDERTARGET (colour) or USAGE_DEPTHSTENCIL (depth)
    bool needsMipmaps = false;
  };

  // Empty; sizes and formats are decided on first use. Becomes the current mapper and the
  // renderer's passes.
  ShadowMapper();
  ~ShadowMapper();
  ShadowMapper(const ShadowMapper&) = delete;
  ShadowMapper& operator=(const ShadowMapper&) = delete;

  static ShadowMapper* Current();

  void ResetSlots();
  // The next slot of the kind this frame (created when none is left), or -1 without shadows
  // or on a creation failure (logged).
  int32_t AcquireSlot(bool preferDepth);
  // Makes the slot the render target and clears it.
  bool BeginSlot(int32_t slot);
  // 32, 24, 16 or 15 for a depth slot, 0 for a colour slot, -1 for no slot.
  int32_t DepthBits(int32_t slot) const;
  // Fills the current map with texture.
  void DrawCookie(gfx::BaseTexture* texture);

  // Camera-facing objects in the map face the frame's camera, whose basis camera gives.
  void RenderShadowMap(Scene& scene, MappedLight& light, const SceneView& camera);
  // One light's pass over the main view's lists; false when the light was skipped.
  bool ProjectLight(const Scene& scene, MappedLight& light, const Mat4& inverseView, const SceneView& view,
                    const RenderList& opaque, const RenderList& translucent);

  // Map edge (1: no shadows), decided on the first call.
  uint32_t Size();
  gfx::Format ColourFormat() { return Decide(), colourFormat_; }
  gfx::Format DepthFormat() { return Decide(), depthFormat_; }
  const std::vector<Slot>& Slots() const { return slots_; }

  void ReleaseDeviceObjects();
  void RestoreDeviceObjects();

 private:
  void Decide();
  bool CreateSlotObjects(Slot& slot);
  bool PrepareFrame(Scene& scene);
  void RenderMaps(Scene& scene, const SceneView& camera);
  void Project(Scene& scene, const SceneView& view, const Mat4& inverseView, const RenderList& opaque,
               const RenderList& translucent);

  bool decided_ = false;
  uint32_t size_ = 1, levels_ = 1;
  gfx::Format colourFormat_ = gfx::Format::Unknown, depthFormat_ = gfx::Format::Unknown;
  std::vector<Slot> slots_;
  size_t colourCounter_ = 0, depthCounter_ = 0;
  std::shared_ptr<gfx::Surface> sharedDepth_, sharedColour_;
  ShadowMapperStates states_;
  DeviceResetHook resetHook_{[this] { ReleaseDeviceObjects(); }, [this] { RestoreDeviceObjects(); }};
};

}  // namespace kes
