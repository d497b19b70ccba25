// Script functions of particle systems: creating one at run time and letting one die.
#include <array>
#include <memory>
#include <string>

#include "platform/Error.h"
#include "script/MethodTable.h"
#include "script/SelectedScene.h"

namespace kes {
namespace {

// Lets scripts add a particle system to the selected scene and later stop its births. Both
// functions parse their Python arguments first, then take the selected scene and work on it.
// Creation hands the new object over to the scene and returns only its name, and that string is
// what a script passes back to have the system die. Bad arguments return nullptr with Python's own
// error set, while the other failures leave as C++ exceptions.
constexpr const char* kCreateParticleSystem = "s|ffiffifiiiffffi:CreateParticleSystem";

// The sixteen names stand in the order of the format's units, one s and fifteen optional ones, and
// the null entry ends the list. A new parameter needs a name, a format unit and a target address
// at the same position. The array is static because the returned pointer is used after this
// function has ended.
char** CreateParticleSystemKeywords() {
  static std::array<char*, 17> keywords = {
      const_cast<char*>("material_name"),    const_cast<char*>("initial_size"),
      const_cast<char*>("final_size"),       const_cast<char*>("max_particles"),
      const_cast<char*>("birth_rate"),       const_cast<char*>("birth_rate_decay"),
      const_cast<char*>("generator_shape"),  const_cast<char*>("generator_size"),
      const_cast<char*>("min_lifetime"),     const_cast<char*>("max_lifetime"),
      const_cast<char*>("fading_time"),      const_cast<char*>("brown"),
      const_cast<char*>("min_f_influence"),  const_cast<char*>("max_f_influence"),
      const_cast<char*>("rotation"),         const_cast<char*>("lifetime"),
      nullptr};
  return keywords.data();
}

PyObject* CreateParticleSystem(PyObject*, PyObject* args, PyObject* kwargs) {
  const char* material = nullptr;
  // The parser leaves the target of an omitted optional argument untouched, so such a field keeps
  // the value it has after this declaration. The defaults quoted in the help text have to agree
  // with those values.
  PARTICLESPARAMS p;
  if (!PyArg_ParseTupleAndKeywords(args, kwargs, kCreateParticleSystem, CreateParticleSystemKeywords(), &material,
                                   &p.initial_size, &p.final_size, &p.max_particles, &p.birth_rate,
                                   &p.birth_rate_decay, &p.generator_shape, &p.generator_size, &p.min_lifetime,
                                   &p.max_lifetime, &p.fading_time, &p.brown, &p.min_f_influence, &p.max_f_influence,
                                   &p.rotation, &p.lifetime))
    return nullptr;
  Scene& scene = RequireSelectedScene();
  auto system = std::make_unique<Particles>(true);
  system->name = scene.MakeUniqueName();
  system->params = p;
  // Loops of the scene's animation step the particles on, as for loaded systems.
  system->loopLength = scene.animationLength;
  // The material is set while the unique_ptr still owns the system: if this throws, the system is
  // destroyed and the scene never held it.
  scene.SetMaterial(system.get(), material);
  // Copied because the move on the next line leaves system empty.
  const std::string name = system->name;
  scene.AddObject(std::move(system));
  // Bytes that are not valid UTF-8 become replacement characters, so an odd name does not turn a
  // successful creation into an error.
  return PyUnicode_DecodeUTF8(name.data(), static_cast<Py_ssize_t>(name.size()), "replace");
}

constexpr const char* kInitiateParticlesDeath = "s:InitiateParticlesDeath";
PyObject* InitiateParticlesDeath(PyObject*, PyObject* args) {
  const char* name;
  if (!PyArg_ParseTuple(args, kInitiateParticlesDeath, &name)) return nullptr;
  Object* object = RequireSelectedScene().FindObject(name);
  // The kind has to be checked before the static_cast below, which checks nothing itself. An
  // unknown name and an object of another kind give the same message.
  if (!object || object->Kind() != ObjectKind::Particles) throw Error("Particle system not found");
  static_cast<Particles*>(object)->InitiateDeath();
  Py_RETURN_NONE;
}

constexpr const char* kParticles = "Particle systems";

// Constructing these objects at program start does the registration. CreateParticleSystem takes a
// third parameter for keywords, so it is cast to the two-parameter PyCFunction, and METH_KEYWORDS
// makes Python call it with all three.
const RegisterScriptFunction registered[] = {
    RegisterScriptFunction(
        {"CreateParticleSystem",
         reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(CreateParticleSystem)),
         METH_VARARGS | METH_KEYWORDS, kParticles, kCreateParticleSystem,
         "material_name (string), then optionally, by position or keyword: initial_size (float, 10.0), "
         "final_size (float, 10.0), max_particles (integer, 100), birth_rate (float, 50.0, per second), "
         "birth_rate_decay (float, 0.0, per second), generator_shape (integer, 0), generator_size (float, 0.0, "
         "radius of the emission disc), min_lifetime (integer, 1000, ms), max_lifetime (integer, 1000, ms), "
         "fading_time (integer, 0, ms), brown (float, 0.0), min_f_influence (float, 1.0), max_f_influence "
         "(float, 1.0), rotation (float, 0.0, degrees per second), lifetime (integer, 0, ms: when not 0 the "
         "system starts dying after this much scene time). A new particle system at the scene's origin, "
         "without emitter or forces; it deletes itself once it has died and its last particle is gone.",
         "string: the new system's name (\"obj\" followed by a number)",
         "RuntimeError \"No scene has been selected\", \"Material does not exist\""}),
    RegisterScriptFunction({"InitiateParticlesDeath", InitiateParticlesDeath, METH_VARARGS, kParticles,
                            kInitiateParticlesDeath,
                            "name (string): no particle is born any more; a system made by CreateParticleSystem "
                            "is deleted when its last particle has gone",
                            "None", "RuntimeError \"No scene has been selected\", \"Particle system not found\""}),
};

}  // namespace
}  // namespace kes
