#include "app/DisplayDevice.h"

#include <sys/utsname.h>

#include <cstdio>
#include <string>

#include "platform/DebugLog.h"
#include "platform/Error.h"
#include "platform/MessageBox.h"
#include "platform/Result.h"
#include "platform/Settings.h"

namespace kes {
namespace {

const char* kDisplayKey = "Software\\Tolvern\\Sablewick";
std::optional<gfx::Caps> g_capsOverride;

uint32_t ReadU32(const std::vector<uint8_t>& b, size_t at) {
  return static_cast<uint32_t>(b[at]) | static_cast<uint32_t>(b[at + 1]) << 8 |
         static_cast<uint32_t>(b[at + 2]) << 16 | static_cast<uint32_t>(b[at + 3]) << 24;
}

void PutU32(std::vector<uint8_t>& b, uint32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

std::string OperatingSystemLine() {
  utsname u{};
  if (uname(&u) != 0) return "Operating System: unknown\r\n";
  return std::string("Operating System: ") + u.sysname + " Version " + u.release + " " + u.version + "\r\n";
}

const char* VertexProcessingName(const gfx::DisplayInfo& d) {
  if (d.vpUsage) return ", SWVP";
  if (d.vp2Usage || d.vp4Usage || d.shaderVpUsage) return ", MixedVP";
  if (d.caps.devCaps & gfx::DEVCAPS_PUREDEVICE) return ", Pure HWVP";
  return ", HWVP";
}

}  // namespace

DisplaySettings LoadDisplaySettings() {
  DisplaySettings s;
  SettingsKey key(kDisplayKey);
  if (auto a = key.GetDword("Last Adapter")) s.adapter = *a;
  if (auto m = key.GetBinary("Last Mode"); m && m->size() == 16) {
    s.mode = {ReadU32(*m, 0), ReadU32(*m, 4), ReadU32(*m, 8), static_cast<gfx::Format>(ReadU32(*m, 12))};
  }
  if (auto ms = key.GetBinary("Last Multisampling"); ms && ms->size() == 4) s.multisampleType = ReadU32(*ms, 0);
  if (auto sd = key.GetDword("Last Sound Device")) s.soundDevice = *sd;
  if (auto r = key.GetBinary("Reference Rasterizer"); r && !r->empty()) s.referenceRasterizer = (*r)[0] != 0;
  // A single adapter is all this platform offers.
  s.adapter = 0;
  return s;
}

void SaveDisplaySettings(const DisplaySettings& s) {
  SettingsKey key(kDisplayKey);
  std::vector<uint8_t> mode, ms;
  PutU32(mode, s.mode.width);
  PutU32(mode, s.mode.height);
  PutU32(mode, s.mode.refreshRate);
  PutU32(mode, static_cast<uint32_t>(s.mode.format));
  PutU32(ms, s.multisampleType);
  // A key that cannot be written is ignored.
  key.SetDword("Last Adapter", s.adapter);
  key.SetBinary("Last Mode", mode);
  key.SetBinary("Last Multisampling", ms);
  key.SetDword("Last Sound Device", s.soundDevice);
}

bool IsAcceptedMode(const gfx::DisplayMode& m) {
  return m.width >= 640 && m.width <= 1280 && m.width * 3 == m.height * 4 && gfx::DisplayFormatDepth(m.format) != 0;
}

void DisplayDevice::OverrideCaps(std::optional<gfx::Caps> caps) { g_capsOverride = caps; }

DisplayDevice::DisplayDevice() = default;

DisplayDevice::~DisplayDevice() {
  gfx::DisplayInfo& d = gfx::Display();
  captureSurface_.reset();
  device_.reset();
  d = gfx::DisplayInfo{};
  window_.reset();
  ShutdownVideo();
}

bool DisplayDevice::SetUp(const Options& options) {
  std::string videoError;
  if (!InitVideo(options.headless, &videoError)) {
    ShowErrorBox("Error", "No display and no offscreen rendering available: " + videoError);
    return false;
  }
  DebugOutput("Kestrane built on Dec 14 2004\r\n");
  DebugOutput(OperatingSystemLine());

  // The remembered settings stand in for the settings dialog; a mode this program does not
  // accept falls back to the default one.
  DisplaySettings settings = LoadDisplaySettings();
  if (!IsAcceptedMode(settings.mode)) settings.mode = DisplaySettings{}.mode;
  if (gfx::DisplayFormatDepth(settings.mode.format) != 32) settings.mode.format = gfx::Format::X8R8G8B8;

  gfx::DisplayInfo& d = gfx::Display();
  const bool fullscreen = !options.windowed && !VideoIsHeadless();
  window_ = std::make_unique<Window>("Quillmoor", static_cast<int>(settings.mode.width),
                                     static_cast<int>(settings.mode.height), fullscreen);
  window_->SetHandlers({nullptr, [] { gfx::Display().redrawRequested = true; }, nullptr});

  gfx::PresentParams pp;
  pp.backBufferWidth = settings.mode.width;
  pp.backBufferHeight = settings.mode.height;
  pp.backBufferFormat = settings.mode.format;
  pp.swapEffect = gfx::SwapEffect::Discard;
  pp.windowed = !fullscreen;
  pp.enableAutoDepthStencil = true;
  pp.autoDepthStencilFormat = gfx::Format::D24S8;  // the first of the preferred list; always offered
  pp.fullScreenRefreshRate = 0;
  pp.multiSampleType = 0;  // the device offers no multisampling yet
  pp.presentationInterval = gfx::PRESENT_INTERVAL_ONE;

  const gfx::Caps* over = g_capsOverride ? &*g_capsOverride : nullptr;
  const Result r = gfx::CreateDevice(*window_, pp, over, &device_);
  if (Failed(r)) {
    LogFailure("CreateDevice", ResultName(r));
    window_.reset();
    throw Error("Unable to create Direct3DDevice");
  }
  device_->GetDeviceCaps(&d.caps);
  d.device = device_.get();
  d.presentParams = pp;

  const gfx::AdapterIdentifier id = device_->GetAdapterIdentifier();
  DebugOutput(std::string("Device: ") + id.description + "\r\n");
  char version[96];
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
    if (d.caps.maxVertexBlendMatrices < 4) {
      d.vp4Usage = sw;
      if (d.caps.maxVertexBlendMatrices < 2) d.vp2Usage = sw;
    }
    if (((d.caps.vertexShaderVersion >> 8) & 0xFF) == 0) d.shaderVpUsage = sw;
  }

  std::string line = "Kestrane: RefreshRate ";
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
  device_->Clear(0, nullptr, gfx::CLEAR_TARGET, 0xFF000000, 1.0f, 0);
  device_->Present();
  return true;
}

}  // namespace kes
