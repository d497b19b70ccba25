/*
 * Turns the remembered display settings into a window and a graphics device, and publishes the
 * result in the shared gfx::Display() record. SetUp loads the settings, settles them in the dialog
 * or through SettingsModel, makes the window, makes the device on it, then fills the record with
 * the capabilities and the vertex processing derived from them. The destructor takes the same
 * pieces down in reverse. The record holds a raw pointer to the device this class owns, so the two
 * must be cleared together.
 */
#include "app/DisplayDevice.h"

#include <sys/utsname.h>

#include <cstdio>
#include <string>

#include "app/SettingsDialog.h"
#include "audio/MusicController.h"
#include "gfx/Multisample.h"
#include "platform/DebugLog.h"
#include "platform/DisplayModes.h"
#include "platform/Error.h"
#include "platform/MessageBox.h"
#include "platform/Result.h"

namespace kes {
namespace {

// Read by SetUp when it creates the device, so an override has to be in place before that call;
// setting it later leaves an existing device as it is.
std::optional<gfx::Caps> g_capsOverride;

gfx::DisplayMode ToDisplayMode(const VideoMode& m) {
  return {static_cast<uint32_t>(m.width), static_cast<uint32_t>(m.height), static_cast<uint32_t>(m.refreshRate),
          DisplayFormatOfDepth(m.depth)};
}

std::string OperatingSystemLine() {
  utsname u{};
  if (uname(&u) != 0) return "Operating System: unknown\r\n";
  return std::string("Operating System: ") + u.sysname + " Version " + u.release + " " + u.version + "\r\n";
}

// Reads the usage flags, so SetUp must have derived them first. The order of the tests matters:
// vpUsage is set when all processing is in software, while one of the other flags alone means a
// mixture. With three blend matrices, for example, just vp4Usage is set and the answer is ",
// MixedVP".
const char* VertexProcessingName(const gfx::DisplayInfo& d) {
  if (d.vpUsage) return ", SWVP";
  if (d.vp2Usage || d.vp4Usage || d.shaderVpUsage) return ", MixedVP";
  if (d.caps.devCaps & gfx::DEVCAPS_PUREDEVICE) return ", Pure HWVP";
  return ", HWVP";
}

}  // namespace

void DisplayDevice::OverrideCaps(std::optional<gfx::Caps> caps) { g_capsOverride = caps; }

DisplayDevice::DisplayDevice() = default;

// The capture surface goes before the device and the device before its window. The video system is
// shut down last, once nothing made on it is left.
DisplayDevice::~DisplayDevice() {
  gfx::DisplayInfo& d = gfx::Display();
  captureSurface_.reset();
  device_.reset();
  // Drops the raw device pointer and the capabilities, so that readers of the shared record do not
  // find a destroyed device.
  d = gfx::DisplayInfo{};
  window_.reset();
  ShutdownVideo();
}

// Returns false when video cannot start, the dialog is declined or the message pump reports an
// end. Throws when the device cannot be made or has too few blend stages; in that second case the
// window and device stay with this object until it is destroyed.
bool DisplayDevice::SetUp(const Options& options, MusicController* music) {
  std::string videoError;
  if (!InitVideo(options.headless, &videoError)) {
    ShowErrorBox("Error", "No display and no offscreen rendering available: " + videoError);
    return false;
  }
  DebugOutput("Kestrane built on Dec 14 2004\r\n");
  DebugOutput(OperatingSystemLine());

  DisplaySettings settings = LoadDisplaySettings();
  bool windowed = options.windowed;
  std::vector<std::string> soundDevices;
  // Without music the list stays empty, and SettingsModel then falls back to sound device 0.
  if (music) music->EnumerateDevices(soundDevices);
  auto samples = [](gfx::Format f, uint32_t n) { return Succeeded(gfx::CheckDeviceMultiSampleType(f, false, n)); };
  ModeOffer offer;
  // A headless run lists no modes, so the offer stays empty and the remembered mode is used
  // further down.
  if (!VideoIsHeadless()) {
    std::vector<gfx::DisplayMode> listed;
    for (const VideoMode& m : ListVideoModes()) listed.push_back(ToDisplayMode(m));
    offer = OfferModes(listed, ToDisplayMode(DesktopVideoMode()));
    for (const std::string& line : offer.log) DebugOutput(line);
  }
  if (!options.noDialog && !VideoIsHeadless()) {
    SettingsDialog dialog(SettingsModel(offer.modes, samples, settings, soundDevices.size()), windowed);
    if (!dialog.Run()) return false;
    settings = dialog.Model().Settings();
    windowed = dialog.Windowed();
  } else {
    // Without the dialog the remembered settings go through its rules: the closest offered
    // mode and the most samples the device takes up to the remembered count. Headless, or when
    // the display offers nothing, the remembered mode stands unless this program does not
    // accept it.
    if (offer.modes.empty()) {
      // A remembered 800 x 600 mode of 16 bits keeps its size here but gets X8R8G8B8. The offer
      // then holds that one mode, so the model below cannot move away from it.
      if (!IsAcceptedMode(settings.mode)) settings.mode = DisplaySettings{}.mode;
      if (gfx::DisplayFormatDepth(settings.mode.format) != 32) settings.mode.format = gfx::Format::X8R8G8B8;
      offer.modes = {settings.mode};
    }
    // The constructor applies the rules by itself. A remembered sample count of 3 on a device that
    // takes 2 and 4 comes back as 2.
    settings = SettingsModel(offer.modes, samples, settings, soundDevices.size()).Settings();
  }
  if (music) music->SetDeviceIndex(static_cast<int>(settings.soundDevice));

  gfx::DisplayInfo& d = gfx::Display();
  // Headless runs are never full screen, even when --windowed was not given.
  const bool fullscreen = !windowed && !VideoIsHeadless();
  window_ = std::make_unique<Window>("Quillmoor", static_cast<int>(settings.mode.width),
                                     static_cast<int>(settings.mode.height), fullscreen,
                                     static_cast<int>(settings.mode.refreshRate));
  window_->SetHandlers({nullptr, [] { gfx::Display().redrawRequested = true; }, nullptr});

  gfx::PresentParams pp;
  pp.backBufferWidth = settings.mode.width;
  pp.backBufferHeight = settings.mode.height;
  pp.backBufferFormat = settings.mode.format;
  pp.swapEffect = gfx::SwapEffect::Discard;
  pp.windowed = !fullscreen;
  pp.enableAutoDepthStencil = true;
  pp.autoDepthStencilFormat = gfx::Format::D24S8;  // the first of the preferred list; always offered
  // Full screen keeps the desktop's size (the picture is scaled to fit it), at the chosen rate
  // where the display offers it: the rate is the one the display runs at.
  pp.fullScreenRefreshRate = window_->Fullscreen() ? static_cast<uint32_t>(window_->DisplayRefreshRate()) : 0;
  pp.multiSampleType = settings.multisampleType;
  pp.presentationInterval = gfx::PRESENT_INTERVAL_ONE;

  const gfx::Caps* over = g_capsOverride ? &*g_capsOverride : nullptr;
  const Result r = gfx::CreateDevice(*window_, pp, over, &device_);
  if (Failed(r)) {
    LogFailure("CreateDevice", ResultName(r));
    // Closes the window before the error is thrown, so a failed set-up does not leave it on
    // screen.
    window_.reset();
    throw Error("Unable to create Direct3DDevice");
  }
  // Has to come before the checks and the vertex-processing choice below, which read d.caps.
  device_->GetDeviceCaps(&d.caps);
  d.device = device_.get();
  d.presentParams = pp;

  const gfx::AdapterIdentifier id = device_->GetAdapterIdentifier();
  DebugOutput(std::string("Device: ") + id.description + "\r\n");
  char version[96];
  // The version packs four 16-bit fields, highest first: 0x0006000E000A0001 prints as 6.14.10.1.
  std::snprintf(version, sizeof version, "Driver Version: %u.%u.%u.%u\r\n",
                static_cast<unsigned>(id.driverVersion >> 48), static_cast<unsigned>((id.driverVersion >> 32) & 0xFFFF),
                static_cast<unsigned>((id.driverVersion >> 16) & 0xFFFF), static_cast<unsigned>(id.driverVersion & 0xFFFF));
  DebugOutput(version);

  if (d.caps.maxTextureBlendStages < 2)
    throw Error("Your graphics adapter does not fulfil basic requirements. Sorry");

  // Vertex processing: software unless the device transforms and lights in hardware.
  const uint32_t sw = gfx::USAGE_SOFTWAREPROCESSING;
  d.vpUsage = d.vp2Usage = d.vp4Usage = d.shaderVpUsage = sw;
  if (d.caps.devCaps & gfx::DEVCAPS_HWTRANSFORMANDLIGHT) {
    d.vpUsage = d.vp2Usage = d.vp4Usage = d.shaderVpUsage = 0;
    // Three matrices put just the four-matrix case in software; one matrix puts both the four- and
    // the two-matrix cases there.
    if (d.caps.maxVertexBlendMatrices < 4) {
      d.vp4Usage = sw;
      if (d.caps.maxVertexBlendMatrices < 2) d.vp2Usage = sw;
    }
    // The second-lowest byte is the major shader version. A version ending in 0x0101 gives 1 and
    // keeps shaders in hardware; 0 means the device has no vertex shaders.
    if (((d.caps.vertexShaderVersion >> 8) & 0xFF) == 0) d.shaderVpUsage = sw;
  }

  std::string line = "Kestrane: RefreshRate ";
  // In a window the rate was set to 0 above, which is logged as "<Default>".
  line += pp.fullScreenRefreshRate ? std::to_string(pp.fullScreenRefreshRate) + "Hz" : "<Default>";
  line += ", VSync ";
  switch (pp.presentationInterval) {
    case gfx::PRESENT_INTERVAL_ONE: line += "1"; break;
    case gfx::PRESENT_INTERVAL_TWO: line += "2"; break;
    case gfx::PRESENT_INTERVAL_THREE: line += "3"; break;
    case gfx::PRESENT_INTERVAL_FOUR: line += "4"; break;
    default: line += "Off"; break;
  }
  line += ", FSAA ";
  line += pp.multiSampleType ? std::to_string(pp.multiSampleType) + "x" : "Off";
  line += ", AF ";
  line += d.caps.maxAnisotropy > 1 ? std::to_string(d.caps.maxAnisotropy) + "x" : "N/A";
  line += VertexProcessingName(d);
  line += "\r\n";
  DebugOutput(line);

  // The texture formats offered, and the depth format of shadow maps.
  gfx::ProbeTextureFormats(d);
  d.targetMipLevels = 1;

  if (!window_->PumpMessages()) return false;
  // Shows one black picture, so the window has defined content until something else is drawn.
  device_->Clear(0, nullptr, gfx::CLEAR_TARGET, 0xFF000000, 1.0f, 0);
  device_->Present();
  return true;
}

}  // namespace kes
