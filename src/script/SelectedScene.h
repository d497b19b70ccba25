#pragma once
// The scene that the scene functions of kx act on: the scene list's selected scene, reached
// through the running host's services.
#include <string>

#include "platform/Error.h"
#include "scene/Object.h"
#include "scene/Scene.h"
#include "scene/SceneList.h"
#include "script/ScriptHost.h"

namespace kes {

// The host's scene list, or none.
inline SceneList* ScriptSceneList() { return ScriptHost::CurrentServices().scenes; }

// The selected scene, or none when there is no list or no selection.
inline Scene* SelectedScene() {
  SceneList* list = ScriptSceneList();
  return list ? list->SelectedScene() : nullptr;
}

// Throws "No scene has been selected".
inline Scene& RequireSelectedScene() {
  Scene* scene = SelectedScene();
  if (!scene) throw Error("No scene has been selected");
  return *scene;
}

// Throws "Object not found - " + name.
inline Object& RequireObject(const Scene& scene, const std::string& name) {
  Object* object = scene.FindObject(name);
  if (!object) throw Error("Object not found - " + name);
  return *object;
}

}  // namespace kes
