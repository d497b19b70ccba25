#pragma once
// The system keyboard and mouse as buffered devices over SDL2 events. A device hands out
// records of (offset, data): for the keyboard the offset is the key code and the data 0x80
// on press, 0 on release; for the mouse the offset is that of the mouse state (X 0, Y 4,
// Z 8, buttons from 12) and the data the relative count or 0x80/0 for a button. Devices are
// foreground and exclusive: they hold records only while acquired, acquiring needs the window's
// focus, and losing the focus loses them. Main thread only.
#include <cstdint>
#include <deque>
#include <functional>

#include "platform/Result.h"

union SDL_Event;
struct SDL_Window;

namespace kes {

namespace dierr {
constexpr Result OK = 0;
constexpr Result NOEFFECT = 1;        // also: a buffer overflowed since the last read
constexpr Result BUFFEROVERFLOW = 1;
constexpr Result OTHERAPPHASPRIO = MakeResult(0x80070005);
constexpr Result NOTACQUIRED = MakeResult(0x8007000C);
constexpr Result INPUTLOST = MakeResult(0x8007001E);
constexpr Result INVALIDPARAM = MakeResult(0x80070057);
constexpr Result ACQUIRED = MakeResult(0x800700AA);
constexpr Result NOTBUFFERED = MakeResult(0x80040200);
}  // namespace dierr

enum class DeviceKind : uint8_t { Keyboard, Mouse };

// Offsets of the mouse state.
inline constexpr uint32_t kMouseX = 0;
inline constexpr uint32_t kMouseY = 4;
inline constexpr uint32_t kMouseZ = 8;
inline constexpr uint32_t kMouseButton0 = 12;
// Buttons of the mouse data format; higher buttons report nothing.
inline constexpr uint32_t kMouseButtonCount = 4;
// Wheel count of one notch.
inline constexpr int32_t kWheelDelta = 120;

struct DeviceEvent {
  uint32_t offset = 0;
  int32_t data = 0;
  uint32_t sequence = 0;  // ascending over every record of every device
};

// The key code of an SDL scan code; 0 for a key that has none.
uint8_t KeyCodeFromScancode(int scancode);
// The mouse-state offset of an SDL button number (1 left, 2 middle, 3 right, 4, 5), or -1.
int32_t MouseOffsetFromButton(int button);

class InputDevice {
 public:
  explicit InputDevice(DeviceKind kind);
  ~InputDevice();
  InputDevice(const InputDevice&) = delete;
  InputDevice& operator=(const InputDevice&) = delete;

  DeviceKind Kind() const { return kind_; }

  // The standard format of the kind. Before it, Acquire answers INVALIDPARAM.
  Result SetDataFormat();
  // Foreground and exclusive on window (may be null: no window to capture the mouse in).
  // ACQUIRED while acquired.
  Result SetCooperativeLevel(SDL_Window* window);
  // Records the buffer holds; 0 (the start) leaves the device unbuffered. ACQUIRED while acquired.
  Result SetBufferSize(uint32_t events);
  // OK, NOEFFECT when already acquired, OTHERAPPHASPRIO without the focus, INVALIDPARAM
  // without a data format. The mouse switches to relative motion in its window.
  Result Acquire();
  // OK, or NOEFFECT when not acquired. The buffer is emptied.
  Result Unacquire();
  // OK while acquired; INPUTLOST once after the focus took the device away, then NOTACQUIRED.
  Result Poll();
  // Moves up to *count records (oldest first) into out and sets *count to the number moved.
  // OK, BUFFEROVERFLOW when records were dropped since the last read, NOTBUFFERED without a
  // buffer, INPUTLOST or NOTACQUIRED as Poll.
  Result GetDeviceData(DeviceEvent* out, uint32_t* count);

  bool Acquired() const { return acquired_; }
  size_t Pending() const { return buffer_.size(); }

  // A record as the hardware reports it: kept only while acquired and when the data format
  // has the offset (a key code up to 255; the axes and four buttons of the mouse). Axis counts add to an
  // unread record of the same axis when only axis records follow it, so motion is never
  // lost to the buffer size; anything else that finds the buffer full is dropped.
  // Answers whether the record was kept or merged.
  bool Deliver(uint32_t offset, int32_t data);
  // The focus went away: an acquired device is lost.
  void Lose();

 private:
  void SetRelativeMode(bool on);

  DeviceKind kind_;
  bool formatSet_ = false;
  bool acquired_ = false;
  bool lost_ = false;
  bool overflow_ = false;
  bool relative_ = false;
  SDL_Window* window_ = nullptr;
  uint32_t bufferSize_ = 0;
  std::deque<DeviceEvent> buffer_;
};

// Hands a keyboard or mouse event from the window's queue to every device of its kind (key
// repeats are not events); focus changes of the window go to SetInputFocus.
void FeedInputEvent(const SDL_Event& e);
// A record for every device of kind, as if the hardware had reported it (tests, replays).
void InjectInputEvent(DeviceKind kind, uint32_t offset, int32_t data);
// The window's focus (initially set). Losing it loses every acquired device.
void SetInputFocus(bool focused);
bool InputFocus();

// Sees every fed or injected record that some device kept (for recording); may be empty.
using DeviceEventTap = std::function<void(DeviceKind kind, uint32_t offset, int32_t data)>;
void SetDeviceEventTap(DeviceEventTap tap);

}  // namespace kes
