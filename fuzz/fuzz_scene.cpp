// Fuzz entry for the scene loader: any bytes as a scene file load or fail with a message,
// never a fault. A loaded scene then goes through the operations scripts and the renderer use.
// Bytes after a "\0PACK\0" marker are applied as the scene's pack record.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <string_view>
#include <vector>

#include "archive/FileTable.h"
#include "scene/GeometryList.h"
#include "scene/Scene.h"
#include "scene/SceneLoader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view all(reinterpret_cast<const char*>(data), size);
  constexpr std::string_view kMarker("\0PACK\0", 6);
  const size_t marker = all.find(kMarker);
  const std::string_view file = all.substr(0, marker);
  const std::string_view pack = marker == std::string_view::npos ? std::string_view() : all.substr(marker + 6);

  kes::FileTable files;
  files.Insert("f.scn").assign(file.begin(), file.end());
  kes::GeometryList geometries;
  kes::Scene scene;
  scene.params.filename = "f.scn";
  try {
    kes::LoadScene(scene, files, geometries, "");
  } catch (const std::exception&) {
    return 0;
  }
  if (scene.cameras.empty() || scene.roots.empty()) std::abort();
  kes::ApplyScenePack(pack, scene);
  scene.SortRenderables();
  for (int32_t t : {0, 500, -7, 100000}) {
    try {
      scene.UpdateAllTransforms(t);
    } catch (const std::exception&) {
      // Lights with an animated roll refuse to update; nothing else may throw.
    }
  }
  // Clone every root with its subtree, move things about, then delete the copies.
  std::vector<kes::Object*> roots;
  for (const auto& r : scene.roots) roots.push_back(r.get());
  for (kes::Object* r : roots) scene.CloneObject(r, true);
  const auto names = scene.ListObjectNames();
  if (names.size() >= 2) {
    scene.SetParentByName(names.front(), names.back());
    scene.SetParentByName(names.back(), names.front());
    scene.SetParentByName("", names[names.size() / 2]);
  }
  for (const auto& name : names) {
    if (kes::Object* o = scene.FindObject(name)) {
      try {
        kes::ComputeWorldMatrix(*o, 250);
      } catch (const std::exception&) {
      }
    }
  }
  try {
    scene.DeleteCopies();
  } catch (const std::exception&) {
    // A loaded object moved below a clone stops the deletion, as it should.
  }
  if (scene.FindMaterial("<Default>") >= 0 && !scene.materials.empty()) {
    for (auto* r : scene.opaque) {
      scene.SetMaterial(r, "<Default>");
      break;
    }
  }
  return 0;
}
