#pragma once
// The functions of the script module kx. Each source file of script functions registers its
// functions with static RegisterScriptFunction objects; the host adds them to the module, each
// behind the one guard that turns C++ exceptions into Python exceptions. The description of
// each function feeds the module reference.
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Error.h"
#include "script/PythonApi.h"

namespace kes {

struct ScriptFunction {
  const char* name;
  PyCFunction function;  // a PyCFunctionWithKeywords cast for METH_KEYWORDS; self is unused
  int flags;             // METH_VARARGS, or METH_VARARGS | METH_KEYWORDS
  const char* family;    // heading of the reference section
  const char* format;    // argument format, as given to the interpreter's parser
  const char* arguments;
  const char* result;
  const char* errors;
  // The exception that an engine error thrown from the function is raised as.
  PyObject** raises = &PyExc_RuntimeError;
};

class RegisterScriptFunction {
 public:
  explicit RegisterScriptFunction(const ScriptFunction& function);
};

// Every registered function, in registration order.
const std::vector<ScriptFunction>& ScriptFunctions();

// Adds every registered function to module, each called through the guard: an exception
// thrown by a function is raised in Python (a ScriptError as its type, std::bad_alloc as
// MemoryError, any other as the function's raises) and the function returns
// nullptr, so no C++ exception crosses into the interpreter. False with a Python error set when
// a function cannot be added.
bool AddScriptFunctions(PyObject* module);
// The same for a list of functions that outlives the module.
bool AddGuardedFunctions(PyObject* module, std::span<const ScriptFunction> functions);

// An error raised as a Python exception of the given type (PyExc_TypeError, ...) by the guard.
// Thrown where a check fails deep inside a function.
class ScriptError : public Error {
 public:
  ScriptError(PyObject* type, const std::string& text) : Error(text), type_(type) {}
  PyObject* Type() const { return type_; }

 private:
  PyObject* type_;
};

// PyArg_ParseTuple for a format that takes no arguments; the usual call, with none, skips
// the parser.
inline bool ParseNoArguments(PyObject* args, const char* format) {
  return PyTuple_GET_SIZE(args) == 0 || PyArg_ParseTuple(args, format);
}

// Raises a Python exception of type with text (any pending one is replaced); returns nullptr
// for the caller to return.
PyObject* RaiseText(PyObject* type, std::string_view text);

}  // namespace kes
