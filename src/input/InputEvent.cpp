/*
 * Keeps the program-wide table of named input handlers, created on first use because registrations
 * run during static construction, whose order across source files isn't fixed.
 */
#include "input/InputEvent.h"

namespace kes {

int32_t inputData = 0;

namespace {

std::map<std::string, InputEvent*>& Registry() {
  static std::map<std::string, InputEvent*> registry;
  return registry;
}

}  // namespace

const std::map<std::string, InputEvent*>& InputEvents() { return Registry(); }

void AddInputEvent(const std::string& name, InputEvent* handler) { Registry()[name] = handler; }

InputEvent* FindInputEvent(const std::string& name) {
  auto it = Registry().find(name);
  return it == Registry().end() ? nullptr : it->second;
}

}  // namespace kes
