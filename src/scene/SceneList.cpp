/*
 * Loads the scenes that a list names in two stages: each scene is read, given its pack and sorted,
 * and only then are the shared geometries loaded and bound to the renderables of every scene held.
 * The map owns the scenes, while the selection is a plain pointer into it, so code that removes a
 * scene also has to drop a selection of it.
 */
#include "scene/SceneList.h"

#include <algorithm>

#include "archive/Progress.h"
#include "scene/SceneLoader.h"

namespace kes {
namespace {
SceneList* g_current = nullptr;
}  // namespace

SceneList::SceneList() { g_current = this; }

SceneList::~SceneList() {
  UnloadAll();
  if (g_current == this) g_current = nullptr;
}

SceneList* SceneList::Current() { return g_current; }

void SceneList::LoadList(FileTable& files) {
  std::vector<uint8_t> bytes;
  files.Take("scenes.bin", bytes);
  const FieldMap list = ParseRecord(std::span<const uint8_t>(bytes));
  if (!IsRecordType(list, "SceneList")) return;

  const std::string group = files.ContainerName();
  const std::vector<std::string> names = ListNames(list);
  const size_t n = names.size();
  for (size_t i = 0; i < n; ++i) {
    const std::string& key = names[i];
    if (key == kTypeKey) continue;
    auto scene = std::make_unique<Scene>();
    scene->params.filename = key;
    LoadScene(*scene, files, geometries_, group);
    ApplyScenePack(list.find(key)->second, *scene);
    scene->SortRenderables();
    auto existing = scenes_.find(key);
    // The assignment below destroys the old scene of this name, so a selection of it would be left
    // dangling.
    if (existing != scenes_.end() && existing->second.get() == selected_) selected_ = nullptr;
    scenes_[key] = std::move(scene);
    // Scene loading stays below 40 on the progress scale: with n = 8 and i = 3 this is 37 * 4 / 10
    // = 14.
    ReportLoadingProgress(static_cast<int>((i * 100 / n) * 4 / 10));
  }

  int boneCount = 0;
  for (const auto& [name, scene] : scenes_)
    if (scene->maxBones > 1) boneCount = std::max(boneCount, scene->maxBones);
  geometries_.LoadGeometries(files, boneCount);

  for (const auto& [name, scene] : scenes_) {
    for (RenderableObject* r : scene->opaque) r->BindGeometry(geometries_);
    for (RenderableObject* r : scene->translucent) r->BindGeometry(geometries_);
  }
}

Scene* SceneList::FindScene(const std::string& name) const {
  auto it = scenes_.find(name);
  return it == scenes_.end() ? nullptr : it->second.get();
}

void SceneList::UnloadAll() {
  selected_ = nullptr;
  scenes_.clear();
  geometries_.Clear();
}

void SceneList::UnloadGroup(const std::string& group) {
  selected_ = nullptr;
  scenes_.clear();
  geometries_.UnloadGroup(group);
}

void SceneList::ReleaseDeviceStates() {
  for (auto& [name, scene] : scenes_) scene->ReleaseStates();
}

}  // namespace kes
