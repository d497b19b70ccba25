#pragma once
// What the display set-up learned about the device and the per-frame flags that every
// drawing part reads. Filled by the application shell once the device exists.
#include <cstdint>

#include "gfx/Device.h"

namespace kes::gfx {

constexpr uint32_t USAGE_SOFTWAREPROCESSING = 0x10;

struct DisplayInfo {
  Device* device = nullptr;
  PresentParams presentParams;
  Caps caps;
  uint32_t vpUsage = 0, vp2Usage = 0, vp4Usage = 0, shaderVpUsage = 0;
  Format shadowDepthFormat = Format::Unknown;
  bool supportsDXT1 = false, supportsDXT3 = false, supportsV8U8 = false, supportsL8 = false,
       supportsA8L8 = false;
  uint32_t targetMipLevels = 1;
  // Frame flags.
  bool redrawRequested = false;  // draw the next frame even if the time stood still
  bool inScene = false;          // a BeginScene is open
  bool stencilActive = false;    // stencil states in force this frame
};

DisplayInfo& Display();
// The supports* flags and shadowDepthFormat (the first depth format usable as a texture) from
// what d.device takes for textures.
void ProbeTextureFormats(DisplayInfo& d);
inline Device* TheDevice() { return Display().device; }

}  // namespace kes::gfx
