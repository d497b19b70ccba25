#pragma once
// The remembered display settings, the modes the settings dialog offers and the dialog's lists
// with the rules that tie them together (the dialog itself only draws them).
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "gfx/Types.h"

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
// Writes "Last Adapter", "Last Mode", "Last Multisampling" and "Last Sound Device".
void SaveDisplaySettings(const DisplaySettings& s);

// Width 640 to 1280, 4:3, a format of known depth.
bool IsAcceptedMode(const gfx::DisplayMode& m);

// Lexicographic by width, height, refresh rate and bit depth (formats of one depth are equal).
int CompareModes(const gfx::DisplayMode& a, const gfx::DisplayMode& b);

// 15, 16, 24 or 32 bits to the display format of that depth; Unknown otherwise.
gfx::Format DisplayFormatOfDepth(int depth);

struct ModeOffer {
  std::vector<gfx::DisplayMode> modes;  // ascending, no two equal
  std::vector<std::string> log;         // "Driver rejected mode ..." lines
  bool backBufferSizes = false;         // sizes drawn into a back buffer, not modes the display lists
};

// The modes the dialog offers. Listed modes the device cannot use (format of unknown depth) are
// logged as rejected; the accepted ones are offered. When the display lists none, the 4:3 sizes
// from 640 x 480 to 1280 x 960 that fit the desktop are offered as back-buffer sizes, at the rates
// and depths listed for the desktop's size (the desktop mode's own when none are).
ModeOffer OfferModes(const std::vector<gfx::DisplayMode>& listed, const gfx::DisplayMode& desktop);

// The wanted mode itself when offered, else the greatest offered mode below it, else the first.
// modes must not be empty.
gfx::DisplayMode ClosestMode(const std::vector<gfx::DisplayMode>& modes, const gfx::DisplayMode& wanted);

// The dialog's lists. Every choice moves the current mode to the closest offered one and refills
// the lists after it, as the dialog shows them.
class SettingsModel {
 public:
  struct List {
    std::vector<std::string> items;
    int selected = 0;
  };
  // Whether the device takes a back buffer of format with that many samples per pixel.
  using SampleCheck = std::function<bool(gfx::Format format, uint32_t samples)>;

  SettingsModel(std::vector<gfx::DisplayMode> modes, SampleCheck samples, const DisplaySettings& remembered,
                size_t soundDevices);

  bool HasModes() const { return !modes_.empty(); }
  const List& Resolutions() const { return resolutions_; }
  const List& Depths() const { return depths_; }
  const List& Rates() const { return rates_; }
  const List& Antialiasing() const { return antialiasing_; }

  void ChooseResolution(int index);
  void ChooseDepth(int index);
  void ChooseRate(int index);
  void ChooseAntialiasing(int index);

  // The current choice (mode, multisampling, sound device; the adapter is always 0).
  const DisplaySettings& Settings() const { return settings_; }

 private:
  void Closest(bool keepDepth);
  std::vector<gfx::DisplayMode> modes_;
  SampleCheck samples_;
  DisplaySettings settings_;
  std::vector<uint32_t> sampleCounts_;  // 0, then the accepted counts, as Antialiasing lists them
  List resolutions_, depths_, rates_, antialiasing_;
};

}  // namespace kes
