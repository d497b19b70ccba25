#pragma once
// Managers whose subsystems have not landed yet: created and destroyed in their places in the
// start-up and shut-down orders, holding nothing.
namespace kes::pending {

struct Target {
  void StartFrame() {}
  void ReleaseDeviceObjects() {}
  void CreateDeviceObjects() {}
};
struct ShadowMapper {
  void ReleaseDeviceObjects() {}
  void CreateDeviceObjects() {}
};
struct TextureManager {};
struct ShaderManager {};

}  // namespace kes::pending
