// Script functions of the collision table, colliders and hit handlers.
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "physics/ArkanoidCollision.h"
#include "physics/Collider.h"
#include "script/MethodTable.h"
#include "script/PyConvert.h"
#include "script/SelectedScene.h"
#include "timeline/Hooks.h"

namespace kes {
namespace {

using py::Number;
using py::Ref;

// Gives scripts the collision side of a scene: a table that picks a script function for each pair
// of collider types, colliders attached to named objects, and the data and result of a hit. Most
// functions parse their arguments, go from the selected scene to its detector and from there to an
// object or collider by name, and throw on the first step that fails. CreateArkanoidCollision has
// to come before the calls that need a detector. Scripts give speeds per second, but colliders
// hold them per millisecond, hence the factors 0.001 and 1000.
constexpr const char* kFamily = "Collision detection";
constexpr const char* kNoDetector = "The selected scene doesn't have Arkanoid collision detector";

// Being noreturn, it lets callers dereference a pointer right after their null check. Callers that
// may have a Python error pending clear it first, so only the type and text given here are left to
// report.
[[noreturn]] void Fail(PyObject* type, const std::string& text) { throw ScriptError(type, text); }

Scene& SceneOrFail() {
  Scene* scene = SelectedScene();
  if (!scene) Fail(PyExc_RuntimeError, "No scene has been selected");
  return *scene;
}

ArkanoidCollision& DetectorOrFail(const Scene& scene) {
  ArkanoidCollision* detector = SceneCollision(scene);
  if (!detector) Fail(PyExc_RuntimeError, kNoDetector);
  return *detector;
}

// The collider errors, in their order; a circle when needCircle.
Collider& ColliderOrFail(const std::string& name, bool needCircle) {
  ArkanoidCollision& detector = DetectorOrFail(SceneOrFail());
  Collider* collider = detector.FindCollider(name);
  if (!collider) Fail(PyExc_RuntimeError, "Collider not found");
  // Functions that touch motion, spin or radius ask for a circle. SetCldrType passes false,
  // because a type belongs to a collider of any shape.
  if (needCircle && !collider->AsCircle()) Fail(PyExc_RuntimeError, "Collider \"" + name + "\" is not a circle");
  return *collider;
}

// AsCircle can be dereferenced here because ColliderOrFail has already thrown if it was null.
CircleCollider& CircleOrFail(const std::string& name) { return *ColliderOrFail(name, true).AsCircle(); }

// The object's collider goes, through the detector that the object holds.
void RemoveObjectCollider(Object& object) {
  // The object's own pointer is used and not the selected scene's detector, since
  // CreateArkanoidCollision may have replaced the latter while the object still holds the former.
  // The reset has to follow, as it gives up the object's hold on the detector used here. An object
  // without a detector passes through unchanged.
  if (auto* detector = dynamic_cast<ArkanoidCollision*>(object.detector.get())) detector->RemoveCollider(object.name);
  object.detector.reset();
}

std::string CouldNotSet(const std::string& name) { return "Could not set collider on object \"" + name + "\""; }

// The attach steps of the create functions; valid = false refuses after the lookups, before
// the object's previous collider goes.
void AttachOrFail(const std::string& name, SafePtr<Collider> collider, bool valid = true) {
  Scene& scene = SceneOrFail();
  Object* object = scene.FindObject(name);
  if (!object) Fail(PyExc_RuntimeError, "Object not found");
  ArkanoidCollision& detector = DetectorOrFail(scene);
  if (!valid) Fail(PyExc_RuntimeError, CouldNotSet(name));
  RemoveObjectCollider(*object);
  // A second owner for the length of the attach, so the plain reference above does not depend on
  // the scene's own pointer staying as it is.
  const std::shared_ptr<ObjectDetector> keep = scene.collisionDetector;
  if (!detector.AttachCollider(*object, collider)) {
    // The previous collider is already gone at this point, so a refused attach leaves the object
    // with no collider at all, unlike valid = false, which leaves the old one in place.
    object->detector.reset();
    Fail(PyExc_RuntimeError, CouldNotSet(name));
  }
}

// (x, y) made a unit vector; zero stays zero.
Vec2 Unit(float x, float y) {
  const float length = std::sqrt(x * x + y * y);
  // Written as a negated comparison so that a NaN length also gives the zero vector. For (3, 4)
  // the length is 5 and the result (0.6, 0.8).
  if (!(length > 0)) return {};
  return {x / length, y / length};
}

// ---- Detector and table ----

PyObject* CreateArkanoidCollision(PyObject*, PyObject*) {
  Scene& scene = SceneOrFail();
  // Colliders of the previous detector are not carried over, so scripts have to create them again,
  // and the collision table too. Objects may still hold the old detector until their collider is
  // removed or replaced.
  scene.collisionDetector = std::make_shared<ArkanoidCollision>();
  Py_RETURN_NONE;
}

constexpr const char* kSetCollisionTable = "OO:SetCollisionTable";
// Everything is checked and compiled into local vectors first, and the detector is touched only by
// the last call, so a failure at any step leaves the previous table working. Entries lie row by
// row: with n = 3, the pair (1, 2) is at index 5 and (2, 1) at index 7. The order of the checks
// decides which error a script sees when several apply.
PyObject* SetCollisionTable(PyObject*, PyObject* args) {
  PyObject *table, *functions;
  if (!PyArg_ParseTuple(args, kSetCollisionTable, &table, &functions)) return nullptr;
  ArkanoidCollision& detector = DetectorOrFail(SceneOrFail());
  if (!PySequence_Check(table))
    Fail(PyExc_TypeError, "The first argument must be a square matrix of type to function mappings");
  const Py_ssize_t n = PySequence_Size(table);
  // Covers an empty table (0) and a failed size query (-1). The latter leaves a Python error
  // pending, which has to be cleared before another one is thrown.
  if (n < 1) {
    PyErr_Clear();
    Fail(PyExc_TypeError, "Invalid mapping table size");
  }
  // Filled row by row once each row's length is checked: n × n is never reserved up front.
  std::vector<int32_t> entries;
  // Starting the maximum at -1 lets a table made only of -1 pass with an empty function list,
  // because -1 >= 0 is false.
  int64_t minimum = 0, maximum = -1;
  for (Py_ssize_t i = 0; i < n; ++i) {
    Ref row(PySequence_GetItem(table, i));
    if (!row.get() || !PySequence_Check(row.get())) {
      PyErr_Clear();
      Fail(PyExc_TypeError, "Row " + std::to_string(i) + " of the mapping table is not a sequence");
    }
    const Py_ssize_t length = PySequence_Size(row.get());
    // A failed size query returns -1, which differs from n as well and so ends here too.
    if (length != n) {
      PyErr_Clear();
      Fail(PyExc_TypeError, "Incorrect size of row " + std::to_string(i) + " of the mapping table (is " +
                                std::to_string(length) + " and should be " + std::to_string(n) + ")");
    }
    for (Py_ssize_t j = 0; j < n; ++j) {
      Ref item(PySequence_GetItem(row.get(), j));
      // Booleans are a subclass of Python's integers and pass this test, True counting as index 1.
      if (!item.get() || !PyLong_Check(item.get())) {
        PyErr_Clear();
        Fail(PyExc_TypeError, "Element [" + std::to_string(i) + "," + std::to_string(j) +
                                  "] in the mapping table is not an integer");
      }
      int overflow = 0;
      long long v = PyLong_AsLongLongAndOverflow(item.get(), &overflow);
      // On overflow the call returns -1 without raising an error, and -1 is the valid entry for
      // "never". Replacing it with a huge value of the right sign makes the range check below
      // reject the table.
      if (overflow) v = overflow < 0 ? INT64_MIN / 2 : INT64_MAX / 2;  // out of range either way
      minimum = std::min<int64_t>(minimum, v);
      maximum = std::max<int64_t>(maximum, v);
      // Clamping only makes the value fit into 32 bits. The range check uses minimum and maximum,
      // which hold the unclamped numbers: 5000000000 is stored as 2147483647, yet maximum still
      // says 5000000000. Likewise -2 stands for everything below -1.
      entries.push_back(static_cast<int32_t>(std::clamp<long long>(v, -2, INT32_MAX)));
    }
  }
  if (!PySequence_Check(functions)) Fail(PyExc_TypeError, "The second argument must be a table of functions");
  const Py_ssize_t count = PySequence_Size(functions);
  if (count < 0) {
    PyErr_Clear();
    Fail(PyExc_TypeError, "The second argument must be a table of functions");
  }
  // This check has to wait until the number of functions is known. Three functions allow the
  // entries -1 to 2.
  if (minimum < -1 || maximum >= count) Fail(PyExc_TypeError, "Invalid indices in the mapping table");
  // Symmetry makes a pair of types select the same function whichever of the two is taken as the
  // row.
  for (Py_ssize_t j = 0; j < n; ++j)
    for (Py_ssize_t k = 0; k < n; ++k)
      if (entries[size_t(j) * size_t(n) + size_t(k)] != entries[size_t(k) * size_t(n) + size_t(j)])
        Fail(PyExc_TypeError, "The mapping table is not transposable");
  std::vector<std::shared_ptr<Snippet>> compiled;
  for (Py_ssize_t j = 0; j < count; ++j) {
    Ref item(PySequence_GetItem(functions, j));
    if (!item.get() || !PyUnicode_Check(item.get())) {
      PyErr_Clear();
      Fail(PyExc_TypeError, "Entry " + std::to_string(j) + " in the function table is not a string");
    }
    Py_ssize_t size = 0;
    // The text belongs to the Python string, so it is copied below while item still holds that
    // string. The explicit size keeps null characters inside the text.
    const char* text = PyUnicode_AsUTF8AndSize(item.get(), &size);
    if (!text) {
      PyErr_Clear();
      Fail(PyExc_TypeError, "Entry " + std::to_string(j) + " in the function table is not a string");
    }
    // The index in the snippet's name tells which entry of the function table a message about it
    // refers to.
    compiled.push_back(CompileSnippet(std::string(text, size_t(size)), "<col fun " + std::to_string(j) + ">"));
  }
  detector.SetCollisionTable(uint32_t(n), std::move(entries), std::move(compiled));
  Py_RETURN_NONE;
}

PyObject* GetHitFunArg(PyObject*, PyObject*) {
  // The hit argument describes the collision being handled, so the flag is tested before it is
  // read.
  if (!inHandler) return RaiseText(PyExc_RuntimeError, "GetHitFunArg() called from outside of a collision handler");
  const HitArgument& a = CurrentHitArgument();
  return Py_BuildValue("((s#i)(s#i)(dd)i)", a.ballName.data(), Py_ssize_t(a.ballName.size()), a.ballType,
                       a.otherName.data(), Py_ssize_t(a.otherName.size()), a.otherType, a.x, a.y, a.msToFrameEnd);
}

constexpr const char* kSetHitFunResult = "i:SetHitFunResult";
PyObject* SetHitFunResult(PyObject*, PyObject* args) {
  if (!inHandler)
    return RaiseText(PyExc_RuntimeError, "SetHitFunResult() called from outside of a collision handler");
  // The default is restored before parsing, so a call with a bad argument leaves COLLIDE and not
  // the result of an earlier call in the same handler. Among several good calls the last one
  // counts.
  hitResult = COLLIDE;
  int result;
  if (!PyArg_ParseTuple(args, kSetHitFunResult, &result)) return nullptr;
  hitResult = result;
  Py_RETURN_NONE;
}

// ---- Creating and removing colliders ----

constexpr const char* kCreateCircleCldr = "s(ff)f|(ff)fi:CreateCircleCldr";
PyObject* CreateCircleCldr(PyObject*, PyObject* args) {
  const char* name;
  float x, y, radius, dx = 0, dy = 0, speed = 0;
  int antiFlat = 0;
  if (!PyArg_ParseTuple(args, kCreateCircleCldr, &name, &x, &y, &radius, &dx, &dy, &speed, &antiFlat)) return nullptr;
  // Without a direction this is the zero vector, so the ball is created at rest whatever speed was
  // given.
  const Vec2 d = Unit(dx, dy);
  // Speed per second becomes speed per millisecond. Direction (3, 4) with speed 500 gives 0.6 ×
  // 0.5 = 0.3 and 0.8 × 0.5 = 0.4.
  const float scale = speed * 0.001f;
  SafePtr<Collider> circle(new CircleCollider({x, y, d.x * scale, d.y * scale, radius}, antiFlat != 0));
  // Bounces divide by the radius.
  AttachOrFail(name, circle, radius > 0 && std::isfinite(radius));
  Py_RETURN_NONE;
}

constexpr const char* kCreatePolyCldr = "sO|i:CreatePolyCldr";
PyObject* CreatePolyCldr(PyObject*, PyObject* args) {
  const char* name;
  PyObject* points;
  int closed = 1;
  if (!PyArg_ParseTuple(args, kCreatePolyCldr, &name, &points, &closed)) return nullptr;
  if (!PySequence_Check(points)) Fail(PyExc_TypeError, "The second argument must be a sequence of points");
  const Py_ssize_t n = PySequence_Size(points);
  // A failed size query gives -1 and lands here together with sequences that are too short.
  if (n < 3) {
    PyErr_Clear();
    Fail(PyExc_TypeError, "A polygon must have at least three vertices");
  }
  std::vector<Vec2> vertices;
  for (Py_ssize_t i = 0; i < n; ++i) {
    Ref item(PySequence_GetItem(points, i));
    double px = 0, py = 0;
    // The order matters: a null item must not reach the sequence test, and the size is asked only
    // of a sequence. Strings are sequences too, so a two-character string gets this far and is
    // left to the number conversion.
    bool valid = item.get() && PySequence_Check(item.get()) && PySequence_Size(item.get()) == 2;
    if (valid) {
      Ref first(PySequence_GetItem(item.get(), 0));
      Ref second(PySequence_GetItem(item.get(), 1));
      valid = Number(first.get(), px) && Number(second.get(), py);
    }
    // The different ways in which a point can be wrong are gathered in valid, so one place clears
    // the pending Python error and names the vertex.
    if (!valid) {
      PyErr_Clear();
      Fail(PyExc_TypeError, "Vertex " + std::to_string(i) + " is invalid");
    }
    vertices.push_back({static_cast<float>(px), static_cast<float>(py)});
  }
  // No validity flag is passed, so once the object and detector are found, only the detector
  // itself can refuse the polygon.
  AttachOrFail(name, SafePtr<Collider>(new PolyCollider(std::move(vertices), closed != 0)));
  Py_RETURN_NONE;
}

constexpr const char* kCreatePaletteCldr = "s((ff)(ff))f|ff:CreatePaletteCldr";
PyObject* CreatePaletteCldr(PyObject*, PyObject* args) {
  const char* name;
  float x0, y0, x1, y1, maxAngle, edgeAngle = 0, speedLimit = 0;
  if (!PyArg_ParseTuple(args, kCreatePaletteCldr, &name, &x0, &y0, &x1, &y1, &maxAngle, &edgeAngle, &speedLimit))
    return nullptr;
  // An omitted edge angle and an explicit 0 mean the same: with a maximum of 60 the edge angle
  // becomes 60 too. An edge angle of exactly zero can therefore not be asked for.
  if (edgeAngle == 0) edgeAngle = maxAngle;
  constexpr float kRadians = 0.017453292f;
  // Angles go in as radians, 60 degrees being about 1.047. The edge angle loses its sign while the
  // maximum angle keeps it. A speed limit of 400 per second is passed as 0.4 per millisecond.
  SafePtr<Collider> palette(new PaletteCollider({x0, y0}, {x1, y1}, maxAngle * kRadians,
                                                std::fabs(edgeAngle) * kRadians, speedLimit * 0.001f));
  // The angle per unit divides by the half length.
  AttachOrFail(name, palette, x0 != x1 || y0 != y1);
  Py_RETURN_NONE;
}

constexpr const char* kRemoveCldr = "s:RemoveCldr";
PyObject* RemoveCldr(PyObject*, PyObject* args) {
  const char* name;
  if (!PyArg_ParseTuple(args, kRemoveCldr, &name)) return nullptr;
  // The scene's detector is not asked for, because the object leads to its own. The call thus also
  // works after the scene's detector was replaced, and on an object that has no collider.
  Object* object = SceneOrFail().FindObject(name);
  if (!object) Fail(PyExc_RuntimeError, "Object not found");
  RemoveObjectCollider(*object);
  Py_RETURN_NONE;
}

// ---- Changing colliders ----

constexpr const char* kSetCldrType = "si:SetCldrType";
PyObject* SetCldrType(PyObject*, PyObject* args) {
  const char* name;
  int type;
  if (!PyArg_ParseTuple(args, kSetCldrType, &name, &type)) return nullptr;
  ColliderOrFail(name, false).type = type;
  // The type is written straight into the collider's field, so the detector has to be told
  // separately. It must come after the write. The lookup above has already established that scene
  // and detector exist.
  DetectorOrFail(SceneOrFail()).MakeDirty();
  Py_RETURN_NONE;
}

constexpr const char* kSetCldrVelocity = "sf:SetCldrVelocity";
PyObject* SetCldrVelocity(PyObject*, PyObject* args) {
  const char* name;
  float speed;
  if (!PyArg_ParseTuple(args, kSetCldrVelocity, &name, &speed)) return nullptr;
  CircleCollider& c = CircleOrFail(name);
  // The direction is taken from the present velocity, so a ball at rest has none and stays at rest
  // whatever speed is given. A negative speed turns the ball round.
  const Vec2 d = Unit(c.motion.vx, c.motion.vy);
  // Goes through SetVelocity and not through the motion fields, which SetCldrDirection writes
  // directly. A velocity of (0, 0.2) with speed 500 becomes (0, 0.5).
  c.SetVelocity(d.x * speed * 0.001f, d.y * speed * 0.001f);
  Py_RETURN_NONE;
}

constexpr const char* kSetCldrDirection = "s(ff):SetCldrDirection";
PyObject* SetCldrDirection(PyObject*, PyObject* args) {
  const char* name;
  float x, y;
  if (!PyArg_ParseTuple(args, kSetCldrDirection, &name, &x, &y)) return nullptr;
  CircleCollider& c = CircleOrFail(name);
  // Already per millisecond and written back in the same unit, so no factor is needed.
  const float speed = std::sqrt(c.motion.vx * c.motion.vx + c.motion.vy * c.motion.vy);
  // The direction (0, 0) stops the ball. Its speed is then lost, and a later call with a proper
  // direction finds speed 0 and cannot set it moving again.
  const Vec2 d = Unit(x, y);
  c.motion.vx = d.x * speed;
  c.motion.vy = d.y * speed;
  Py_RETURN_NONE;
}

constexpr const char* kSetCldrPosition = "s(ff):SetCldrPosition";
PyObject* SetCldrPosition(PyObject*, PyObject* args) {
  const char* name;
  float x, y;
  if (!PyArg_ParseTuple(args, kSetCldrPosition, &name, &x, &y)) return nullptr;
  CircleCollider& c = CircleOrFail(name);
  // Only the centre changes; velocity and radius stay, so the ball goes on from the new place as
  // before.
  c.motion.x = x;
  c.motion.y = y;
  Py_RETURN_NONE;
}

constexpr const char* kSetCldrRadius = "sf:SetCldrRadius";
PyObject* SetCldrRadius(PyObject*, PyObject* args) {
  const char* name;
  float radius;
  if (!PyArg_ParseTuple(args, kSetCldrRadius, &name, &radius)) return nullptr;
  CircleCollider& c = CircleOrFail(name);
  // The same condition as in CreateCircleCldr, needed because bounces divide by the radius. The
  // negated comparison also refuses NaN. A refused value leaves the old radius in force.
  if (!(radius > 0) || !std::isfinite(radius))
    Fail(PyExc_RuntimeError, "Invalid radius for collider \"" + std::string(name) + "\"");
  c.motion.radius = radius;
  Py_RETURN_NONE;
}

constexpr const char* kGetCldrInfo = "s:GetCldrInfo";
PyObject* GetCldrInfo(PyObject*, PyObject* args) {
  const char* name;
  if (!PyArg_ParseTuple(args, kGetCldrInfo, &name)) return nullptr;
  CircleCollider& c = CircleOrFail(name);
  const Vec2 d = Unit(c.motion.vx, c.motion.vy);
  // Turns the stored velocity back into the units of CreateCircleCldr: (0.3, 0.4) per millisecond
  // is reported as direction (0.6, 0.8) and speed 500, within float rounding. A ball at rest
  // reports direction (0, 0) and speed 0.
  const float speed = std::sqrt(c.motion.vx * c.motion.vx + c.motion.vy * c.motion.vy) * 1000;
  return Py_BuildValue("(i(ff)f(ff)f)", c.type, double(c.motion.x), double(c.motion.y), double(c.motion.radius),
                       double(d.x), double(d.y), double(speed));
  Py_RETURN_NONE;
}

constexpr const char* kSetCldrFlatRotator = "sf:SetCldrFlatRotator";
PyObject* SetCldrFlatRotator(PyObject*, PyObject* args) {
  const char* name;
  float factor;
  if (!PyArg_ParseTuple(args, kSetCldrFlatRotator, &name, &factor)) return nullptr;
  CircleOrFail(name).SetFlatRotator(factor);
  Py_RETURN_NONE;
}

constexpr const char* kSetCldrTwister = "sffff:SetCldrTwister";
PyObject* SetCldrTwister(PyObject*, PyObject* args) {
  const char* name;
  float curvature, gain, maximum, decay;
  if (!PyArg_ParseTuple(args, kSetCldrTwister, &name, &curvature, &gain, &maximum, &decay)) return nullptr;
  // The four values are passed on as given; unlike speeds, they are not converted here.
  CircleOrFail(name).SetTwister(curvature, gain, maximum, decay);
  Py_RETURN_NONE;
}

constexpr const char* kSetGravity = "O(ff):SetGravity";
PyObject* SetGravity(PyObject*, PyObject* args) {
  PyObject* names;
  float gx, gy;
  if (!PyArg_ParseTuple(args, kSetGravity, &names, &gx, &gy)) return nullptr;
  // A plain string is also a sequence, so "ab" is read as the two names "a" and "b". A single ball
  // has to be passed inside a list or tuple.
  if (!PySequence_Check(names)) Fail(PyExc_TypeError, "The first argument must be a sequence of collider names");
  const Py_ssize_t n = PySequence_Size(names);
  // Only a failed size query is refused. An empty sequence is accepted and changes no ball, though
  // a scene and detector are still required.
  if (n < 0) {
    PyErr_Clear();
    Fail(PyExc_TypeError, "The first argument must be a sequence of collider names");
  }
  std::vector<std::string> list;
  for (Py_ssize_t i = 0; i < n; ++i) {
    Ref item(PySequence_GetItem(names, i));
    const char* text = item.get() && PyUnicode_Check(item.get()) ? PyUnicode_AsUTF8(item.get()) : nullptr;
    // Catches items that are not strings, strings that cannot be encoded as UTF-8, and empty
    // names. All names are checked before the first ball is changed, so a bad one leaves every
    // gravity as it was.
    if (!text || !*text) {
      PyErr_Clear();
      Fail(PyExc_TypeError, "Name list contains an invalid string");
    }
    // Copied, since the characters belong to the Python string and item gives it up at the end of
    // this pass.
    list.emplace_back(text);
  }
  ArkanoidCollision& detector = DetectorOrFail(SceneOrFail());
  for (const std::string& name : list) {
    Collider* c = detector.FindCollider(name);
    // Names without a collider and colliders that are not circles are skipped silently. The factor
    // fits gravity to velocities per millisecond: 500 units per second² is stored as 0.5, the
    // velocity gained in each second. The value replaces the former gravity, so (0, 0) switches it
    // off.
    if (CircleCollider* circle = c ? c->AsCircle() : nullptr) circle->gravity = {gx * 0.001f, gy * 0.001f};
  }
  Py_RETURN_NONE;
}

// These help texts repeat by hand the messages thrown by the lookup helpers above, so a changed
// message has to be changed here too.
constexpr const char* kColliderErrors =
    "RuntimeError \"No scene has been selected\", \"The selected scene doesn't have Arkanoid collision detector\", "
    "\"Collider not found\", \"Collider \\\"\" name \"\\\" is not a circle\"";
constexpr const char* kAttachErrors =
    "RuntimeError \"No scene has been selected\", \"Object not found\", \"The selected scene doesn't have Arkanoid "
    "collision detector\", \"Could not set collider on object \\\"\" name \"\\\"\"";

// The constructors of these objects do the registration during static initialisation, and the
// constexpr strings they use are ready by then. The formats of CreateArkanoidCollision and
// GetHitFunArg serve only as descriptions, because neither function parses its arguments.
const RegisterScriptFunction registered[] = {
    RegisterScriptFunction({"CreateArkanoidCollision", CreateArkanoidCollision, METH_VARARGS, kFamily,
                            ":CreateArkanoidCollision",
                            "none (arguments are ignored): gives the selected scene a new, empty collision detector, "
                            "replacing its previous one",
                            "None", "RuntimeError \"No scene has been selected\""}),
    RegisterScriptFunction(
        {"SetCollisionTable", SetCollisionTable, METH_VARARGS, kFamily, kSetCollisionTable,
         "table (n × n sequence of integers: the index of the collision function for a pair of collider types, -1 "
         "for never), functions (sequence of source texts, compiled as \"<col fun \" index \">\"); the table must be "
         "symmetric; nothing is installed on an error",
         "None",
         "RuntimeError \"No scene has been selected\", \"The selected scene doesn't have Arkanoid collision "
         "detector\"; TypeError about the table's shape, its elements, the indices, symmetry or the function texts"}),
    RegisterScriptFunction({"GetHitFunArg", GetHitFunArg, METH_VARARGS, kFamily, ":GetHitFunArg",
                            "none; only inside a collision function",
                            "((ball name, ball type), (other name, other type), (contact x, contact y), whole ms "
                            "from the contact to the end of the frame)",
                            "RuntimeError \"GetHitFunArg() called from outside of a collision handler\""}),
    RegisterScriptFunction({"SetHitFunResult", SetHitFunResult, METH_VARARGS, kFamily, kSetHitFunResult,
                            "result (integer): PASS_THRU (no bounce), COLLIDE (default), PRESERVE_ENERGY (bounce "
                            "keeping the speed); only inside a collision function",
                            "None", "RuntimeError \"SetHitFunResult() called from outside of a collision handler\""}),
    RegisterScriptFunction({"CreateCircleCldr", CreateCircleCldr, METH_VARARGS, kFamily, kCreateCircleCldr,
                            "object name, (x, y), radius (above 0), optional (direction x, direction y), speed per "
                            "second, anti-flat flag: a ball that moves the object; replaces the object's collider",
                            "None", kAttachErrors}),
    RegisterScriptFunction({"CreatePolyCldr", CreatePolyCldr, METH_VARARGS, kFamily, kCreatePolyCldr,
                            "object name, points (sequence of at least three (x, y)), closed flag (default 1): a "
                            "polygon that follows the object; replaces the object's collider",
                            "None",
                            "TypeError \"The second argument must be a sequence of points\", \"A polygon must have "
                            "at least three vertices\", \"Vertex \" index \" is invalid\"; the attach errors"}),
    RegisterScriptFunction({"CreatePaletteCldr", CreatePaletteCldr, METH_VARARGS, kFamily, kCreatePaletteCldr,
                            "object name, ((x0, y0), (x1, y1)) (two different points), maximum angle in degrees, "
                            "optional edge angle in degrees (0: the maximum angle), speed limit per second: a bat "
                            "that bends the ball's way out by where it is hit and how it moves",
                            "None", kAttachErrors}),
    RegisterScriptFunction({"RemoveCldr", RemoveCldr, METH_VARARGS, kFamily, kRemoveCldr,
                            "object name: removes its collider, if any (inside a collision function at the end of "
                            "the sub-step)",
                            "None", "RuntimeError \"No scene has been selected\", \"Object not found\""}),
    RegisterScriptFunction({"SetCldrType", SetCldrType, METH_VARARGS, kFamily, kSetCldrType,
                            "name, type: the collider's row and column in the collision table", "None",
                            "RuntimeError \"No scene has been selected\", \"The selected scene doesn't have "
                            "Arkanoid collision detector\", \"Collider not found\""}),
    RegisterScriptFunction({"SetCldrVelocity", SetCldrVelocity, METH_VARARGS, kFamily, kSetCldrVelocity,
                            "name, speed per second: keeps the direction; ends a boost", "None", kColliderErrors}),
    RegisterScriptFunction({"SetCldrDirection", SetCldrDirection, METH_VARARGS, kFamily, kSetCldrDirection,
                            "name, (x, y): keeps the speed", "None", kColliderErrors}),
    RegisterScriptFunction({"SetCldrPosition", SetCldrPosition, METH_VARARGS, kFamily, kSetCldrPosition,
                            "name, (x, y): the ball's centre", "None", kColliderErrors}),
    RegisterScriptFunction({"SetCldrRadius", SetCldrRadius, METH_VARARGS, kFamily, kSetCldrRadius,
                            "name, radius (above 0)", "None",
                            "the collider errors; RuntimeError \"Invalid radius for collider \\\"\" name \"\\\"\""}),
    RegisterScriptFunction({"GetCldrInfo", GetCldrInfo, METH_VARARGS, kFamily, kGetCldrInfo, "name",
                            "(type, (x, y), radius, (direction x, direction y), speed per second)", kColliderErrors}),
    RegisterScriptFunction({"SetCldrFlatRotator", SetCldrFlatRotator, METH_VARARGS, kFamily, kSetCldrFlatRotator,
                            "name, roll factor: the ball's object rolls in its direction of motion", "None",
                            kColliderErrors}),
    RegisterScriptFunction({"SetCldrTwister", SetCldrTwister, METH_VARARGS, kFamily, kSetCldrTwister,
                            "name, curvature, spin gain, maximum spin in degrees per second, decay seconds: the "
                            "ball spins up on moving surfaces and curves its flight; a maximum of 0 stops the turn",
                            "None", kColliderErrors}),
    RegisterScriptFunction({"SetGravity", SetGravity, METH_VARARGS, kFamily, kSetGravity,
                            "names (sequence of non-empty strings), (gx, gy) in units per second²: for every named "
                            "ball; other names are ignored",
                            "None",
                            "TypeError \"The first argument must be a sequence of collider names\", \"Name list "
                            "contains an invalid string\"; RuntimeError \"No scene has been selected\", \"The "
                            "selected scene doesn't have Arkanoid collision detector\""}),
};

}  // namespace
}  // namespace kes
