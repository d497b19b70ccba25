#pragma once
// The functions of the script module kx. Each source file of script functions registers its
// functions with static RegisterScriptFunction objects; the host turns the list into the
// module's method table. The description of each function feeds the module reference.
#include <string>
#include <vector>

#include "script/PythonApi.h"

namespace kes {

struct ScriptFunction {
  const char* name;
  PyCFunction function;  // a PyCFunctionWithKeywords cast for METH_KEYWORDS
  int flags;             // METH_VARARGS, or METH_VARARGS | METH_KEYWORDS
  const char* family;    // heading of the reference section
  const char* format;    // argument format, as given to the interpreter's parser
  const char* arguments;
  const char* result;
  const char* errors;
};

class RegisterScriptFunction {
 public:
  explicit RegisterScriptFunction(const ScriptFunction& function);
};

// Every registered function, in registration order.
const std::vector<ScriptFunction>& ScriptFunctions();

// The method table for the interpreter, ended by an empty entry. Built on first use; the
// registrations are complete by then, as they run before main.
PyMethodDef* MethodTable();

// References one symbol of every source file of script functions, so that their
// registration objects are linked into any program that uses the host.
void LinkScriptFunctions();

// PyArg_ParseTuple for a format that takes no arguments; the usual call, with none, skips
// the parser.
inline bool ParseNoArguments(PyObject* args, const char* format) {
  return PyTuple_GET_SIZE(args) == 0 || PyArg_ParseTuple(args, format);
}

// Raises a Python exception of type with text; returns nullptr for the caller to return.
PyObject* RaiseText(PyObject* type, const std::string& text);

}  // namespace kes
