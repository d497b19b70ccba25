#pragma once
// Small helpers over the interpreter's objects: owned references, and reading numbers without
// raising (false when the object does not hold one; any pending error is cleared).
#include <cstdint>
#include <limits>
#include <memory>

#include "script/PythonApi.h"

namespace kes::py {

struct Decref {
  void operator()(PyObject* o) const { Py_XDECREF(o); }
};
// An owned reference (or null), released at the end of its scope.
using Ref = std::unique_ptr<PyObject, Decref>;

// A float or an integer of any size that a double holds.
inline bool Number(PyObject* o, double& out) {
  if (!o) return false;
  if (PyFloat_Check(o)) {
    out = PyFloat_AS_DOUBLE(o);
    return true;
  }
  if (PyLong_Check(o)) {
    out = PyLong_AsDouble(o);
    if (out == -1.0 && PyErr_Occurred()) {
      PyErr_Clear();
      return false;
    }
    return true;
  }
  return false;
}

inline bool Number(PyObject* o, float& out) {
  double v = 0;
  if (!Number(o, v)) return false;
  out = static_cast<float>(v);
  return true;
}

// An integer within the signed 32-bit range.
inline bool Int32(PyObject* o, int32_t& out) {
  if (!o || !PyLong_Check(o)) return false;
  int overflow = 0;
  const long long v = PyLong_AsLongLongAndOverflow(o, &overflow);
  if (overflow || (v == -1 && PyErr_Occurred())) {
    PyErr_Clear();
    return false;
  }
  if (v < std::numeric_limits<int32_t>::min() || v > std::numeric_limits<int32_t>::max()) return false;
  out = static_cast<int32_t>(v);
  return true;
}

}  // namespace kes::py
