// Script functions of mouse controllers and rectangles.
#include <algorithm>
#include <memory>
#include <string>

#include "input/MouseController.h"
#include "script/MethodTable.h"
#include "script/ScriptHost.h"
#include "script/SelectedScene.h"
#include "timeline/Hooks.h"

namespace kes {
namespace {

// Gives scene objects a position controller driven by the mouse and attaches scripted rectangles
// to such controllers. SetupMouse hands a new MouseController to the object's transform, which
// owns it from then on; AddMouseRect and ClearMouseRects reach controllers by name through
// MatchMouseControllers. SetupMouse therefore has to come first, as a rectangle goes only to
// controllers that exist at the time of the call. A rectangle's script can ask GetCurMouseEvent
// what set it off.
constexpr const char* kSetupMouse = "s(fff)(ff)(ff)(ff):SetupMouse";
PyObject* SetupMouse(PyObject*, PyObject* args) {
  const char* name;
  float x, y, z, xMultiplier, yMultiplier, minX, maxX, minY, maxY;
  if (!PyArg_ParseTuple(args, kSetupMouse, &name, &x, &y, &z, &xMultiplier, &yMultiplier, &minX, &maxX, &minY,
                        &maxY))
    return nullptr;
  // The object is looked up before the controller is constructed, so with an unknown name no
  // MouseController is made.
  RequireObject(RequireSelectedScene(), name).tm.SetPosition(
      std::make_unique<MouseController>(name, Vec3{x, y, z}, xMultiplier, yMultiplier, minX, maxX, minY, maxY));
  Py_RETURN_NONE;
}

constexpr const char* kAddMouseRect = "s(ffff)s|s:AddMouseRect";
PyObject* AddMouseRect(PyObject*, PyObject* args) {
  const char* name;
  float a, b, c, d;
  const char* source;
  // Stays in force when the script omits the argument, because the parser writes only to the
  // variables of arguments it was given.
  const char* controller = "*";
  if (!PyArg_ParseTuple(args, kAddMouseRect, &name, &a, &b, &c, &d, &source, &controller)) return nullptr;
  MouseRect rect;
  rect.name = name;
  // Sorting each pair lets the script name any two opposite corners: (10, 40, 5, 20) gives x0 = 5,
  // x1 = 10, y0 = 20 and y1 = 40.
  rect.x0 = std::min(a, c);
  rect.x1 = std::max(a, c);
  rect.y0 = std::min(b, d);
  rect.y1 = std::max(b, d);
  // Compiled once, ahead of the loop, so all matching controllers get the same snippet. The label
  // includes the rectangle's name: door gives <mouse fun door>.
  rect.script = CompileSnippet(source, std::string("<mouse fun ") + name + ">");
  // When nothing matches, the rectangle is dropped without an error, and the script still gets
  // None.
  for (MouseController* m : MatchMouseControllers(controller)) m->AddRect(rect);
  Py_RETURN_NONE;
}

constexpr const char* kClearMouseRects = "|s:ClearMouseRects";
PyObject* ClearMouseRects(PyObject*, PyObject* args) {
  const char* controller = "*";
  if (!PyArg_ParseTuple(args, kClearMouseRects, &controller)) return nullptr;
  for (MouseController* c : MatchMouseControllers(controller)) c->ClearRects();
  Py_RETURN_NONE;
}

constexpr const char* kGetCurMouseEvent = ":GetCurMouseEvent";
PyObject* GetCurMouseEvent(PyObject*, PyObject* args) {
  if (!ParseNoArguments(args, kGetCurMouseEvent)) return nullptr;
  // The s# format takes a pointer and a length, which must be a Py_ssize_t, hence the cast. The
  // kind is cast as well, because the i format reads an int.
  return Py_BuildValue("(is#)", static_cast<int>(currentMouseEvent), currentMouseRect.data(),
                       static_cast<Py_ssize_t>(currentMouseRect.size()));
}

constexpr const char* kMouse = "Mouse controllers and rectangles";

const RegisterScriptFunction registered[] = {
    RegisterScriptFunction(
        {"SetupMouse", SetupMouse, METH_VARARGS, kMouse, kSetupMouse,
         "object (string), (x, y, z) start position, (x multiplier, y multiplier) position units per mouse "
         "count, (minimum x, maximum x), (minimum y, maximum y) the clamp rectangle: the object of the "
         "selected scene gets a mouse controller as its position controller, named after it (replacing "
         "one of the same name), moved by handlers \"$mousex\", \"$mousey\" and \"$mouselb\"",
         "None", "RuntimeError \"No scene has been selected\"; RuntimeError \"Object not found - \" followed by the name"}),
    RegisterScriptFunction(
        {"AddMouseRect", AddMouseRect, METH_VARARGS, kMouse, kAddMouseRect,
         "name (string), (a, b, c, d) two corners in any order, script (string), controller (string, default "
         "\"*\" for every controller): the script runs when the pointer enters (MOUSE_IN, or MOUSE_DOWN with "
         "the button held after pressing inside) or leaves (MOUSE_OUT) the rectangle, and when the button "
         "goes down inside it (MOUSE_DOWN) or is released after going down inside it (MOUSE_UP)",
         "None", "none beyond argument parsing"}),
    RegisterScriptFunction({"ClearMouseRects", ClearMouseRects, METH_VARARGS, kMouse, kClearMouseRects,
                            "controller (string, default \"*\" for every controller): deletes its rectangles; "
                            "from a rectangle script, the dispatch of the current event stops after it",
                            "None", "none"}),
    RegisterScriptFunction({"GetCurMouseEvent", GetCurMouseEvent, METH_VARARGS, kMouse, kGetCurMouseEvent,
                            "none: the last mouse event kind and, inside a rectangle script, its rectangle",
                            "(integer kind MOUSE_IN/MOUSE_OUT/MOUSE_DOWN/MOUSE_UP, string name; empty "
                            "outside a rectangle script)",
                            "none"}),
};

}  // namespace
}  // namespace kes
