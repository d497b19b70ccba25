#pragma once
// Input bindings: each buffered keyboard or mouse record runs the script snippet or the native
// handler bound to its code. The scripts replace the bindings with DefineInput; the main loop
// polls once per frame. Main thread only.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "input/InputEvent.h"
#include "platform/InputDevice.h"

struct SDL_Window;

namespace kes {

class Snippet;

// Set by SkipInputEvents and by DefineInput: the dispatch in progress stops after the handler.
extern bool stopDispatch;

// Codes 0..255 are key codes; 256 + the mouse-state offset are mouse codes (256..291).
inline constexpr uint32_t kMouseCodeBase = 256;
inline constexpr uint32_t kMouseCodeEnd = 292;
// Records each device keeps, and the most read per device and frame.
inline constexpr uint32_t kDeviceBufferSize = 16;

struct InputBinding {
  uint32_t code = 0;
  std::string handler;  // "$name": the native handler name; anything else: script source
};

class InputSystem {
 public:
  // window: the window the devices belong to (null in tests).
  explicit InputSystem(SDL_Window* window = nullptr);
  // Unacquires and releases every device.
  ~InputSystem();
  InputSystem(const InputSystem&) = delete;
  InputSystem& operator=(const InputSystem&) = delete;

  // Replaces every binding: clears escapeQuits, releases the devices and handlers, sets
  // stopDispatch, then (with bindings) creates the keyboard and the mouse, binds the codes and
  // acquires. Device failures are logged; nothing throws.
  void DefineInput(const std::vector<InputBinding>& bindings);
  // Acquires (flag set) or unacquires every device; failed acquires are logged.
  void Acquire(bool flag);
  // Reads each device's buffered records (keyboard first, at most 16 each) and runs their
  // handlers until one sets stopDispatch.
  void PollInput();

  // The device of kind, or none (before the first DefineInput with bindings, or when it failed).
  InputDevice* Device(DeviceKind kind) const;
  size_t ScriptHandlerCount() const { return scripts_.size(); }
  size_t NativeHandlerCount() const { return natives_.size(); }
  // The handler id bound to code: > 0 script handler id - 1, < 0 native handler -id - 1, 0 none.
  int32_t HandlerId(uint32_t code) const;

 private:
  struct DeviceEntry {
    std::unique_ptr<InputDevice> device;
    std::vector<int32_t> map;  // handler id by record offset
  };
  DeviceEntry* Entry(DeviceKind kind);
  const DeviceEntry* Entry(DeviceKind kind) const;
  void CreateDevice(DeviceKind kind);
  void ReleaseDevices();
  bool Dispatch(int32_t id);

  SDL_Window* window_;
  std::vector<DeviceEntry> devices_;
  std::vector<std::shared_ptr<Snippet>> scripts_;
  std::vector<InputEvent*> natives_;
};

}  // namespace kes
