#pragma once
// Every loaded scene by its file name, the geometry list they share, and the scene that the
// script functions act on.
#include <map>
#include <memory>
#include <string>

#include "archive/FileTable.h"
#include "archive/Records.h"
#include "platform/DeviceReset.h"
#include "scene/GeometryList.h"
#include "scene/Scene.h"

namespace kes {

class SceneList {
 public:
  // The newest list is the current one until it goes.
  SceneList();
  SceneList(const SceneList&) = delete;
  SceneList& operator=(const SceneList&) = delete;
  ~SceneList();

  static SceneList* Current();

  // Reads "scenes.bin" from files and loads every scene it lists (replacing scenes of the
  // same name), applies each scene pack, sorts the renderables, then loads the new
  // geometries and binds every renderable to its geometry. A list of another type (or no
  // list) loads nothing. Takes the files it reads out of the table. The container's name
  // (files.ContainerName()) is the group of the new geometries. Throws the loaders' messages.
  void LoadList(FileTable& files);

  Scene* FindScene(const std::string& name) const;
  // Destroys every scene, every geometry and buffer; no scene is selected afterwards.
  void UnloadAll();
  // Destroys every scene, then the geometries and buffers of group.
  void UnloadGroup(const std::string& group);

  // Releases the recorded render states of every scene and of its materials; they are
  // recorded again before the next draw. Call before a device reset.
  void ReleaseDeviceStates();

  Scene* SelectedScene() const { return selected_; }
  void SelectScene(Scene* scene) { selected_ = scene; }

  const std::map<std::string, std::unique_ptr<Scene>, ByteLess>& Scenes() const { return scenes_; }
  GeometryList& Geometries() { return geometries_; }
  const GeometryList& Geometries() const { return geometries_; }

 private:
  std::map<std::string, std::unique_ptr<Scene>, ByteLess> scenes_;
  GeometryList geometries_;
  Scene* selected_ = nullptr;
  DeviceResetHook resetHook_{[this] { ReleaseDeviceStates(); }};
};

}  // namespace kes
