// Script functions of palettes.
#include <string>

#include "physics/PaletteController.h"
#include "script/ControllerSpec.h"
#include "script/MethodTable.h"
#include "script/SelectedScene.h"
#include "timeline/Hooks.h"

namespace kes {
namespace {

// Moves named palettes from scripts, and supplies the hooks through which controller
// specifications reach palettes. SetPaletteCtrl gives an object a controller under the object's
// own name; the other functions find a palette's shared state by name on each call. The palette
// has to exist before SetupPalette, MovePalette or SetPaletteVelocity is called, since these do
// nothing for an unknown name, while GetPalettePos raises an error.
constexpr const char* kFamily = "Palettes";

// The controller-specification reader builds the palette kinds through these.
const bool paletteHooksInstalled = [] {
  // Runs during static initialisation, so no other code has to call it. The specification reader
  // depends only on the two functions and not on the palette code itself.
  SetPaletteControllerHooks({[](const std::string& name) { return FindPalette(name) != nullptr; },
                             [](int kind, const std::string& name, std::span<const float> numbers) {
                               return CreatePaletteScalarController(kind, name, numbers);
                             }});
  // The value only gives the variable something to hold; it exists so that its initialiser runs.
  return true;
}();

constexpr const char* kSetPaletteCtrl = "s|i:SetPaletteCtrl";
PyObject* SetPaletteCtrl(PyObject*, PyObject* args) {
  const char* name;
  int enable = 1;
  if (!PyArg_ParseTuple(args, kSetPaletteCtrl, &name, &enable)) return nullptr;
  Object& object = RequireObject(RequireSelectedScene(), name);
  // Either branch replaces whatever position controller the object has, not just a palette one.
  // With 0, a keyframed controller from CreateCtrl is removed too, and its handle then counts as
  // none.
  if (enable)
    object.tm.SetPosition(std::make_unique<PaletteController>(object.name));
  else
    object.tm.SetPosition(nullptr);
  Py_RETURN_NONE;
}

constexpr const char* kSetupPalette = "s(fff)if(ff)|s:SetupPalette";
PyObject* SetupPaletteFunction(PyObject*, PyObject* args) {
  const char* name;
  Vec3 position;
  int axis;
  float sensitivity, a, b;
  const char* action = "";
  if (!PyArg_ParseTuple(args, kSetupPalette, &name, &position.x, &position.y, &position.z, &axis, &sensitivity, &a,
                        &b, &action))
    return nullptr;
  // Tested before compiling, so the action text of an unknown palette is never compiled and the
  // call quietly gives None.
  if (FindPalette(name)) {
    std::shared_ptr<Snippet> code = CompileSnippet(action, "<boundary action " + std::string(name) + ">");
    // The limits are passed on in the order given, without sorting them here.
    SetupPalette(name, position, axis, sensitivity, a, b, std::move(code));
  }
  Py_RETURN_NONE;
}

constexpr const char* kMovePalette = "si:MovePalette";
PyObject* MovePaletteFunction(PyObject*, PyObject* args) {
  const char* name;
  int counts;
  if (!PyArg_ParseTuple(args, kMovePalette, &name, &counts)) return nullptr;
  // The local shared_ptr keeps the state alive for the whole call, even if a boundary action run
  // by the move takes the palette's controller away.
  if (const std::shared_ptr<PaletteState> palette = FindPalette(name)) MovePalette(palette, counts);
  Py_RETURN_NONE;
}

constexpr const char* kSetPaletteVelocity = "sf:SetPaletteVelocity";
PyObject* SetPaletteVelocity(PyObject*, PyObject* args) {
  const char* name;
  float velocity;
  if (!PyArg_ParseTuple(args, kSetPaletteVelocity, &name, &velocity)) return nullptr;
  // Scripts give units per second, and the state holds units per millisecond: 2.5 is stored as
  // 0.0025. The value is written directly, without a range check.
  if (const std::shared_ptr<PaletteState> palette = FindPalette(name)) palette->velocity = velocity * 0.001f;
  Py_RETURN_NONE;
}

constexpr const char* kGetPalettePos = "s:GetPalettePos";
PyObject* GetPalettePos(PyObject*, PyObject* args) {
  const char* name;
  if (!PyArg_ParseTuple(args, kGetPalettePos, &name)) return nullptr;
  const std::shared_ptr<PaletteState> palette = FindPalette(name);
  // The message is built as a std::string because two C strings cannot be joined with +.
  if (!palette) return RaiseText(PyExc_RuntimeError, "Palette not found - " + std::string(name));
  // The tuple is a copy of the position at this moment; later moves do not change it.
  return Py_BuildValue("(fff)", double(palette->position.x), double(palette->position.y),
                       double(palette->position.z));
}

const RegisterScriptFunction registered[] = {
    RegisterScriptFunction({"SetPaletteCtrl", SetPaletteCtrl, METH_VARARGS, kFamily, kSetPaletteCtrl,
                            "object name, enable (default 1): gives the object a palette controller named after it "
                            "as its position controller, or with 0 takes its position controller away",
                            "None",
                            "RuntimeError \"No scene has been selected\", \"Object not found - \" followed by the "
                            "name"}),
    RegisterScriptFunction({"SetupPalette", SetupPaletteFunction, METH_VARARGS, kFamily, kSetupPalette,
                            "name, (x, y, z), axis (0 x, 1 y, 2 z; others x), sensitivity per input count, (limit a, "
                            "limit b) in either order, optional boundary action text (run whenever a move ends at a "
                            "limit); nothing for a name without a palette",
                            "None", "none"}),
    RegisterScriptFunction({"MovePalette", MovePaletteFunction, METH_VARARGS, kFamily, kMovePalette,
                            "name, input counts: moves by counts × sensitivity within the limits", "None", "none"}),
    RegisterScriptFunction({"SetPaletteVelocity", SetPaletteVelocity, METH_VARARGS, kFamily, kSetPaletteVelocity,
                            "name, velocity per second: constant motion with the scene's time", "None", "none"}),
    RegisterScriptFunction({"GetPalettePos", GetPalettePos, METH_VARARGS, kFamily, kGetPalettePos, "name",
                            "(x, y, z)", "RuntimeError \"Palette not found - \" followed by the name"}),
};

}  // namespace
}  // namespace kes
