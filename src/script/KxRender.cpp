// Script functions of textures, shaders and containers.
#include <string>

#include "archive/FileTable.h"
#include "render/ShaderManager.h"
#include "render/TextureManager.h"
#include "scene/SceneList.h"
#include "script/MethodTable.h"
#include "script/ScriptHost.h"

namespace kes {
namespace {

// Lets scripts load and unload whole containers and single textures through the services of the
// current script host. A service pointer may be null, and the work that needs it is then skipped
// without an error. LoadContainer fills the shared file table and has the texture, shader and
// scene loaders read their lists from it. The table stays filled until EndLoadContainer empties
// it, while UnloadContainer removes what was loaded under a container's name.
const ScriptServices& Services() { return ScriptHost::CurrentServices(); }

constexpr const char* kLoadContainer = "s:LoadContainer";
PyObject* LoadContainer(PyObject*, PyObject* args) {
  const char* path;
  if (!PyArg_ParseTuple(args, kLoadContainer, &path)) return nullptr;
  const ScriptServices& s = Services();
  // The lists below are read from the file table, so without one nothing can be loaded and the
  // script simply gets None.
  if (!s.files) Py_RETURN_NONE;
  // The path serves both as the file to open and as the container's name, so UnloadContainer has
  // to be given the same string later.
  s.files->Load(path, path);
  // The table must be filled before this point. An exception from one loader skips those after it,
  // and the file table then stays filled until EndLoadContainer is called.
  if (s.textures) s.textures->LoadList(*s.files);
  if (s.shaders) s.shaders->LoadShaderList(*s.files);
  if (s.scenes) {
    s.scenes->LoadList(*s.files);
    s.scenes->ReleaseDeviceStates();
  }
  Py_RETURN_NONE;
}

constexpr const char* kEndLoadContainer = ":EndLoadContainer";
PyObject* EndLoadContainer(PyObject*, PyObject* args) {
  if (!ParseNoArguments(args, kEndLoadContainer)) return nullptr;
  if (Services().files) Services().files->Clear();
  Py_RETURN_NONE;
}

constexpr const char* kUnloadContainer = "s:UnloadContainer";
PyObject* UnloadContainer(PyObject*, PyObject* args) {
  const char* name;
  if (!PyArg_ParseTuple(args, kUnloadContainer, &name)) return nullptr;
  const ScriptServices& s = Services();
  // Runs in the reverse of the loading order, scenes first and textures last, so that scenes go
  // before the shaders and textures they may use. A further kind of list should keep to this
  // pattern in both functions.
  if (s.scenes) s.scenes->UnloadGroup(name);
  if (s.shaders) s.shaders->UnloadContainer(name);
  if (s.textures) s.textures->UnloadContainer(name);
  Py_RETURN_NONE;
}

constexpr const char* kLoadTexture = "s:LoadTexture";
PyObject* LoadTexture(PyObject*, PyObject* args) {
  const char* name;
  if (!PyArg_ParseTuple(args, kLoadTexture, &name)) return nullptr;
  // Without a texture manager the call does nothing and still returns None, so a script cannot
  // tell from the result whether a texture was loaded.
  if (TextureManager* t = Services().textures) t->LoadToVideoMemory(name);
  Py_RETURN_NONE;
}

constexpr const char* kUnloadTexture = "s:UnloadTexture";
PyObject* UnloadTexture(PyObject*, PyObject* args) {
  const char* name;
  if (!PyArg_ParseTuple(args, kUnloadTexture, &name)) return nullptr;
  // The counterpart of LoadTexture, working on the same names, so a script can call the two in
  // turn.
  if (TextureManager* t = Services().textures) t->UnloadFromVideoMemory(name);
  Py_RETURN_NONE;
}

constexpr const char* kFamily = "Containers and textures";

// Registration happens when these objects are constructed at program start. Each entry passes the
// same format string that its function parses with, so the two cannot drift apart, but the help
// texts are written by hand and have to follow changes in behaviour.
const RegisterScriptFunction registered[] = {
    RegisterScriptFunction({"LoadContainer", LoadContainer, METH_VARARGS, kFamily, kLoadContainer,
                            "path (string): a container file; its archive fills the file table under the path as "
                            "container name, then the texture, shader and scene lists it holds are loaded",
                            "None",
                            "RuntimeError with the loaders' messages (\"Data file is corrupt\", \"Cannot open "
                            "texture file ...\"); what was loaded before the failure stays"}),
    RegisterScriptFunction({"EndLoadContainer", EndLoadContainer, METH_VARARGS, kFamily, kEndLoadContainer,
                            "none: empties the file table", "None", "none"}),
    RegisterScriptFunction({"UnloadContainer", UnloadContainer, METH_VARARGS, kFamily, kUnloadContainer,
                            "name (string): a container name (\"\" for the program's own archive); destroys every "
                            "scene (none stays selected), the geometries, shaders and textures of that container",
                            "None", "RuntimeError with the unloaders' messages"}),
    RegisterScriptFunction({"LoadTexture", LoadTexture, METH_VARARGS, kFamily, kLoadTexture,
                            "name (string): an explicitly loadable texture of the texture list, created from its "
                            "kept picture; other or unknown names do nothing",
                            "None", "RuntimeError with the texture loader's message"}),
    RegisterScriptFunction({"UnloadTexture", UnloadTexture, METH_VARARGS, kFamily, kUnloadTexture,
                            "name (string): releases an explicitly loadable texture, keeping its picture for a "
                            "later LoadTexture; other or unknown names do nothing",
                            "None", "RuntimeError with the message"}),
};

}  // namespace
}  // namespace kes
