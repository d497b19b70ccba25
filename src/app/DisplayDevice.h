#pragma once
// The main window and the graphics device: remembered display settings, window creation,
// presentation parameters, device creation and the capabilities the rest of the engine reads.
#include <memory>
#include <optional>

#include "app/DisplaySettings.h"
#include "app/Options.h"
#include "gfx/Device.h"
#include "gfx/Display.h"
#include "platform/Window.h"

namespace kes {

class MusicController;

class DisplayDevice {
 public:
  DisplayDevice();
  ~DisplayDevice();

  // Settings (the settings dialog unless --no-dialog or headless), window, device. False: the
  // program is not to start (it then ends quietly). Throws the texts that end the program with
  // "Error!". music, when given, gets the chosen sound device.
  bool SetUp(const Options& options, MusicController* music = nullptr);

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
