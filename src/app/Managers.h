#pragma once
// Managers whose subsystems have not landed yet: created and destroyed in their places in the
// start-up and shut-down orders, holding nothing.
#include "platform/DeviceReset.h"

namespace kes::pending {

struct ShadowMapper {
  void ReleaseDeviceObjects() {}
  void CreateDeviceObjects() {}
  DeviceResetHook resetHook{[this] { ReleaseDeviceObjects(); }, [this] { CreateDeviceObjects(); }};
};

}  // namespace kes::pending
