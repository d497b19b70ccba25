#pragma once
// Native input handlers: objects registered under a name at program start, which bindings
// reach with "$" followed by that name. A handler reads inputData, the data word of the event
// being dispatched.
#include <cstdint>
#include <map>
#include <string>

namespace kes {

// The data word of the event being dispatched (key: 0x80 pressed, 0 released; axis: the
// relative count; button: 0x80 or 0).
extern int32_t inputData;

class InputEvent {
 public:
  virtual ~InputEvent() = default;
  virtual void OnEvent() = 0;
};

// Every registered handler by name, in name order. Handlers are never owned by the map.
const std::map<std::string, InputEvent*>& InputEvents();
// Enters handler under name, replacing an earlier entry of that name.
void AddInputEvent(const std::string& name, InputEvent* handler);
// The handler registered under name, or null.
InputEvent* FindInputEvent(const std::string& name);

// Static registration: `RegisterInputEvent<PaletteHandler> registerPalette("palette");`
// constructs the handler once and enters it under its name. The object file that holds the
// registration must be referenced by the program, or a static library drops it.
template <class Handler>
class RegisterInputEvent {
 public:
  explicit RegisterInputEvent(const char* name) {
    static Handler handler;
    AddInputEvent(name, &handler);
  }
};

}  // namespace kes
