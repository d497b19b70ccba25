#pragma once
// The interpreter's C interface, included the one way every script file needs it.
#define PY_SSIZE_T_CLEAN
#include <Python.h>
#include <marshal.h>
