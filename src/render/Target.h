#pragma once
// The render targets: slot 0 is the back buffer, slots 1 to 4 render-target textures sized
// by "targets.bin", and an optional environment cube map. Depth-stencil surfaces are shared
// by size. Each slot is cleared once per frame, on its first selection.
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "archive/Records.h"
#include "gfx/Device.h"
#include "platform/DeviceReset.h"

namespace kes {

class FileTable;

struct TargetSlot {
  std::shared_ptr<gfx::Surface> surface;  // back buffer (slot 0) or the texture's level 0
  std::shared_ptr<gfx::Surface> depth;
  std::shared_ptr<gfx::Texture> texture;  // none for slot 0
  bool clearEnabled = true;
  bool clearThisFrame = false;
  uint32_t width = 0, height = 0;
  gfx::Viewport viewport;
  uint32_t mipLevels = 1;
  gfx::Format format = gfx::Format::Unknown;
  gfx::Format depthFormat = gfx::Format::Unknown;
};

struct EnvMapTarget {
  std::shared_ptr<gfx::CubeTexture> cube;
  std::array<std::shared_ptr<gfx::Surface>, 6> faces;  // +X, -X, +Y, -Y, +Z, -Z
  std::shared_ptr<gfx::Surface> depth;
  uint32_t edge = 0;
  uint32_t mipLevels = 1;
  gfx::Format format = gfx::Format::Unknown;
  gfx::Format depthFormat = gfx::Format::Unknown;
  bool rendered = false;  // set by the scene renderer
};

// Record type "Targets".
class Target : public SELFPACKING {
 public:
  // Slot 0 from the device's current surfaces, then "targets.bin" taken from files (none or a
  // missing file: only the screen), the targets and the env map. Uses gfx::TheDevice().
  explicit Target(FileTable* files);
  ~Target() override;
  Target(const Target&) = delete;
  Target& operator=(const Target&) = delete;

  // The one Target, or none.
  static Target* Current();

  std::string SaveText() const override;
  void LoadText(std::string_view text) override;

  // index 1..4 only: records the type code (table of sizes) and (re)creates the target.
  void SetTargetType(uint32_t index, int32_t code);
  // Records the env-map code (1 → 64 ... 4 → 512, other: none) and (re)creates it.
  void SetEnvMapType(int32_t code);

  // Every slot's pending clear = its clearEnabled.
  void BeginFrame();
  // Makes a slot the render target. mode 1 performs the pending colour clear, 2 keeps it for a
  // later selection, others consume it without clearing. False for a slot without objects.
  bool SelectTarget(uint32_t index, int mode, uint32_t colour, bool clearDepth, bool clearStencil);
  // A foreign surface (shadow maps) as render target; the current index becomes SlotCount().
  bool SetRenderSurface(gfx::Surface* surface, gfx::Surface* depth);
  // Someone set a foreign render target directly: the next selection sets the slot again.
  void ForgetCurrentTarget() { current_ = SlotCount(); }

  void BindTargetTexture(uint32_t stage, uint32_t index) const;
  void BindEnvMap(uint32_t stage) const;
  bool HasEnvMap() const { return env_.cube != nullptr; }

  // Viewport size over texture size: the extent of the texture that was drawn.
  std::pair<float, float> GetTargetScale(uint32_t index) const;
  // The shared depth surface of this size, created on first request; none on failure.
  std::shared_ptr<gfx::Surface> GetDepthSurface(uint32_t width, uint32_t height);

  void ReleaseDeviceObjects();
  void RestoreDeviceObjects();

  uint32_t SlotCount() const { return static_cast<uint32_t>(slots_.size()); }
  const TargetSlot* Slot(uint32_t index) const { return index < slots_.size() ? &slots_[index] : nullptr; }
  void EnableClear(uint32_t index, bool enable) {
    if (index < slots_.size()) slots_[index].clearEnabled = enable;
  }
  EnvMapTarget& EnvMap() { return env_; }
  uint32_t CurrentIndex() const { return current_; }
  size_t DepthPoolSize() const { return pool_.size(); }

  int32_t TargetType(uint32_t index) const { return index < types_.size() ? types_[index] : 0; }
  bool Letterbox() const { return letterbox_; }
  int32_t cinemascope = 0;
  int32_t shadow_map_size = 0;
  int32_t envmap_size = 0;

 private:
  struct PoolEntry {
    std::shared_ptr<gfx::Surface> surface;
    uint32_t width, height;
  };

  void TakeDeviceSurfaces();
  bool CreateTarget(uint32_t index, int32_t code);
  bool CreateSlotObjects(TargetSlot& slot);
  void ReleaseSlot(uint32_t index);
  void ReleaseEnvMap();
  bool CreateEnvMapObjects();
  void MakeScreenCurrent();
  void RefreshAliases();

  std::vector<TargetSlot> slots_;
  std::vector<PoolEntry> pool_;
  EnvMapTarget env_;
  std::vector<int32_t> types_ = std::vector<int32_t>(5, 0);
  uint32_t current_ = 0;
  bool letterbox_ = false;
  uint32_t screenW_ = 0, screenH_ = 0;
  DeviceResetHook resetHook_{[this] { ReleaseDeviceObjects(); }, [this] { RestoreDeviceObjects(); }};
};

// The record of "targets.bin".
std::string WriteTargetsRecord(int32_t cinemascope, int32_t shadowMapSize, int32_t envmapSize,
                               const std::vector<int32_t>& types);

}  // namespace kes
