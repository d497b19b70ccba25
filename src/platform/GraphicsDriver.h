#pragma once

namespace kes {

// Keeps the OpenGL driver's libraries loaded for the rest of the process once a context exists:
// a device reset or a probe context then does not unload and reload the driver, and what the
// driver keeps stays attributed to it (the sanitizer run names its leaks by library).
void KeepGraphicsDriverLoaded();

}  // namespace kes
