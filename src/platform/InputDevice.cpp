/*
 * Turns SDL events into buffered keyboard and mouse records. FeedInputEvent translates an event
 * into an offset and a data value, Route offers that to the registered devices of the kind, and
 * Deliver queues it until GetDeviceData drains it. Devices enter a shared list on construction and
 * leave it on destruction. Acquire needs the data format set and the focus flag on, while format,
 * window and buffer size can change only when the device is not acquired. Losing the focus walks
 * the same list and takes acquired devices away.
 */
#include "platform/InputDevice.h"

#include <SDL.h>

#include <algorithm>
#include <utility>
#include <vector>

namespace kes {
namespace {

// Holds plain pointers and owns nothing. The list is created inside the first device's constructor
// at the latest, so it also outlives devices with static lifetime, whose destructors still use it.
std::vector<InputDevice*>& Devices() {
  static std::vector<InputDevice*> devices;
  return devices;
}

bool g_focus = true;
// Shared by all devices, so keyboard and mouse records can be put in one order by comparing their
// numbers.
uint32_t g_sequence = 0;

DeviceEventTap& Tap() {
  static DeviceEventTap tap;
  return tap;
}

bool IsAxis(uint32_t offset) { return offset == kMouseX || offset == kMouseY || offset == kMouseZ; }

// Offsets that the data format of kind reports.
bool InFormat(DeviceKind kind, uint32_t offset) {
  if (kind == DeviceKind::Keyboard) return offset <= 0xFF;
  // Accepts the axes 0, 4 and 8 and the buttons 12 to 15; 16 and above are refused.
  return IsAxis(offset) || (offset >= kMouseButton0 && offset < kMouseButton0 + kMouseButtonCount);
}

// Key codes by SDL scan code. Keys of the code set that no SDL scan code reports: 0x91 (@),
// 0x92 (:), 0x93 (_), 0x96 (AX), 0x97 (unlabeled) and 0xE3 (wake).
struct KeyPair {
  SDL_Scancode scancode;
  uint8_t code;
};
// Several scan codes may share a key code, as RETURN and RETURN2 both give 0x1C. A scan code
// should appear only once, because a later pair would overwrite the earlier one when the table is
// filled.
constexpr KeyPair kKeyPairs[] = {
    {SDL_SCANCODE_ESCAPE, 0x01},
    {SDL_SCANCODE_1, 0x02},
    {SDL_SCANCODE_2, 0x03},
    {SDL_SCANCODE_3, 0x04},
    {SDL_SCANCODE_4, 0x05},
    {SDL_SCANCODE_5, 0x06},
    {SDL_SCANCODE_6, 0x07},
    {SDL_SCANCODE_7, 0x08},
    {SDL_SCANCODE_8, 0x09},
    {SDL_SCANCODE_9, 0x0A},
    {SDL_SCANCODE_0, 0x0B},
    {SDL_SCANCODE_MINUS, 0x0C},
    {SDL_SCANCODE_EQUALS, 0x0D},
    {SDL_SCANCODE_BACKSPACE, 0x0E},
    {SDL_SCANCODE_TAB, 0x0F},
    {SDL_SCANCODE_Q, 0x10},
    {SDL_SCANCODE_W, 0x11},
    {SDL_SCANCODE_E, 0x12},
    {SDL_SCANCODE_R, 0x13},
    {SDL_SCANCODE_T, 0x14},
    {SDL_SCANCODE_Y, 0x15},
    {SDL_SCANCODE_U, 0x16},
    {SDL_SCANCODE_I, 0x17},
    {SDL_SCANCODE_O, 0x18},
    {SDL_SCANCODE_P, 0x19},
    {SDL_SCANCODE_LEFTBRACKET, 0x1A},
    {SDL_SCANCODE_RIGHTBRACKET, 0x1B},
    {SDL_SCANCODE_RETURN, 0x1C},
    {SDL_SCANCODE_RETURN2, 0x1C},
    {SDL_SCANCODE_LCTRL, 0x1D},
    {SDL_SCANCODE_A, 0x1E},
    {SDL_SCANCODE_S, 0x1F},
    {SDL_SCANCODE_D, 0x20},
    {SDL_SCANCODE_F, 0x21},
    {SDL_SCANCODE_G, 0x22},
    {SDL_SCANCODE_H, 0x23},
    {SDL_SCANCODE_J, 0x24},
    {SDL_SCANCODE_K, 0x25},
    {SDL_SCANCODE_L, 0x26},
    {SDL_SCANCODE_SEMICOLON, 0x27},
    {SDL_SCANCODE_APOSTROPHE, 0x28},
    {SDL_SCANCODE_GRAVE, 0x29},
    {SDL_SCANCODE_LSHIFT, 0x2A},
    {SDL_SCANCODE_BACKSLASH, 0x2B},
    {SDL_SCANCODE_NONUSHASH, 0x2B},
    {SDL_SCANCODE_Z, 0x2C},
    {SDL_SCANCODE_X, 0x2D},
    {SDL_SCANCODE_C, 0x2E},
    {SDL_SCANCODE_V, 0x2F},
    {SDL_SCANCODE_B, 0x30},
    {SDL_SCANCODE_N, 0x31},
    {SDL_SCANCODE_M, 0x32},
    {SDL_SCANCODE_COMMA, 0x33},
    {SDL_SCANCODE_PERIOD, 0x34},
    {SDL_SCANCODE_SLASH, 0x35},
    {SDL_SCANCODE_RSHIFT, 0x36},
    {SDL_SCANCODE_KP_MULTIPLY, 0x37},
    {SDL_SCANCODE_LALT, 0x38},
    {SDL_SCANCODE_SPACE, 0x39},
    {SDL_SCANCODE_CAPSLOCK, 0x3A},
    {SDL_SCANCODE_F1, 0x3B},
    {SDL_SCANCODE_F2, 0x3C},
    {SDL_SCANCODE_F3, 0x3D},
    {SDL_SCANCODE_F4, 0x3E},
    {SDL_SCANCODE_F5, 0x3F},
    {SDL_SCANCODE_F6, 0x40},
    {SDL_SCANCODE_F7, 0x41},
    {SDL_SCANCODE_F8, 0x42},
    {SDL_SCANCODE_F9, 0x43},
    {SDL_SCANCODE_F10, 0x44},
    {SDL_SCANCODE_NUMLOCKCLEAR, 0x45},
    {SDL_SCANCODE_SCROLLLOCK, 0x46},
    {SDL_SCANCODE_KP_7, 0x47},
    {SDL_SCANCODE_KP_8, 0x48},
    {SDL_SCANCODE_KP_9, 0x49},
    {SDL_SCANCODE_KP_MINUS, 0x4A},
    {SDL_SCANCODE_KP_4, 0x4B},
    {SDL_SCANCODE_KP_5, 0x4C},
    {SDL_SCANCODE_KP_6, 0x4D},
    {SDL_SCANCODE_KP_PLUS, 0x4E},
    {SDL_SCANCODE_KP_1, 0x4F},
    {SDL_SCANCODE_KP_2, 0x50},
    {SDL_SCANCODE_KP_3, 0x51},
    {SDL_SCANCODE_KP_0, 0x52},
    {SDL_SCANCODE_KP_PERIOD, 0x53},
    {SDL_SCANCODE_NONUSBACKSLASH, 0x56},
    {SDL_SCANCODE_F11, 0x57},
    {SDL_SCANCODE_F12, 0x58},
    {SDL_SCANCODE_F13, 0x64},
    {SDL_SCANCODE_F14, 0x65},
    {SDL_SCANCODE_F15, 0x66},
    {SDL_SCANCODE_INTERNATIONAL2, 0x70},  // katakana/hiragana
    {SDL_SCANCODE_LANG3, 0x70},
    {SDL_SCANCODE_LANG4, 0x70},
    {SDL_SCANCODE_INTERNATIONAL1, 0x73},  // ro, the Brazilian /?
    {SDL_SCANCODE_INTERNATIONAL4, 0x79},  // henkan
    {SDL_SCANCODE_INTERNATIONAL5, 0x7B},  // muhenkan
    {SDL_SCANCODE_INTERNATIONAL3, 0x7D},  // yen
    {SDL_SCANCODE_KP_COMMA, 0x7E},        // the Brazilian keypad point
    {SDL_SCANCODE_KP_EQUALS, 0x8D},
    {SDL_SCANCODE_AUDIOPREV, 0x90},
    {SDL_SCANCODE_LANG2, 0x94},           // hanja / kanji
    {SDL_SCANCODE_LANG5, 0x94},
    {SDL_SCANCODE_STOP, 0x95},
    {SDL_SCANCODE_AUDIONEXT, 0x99},
    {SDL_SCANCODE_KP_ENTER, 0x9C},
    {SDL_SCANCODE_RCTRL, 0x9D},
    {SDL_SCANCODE_AUDIOMUTE, 0xA0},
    {SDL_SCANCODE_MUTE, 0xA0},
    {SDL_SCANCODE_CALCULATOR, 0xA1},
    {SDL_SCANCODE_AUDIOPLAY, 0xA2},
    {SDL_SCANCODE_AUDIOSTOP, 0xA4},
    {SDL_SCANCODE_VOLUMEDOWN, 0xAE},
    {SDL_SCANCODE_VOLUMEUP, 0xB0},
    {SDL_SCANCODE_AC_HOME, 0xB2},
    {SDL_SCANCODE_INTERNATIONAL6, 0xB3},  // the PC-98 keypad comma
    {SDL_SCANCODE_KP_DIVIDE, 0xB5},
    {SDL_SCANCODE_PRINTSCREEN, 0xB7},
    {SDL_SCANCODE_SYSREQ, 0xB7},
    {SDL_SCANCODE_RALT, 0xB8},
    {SDL_SCANCODE_PAUSE, 0xC5},
    {SDL_SCANCODE_HOME, 0xC7},
    {SDL_SCANCODE_UP, 0xC8},
    {SDL_SCANCODE_PAGEUP, 0xC9},
    {SDL_SCANCODE_LEFT, 0xCB},
    {SDL_SCANCODE_RIGHT, 0xCD},
    {SDL_SCANCODE_END, 0xCF},
    {SDL_SCANCODE_DOWN, 0xD0},
    {SDL_SCANCODE_PAGEDOWN, 0xD1},
    {SDL_SCANCODE_INSERT, 0xD2},
    {SDL_SCANCODE_DELETE, 0xD3},
    {SDL_SCANCODE_LGUI, 0xDB},
    {SDL_SCANCODE_RGUI, 0xDC},
    {SDL_SCANCODE_APPLICATION, 0xDD},
    {SDL_SCANCODE_MENU, 0xDD},
    {SDL_SCANCODE_POWER, 0xDE},
    {SDL_SCANCODE_SLEEP, 0xDF},
    {SDL_SCANCODE_AC_SEARCH, 0xE5},
    {SDL_SCANCODE_AC_BOOKMARKS, 0xE6},
    {SDL_SCANCODE_AC_REFRESH, 0xE7},
    {SDL_SCANCODE_AC_STOP, 0xE8},
    {SDL_SCANCODE_AC_FORWARD, 0xE9},
    {SDL_SCANCODE_AC_BACK, 0xEA},
    {SDL_SCANCODE_COMPUTER, 0xEB},
    {SDL_SCANCODE_MAIL, 0xEC},
    {SDL_SCANCODE_MEDIASELECT, 0xED},
};

// The pairs expanded into an array indexed by scan code. Entries without a pair stay 0, which
// callers read as no key code.
struct KeyTable {
  uint8_t codes[SDL_NUM_SCANCODES] = {};
  KeyTable() {
    for (const KeyPair& p : kKeyPairs) codes[p.scancode] = p.code;
  }
};

// Offers a record to every device of kind; the tap sees it when one kept it.
void Route(DeviceKind kind, uint32_t offset, int32_t data) {
  bool kept = false;
  // A copy: nothing here creates or destroys devices, but the list must not move under us.
  const std::vector<InputDevice*> devices = Devices();
  for (InputDevice* d : devices)
    if (d->Kind() == kind && d->Deliver(offset, data)) kept = true;
  // Called once per record, however many devices kept it, and after they have it. A record that
  // was refused everywhere, for instance because nothing is acquired, is not reported.
  if (kept && Tap()) Tap()(kind, offset, data);
}

}  // namespace

uint8_t KeyCodeFromScancode(int scancode) {
  static const KeyTable table;
  // Scan code 0 is SDL's unknown key; the upper bound keeps the index inside the array.
  return scancode > 0 && scancode < SDL_NUM_SCANCODES ? table.codes[scancode] : 0;
}

int32_t MouseOffsetFromButton(int button) {
  // SDL numbers middle before right, while the offsets put right before middle: SDL button 2 gives
  // 14 and button 3 gives 13.
  switch (button) {
    case SDL_BUTTON_LEFT: return static_cast<int32_t>(kMouseButton0);
    case SDL_BUTTON_RIGHT: return static_cast<int32_t>(kMouseButton0 + 1);
    case SDL_BUTTON_MIDDLE: return static_cast<int32_t>(kMouseButton0 + 2);
    case SDL_BUTTON_X1: return static_cast<int32_t>(kMouseButton0 + 3);
    default: return -1;
  }
}

InputDevice::InputDevice(DeviceKind kind) : kind_(kind) { Devices().push_back(this); }

InputDevice::~InputDevice() {
  // Without this, destroying an acquired mouse would leave the pointer captured.
  if (acquired_) SetRelativeMode(false);
  auto& list = Devices();
  list.erase(std::remove(list.begin(), list.end(), this), list.end());
}

Result InputDevice::SetDataFormat() {
  if (acquired_) return dierr::ACQUIRED;
  // Only unlocks Acquire; which offsets are accepted follows from kind_ in InFormat.
  formatSet_ = true;
  return dierr::OK;
}

Result InputDevice::SetCooperativeLevel(SDL_Window* window) {
  // SetRelativeMode does nothing without a window, so clearing window_ during a capture would keep
  // the mouse from being released.
  if (acquired_) return dierr::ACQUIRED;
  window_ = window;
  return dierr::OK;
}

Result InputDevice::SetBufferSize(uint32_t events) {
  if (acquired_) return dierr::ACQUIRED;
  bufferSize_ = events;
  return dierr::OK;
}

Result InputDevice::Acquire() {
  if (!formatSet_) return dierr::INVALIDPARAM;
  if (acquired_) return dierr::NOEFFECT;
  if (!g_focus) return dierr::OTHERAPPHASPRIO;
  acquired_ = true;
  // A new acquisition starts fresh: a loss or an overflow not yet reported is forgotten.
  lost_ = false;
  overflow_ = false;
  buffer_.clear();
  SetRelativeMode(true);
  return dierr::OK;
}

Result InputDevice::Unacquire() {
  // Cleared even when not acquired, so an explicit Unacquire after a focus loss makes the next
  // Poll answer NOTACQUIRED instead of INPUTLOST.
  lost_ = false;
  if (!acquired_) return dierr::NOEFFECT;
  acquired_ = false;
  buffer_.clear();
  SetRelativeMode(false);
  return dierr::OK;
}

void InputDevice::Lose() {
  if (!acquired_) return;
  Unacquire();
  // Must follow Unacquire, which clears this flag. Unread records are already gone by now.
  lost_ = true;
}

Result InputDevice::Poll() {
  if (acquired_) return dierr::OK;
  if (lost_) {
    // GetDeviceData also comes through here, so whichever of the two is called first uses up the
    // single INPUTLOST report.
    lost_ = false;
    return dierr::INPUTLOST;
  }
  return dierr::NOTACQUIRED;
}

Result InputDevice::GetDeviceData(DeviceEvent* out, uint32_t* count) {
  if (!count) return dierr::INVALIDPARAM;
  // Read before the count is zeroed, so the early returns below leave the caller with zero
  // records.
  const uint32_t capacity = *count;
  *count = 0;
  if (!acquired_) return Poll();
  if (bufferSize_ == 0) return dierr::NOTBUFFERED;
  uint32_t n = 0;
  while (n < capacity && !buffer_.empty()) {
    // With a null out the records are still removed and counted, which flushes up to capacity of
    // them.
    if (out) out[n] = buffer_.front();
    buffer_.pop_front();
    ++n;
  }
  *count = n;
  // Reported once, then cleared. BUFFEROVERFLOW is 1 and so not a failure by sign: the records
  // moved by this call are valid.
  const bool overflowed = overflow_;
  overflow_ = false;
  return overflowed ? dierr::BUFFEROVERFLOW : dierr::OK;
}

bool InputDevice::Deliver(uint32_t offset, int32_t data) {
  if (!acquired_ || bufferSize_ == 0 || !InFormat(kind_, offset)) return false;
  if (kind_ == DeviceKind::Mouse && IsAxis(offset)) {
    // Searches back from the newest record and stops at the first one that is not an axis. With X
    // 5, Y 2 waiting, a further X 3 makes the first record X 8. With X 5 and then a button press
    // waiting, X 3 becomes a new record, so motion before and after the press stays apart. A
    // merged record keeps its old sequence number.
    for (auto it = buffer_.rbegin(); it != buffer_.rend() && IsAxis(it->offset); ++it) {
      if (it->offset == offset) {
        it->data += data;
        return true;
      }
    }
  }
  // Comes after the merge, which needs no room. The new record is dropped and the older ones stay;
  // GetDeviceData reports the gap.
  if (buffer_.size() >= bufferSize_) {
    overflow_ = true;
    return false;
  }
  buffer_.push_back({offset, data, g_sequence++});
  return true;
}

void InputDevice::SetRelativeMode(bool on) {
  // A keyboard or a device without a window never touches SDL's mouse mode; relative_ holds what
  // this device last set, so repeated calls do nothing.
  if (kind_ != DeviceKind::Mouse || !window_ || relative_ == on) return;
  relative_ = on;
  SDL_SetRelativeMouseMode(on ? SDL_TRUE : SDL_FALSE);
}

void FeedInputEvent(const SDL_Event& e) {
  switch (e.type) {
    case SDL_KEYDOWN:
    case SDL_KEYUP: {
      if (e.key.repeat) return;
      const uint8_t code = KeyCodeFromScancode(e.key.keysym.scancode);
      if (code) Route(DeviceKind::Keyboard, code, e.type == SDL_KEYDOWN ? 0x80 : 0);
      return;
    }
    case SDL_MOUSEMOTION:
      // Motion is split into one record per axis, and an axis that did not move gets none.
      if (e.motion.xrel) Route(DeviceKind::Mouse, kMouseX, e.motion.xrel);
      if (e.motion.yrel) Route(DeviceKind::Mouse, kMouseY, e.motion.yrel);
      return;
    case SDL_MOUSEWHEEL: {
      int32_t notches = e.wheel.y;
      // A flipped wheel reports the opposite sign, so it is turned back: -2 becomes 2 notches and
      // a count of 240.
      if (e.wheel.direction == SDL_MOUSEWHEEL_FLIPPED) notches = -notches;
      if (notches) Route(DeviceKind::Mouse, kMouseZ, notches * kWheelDelta);
      return;
    }
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP: {
      const int32_t offset = MouseOffsetFromButton(e.button.button);
      // Buttons without an offset come back as -1 and are dropped before the cast to unsigned.
      if (offset >= 0)
        Route(DeviceKind::Mouse, static_cast<uint32_t>(offset), e.type == SDL_MOUSEBUTTONDOWN ? 0x80 : 0);
      return;
    }
    case SDL_WINDOWEVENT:
      if (e.window.event == SDL_WINDOWEVENT_FOCUS_GAINED) SetInputFocus(true);
      if (e.window.event == SDL_WINDOWEVENT_FOCUS_LOST) SetInputFocus(false);
      return;
    default:
      return;
  }
}

// Skips the translation from SDL only: the record still passes the acquired, format and buffer
// checks and reaches the tap when kept.
void InjectInputEvent(DeviceKind kind, uint32_t offset, int32_t data) { Route(kind, offset, data); }

void SetInputFocus(bool focused) {
  g_focus = focused;
  // Gaining the focus only permits Acquire again; lost devices stay unacquired until someone
  // acquires them.
  if (focused) return;
  const std::vector<InputDevice*> devices = Devices();
  for (InputDevice* d : devices) d->Lose();
}

bool InputFocus() { return g_focus; }

void SetDeviceEventTap(DeviceEventTap tap) { Tap() = std::move(tap); }

}  // namespace kes
