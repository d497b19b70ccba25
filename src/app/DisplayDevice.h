#pragma once
// The main window and the graphics device: remembered display settings, window creation,
// presentation parameters, device creation and the capabilities the rest of the engine reads.
#include <memory>
#include <optional>

#include "app/Options.h"
#include "gfx/Device.h"
#include "gfx/Display.h"
#include "platform/Window.h"

namespace kes {

// The remembered display settings (key "Software\\Tolvern\\Sablewick").
struct DisplaySettings {
  uint32_t adapter = 0;
  gfx::DisplayMode mode{1024, 768, 200, gfx::Format::X8R8G8B8};
  uint32_t multisampleType = 3;
  uint32_t soundDevice = 0;
  bool referenceRasterizer = false;
};

DisplaySettings LoadDisplaySettings();
void SaveDisplaySettings(const DisplaySettings& s);

// Width 640 to 1280, 4:3, a format of known depth.
bool IsAcceptedMode(const gfx::DisplayMode& m);

class DisplayDevice {
 public:
  DisplayDevice();
  ~DisplayDevice();

  // Settings, window, device. False: the program is not to start (it then ends quietly).
  // Throws the texts that end the program with "Error!".
  bool SetUp(const Options& options);

  Window* GetWindow() { return window_.get(); }
  gfx::Device* Device() { return device_.get(); }
  gfx::Surface* CaptureSurface() { return captureSurface_.get(); }
  void SetCaptureSurface(std::unique_ptr<gfx::Surface> s) { captureSurface_ = std::move(s); }

  // Tests replace the capabilities the device reports.
  static void OverrideCaps(std::optional<gfx::Caps> caps);

 private:
  std::unique_ptr<Window> window_;
  std::unique_ptr<gfx::Device> device_;
  std::unique_ptr<gfx::Surface> captureSurface_;
};

}  // namespace kes
