#pragma once
// Controller specifications: the sequences scripts use to describe a scalar controller,
// (kind, items...). The reader throws kes::Error with its message; the calling function
// raises it as its own exception type.
#include <functional>
#include <memory>
#include <span>
#include <string>

#include "anim/Controller1D.h"
#include "script/PythonApi.h"

namespace kes {

// Kinds 0 (keyframed), 1 (decay) and 2 (random walk) are built here; the palette kinds 3..5
// are checked here and built by the palette controllers once they are installed.
std::unique_ptr<Controller1DBase> ReadControllerSpec(PyObject* spec);

struct PaletteControllerHooks {
  std::function<bool(const std::string& name)> exists;
  // kind 3..5, the palette's name and the numbers after it.
  std::function<std::unique_ptr<Controller1DBase>(int kind, const std::string& name,
                                                  std::span<const float> numbers)>
      create;
};
void SetPaletteControllerHooks(PaletteControllerHooks hooks);
const PaletteControllerHooks& CurrentPaletteControllerHooks();

}  // namespace kes
