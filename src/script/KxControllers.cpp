// Script functions of controllers.
#include <limits>
#include <memory>
#include <string>

#include "platform/Error.h"
#include "script/ControllerHandles.h"
#include "script/ControllerSpec.h"
#include "script/MethodTable.h"
#include "script/PyConvert.h"
#include "script/SelectedScene.h"

namespace kes {
namespace {

using py::Number;
using py::Int32;
using py::Ref;

// Lets scripts create, find and edit the animation controllers of objects in the selected scene.
// CreateCtrl and GetCtrl look an object up by name and return an integer handle; the functions
// that take a handle resolve it again on each call through RequireController, so no controller
// pointer is kept between calls. Keys arrive as Python sequences, and each is read completely
// before it is added. Most failures are thrown as Error and leave the function as a C++ exception;
// only the check of the kind raises its Python exception directly. The first three kinds must stay
// consecutive, because the range checks rely on it.
constexpr int kTranslation = 0, kRotation = 1, kScale = 2, kLightColor = 50;

// Turns a failing length into a plain negative number with no Python exception pending. Callers
// need no separate error path: Triple compares with 3, ReadTransformKey requires 3 to 5 and
// AddKeys requires more than 0, so each refuses it.
Py_ssize_t Size(PyObject* sequence) {
  const Py_ssize_t n = PySequence_Size(sequence);
  if (n < 0) PyErr_Clear();
  return n;
}

// A sequence of exactly three items.
bool Triple(PyObject* o) { return PySequence_Check(o) && Size(o) == 3; }

// Carries the time beside the key because Controller3D::AddKey takes the two as separate
// arguments.
struct TimedKey3D {
  int32_t time = 0;
  Key3D key;
};

// (time, interpolation, (x, y, z)[, (x, y, z)[, (x, y, z)]]): the structure first, then the
// numbers of value, value1 and value2.
TimedKey3D ReadTransformKey(PyObject* spec) {
  // The null test serves AddKeys, which passes null for an item it could not fetch.
  if (!spec || !PySequence_Check(spec)) throw Error("Key specification must be a sequence");
  const Py_ssize_t n = Size(spec);
  if (n < 3 || n > 5) throw Error("Incorrect size of the key specification sequence");
  // Five slots match the largest size accepted above. PySequence_GetItem returns new references,
  // and the Ref elements release them on every way out, including the throws below.
  Ref items[5];
  for (Py_ssize_t i = 0; i < n; ++i) {
    items[i].reset(PySequence_GetItem(spec, i));
    if (!items[i]) {
      // The Python exception is dropped before the throw, so that the Error's own message is the
      // one raised.
      PyErr_Clear();
      throw Error("Bad key specification");
    }
  }
  TimedKey3D k;
  int32_t interpolation;
  if (!Int32(items[0].get(), k.time) || !Int32(items[1].get(), interpolation)) throw Error("Bad key specification");
  // All vectors are checked for shape before any component is read, so a wrong shape wins over a
  // wrong number: in (0, 1, ("a", 0, 0), 5) the last item is no triple, and the message is the
  // general one, not the one about value elements.
  for (Py_ssize_t i = 2; i < n; ++i)
    if (!Triple(items[i].get())) throw Error("Bad key specification");
  // An unknown interpolation is not an error; it becomes HERMITE. The range test works on the full
  // 32-bit number before the narrowing cast, so a large code cannot wrap round to a valid byte.
  k.key.type = interpolation >= BEZIER && interpolation <= HERMITE ? static_cast<uint8_t>(interpolation)
                                                                   : static_cast<uint8_t>(HERMITE);
  static constexpr const char* kMessages[3] = {"Bad key specification (value elements must be floats)",
                                               "Bad key specification (value1 elements must be floats)",
                                               "Bad key specification (value2 elements must be floats)"};
  // Runs parallel to kMessages, both indexed by i - 2: item 2 fills value, item 3 value1 and item
  // 4 value2. In a key of three items the loop runs once, and value1 and value2 keep the defaults
  // of Key3D.
  Vec3* fields[3] = {&k.key.value, &k.key.value1, &k.key.value2};
  for (Py_ssize_t i = 2; i < n; ++i) {
    for (int c = 0; c < 3; ++c) {
      Ref component(PySequence_GetItem(items[i].get(), c));
      // The item can still be missing here, because Triple only asked the sequence for its length,
      // and a script class may claim three items and fail to give them.
      if (!component.get() || !Number(component.get(), (*fields[i - 2])[c])) {
        PyErr_Clear();
        throw Error(kMessages[i - 2]);
      }
    }
  }
  return k;
}

// The live controller of handle; "No controller specified" for 0 and for a handle whose
// controller is gone.
Controller3D& RequireController(int handle) {
  // Find is asked on every call, since the object that owns the controller may have dropped or
  // replaced it since the script got its handle.
  Controller3D* controller = ControllerHandles().Find(handle);
  if (!controller) throw Error("No controller specified");
  return *controller;
}

// Reports a missing controller before a wrong kind. A joint controller keeps x, y and z together
// in one key, while a non-joint one has a separate controller for each axis, so a Key3D has no
// place there.
Controller3D& RequireJoint(int handle) {
  Controller3D& controller = RequireController(handle);
  if (!controller.IsJoint()) throw Error("Cannot add a joint key to a non-joint controller");
  return controller;
}

// The key is read to the end before AddKey is called, so a bad specification leaves the controller
// unchanged.
void AddTransformKey(Controller3D& controller, PyObject* spec) {
  const TimedKey3D k = ReadTransformKey(spec);
  controller.AddKey(k.time, k.key);
}

// Gives null both for a place without a controller and for a controller of another type; GetCtrl
// reports either as handle 0.
Controller3D* AsKeyframed(Controller3DBase* controller) {
  return controller && controller->HasTag(Controller3D::kTag) ? dynamic_cast<Controller3D*>(controller) : nullptr;
}

constexpr const char* kCreateCtrl = "si:CreateCtrl";
PyObject* CreateCtrl(PyObject*, PyObject* args) {
  const char* name;
  int kind;
  if (!PyArg_ParseTuple(args, kCreateCtrl, &name, &kind)) return nullptr;
  // Checked before the scene and the object are looked up, so a wrong kind gives the TypeError
  // even when no scene is selected. It is raised directly because an Error thrown from this
  // function is documented as a RuntimeError.
  if (kind < kTranslation || kind > kScale) return RaiseText(PyExc_TypeError, "Incorrect controller type");
  int handle = 0;
  Object& object = RequireObject(RequireSelectedScene(), name);
  auto controller = std::make_unique<Controller3D>(Vec3{}, true);
  // Empties the controller of what the constructor set up from the zero vector, so that the keys a
  // script adds are the only ones.
  controller->DeleteAllKeys();
  // Taken before the std::move calls below, which leave the unique_ptr null. The controller itself
  // stays at the same address under its new owner, so the reference is still good when the handle
  // is made.
  Controller3D& made = *controller;
  if (kind == kTranslation) {
    object.tm.SetPosition(std::move(controller));
  } else if (kind == kRotation) {
    object.tm.SetRotation(std::move(controller));
    // The order belongs to the transform, not to the controller, so it is set with each new
    // rotation; otherwise an order set earlier would decide how the new angles are applied.
    object.tm.SetEulerOrder(2);
  } else {
    object.tm.SetScale(std::move(controller));
  }
  handle = ControllerHandles().HandleOf(made);
  return PyLong_FromLong(handle);
}

constexpr const char* kGetCtrl = "si:GetCtrl";
PyObject* GetCtrl(PyObject*, PyObject* args) {
  const char* name;
  int kind;
  if (!PyArg_ParseTuple(args, kGetCtrl, &name, &kind)) return nullptr;
  if ((kind < kTranslation || kind > kScale) && kind != kLightColor)
    return RaiseText(PyExc_TypeError, "Incorrect controller type");
  int handle = 0;
  Object& object = RequireObject(RequireSelectedScene(), name);
  Controller3D* controller = nullptr;
  if (kind == kLightColor) {
    // For an object that is not a light the pointer stays null, and the script gets 0 instead of
    // an error. The colour controller is a member of the light itself, not one held by the
    // transform.
    if (auto* light = dynamic_cast<Light*>(&object)) controller = &light->colour;
  } else {
    controller = AsKeyframed(kind == kTranslation ? object.tm.Position()
                             : kind == kRotation  ? object.tm.Rotation()
                                                  : object.tm.Scale());
  }
  // A handle is made only for a controller that was found. The 0 returned otherwise can be passed
  // on: RequireController refuses it with its usual message.
  if (controller) handle = ControllerHandles().HandleOf(*controller);
  return PyLong_FromLong(handle);
}

constexpr const char* kAddKey = "iO:AddKey";
PyObject* AddKey(PyObject*, PyObject* args) {
  int handle;
  PyObject* key;
  if (!PyArg_ParseTuple(args, kAddKey, &handle, &key)) return nullptr;
  // RequireJoint runs before the key is looked at, so a bad handle is reported ahead of a bad key.
  AddTransformKey(RequireJoint(handle), key);
  Py_RETURN_NONE;
}

constexpr const char* kAddKeys = "iO:AddKeys";
PyObject* AddKeys(PyObject*, PyObject* args) {
  int handle;
  PyObject* keys;
  if (!PyArg_ParseTuple(args, kAddKeys, &handle, &keys)) return nullptr;
  Controller3D& controller = RequireJoint(handle);
  if (!PySequence_Check(keys)) throw Error("Key specification must be a sequence");
  const Py_ssize_t n = Size(keys);
  // Also catches the negative result that Size gives for a sequence whose length fails.
  if (n <= 0) throw Error("No keys to insert");
  for (Py_ssize_t i = 0; i < n; ++i) {
    Ref key(PySequence_GetItem(keys, i));
    // A missing item goes on as null and is reported by ReadTransformKey as not being a sequence;
    // its Python exception must be gone by then.
    if (!key) PyErr_Clear();
    AddTransformKey(controller, key.get());
  }
  Py_RETURN_NONE;
}

constexpr const char* kSetCtrlStartTime = "ii:SetCtrlStartTime";
PyObject* SetCtrlStartTime(PyObject*, PyObject* args) {
  int handle, time;
  if (!PyArg_ParseTuple(args, kSetCtrlStartTime, &handle, &time)) return nullptr;
  Controller3D& controller = RequireController(handle);
  // Tests IsJoint here instead of calling RequireJoint, whose message speaks of adding a key.
  if (!controller.IsJoint()) throw Error("Cannot set start time on a non-joint controller");
  controller.SetStartTime(time);
  Py_RETURN_NONE;
}

constexpr const char* kSetCtrlLoop = "ii:SetCtrlLoop";
PyObject* SetCtrlLoop(PyObject*, PyObject* args) {
  int handle, loop;
  if (!PyArg_ParseTuple(args, kSetCtrlLoop, &handle, &loop)) return nullptr;
  RequireController(handle).SetLoop(loop != 0);
  Py_RETURN_NONE;
}

constexpr const char* kDeleteAllKeys = "i:DeleteAllKeys";
PyObject* DeleteAllKeys(PyObject*, PyObject* args) {
  int handle;
  if (!PyArg_ParseTuple(args, kDeleteAllKeys, &handle)) return nullptr;
  // Empties the controller in place; the object is not replaced, so the handle stays usable for
  // adding keys afterwards.
  RequireController(handle).DeleteAllKeys();
  Py_RETURN_NONE;
}

constexpr const char* kSetConstCtrl = "i(fff)|i:SetConstCtrl";
PyObject* SetConstCtrl(PyObject*, PyObject* args) {
  int handle;
  Vec3 value;
  int joint = 1;
  if (!PyArg_ParseTuple(args, kSetConstCtrl, &handle, &value.x, &value.y, &value.z, &joint)) return nullptr;
  // With joint 0 this prepares a controller for SetSubCtrl. CreateCtrl makes joint controllers,
  // which SetSubCtrl refuses; after SetConstCtrl(h, (1, 2, 3), 0) each axis has its own constant
  // controller, and one of them can be replaced.
  RequireController(handle).SetConst(value, joint != 0);
  Py_RETURN_NONE;
}

constexpr const char* kSetSubCtrl = "iiO:SetSubCtrl";
PyObject* SetSubCtrl(PyObject*, PyObject* args) {
  int handle, axis;
  PyObject* spec;
  if (!PyArg_ParseTuple(args, kSetSubCtrl, &handle, &axis, &spec)) return nullptr;
  // The order of the checks is visible to scripts and promised in the table: the axis first, then
  // the handle, then the controller's kind, then the specification.
  if (axis < 0 || axis > 2) throw Error("Invalid axis");
  Controller3D& controller = RequireController(handle);
  if (controller.IsJoint()) throw Error("Cannot set 1D sub-controller on a joint controller");
  // Built before the controller is touched, so a specification that throws leaves the old axis in
  // place.
  std::unique_ptr<Controller1DBase> sub = ReadControllerSpec(spec);
  if (!controller.SetAxisController(axis, sub)) throw Error("Cannot set sub-controller");
  Py_RETURN_NONE;
}

constexpr const char* kSetIntensityCtrl = "sO:SetIntensityCtrl";
PyObject* SetIntensityCtrl(PyObject*, PyObject* args) {
  const char* name;
  PyObject* spec;
  if (!PyArg_ParseTuple(args, kSetIntensityCtrl, &name, &spec)) return nullptr;
  // The cast is made on a pointer because a failed pointer cast gives null, which becomes the
  // message below; a failed reference cast would throw std::bad_cast. An unknown name has already
  // thrown inside RequireObject.
  auto* light = dynamic_cast<Light*>(&RequireObject(RequireSelectedScene(), name));
  if (!light) throw Error("Cannot set intensity on a non-light object");
  // The right side is evaluated first: if the specification is bad, the light keeps its old
  // intensity controller, which is destroyed only once the new one exists.
  light->intensity = ReadControllerSpec(spec);
  Py_RETURN_NONE;
}

constexpr const char* kControllers = "Controllers";

// The optional last field of an entry goes with the exception type its text promises for a thrown
// Error: entries with &PyExc_TypeError document TypeError, those without it RuntimeError. Changing
// one means changing the other.
const RegisterScriptFunction registered[] = {
    RegisterScriptFunction({"CreateCtrl", CreateCtrl, METH_VARARGS, kControllers, kCreateCtrl,
                            "object name (string), kind (integer: TRANSLATION, ROTATION or SCALE): gives the "
                            "object a new joint keyframed controller without keys in that place (a rotation "
                            "then turns X, then Y, then Z)",
                            "integer: the new controller's handle",
                            "TypeError \"Incorrect controller type\" (checked first); RuntimeError \"No scene has "
                            "been selected\", \"Object not found - \" followed by the name"}),
    RegisterScriptFunction({"GetCtrl", GetCtrl, METH_VARARGS, kControllers, kGetCtrl,
                            "object name (string), kind (integer: TRANSLATION, ROTATION, SCALE or LIGHT_COLOR)",
                            "integer: the handle of the object's keyframed controller of that kind (the colour "
                            "of a light for LIGHT_COLOR), or 0 when it has none",
                            "TypeError \"Incorrect controller type\" (checked first); RuntimeError \"No scene has "
                            "been selected\", \"Object not found - \" followed by the name"}),
    RegisterScriptFunction({"AddKey", AddKey, METH_VARARGS, kControllers, kAddKey,
                            "handle (integer, from CreateCtrl or GetCtrl; a handle whose controller is gone "
                            "counts as none), key (time, interpolation, (x, y, z)[, (x, y, z)[, (x, y, z)]]): "
                            "inserted before the first key at the same or a later time",
                            "None",
                            "TypeError \"No controller specified\", \"Cannot add a joint key to a non-joint "
                            "controller\", \"Key specification must be a sequence\", \"Incorrect size of the key "
                            "specification sequence\", \"Bad key specification\", \"Bad key specification "
                            "(value elements must be floats)\" and its value1 and value2 forms", &PyExc_TypeError}),
    RegisterScriptFunction({"AddKeys", AddKeys, METH_VARARGS, kControllers, kAddKeys,
                            "handle (integer), sequence of keys as for AddKey, added in order; the first bad key "
                            "stops the call and the keys before it stay",
                            "None",
                            "TypeError \"No controller specified\", \"Cannot add a joint key to a non-joint "
                            "controller\", \"Key specification must be a sequence\", \"No keys to insert\", then "
                            "the key messages of AddKey", &PyExc_TypeError}),
    RegisterScriptFunction({"SetCtrlStartTime", SetCtrlStartTime, METH_VARARGS, kControllers, kSetCtrlStartTime,
                            "handle (integer), time (integer, ms): moves the keys so that the first is at time",
                            "None",
                            "TypeError \"No controller specified\", \"Cannot set start time on a non-joint "
                            "controller\"", &PyExc_TypeError}),
    RegisterScriptFunction({"SetCtrlLoop", SetCtrlLoop, METH_VARARGS, kControllers, kSetCtrlLoop,
                            "handle (integer), loop (integer, non-zero loops over the span of the keys)", "None",
                            "TypeError \"No controller specified\"", &PyExc_TypeError}),
    RegisterScriptFunction({"DeleteAllKeys", DeleteAllKeys, METH_VARARGS, kControllers, kDeleteAllKeys,
                            "handle (integer): removes every key and axis controller; the controller then gives "
                            "(0, 0, 0)",
                            "None", "TypeError \"No controller specified\"", &PyExc_TypeError}),
    RegisterScriptFunction({"SetConstCtrl", SetConstCtrl, METH_VARARGS, kControllers, kSetConstCtrl,
                            "handle (integer), (x, y, z), optionally joint (integer, default 1; 0 makes three "
                            "constant axis controllers)",
                            "None", "TypeError \"No controller specified\"", &PyExc_TypeError}),
    RegisterScriptFunction({"SetSubCtrl", SetSubCtrl, METH_VARARGS, kControllers, kSetSubCtrl,
                            "handle (integer), axis (integer 0..2), controller specification: replaces that axis "
                            "of a non-joint controller",
                            "None",
                            "TypeError, in this order: \"Invalid axis\", \"No controller specified\", \"Cannot "
                            "set 1D sub-controller on a joint controller\", the controller specification's messages, "
                            "\"Cannot set sub-controller\"", &PyExc_TypeError}),
    RegisterScriptFunction({"SetIntensityCtrl", SetIntensityCtrl, METH_VARARGS, kControllers, kSetIntensityCtrl,
                            "light name (string), controller specification: replaces the light's intensity "
                            "controller, which multiplies its colour",
                            "None",
                            "RuntimeError \"No scene has been selected\", \"Object not found - \" followed by the "
                            "name, \"Cannot set intensity on a non-light object\", the controller specification's messages"}),
};

}  // namespace
}  // namespace kes
