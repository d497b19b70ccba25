// Script functions of input bindings.
#include <string>
#include <vector>

#include "input/InputSystem.h"
#include "platform/Window.h"
#include "script/MethodTable.h"
#include "script/ScriptHost.h"

namespace kes {
namespace {

// Replaces the input bindings from a script sequence, and gives handlers the data of the current
// event and a way to drop the remaining ones. DefineInput collects all bindings in a local vector
// through ReadBinding and hands them over only at the end, so a bad item leaves the earlier
// bindings in force. The input system is looked up at each call and may be null, which DefineInput
// allows for. GetInputData and SkipInputEvents work through the shared variables inputData and
// stopDispatch.
InputSystem* Input() { return ScriptHost::CurrentServices().input; }

// One binding item: a sequence of 2 to 4 elements, an integer code and a handler text; the
// elements after the second are not used.
bool ReadBinding(PyObject* item, InputBinding& binding) {
  if (!PySequence_Check(item)) return false;
  const Py_ssize_t size = PySequence_Size(item);
  // A failing length is -1 and lands here too, which is why a Python exception may have to be
  // cleared.
  if (size < 2 || size > 4) {
    PyErr_Clear();
    return false;
  }
  PyObject* code = PySequence_GetItem(item, 0);
  PyObject* text = PySequence_GetItem(item, 1);
  // PyLong_Check also accepts bool, so True counts as code 1; a float is refused.
  bool ok = code && text && PyLong_Check(code) && PyUnicode_Check(text);
  if (ok) {
    // The mask conversion wraps instead of raising an overflow: -1 becomes 4294967295, which is
    // outside the codes that bind anything.
    binding.code = static_cast<uint32_t>(PyLong_AsUnsignedLongMask(code));
    Py_ssize_t length = 0;
    const char* chars = PyUnicode_AsUTF8AndSize(text, &length);
    ok = chars != nullptr && !PyErr_Occurred();
    // The characters belong to text, so they are copied before its reference is released below.
    // Passing the length keeps any embedded null character.
    if (ok) binding.handler.assign(chars, static_cast<size_t>(length));
  }
  Py_XDECREF(code);
  Py_XDECREF(text);
  PyErr_Clear();
  return ok;
}

constexpr const char* kDefineInput = "O:DefineInput";
PyObject* DefineInput(PyObject*, PyObject* args) {
  PyObject* sequence;
  if (!PyArg_ParseTuple(args, kDefineInput, &sequence)) return nullptr;
  if (!PySequence_Check(sequence)) return RaiseText(PyExc_TypeError, "Sequence argument expected");
  const Py_ssize_t count = PySequence_Size(sequence);
  if (count < 0) {
    PyErr_Clear();
    return RaiseText(PyExc_TypeError, "Sequence argument expected");
  }
  // The bindings grow with the items read: the claimed length may be far beyond the items.
  std::vector<InputBinding> bindings;
  for (Py_ssize_t i = 0; i < count; ++i) {
    // The reference is good only within this pass, since the next emplace_back may move the
    // vector's elements.
    InputBinding& binding = bindings.emplace_back();
    PyObject* item = PySequence_GetItem(sequence, i);
    if (!item) {
      // The sequence ends early at an IndexError; any other missing item reads as code 0
      // with an empty text.
      const bool ended = PyErr_ExceptionMatches(PyExc_IndexError);
      PyErr_Clear();
      if (ended) {
        // Removes the entry added for the item that does not exist: a sequence that claims 10
        // items but ends after 3 yields 3 bindings.
        bindings.pop_back();
        break;
      }
      continue;
    }
    const bool ok = ReadBinding(item, binding);
    // Released before the result is tested, so both outcomes give the reference back.
    Py_DECREF(item);
    if (!ok) return RaiseText(PyExc_TypeError, "Bad input event definition");
  }
  // Esc must stop closing the program even without an input system, so the flag is then cleared
  // here.
  if (InputSystem* input = Input())
    input->DefineInput(bindings);
  else
    escapeQuits = false;
  Py_RETURN_NONE;
}

constexpr const char* kGetInputData = ":GetInputData";
PyObject* GetInputData(PyObject*, PyObject* args) {
  if (!ParseNoArguments(args, kGetInputData)) return nullptr;
  return PyLong_FromLong(inputData);
}

constexpr const char* kSkipInputEvents = ":SkipInputEvents";
PyObject* SkipInputEvents(PyObject*, PyObject* args) {
  if (!ParseNoArguments(args, kSkipInputEvents)) return nullptr;
  // Only sets a flag: the handler that called this still runs to its end.
  stopDispatch = true;
  Py_RETURN_NONE;
}

constexpr const char* kInput = "Input";

const RegisterScriptFunction registered[] = {
    RegisterScriptFunction(
        {"DefineInput", DefineInput, METH_VARARGS, kInput, kDefineInput,
         "bindings (sequence of (code, handler) pairs, 2 to 4 elements each, only the first two used): "
         "code is a DIK_ key code (0..255) or a DIMOFS_ mouse code (256..291), any other code binds "
         "nothing; handler is script source run on every press and release (or motion), or \"$\" and "
         "the name of a native handler (an unknown name binds nothing). Replaces every earlier binding, "
         "stops the dispatch in progress, and turns off Esc closing the program; an empty sequence "
         "leaves no input at all",
         "None", "TypeError \"Sequence argument expected\"; TypeError \"Bad input event definition\""}),
    RegisterScriptFunction({"GetInputData", GetInputData, METH_VARARGS, kInput, kGetInputData,
                            "none: inside an input handler, the data of its event: 128 for a press, 0 for a "
                            "release, the relative count of a mouse axis",
                            "integer", "none"}),
    RegisterScriptFunction({"SkipInputEvents", SkipInputEvents, METH_VARARGS, kInput, kSkipInputEvents,
                            "none: the events of this frame that are not yet handled are dropped, on every "
                            "device",
                            "None", "none"}),
};

}  // namespace
}  // namespace kes
