/*
 * Turns buffered device records into handler calls. DefineInput builds, for the keyboard and for
 * the mouse, a table from record offset to a signed handler id; PollInput looks each record up
 * there, and Dispatch runs the snippet or native handler behind the id. The record's value reaches
 * the handler through the global inputData. stopDispatch is shared with the handlers: PollInput
 * clears it first, and a handler that sets it ends the whole poll, the other device included.
 */
#include "input/InputSystem.h"

#include <cstdio>

#include "platform/Result.h"
#include "platform/Window.h"
#include "timeline/Hooks.h"

namespace kes {

bool stopDispatch = false;

namespace {

// Device failures are logged with the code in hexadecimal.
bool LogDeviceFailure(Result r, const char* call) {
  if (!Failed(r)) return false;
  char code[16];
  std::snprintf(code, sizeof code, "0x%08X", static_cast<unsigned>(r));
  LogFailure(call, code);
  return true;
}

// Zero means unbound. A table that is too short grows with spare entries: offset 30 in an empty
// table gives size 46. Binding a code twice keeps the later id.
void SetEntry(std::vector<int32_t>& map, uint32_t offset, int32_t id) {
  if (map.size() <= offset) map.resize(offset + 16, 0);
  map[offset] = id;
}

}  // namespace

InputSystem::InputSystem(SDL_Window* window) : window_(window) {}

InputSystem::~InputSystem() { ReleaseDevices(); }

InputSystem::DeviceEntry* InputSystem::Entry(DeviceKind kind) {
  for (DeviceEntry& e : devices_)
    if (e.device->Kind() == kind) return &e;
  return nullptr;
}

const InputSystem::DeviceEntry* InputSystem::Entry(DeviceKind kind) const {
  return const_cast<InputSystem*>(this)->Entry(kind);
}

InputDevice* InputSystem::Device(DeviceKind kind) const {
  const DeviceEntry* e = Entry(kind);
  return e ? e->device.get() : nullptr;
}

int32_t InputSystem::HandlerId(uint32_t code) const {
  const bool key = code < kMouseCodeBase;
  if (!key && code >= kMouseCodeEnd) return 0;
  const DeviceEntry* e = Entry(key ? DeviceKind::Keyboard : DeviceKind::Mouse);
  // Mouse tables start at offset 0 too: code 268 reads entry 12.
  const uint32_t offset = key ? code : code - kMouseCodeBase;
  return e && offset < e->map.size() ? e->map[offset] : 0;
}

void InputSystem::ReleaseDevices() {
  for (DeviceEntry& e : devices_) e.device->Unacquire();
  devices_.clear();
}

void InputSystem::CreateDevice(DeviceKind kind) {
  auto device = std::make_unique<InputDevice>(kind);
  // A device that fails here is not added, so Entry finds nothing and its bindings are dropped.
  // The later failures leave it in place.
  if (LogDeviceFailure(device->SetDataFormat(), "DIDev8::SetDataFormat()")) return;
  devices_.push_back({std::move(device), {}});
  InputDevice& d = *devices_.back().device;
  LogDeviceFailure(d.SetCooperativeLevel(window_), "DIDev8::SetCooperativeLevel()");
  LogDeviceFailure(d.SetBufferSize(kDeviceBufferSize), "DIDev8::SetProperty( DIPROP_BUFFERSIZE )");
}

void InputSystem::DefineInput(const std::vector<InputBinding>& bindings) {
  escapeQuits = false;
  ReleaseDevices();
  scripts_.clear();
  natives_.clear();
  // A handler may have called this from within PollInput, whose device and table are now gone; the
  // flag makes that loop return before it touches them.
  stopDispatch = true;
  if (bindings.empty()) return;

  CreateDevice(DeviceKind::Keyboard);
  CreateDevice(DeviceKind::Mouse);

  for (const InputBinding& b : bindings) {
    if (b.handler.empty()) continue;
    int32_t id;
    if (b.handler[0] == '$') {
      InputEvent* handler = FindInputEvent(b.handler.substr(1));
      if (!handler) continue;
      natives_.push_back(handler);
      // Index 0 becomes -1 and index 1 becomes -2, which keeps 0 free for unbound; Dispatch
      // reverses this with -id - 1.
      id = -static_cast<int32_t>(natives_.size() - 1) - 1;
    } else {
      scripts_.push_back(CompileSnippet(b.handler, "<input_event>"));
      id = static_cast<int32_t>(scripts_.size() - 1) + 1;
    }
    if (b.code < kMouseCodeBase) {
      if (DeviceEntry* e = Entry(DeviceKind::Keyboard)) SetEntry(e->map, b.code, id);
    } else if (b.code < kMouseCodeEnd) {
      if (DeviceEntry* e = Entry(DeviceKind::Mouse)) SetEntry(e->map, b.code - kMouseCodeBase, id);
    }
  }
  Acquire(true);
}

void InputSystem::Acquire(bool flag) {
  for (DeviceEntry& e : devices_) {
    if (flag)
      LogDeviceFailure(e.device->Acquire(), "DIDev8::Acquire()");
    else
      e.device->Unacquire();
  }
}

bool InputSystem::Dispatch(int32_t id) {
  if (id > 0) {
    // Held while it runs: the snippet may replace every binding.
    const std::shared_ptr<Snippet> snippet = scripts_[static_cast<size_t>(id - 1)];
    if (snippet) snippet->Run();
  } else {
    natives_[static_cast<size_t>(-id - 1)]->OnEvent();
  }
  return !stopDispatch;
}

void InputSystem::PollInput() {
  stopDispatch = false;
  for (size_t i = 0; i < devices_.size(); ++i) {
    InputDevice* device = devices_[i].device.get();
    if (Failed(device->Poll())) {
      // Reacquires, with one more try after INPUTLOST, and leaves this device's records for a
      // later poll.
      if (device->Acquire() == dierr::INPUTLOST) device->Acquire();
      continue;
    }
    DeviceEvent events[kDeviceBufferSize];
    // Capacity on the way in, number of records read on the way out.
    uint32_t count = kDeviceBufferSize;
    if (Failed(device->GetDeviceData(events, &count))) continue;
    for (uint32_t k = 0; k < count; ++k) {
      inputData = events[k].data;
      const std::vector<int32_t>& map = devices_[i].map;
      const int32_t id = events[k].offset < map.size() ? map[events[k].offset] : 0;
      if (id != 0 && !Dispatch(id)) return;
    }
  }
}

}  // namespace kes
