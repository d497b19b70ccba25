// Script functions of scenes and objects.
#include <cmath>
#include <string>

#include "platform/DebugLog.h"
#include "platform/Error.h"
#include "script/MethodTable.h"
#include "script/SelectedScene.h"
#include "timeline/Clock.h"

namespace kes {
namespace {

// Lets Python scripts act on one selected scene and the objects and cameras in it. SelectScene
// sets the selection and the other functions get it through RequireSelectedScene, so a script
// selects a scene first. Each function parses its arguments before it touches the scene, then
// returns a new reference, or nullptr with a Python exception set; failures in the scene itself
// travel as a thrown Error. Transforms are read from world matrices kept in the objects, which
// CalcTransform refreshes. The table at the end ties each function to its script name, argument
// format and help text.
PyObject* Vector(float x, float y, float z) {
  return Py_BuildValue("(fff)", static_cast<double>(x), static_cast<double>(y), static_cast<double>(z));
}

// Euler angles of the rotation in a world matrix (rows are the basis vectors). The rotation is
// taken as a quaternion with the component of largest magnitude computed first, so that turns
// of about 180 degrees (where w is near 0) come out as well as small ones.
Vec3 RotationAngles(const Mat4& world) {
  // s[i] is the length of row i, which is the scale along that basis vector. The first factor of
  // each product is widened to double, so the squares and their sum are formed in double
  // precision.
  double s[3];
  for (int i = 0; i < 3; ++i) {
    s[i] = std::sqrt(double{world.m[i][0]} * world.m[i][0] + double{world.m[i][1]} * world.m[i][1] +
                     double{world.m[i][2]} * world.m[i][2]);
    // A row of length zero has no direction and would be a divisor of zero below, so the whole
    // result becomes zero angles, even when the other two rows are usable.
    if (s[i] == 0) return {};
  }
  double r[3][3];  // column-vector form, scale removed
  // Transposes while it divides: row j of the matrix becomes column j of r, each divided by its
  // own length. A row 0 of (0, 2, 0) has s[0] = 2 and ends up as the column (0, 1, 0).
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) r[i][j] = world.m[j][i] / s[j];
  const double trace = r[0][0] + r[1][1] + r[2][2];
  // The squares of the four quaternion components, read from the diagonal alone. The diagonal
  // terms cancel in their sum, which is 1, so the largest is at least 1/4 and the divisor 4 *
  // component used below is at least 2. For a half turn about x the diagonal is 1, -1, -1, which
  // gives w2 = 0, x2 = 1, y2 = 0 and z2 = 0, and the x branch is taken.
  const double w2 = (trace + 1) / 4;
  const double x2 = (1 + r[0][0] - r[1][1] - r[2][2]) / 4;
  const double y2 = (1 - r[0][0] + r[1][1] - r[2][2]) / 4;
  const double z2 = (1 - r[0][0] - r[1][1] + r[2][2]) / 4;
  double w, x, y, z;
  if (w2 >= x2 && w2 >= y2 && w2 >= z2) {
    if (w2 <= 0) return {};
    w = std::sqrt(w2);
    // The off-diagonal differences hold products with w: r[2][1] - r[1][2] equals 4wx, so dividing
    // by 4w leaves x. The signs must match the column-vector form of r; with the transposed matrix
    // the turn would come out reversed.
    x = (r[2][1] - r[1][2]) / (4 * w);
    y = (r[0][2] - r[2][0]) / (4 * w);
    z = (r[1][0] - r[0][1]) / (4 * w);
  } else if (x2 >= y2 && x2 >= z2) {
    x = std::sqrt(x2);
    w = (r[2][1] - r[1][2]) / (4 * x);
    // The sums of mirrored elements hold the products without w: r[0][1] + r[1][0] equals 4xy.
    // Only w itself still comes from a difference, and it takes its sign from there.
    y = (r[0][1] + r[1][0]) / (4 * x);
    z = (r[0][2] + r[2][0]) / (4 * x);
  } else if (y2 >= z2) {
    y = std::sqrt(y2);
    w = (r[0][2] - r[2][0]) / (4 * y);
    x = (r[0][1] + r[1][0]) / (4 * y);
    z = (r[1][2] + r[2][1]) / (4 * y);
  } else {
    z = std::sqrt(z2);
    w = (r[1][0] - r[0][1]) / (4 * z);
    x = (r[0][2] + r[2][0]) / (4 * z);
    y = (r[1][2] + r[2][1]) / (4 * z);
  }
  // This is the element r[0][2] written in quaternion terms. Rounding can carry it slightly past 1
  // or -1, where asin would return NaN, hence the clamp.
  const double sinY = std::fmax(-1.0, std::fmin(1.0, 2 * (x * z + w * y)));
  // The angles are those of a rotation composed as X * Y * Z in column-vector form, so a column
  // vector is turned about z first. The half turn about x from above has x = 1 and the rest 0,
  // which gives atan2(0, -1), pi, for the first angle and 0 for the other two.
  return {static_cast<float>(std::atan2(2 * (w * x - y * z), w * w - x * x - y * y + z * z)),
          static_cast<float>(std::asin(sinY)),
          static_cast<float>(std::atan2(2 * (w * z - x * y), w * w + x * x - y * y - z * z))};
}

// In these format strings the text after the colon is the function name that Python puts into its
// argument errors. The same constant is used for parsing and for the table entry, which keeps the
// two in step.
constexpr const char* kSelectScene = "s:SelectScene";
PyObject* SelectScene(PyObject*, PyObject* args) {
  const char* name;
  if (!PyArg_ParseTuple(args, kSelectScene, &name)) return nullptr;
  SceneList* list = ScriptSceneList();
  Scene* scene = list ? list->FindScene(name) : nullptr;
  // The lookup result is passed on even when it is null. Skipping the call for an unknown name
  // would leave the earlier scene selected while the script is told 0. Without a scene list there
  // is nothing to select and the answer is 0 as well.
  if (list) list->SelectScene(scene);
  return PyLong_FromLong(scene ? 1 : 0);
}

constexpr const char* kGetSceneTime = ":GetSceneTime";
PyObject* GetSceneTime(PyObject*, PyObject* args) {
  if (!ParseNoArguments(args, kGetSceneTime)) return nullptr;
  const Scene& scene = RequireSelectedScene();
  // The subtraction is done unsigned because it then wraps modulo 2^32, whereas signed overflow is
  // undefined. With a clock that has wrapped to -2147483646 and a start time of 2147483646, the
  // result is 2147483650 - 2147483646 = 4 ms.
  const auto elapsed =
      static_cast<int32_t>(static_cast<uint32_t>(frameTime) - static_cast<uint32_t>(scene.StartTime()));
  return PyLong_FromLong(elapsed);
}

constexpr const char* kSetSceneEndBehavior = "i:SetSceneEndBehavior";
PyObject* SetSceneEndBehavior(PyObject*, PyObject* args) {
  int behaviour;
  if (!PyArg_ParseTuple(args, kSetSceneEndBehavior, &behaviour)) return nullptr;
  // Keeps the stored value within 0..2. A script that passes 3 or -1 gets 0 stored and no error.
  RequireSelectedScene().endBehaviour = behaviour >= 0 && behaviour <= 2 ? behaviour : 0;
  Py_RETURN_NONE;
}

constexpr const char* kGetObjectNames = ":GetObjectNames";
PyObject* GetObjectNames(PyObject*, PyObject* args) {
  if (!ParseNoArguments(args, kGetObjectNames)) return nullptr;
  const std::vector<std::string> names = RequireSelectedScene().ListObjectNames();
  PyObject* tuple = PyTuple_New(static_cast<Py_ssize_t>(names.size()));
  if (!tuple) return nullptr;
  for (size_t i = 0; i < names.size(); ++i) {
    // The length is passed explicitly, so the text does not depend on a terminating zero. With
    // "replace", bytes that are not valid UTF-8 turn into U+FFFD instead of raising; such a string
    // then differs from the name the scene holds.
    PyObject* item = PyUnicode_DecodeUTF8(names[i].data(), static_cast<Py_ssize_t>(names[i].size()), "replace");
    if (!item) {
      // Releasing the tuple also releases the items already placed in it. The slots not yet filled
      // are null, which tuple deallocation allows.
      Py_DECREF(tuple);
      return nullptr;
    }
    // PyTuple_SET_ITEM takes over the reference to item, so it must not be released here. The
    // macro does no checks and fits only a new tuple that no other code has seen yet.
    PyTuple_SET_ITEM(tuple, static_cast<Py_ssize_t>(i), item);
  }
  return tuple;
}

constexpr const char* kCloneObject = "s|i:CloneObject";
PyObject* CloneObject(PyObject*, PyObject* args) {
  const char* name;
  int recursive = 0;
  if (!PyArg_ParseTuple(args, kCloneObject, &name, &recursive)) return nullptr;
  Scene& scene = RequireSelectedScene();
  // The lookup result is not tested here. A missing object and one that cannot be cloned both show
  // up as a null clone, so they share one warning and one None result, and the script carries on.
  const Object* clone = scene.CloneObject(scene.FindObject(name), recursive != 0);
  if (!clone) {
    DebugOutput(std::string("Kestrane: WARNING - could not copy object \"") + name + "\"\r\n");
    Py_RETURN_NONE;
  }
  // Scripts address objects by name, so this string is what a script passes to SetObjectPos,
  // SetObjectParent or DeleteObject to reach the clone.
  return PyUnicode_DecodeUTF8(clone->name.data(), static_cast<Py_ssize_t>(clone->name.size()), "replace");
}

constexpr const char* kSetObjectParent = "ss:SetObjectParent";
PyObject* SetObjectParent(PyObject*, PyObject* args) {
  const char* parent;
  const char* child;
  // The parent comes first, then the child. Both are plain strings, so neither the compiler nor
  // the parser would notice a swap.
  if (!PyArg_ParseTuple(args, kSetObjectParent, &parent, &child)) return nullptr;
  if (!RequireSelectedScene().SetParentByName(parent, child)) throw Error("Cannot set object parent");
  Py_RETURN_NONE;
}

constexpr const char* kDeleteObject = "s:DeleteObject";
PyObject* DeleteObject(PyObject*, PyObject* args) {
  const char* name;
  if (!PyArg_ParseTuple(args, kDeleteObject, &name)) return nullptr;
  Scene& scene = RequireSelectedScene();
  // The error is caught only to add the object's name, so "No such object" reaches the script as
  // "No such object (box)". Exceptions of other types pass through unchanged.
  try {
    scene.DeleteObject(name);
  } catch (const Error& e) {
    throw Error(std::string(e.what()) + " (" + name + ")");
  }
  Py_RETURN_NONE;
}

constexpr const char* kDeleteCopies = ":DeleteCopies";
PyObject* DeleteCopies(PyObject*, PyObject* args) {
  if (!ParseNoArguments(args, kDeleteCopies)) return nullptr;
  Scene& scene = RequireSelectedScene();
  // A loaded object moved below a clone stops the deletion of that clone; the other clones
  // still go, and the first failure is raised afterwards.
  std::string failure;
  for (const std::string& name : scene.ListObjectNames()) {
    // Looks each name up afresh, because deleting a clone takes its subtree along. If the clone
    // "box.1" holds the clone "lid.1", deleting "box.1" removes both, and the later turn of
    // "lid.1" finds no object and moves on. Loaded objects are skipped by the isClone test.
    const Object* object = scene.FindObject(name);
    if (!object || !object->isClone) continue;
    try {
      scene.DeleteObject(name);
    } catch (const Error& e) {
      // Only one exception can be raised at the end, so the first message is kept and later ones
      // are dropped.
      if (failure.empty()) failure = std::string(e.what()) + " (" + name + ")";
    }
  }
  if (!failure.empty()) throw Error(failure);
  Py_RETURN_NONE;
}

constexpr const char* kSetMaterial = "ss:SetMaterial";
PyObject* SetMaterial(PyObject*, PyObject* args) {
  const char* object;
  const char* material;
  if (!PyArg_ParseTuple(args, kSetMaterial, &object, &material)) return nullptr;
  Scene& scene = RequireSelectedScene();
  // The object is handed over without a test. The table's errors about a missing object, an
  // unsuitable object or an unknown material are left to Scene::SetMaterial.
  scene.SetMaterial(scene.FindObject(object), material);
  Py_RETURN_NONE;
}

constexpr const char* kGetObjectPos = "s:GetObjectPos";
PyObject* GetObjectPos(PyObject*, PyObject* args) {
  const char* name;
  if (!PyArg_ParseTuple(args, kGetObjectPos, &name)) return nullptr;
  // Reads the stored matrix and does not evaluate any animation. A script that needs the position
  // at another time calls CalcTransform with that time first.
  const Vec3 p = RequireObject(RequireSelectedScene(), name).WorldPosition();
  return Vector(p.x, p.y, p.z);
}

constexpr const char* kGetObjectRotation = "s:GetObjectRotation";
PyObject* GetObjectRotation(PyObject*, PyObject* args) {
  const char* name;
  if (!PyArg_ParseTuple(args, kGetObjectRotation, &name)) return nullptr;
  const Vec3 angles = RotationAngles(RequireObject(RequireSelectedScene(), name).world);
  return Vector(angles.x, angles.y, angles.z);
}

// The inner parentheses make the position a single argument, a sequence of three numbers. It is
// relative to the parent, while GetObjectPos reports world coordinates, so the two are not
// inverses: below an unrotated, unscaled parent at x = 10, a child at 2 reads as 12, and setting
// 12 puts it at 22.
constexpr const char* kSetObjectPos = "s(fff):SetObjectPos";
PyObject* SetObjectPos(PyObject*, PyObject* args) {
  const char* name;
  Vec3 p;
  if (!PyArg_ParseTuple(args, kSetObjectPos, &name, &p.x, &p.y, &p.z)) return nullptr;
  SetObjectPosition(RequireObject(RequireSelectedScene(), name), p);
  Py_RETURN_NONE;
}

constexpr const char* kCalcTransform = "si:CalcTransform";
PyObject* CalcTransform(PyObject*, PyObject* args) {
  const char* name;
  int time;
  if (!PyArg_ParseTuple(args, kCalcTransform, &name, &time)) return nullptr;
  ComputeWorldMatrix(RequireObject(RequireSelectedScene(), name), time);
  Py_RETURN_NONE;
}

constexpr const char* kSetOrthoCamera = "i|(ff):SetOrthoCamera";
PyObject* SetOrthoCamera(PyObject*, PyObject* args) {
  int index;
  // The zeros stay in place when the script leaves out the size, and the test below then selects
  // perspective.
  float width = 0, height = 0;
  if (!PyArg_ParseTuple(args, kSetOrthoCamera, &index, &width, &height)) return nullptr;
  Scene& scene = RequireSelectedScene();
  // Valid indices run from 0 to cameras.size() - 1. The sign is tested before the cast to the
  // unsigned size type; with three cameras, both 3 and -1 end in the error.
  if (index < 0 || static_cast<size_t>(index) >= scene.cameras.size()) throw Error("Camera not found");
  Camera& camera = *scene.cameras[static_cast<size_t>(index)];
  // One zero is enough to select perspective, so (640, 0) does so too. The orthographic size
  // stored earlier is left as it was, and nothing but the flag changes.
  if (width == 0 || height == 0) {
    camera.orthographic = false;
  } else {
    camera.orthographic = true;
    camera.orthoWidth = width;
    camera.orthoHeight = height;
  }
  Py_RETURN_NONE;
}

constexpr const char* kScenes = "Scenes and objects";
constexpr const char* kNoScene = "RuntimeError \"No scene has been selected\"";
constexpr const char* kObjectErrors =
    "RuntimeError \"No scene has been selected\", \"Object not found - \" followed by the name";

// METH_VARARGS makes Python pass the arguments as one tuple, which is what PyArg_ParseTuple in
// each function expects. The array sits in an unnamed namespace, so its name does not clash with
// the arrays of the same name in the other script files.
const RegisterScriptFunction registered[] = {
    RegisterScriptFunction({"SelectScene", SelectScene, METH_VARARGS, kScenes, kSelectScene,
                            "scene name (string): the scene that the scene functions act on; an unknown name "
                            "leaves no scene selected",
                            "integer: 1 when the scene exists, else 0", "none"}),
    RegisterScriptFunction({"GetSceneTime", GetSceneTime, METH_VARARGS, kScenes, kGetSceneTime, "none",
                            "integer: the frame time minus the start time of the effect that showed the scene "
                            "last, in ms (the frame time while no effect has shown it)",
                            kNoScene}),
    RegisterScriptFunction({"SetSceneEndBehavior", SetSceneEndBehavior, METH_VARARGS, kScenes,
                            kSetSceneEndBehavior,
                            "behaviour (integer): 0 loop, 1 stop at the end, 2 run on; any other value counts as 0",
                            "None", kNoScene}),
    RegisterScriptFunction({"GetObjectNames", GetObjectNames, METH_VARARGS, kScenes, kGetObjectNames, "none",
                            "tuple of every object name of the scene, byte-wise ascending", kNoScene}),
    RegisterScriptFunction({"CloneObject", CloneObject, METH_VARARGS, kScenes, kCloneObject,
                            "name (string), optionally recursive (integer, default 0; non-zero clones the "
                            "subtree too): the copy goes next to the source, named source name + \".\" + a "
                            "counter (counted up while the name is taken)",
                            "string: the clone's name; None when the object is missing or cannot be cloned "
                            "(logged as \"Kestrane: WARNING - could not copy object \\\"name\\\"\")",
                            kNoScene}),
    RegisterScriptFunction({"SetObjectParent", SetObjectParent, METH_VARARGS, kScenes, kSetObjectParent,
                            "parent name (string; empty makes the child a root), child name (string)", "None",
                            "RuntimeError \"No scene has been selected\", \"Cannot set object parent\" (unknown "
                            "parent or child, or a parent that is the child itself or lies below it)"}),
    RegisterScriptFunction({"DeleteObject", DeleteObject, METH_VARARGS, kScenes, kDeleteObject,
                            "name (string): deletes a clone with its subtree", "None",
                            "RuntimeError \"No scene has been selected\", \"No such object (name)\", \"Only "
                            "clones can be destroyed (name)\""}),
    RegisterScriptFunction({"DeleteCopies", DeleteCopies, METH_VARARGS, kScenes, kDeleteCopies,
                            "none: deletes every clone of the scene", "None",
                            "RuntimeError \"No scene has been selected\"; \"Only clones can be destroyed "
                            "(name)\" for the first clone that holds a loaded object, after every other clone "
                            "is deleted"}),
    RegisterScriptFunction({"SetMaterial", SetMaterial, METH_VARARGS, kScenes, kSetMaterial,
                            "object name (string), material name (string)", "None",
                            "RuntimeError \"No scene has been selected\", \"Object does not exist\", \"Object is "
                            "not renderable\", \"Material does not exist\""}),
    RegisterScriptFunction({"GetObjectPos", GetObjectPos, METH_VARARGS, kScenes, kGetObjectPos, "name (string)",
                            "(x, y, z): the world position of the last transform update", kObjectErrors}),
    RegisterScriptFunction({"GetObjectRotation", GetObjectRotation, METH_VARARGS, kScenes, kGetObjectRotation,
                            "name (string)",
                            "(x, y, z): rotation angles in radians of the world matrix of the last transform "
                            "update; (0, 0, 0) for a matrix with a zero scale",
                            kObjectErrors}),
    RegisterScriptFunction({"SetObjectPos", SetObjectPos, METH_VARARGS, kScenes, kSetObjectPos,
                            "name (string), (x, y, z) relative to the parent: the world position changes at once "
                            "and the position controller becomes constant there",
                            "None", kObjectErrors}),
    RegisterScriptFunction({"CalcTransform", CalcTransform, METH_VARARGS, kScenes, kCalcTransform,
                            "name (string), time (integer, scene time in ms): recomputes the object's world "
                            "matrix at that time",
                            "None", kObjectErrors}),
    RegisterScriptFunction({"SetOrthoCamera", SetOrthoCamera, METH_VARARGS, kScenes, kSetOrthoCamera,
                            "camera index (integer), optionally (width, height): a width or height of 0 (the "
                            "default) makes the camera perspective, otherwise orthographic with that size",
                            "None", "RuntimeError \"No scene has been selected\", \"Camera not found\""}),
};

}  // namespace
}  // namespace kes
