#pragma once
// The objects released and restored around a reset of the graphics device. An object that
// holds device resources (or recorded device state) joins by holding a DeviceResetHook; the
// frame loop calls ReleaseDeviceResources before the reset and RestoreDeviceResources after
// it. Release runs newest member first, restore oldest first, as construction and destruction
// would. Main thread only.
#include <functional>

namespace kes {

class DeviceResetHook {
 public:
  // release runs before every reset, restore (when given) after a successful one.
  explicit DeviceResetHook(std::function<void()> release, std::function<void()> restore = {});
  ~DeviceResetHook();
  DeviceResetHook(const DeviceResetHook&) = delete;
  DeviceResetHook& operator=(const DeviceResetHook&) = delete;

 private:
  friend void ReleaseDeviceResources();
  friend void RestoreDeviceResources();
  std::function<void()> release_, restore_;
};

void ReleaseDeviceResources();
void RestoreDeviceResources();

}  // namespace kes
