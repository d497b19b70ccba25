/*
 * Stores the display settings, works out which modes can be offered and keeps the dialog's lists
 * consistent with the current choice. Modes flow from OfferModes, sorted and without duplicates,
 * into SettingsModel, whose constructor fits the remembered settings to them. Choices then
 * cascade: a resolution refills the depths, a depth refills the rates and sample counts. The code
 * relies on the ascending order throughout, since both ClosestMode and Closest take the first
 * entry as the lowest.
 */
#include "app/DisplaySettings.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <tuple>

#include "platform/Settings.h"

namespace kes {
namespace {

const char* kDisplayKey = "Software\\Tolvern\\Sablewick";

// Reads four bytes, lowest first: 00 04 00 00 gives 1024. There is no bounds check, so callers
// test the size beforehand. Each byte is widened before the shift because a byte of 0x80 or more
// shifted by 24 would overflow a signed int.
uint32_t ReadU32(const std::vector<uint8_t>& b, size_t at) {
  return static_cast<uint32_t>(b[at]) | static_cast<uint32_t>(b[at + 1]) << 8 |
         static_cast<uint32_t>(b[at + 2]) << 16 | static_cast<uint32_t>(b[at + 3]) << 24;
}

void PutU32(std::vector<uint8_t>& b, uint32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// The text is cut at 63 characters. Formats with one placeholder leave b unused, which snprintf
// permits.
std::string Printf(const char* format, unsigned a, unsigned b = 0) {
  char text[64];
  std::snprintf(text, sizeof text, format, a, b);
  return text;
}

// The back-buffer sizes offered on a display that lists no 4:3 mode.
constexpr std::pair<uint32_t, uint32_t> kBackBufferSizes[] = {
    {640, 480}, {800, 600}, {1024, 768}, {1152, 864}, {1280, 960}};

}  // namespace

// Each value falls back to its default separately when it is missing or has the wrong size. Values
// are not checked for range here; the SettingsModel constructor fits them to what is offered.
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
  // The order width, height, rate, format must match the offsets 0, 4, 8 and 12 in
  // LoadDisplaySettings, which ignores a mode that is not exactly 16 bytes long.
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
  // The ratio is tested in whole numbers, so it is exact: 1152 x 864 passes with 3456 on both
  // sides, 1280 x 1024 fails with 3840 against 4096.
  return m.width >= 640 && m.width <= 1280 && m.width * 3 == m.height * 4 && gfx::DisplayFormatDepth(m.format) != 0;
}

// Because the rate is compared before the depth, a 75 Hz mode of 16 bits ranks above a 60 Hz mode
// of 32 bits at the same size.
int CompareModes(const gfx::DisplayMode& a, const gfx::DisplayMode& b) {
  const auto ka = std::tuple(a.width, a.height, a.refreshRate, gfx::DisplayFormatDepth(a.format));
  const auto kb = std::tuple(b.width, b.height, b.refreshRate, gfx::DisplayFormatDepth(b.format));
  return ka < kb ? -1 : kb < ka ? 1 : 0;
}

gfx::Format DisplayFormatOfDepth(int depth) {
  switch (depth) {
    case 15: return gfx::Format::X1R5G5B5;
    case 16: return gfx::Format::R5G6B5;
    case 24: return gfx::Format::R8G8B8;
    case 32: return gfx::Format::X8R8G8B8;
    default: return gfx::Format::Unknown;
  }
}

ModeOffer OfferModes(const std::vector<gfx::DisplayMode>& listed, const gfx::DisplayMode& desktop) {
  ModeOffer offer;
  std::vector<gfx::DisplayMode> usable;
  for (const gfx::DisplayMode& m : listed) {
    if (gfx::DisplayFormatDepth(m.format) == 0) {
      offer.log.push_back(Printf("Driver rejected mode %ux%u", m.width, m.height) +
                          Printf(" fmt=%u\r\n", static_cast<unsigned>(m.format)));
      continue;
    }
    // Kept even when the mode is not accepted: a 1920 x 1080 desktop mode is not 4:3, but its rate
    // and depth are needed for the back-buffer sizes below.
    usable.push_back(m);
    if (IsAcceptedMode(m)) offer.modes.push_back(m);
  }
  if (offer.modes.empty()) {
    // Rates and depths the display offers at the desktop's size, where full screen runs.
    std::vector<gfx::DisplayMode> kinds;
    for (const gfx::DisplayMode& m : usable)
      if (m.width == desktop.width && m.height == desktop.height) kinds.push_back(m);
    // If the desktop's own format has no known depth either, kinds stays empty and nothing is
    // offered.
    if (kinds.empty() && gfx::DisplayFormatDepth(desktop.format) != 0) kinds.push_back(desktop);
    for (auto [w, h] : kBackBufferSizes) {
      // Both sides must fit. A 1366 x 768 desktop gets the sizes up to 1024 x 768, as 864 lines
      // are too many.
      if (w > desktop.width || h > desktop.height) continue;
      for (const gfx::DisplayMode& k : kinds) offer.modes.push_back({w, h, k.refreshRate, k.format});
    }
    offer.backBufferSizes = !offer.modes.empty();
  }
  auto less = [](const gfx::DisplayMode& a, const gfx::DisplayMode& b) { return CompareModes(a, b) < 0; };
  auto same = [](const gfx::DisplayMode& a, const gfx::DisplayMode& b) { return CompareModes(a, b) == 0; };
  // Sorting puts equal modes side by side, which std::unique needs. The stable sort makes the
  // first listed of several equal modes the one that is kept.
  std::stable_sort(offer.modes.begin(), offer.modes.end(), less);
  offer.modes.erase(std::unique(offer.modes.begin(), offer.modes.end(), same), offer.modes.end());
  return offer;
}

// Needs ascending modes: the first entry is then the right answer when all of them lie above the
// wanted one. Wanting 1024 x 768 at 200 Hz with 60 and 75 Hz offered at that size and depth gives
// 75 Hz.
gfx::DisplayMode ClosestMode(const std::vector<gfx::DisplayMode>& modes, const gfx::DisplayMode& wanted) {
  gfx::DisplayMode best = modes.front();
  for (const gfx::DisplayMode& m : modes) {
    const int c = CompareModes(m, wanted);
    if (c == 0) return m;
    if (c < 0 && CompareModes(m, best) > 0) best = m;
  }
  return best;
}

SettingsModel::SettingsModel(std::vector<gfx::DisplayMode> modes, SampleCheck samples,
                             const DisplaySettings& remembered, size_t soundDevices)
    : modes_(std::move(modes)), samples_(std::move(samples)), settings_(remembered) {
  settings_.adapter = 0;
  if (settings_.soundDevice >= soundDevices) settings_.soundDevice = 0;
  // With no modes the lists stay empty, so every Choose method returns at its range check and
  // ClosestMode is not called on an empty list.
  if (modes_.empty()) return;
  settings_.mode = ClosestMode(modes_, settings_.mode);
  for (const gfx::DisplayMode& m : modes_) {
    const std::string item = Printf("%ix%i", m.width, m.height);
    // One size appears once per rate and depth in modes_, but should be listed once.
    if (std::find(resolutions_.items.begin(), resolutions_.items.end(), item) != resolutions_.items.end()) continue;
    if (m.width == settings_.mode.width && m.height == settings_.mode.height)
      resolutions_.selected = static_cast<int>(resolutions_.items.size());
    resolutions_.items.push_back(item);
  }
  // Fills the remaining lists. The mode is already an offered one, so this pass finds it again and
  // keeps its rate and depth.
  ChooseResolution(resolutions_.selected);
}

// Moves the current mode to an offered one without leaving the chosen size, or the chosen depth
// when keepDepth is set. With 800 x 600 at 60 Hz and 1024 x 768 at 75 Hz offered, choosing 1024 x
// 768 while at 60 Hz finds the 800 x 600 mode as the closest below; the search at the end then
// takes 1024 x 768 at 75 Hz.
void SettingsModel::Closest(bool keepDepth) {
  const gfx::DisplayMode wanted = settings_.mode;
  settings_.mode = ClosestMode(modes_, wanted);
  // Below the chosen resolution's (or depth's) lowest mode the closest one lies elsewhere: take
  // that lowest mode instead, so the lists keep showing the choice.
  auto chosen = [&](const gfx::DisplayMode& m) {
    return m.width == wanted.width && m.height == wanted.height &&
           (!keepDepth || gfx::DisplayFormatDepth(m.format) == gfx::DisplayFormatDepth(wanted.format));
  };
  if (chosen(settings_.mode)) return;
  auto it = std::find_if(modes_.begin(), modes_.end(), chosen);
  if (it != modes_.end()) settings_.mode = *it;
}

void SettingsModel::ChooseResolution(int index) {
  if (index < 0 || index >= static_cast<int>(resolutions_.items.size())) return;
  resolutions_.selected = index;
  unsigned w = 0, h = 0;
  // The list text is the source of the numbers, so its format and this one have to change
  // together.
  std::sscanf(resolutions_.items[index].c_str(), "%ux%u", &w, &h);
  settings_.mode.width = w;
  settings_.mode.height = h;
  // The depth may change here, because the new size need not offer the old one; the depth list is
  // rebuilt from the result.
  Closest(false);
  depths_ = {};
  for (const gfx::DisplayMode& m : modes_) {
    if (m.width != settings_.mode.width || m.height != settings_.mode.height) continue;
    const int depth = gfx::DisplayFormatDepth(m.format);
    const std::string item = Printf("%ibpp", static_cast<unsigned>(depth));
    if (std::find(depths_.items.begin(), depths_.items.end(), item) != depths_.items.end()) continue;
    if (depth == gfx::DisplayFormatDepth(settings_.mode.format)) depths_.selected = static_cast<int>(depths_.items.size());
    depths_.items.push_back(item);
  }
  ChooseDepth(depths_.selected);
}

void SettingsModel::ChooseDepth(int index) {
  if (index < 0 || index >= static_cast<int>(depths_.items.size())) return;
  depths_.selected = index;
  // This may not be the exact format of the offered mode, but modes of equal depth compare as
  // equal, so Closest puts the offered mode's own format back.
  settings_.mode.format = DisplayFormatOfDepth(std::atoi(depths_.items[index].c_str()));
  Closest(true);
  const int depth = gfx::DisplayFormatDepth(settings_.mode.format);
  rates_ = {};
  for (const gfx::DisplayMode& m : modes_) {
    if (m.width != settings_.mode.width || m.height != settings_.mode.height || gfx::DisplayFormatDepth(m.format) != depth)
      continue;
    // ChooseRate recognises rate 0 by the leading D of this text.
    const std::string item = m.refreshRate ? Printf("%iHz", m.refreshRate) : "Default";
    if (std::find(rates_.items.begin(), rates_.items.end(), item) != rates_.items.end()) continue;
    if (m.refreshRate == settings_.mode.refreshRate) rates_.selected = static_cast<int>(rates_.items.size());
    rates_.items.push_back(item);
  }
  ChooseRate(rates_.selected);

  antialiasing_ = {{"None"}, 0};
  sampleCounts_ = {0};
  int notAbove = 0;
  // Support depends on the format, so the counts are probed anew after each depth choice. Without
  // a check function "None" is the sole entry.
  for (uint32_t n = 2; n <= 16; ++n) {
    if (!samples_ || !samples_(settings_.mode.format, n)) continue;
    antialiasing_.items.push_back(Printf("%i samples/pixel", n));
    sampleCounts_.push_back(n);
    // Counts rise, so the number of those not above the current setting is also the index of the
    // greatest one. For a setting of 3 and accepted counts 2, 4 and 8 that is index 1, two
    // samples. The setting is overwritten with the result, so a depth that accepts no counts
    // leaves it at 0 afterwards.
    if (n <= settings_.multisampleType) ++notAbove;
  }
  ChooseAntialiasing(notAbove);
}

void SettingsModel::ChooseRate(int index) {
  if (index < 0 || index >= static_cast<int>(rates_.items.size())) return;
  rates_.selected = index;
  const std::string& item = rates_.items[index];
  // atoi stops at the unit, so "75Hz" gives 75.
  settings_.mode.refreshRate = item[0] == 'D' ? 0 : static_cast<uint32_t>(std::atoi(item.c_str()));
  Closest(true);
}

void SettingsModel::ChooseAntialiasing(int index) {
  if (index < 0 || index >= static_cast<int>(antialiasing_.items.size())) return;
  antialiasing_.selected = index;
  // sampleCounts_ runs parallel to the list's items, with 0 standing for "None", so both must be
  // filled together.
  settings_.multisampleType = sampleCounts_[index];
}

}  // namespace kes
