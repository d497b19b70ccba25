#pragma once
// Managers whose subsystems have not landed yet: created and destroyed in their places in the
// start-up and shut-down orders, holding nothing.
namespace kes::pending {

struct ShadowMapper {
  void ReleaseDeviceObjects() {}
  void CreateDeviceObjects() {}
};

}  // namespace kes::pending
