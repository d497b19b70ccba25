/*
 * Collects the script functions in one list and puts each into a Python module behind a guard.
 * Static registration objects fill the list before the host starts; AddGuardedFunctions then gives
 * each entry a capsule that serves as the function's self. On a call the guard finds its entry
 * through that capsule, runs the function and turns a C++ exception into a pending Python one.
 */
#include "script/MethodTable.h"

#include <exception>
#include <memory>
#include <new>

namespace kes {
namespace {

// A local static, so that it exists as soon as the first registration in any source file needs it,
// whatever order static initialisation takes.
std::vector<ScriptFunction>& Functions() {
  static std::vector<ScriptFunction> functions;
  return functions;
}

// One guarded function of a module, owned by the capsule that is the function's self: the
// registration it calls and the interpreter's description of the guard that calls it.
struct GuardedFunction {
  // Points into the caller's list. Registering another function after the module is built could
  // move the vector's storage and leave this dangling.
  const ScriptFunction* function;
  PyMethodDef definition;
};

constexpr const char* kCapsuleName = "kx.function";

const ScriptFunction& Target(PyObject* self) {
  return *static_cast<GuardedFunction*>(PyCapsule_GetPointer(self, kCapsuleName))->function;
}

// Called inside a catch block: raises the exception being handled in Python.
PyObject* RaiseCurrentException(const ScriptFunction& function) noexcept {
  // Rethrows to sort the exception by type; ScriptError comes before std::exception so that its
  // own Python type is used.
  try {
    throw;
  } catch (const ScriptError& e) {
    return RaiseText(e.Type(), e.what());
  } catch (const std::bad_alloc&) {
    PyErr_Clear();
    return PyErr_NoMemory();
  } catch (const std::exception& e) {
    return RaiseText(*function.raises, e.what());
  } catch (...) {
    return RaiseText(*function.raises, "Unknown error");
  }
}

PyObject* CallGuarded(PyObject* self, PyObject* args) {
  const ScriptFunction& f = Target(self);
  try {
    return f.function(nullptr, args);
  } catch (...) {
    return RaiseCurrentException(f);
  }
}

PyObject* CallGuardedWithKeywords(PyObject* self, PyObject* args, PyObject* kwargs) {
  const ScriptFunction& f = Target(self);
  try {
    return reinterpret_cast<PyCFunctionWithKeywords>(reinterpret_cast<void (*)()>(f.function))(nullptr, args,
                                                                                                kwargs);
  } catch (...) {
    return RaiseCurrentException(f);
  }
}

}  // namespace

RegisterScriptFunction::RegisterScriptFunction(const ScriptFunction& function) {
  Functions().push_back(function);
}

const std::vector<ScriptFunction>& ScriptFunctions() { return Functions(); }

bool AddScriptFunctions(PyObject* module) { return AddGuardedFunctions(module, Functions()); }

bool AddGuardedFunctions(PyObject* module, std::span<const ScriptFunction> functions) {
  PyObject* name = PyModule_GetNameObject(module);
  if (!name) return false;
  bool ok = true;
  for (const ScriptFunction& f : functions) {
    auto entry = std::make_unique<GuardedFunction>(GuardedFunction{&f, {f.name, CallGuarded, f.flags, nullptr}});
    if (f.flags & METH_KEYWORDS)
      entry->definition.ml_meth =
          reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(CallGuardedWithKeywords));
    // Taken now because entry is null after the release below, while the function still needs the
    // definition.
    PyMethodDef* definition = &entry->definition;
    PyObject* self = PyCapsule_New(entry.get(), kCapsuleName, [](PyObject* capsule) {
      std::unique_ptr<GuardedFunction>(static_cast<GuardedFunction*>(PyCapsule_GetPointer(capsule, kCapsuleName)));
    });
    // From here the capsule's destructor frees the entry.
    if (self) entry.release();
    PyObject* function = self ? PyCFunction_NewEx(definition, self, name) : nullptr;
    // The function holds its own reference to the capsule, so both go together.
    Py_XDECREF(self);
    // PyModule_AddObject takes over the reference only when it succeeds.
    if (!function || PyModule_AddObject(module, f.name, function) < 0) {
      Py_XDECREF(function);
      ok = false;
      break;
    }
  }
  Py_DECREF(name);
  return ok;
}

PyObject* RaiseText(PyObject* type, std::string_view text) {
  PyErr_Clear();
  // With "replace", invalid UTF-8 in a message yields replacement characters instead of a decoding
  // error that would hide the message.
  PyObject* message = PyUnicode_DecodeUTF8(text.data(), static_cast<Py_ssize_t>(text.size()), "replace");
  if (message) {
    PyErr_SetObject(type, message);
    Py_DECREF(message);
  }
  return nullptr;
}

}  // namespace kes
