// Script functions of music and sound: thin wrappers over the music controller's operations,
// whose failures are raised as RuntimeError with their texts.
#include <string>

#include "audio/AudioFunctions.h"
#include "script/MethodTable.h"

namespace kes {
namespace {

// Parses the arguments of each script call, hands them to one audiofn operation and turns the
// result into a Python object. No state is kept here: LoadSound gives the script an integer
// handle, and PlaySound takes it back. Each format string is a named constant because it is used
// twice, by the parsing call and by the function's entry in the table at the end. Nothing here
// catches C++ exceptions, so an error from audiofn leaves through the wrapper.
constexpr const char* kLoadMusic = "s:LoadMusic";
PyObject* LoadMusic(PyObject*, PyObject* args) {
  const char* name;
  // A failed parse has already set the Python exception, so nullptr is all that has to be
  // returned. On success name points into the Python string held by args, so it is good only for
  // the length of this call.
  if (!PyArg_ParseTuple(args, kLoadMusic, &name)) return nullptr;
  audiofn::LoadMusic(name);
  Py_RETURN_NONE;
}

constexpr const char* kPlayMusic = "s|i:PlayMusic";
PyObject* PlayMusic(PyObject*, PyObject* args) {
  const char* name;
  // Needs its value before the parse, because PyArg_ParseTuple leaves the variable of an omitted
  // optional argument untouched.
  int loop = 0;
  if (!PyArg_ParseTuple(args, kPlayMusic, &name, &loop)) return nullptr;
  audiofn::PlayMusic(name, loop);
  Py_RETURN_NONE;
}

constexpr const char* kStopMusic = ":StopMusic";
PyObject* StopMusic(PyObject*, PyObject* args) {
  if (!ParseNoArguments(args, kStopMusic)) return nullptr;
  audiofn::StopMusic();
  Py_RETURN_NONE;
}

constexpr const char* kLoadSound = "s:LoadSound";
PyObject* LoadSound(PyObject*, PyObject* args) {
  const char* name;
  if (!PyArg_ParseTuple(args, kLoadSound, &name)) return nullptr;
  return PyLong_FromLong(audiofn::LoadSound(name));
}

constexpr const char* kPlaySound = "i:PlaySound";
PyObject* PlaySound(PyObject*, PyObject* args) {
  int handle;
  // The i format raises OverflowError for a number that does not fit an int; whether the handle
  // names a sound is left to audiofn::PlaySound.
  if (!PyArg_ParseTuple(args, kPlaySound, &handle)) return nullptr;
  audiofn::PlaySound(handle);
  Py_RETURN_NONE;
}

constexpr const char* kGetVolumes = ":GetVolumes";
PyObject* GetVolumes(PyObject*, PyObject* args) {
  if (!ParseNoArguments(args, kGetVolumes)) return nullptr;
  // The order, music then sound, matches the parameters of SetVolumes, so a script can save the
  // pair and later restore it with SetVolumes(*saved).
  const auto [music, sound] = audiofn::GetVolumes();
  return Py_BuildValue("(ii)", music, sound);
}

constexpr const char* kSetVolumes = "ii:SetVolumes";
PyObject* SetVolumes(PyObject*, PyObject* args) {
  int music, sound;
  // Both numbers are required, so neither variable is read unset. They go on as given:
  // SetVolumes(150, -5) passes 150 and -5, and the clamping that the table promises happens inside
  // the audio call.
  if (!PyArg_ParseTuple(args, kSetVolumes, &music, &sound)) return nullptr;
  audiofn::SetVolumes(music, sound);
  Py_RETURN_NONE;
}

constexpr const char* kAudio = "Music and sound";

// Nothing reads this array by name; constructing its elements is what registers the functions, so
// a new wrapper needs an entry here.
const RegisterScriptFunction registered[] = {
    RegisterScriptFunction({"LoadMusic", LoadMusic, METH_VARARGS, kAudio, kLoadMusic,
                            "name (string): an Ogg Vorbis track from the archive, else a plain file name (no "
                            "folders, no \"..\") next to the container; a loaded name loads once",
                            "None", "RuntimeError \"Cannot load music file \" followed by the name in double quotes"}),
    RegisterScriptFunction({"PlayMusic", PlayMusic, METH_VARARGS, kAudio, kPlayMusic,
                            "name (string), loop (integer, default 0): stops the music, then streams the loaded "
                            "track from its start, looping when loop is non-zero; only the main track keeps the "
                            "clock in step",
                            "None",
                            "RuntimeError \"Cannot play music file \" followed by the name in double quotes (not "
                            "loaded, not Ogg Vorbis, no sound output)"}),
    RegisterScriptFunction({"StopMusic", StopMusic, METH_VARARGS, kAudio, kStopMusic,
                            "none: stops the music, paused or not", "None", "none"}),
    RegisterScriptFunction({"LoadSound", LoadSound, METH_VARARGS, kAudio, kLoadSound,
                            "name (string): an Ogg Vorbis sound from the archive, decoded into memory; a loaded "
                            "name gives its handle again",
                            "integer: the sound's handle",
                            "RuntimeError \"Cannot load sound file \" followed by the name in double quotes"}),
    RegisterScriptFunction({"PlaySound", PlaySound, METH_VARARGS, kAudio, kPlaySound,
                            "handle (integer, from LoadSound): plays the sound once at the effect volume; plays "
                            "overlap",
                            "None", "RuntimeError \"Cannot play specified sound\""}),
    RegisterScriptFunction({"GetVolumes", GetVolumes, METH_VARARGS, kAudio, kGetVolumes, "none",
                            "(music volume, sound volume), integers 0..100", "none"}),
    RegisterScriptFunction({"SetVolumes", SetVolumes, METH_VARARGS, kAudio, kSetVolumes,
                            "music volume, sound volume (integers, clamped to 0..100): applied at once to the "
                            "music, to the next sound played, and stored",
                            "None", "none"}),
};

}  // namespace
}  // namespace kes
