#pragma once
// The benchmarks' screen: a hidden window and a device of width × height with an X8R8G8B8 back
// buffer, D24S8 depth and no vertical sync, published through gfx::Display() the way the
// display set-up does it. Leaves both empty when there is no video.
#include <memory>
#include <string>

#include "gfx/Device.h"
#include "gfx/Display.h"
#include "platform/DebugLog.h"
#include "platform/Window.h"

namespace kes::bench {

inline void CreateHeadlessDevice(uint32_t width, uint32_t height, std::unique_ptr<Window>& window,
                                 std::unique_ptr<gfx::Device>& device) {
  SetLogToStderr(false);
  std::string error;
  if (!InitVideo(true, &error)) return;
  window = std::make_unique<Window>("bench", static_cast<int>(width), static_cast<int>(height), false);
  gfx::PresentParams pp;
  pp.backBufferWidth = width;
  pp.backBufferHeight = height;
  pp.backBufferFormat = gfx::Format::X8R8G8B8;
  pp.enableAutoDepthStencil = true;
  pp.autoDepthStencilFormat = gfx::Format::D24S8;
  pp.presentationInterval = gfx::PRESENT_INTERVAL_IMMEDIATE;
  if (gfx::CreateDevice(*window, pp, nullptr, &device) != res::OK) return;
  gfx::DisplayInfo& d = gfx::Display();
  d.device = device.get();
  d.presentParams = pp;
  device->GetDeviceCaps(&d.caps);
}

}  // namespace kes::bench
