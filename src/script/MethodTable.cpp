#include "script/MethodTable.h"

namespace kes {

// One anchor per source file of script functions (see LinkScriptFunctions).
void LinkTimelineFunctions();
void LinkSystemFunctions();
void LinkAudioFunctions();
void LinkSceneFunctions();
void LinkControllerFunctions();
void LinkRenderFunctions();
void LinkInputFunctions();
void LinkMouseFunctions();
void LinkPhysicsFunctions();
void LinkPaletteFunctions();
void LinkTextFunctions();

namespace {

std::vector<ScriptFunction>& Functions() {
  static std::vector<ScriptFunction> functions;
  return functions;
}

}  // namespace

RegisterScriptFunction::RegisterScriptFunction(const ScriptFunction& function) {
  Functions().push_back(function);
}

const std::vector<ScriptFunction>& ScriptFunctions() { return Functions(); }

PyMethodDef* MethodTable() {
  static std::vector<PyMethodDef> table = [] {
    std::vector<PyMethodDef> t;
    for (const ScriptFunction& f : Functions()) t.push_back({f.name, f.function, f.flags, nullptr});
    t.push_back({nullptr, nullptr, 0, nullptr});
    return t;
  }();
  return table.data();
}

void LinkScriptFunctions() {
  LinkTimelineFunctions();
  LinkSystemFunctions();
  LinkAudioFunctions();
  LinkSceneFunctions();
  LinkControllerFunctions();
  LinkRenderFunctions();
  LinkInputFunctions();
  LinkMouseFunctions();
  LinkPhysicsFunctions();
  LinkPaletteFunctions();
  LinkTextFunctions();
}

PyObject* RaiseText(PyObject* type, const std::string& text) {
  PyObject* message = PyUnicode_DecodeUTF8(text.data(), static_cast<Py_ssize_t>(text.size()), "replace");
  if (message) {
    PyErr_SetObject(type, message);
    Py_DECREF(message);
  }
  return nullptr;
}

}  // namespace kes
