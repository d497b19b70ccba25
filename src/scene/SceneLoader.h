#pragma once
// Scene files: a little-endian header, material records and object records, each record
// sized so that a reader skips what it does not know. See docs/scene-format.md.
#include <cstdint>
#include <string>
#include <string_view>

#include "archive/FileTable.h"

namespace kes {

class Scene;
class GeometryList;

inline constexpr uint32_t kSceneMagic = 0x454E4353;  // "SCNE"
// The two versions read: objects carry a pivot transform after their transform from
// kSceneVersionFirstPivot on, so 0x0240 files have none and 0x0250 files have one.
inline constexpr uint16_t kSceneVersionNoPivot = 0x0240;
inline constexpr uint16_t kSceneVersionFirstPivot = 0x0241;
inline constexpr uint16_t kSceneVersion = 0x0250;

// Loads the scene file named by scene.params.filename, taking its bytes out of files, into
// scene (whose lists are cleared first). Mesh objects register their geometry in geometries
// under group. Throws "Cannot open scene file \"name\"", "Damaged data", a controller's
// error, or "Scene \"name\" is damaged\r\n<message> (id <n>)". A failed load leaves a partly
// built scene that must only be destroyed.
void LoadScene(Scene& scene, FileTable& files, GeometryList& geometries, const std::string& group);

// Applies a "ScenePack" record: scene parameters, then the material, mapped-light and
// particle-system records. Another record type changes nothing.
void ApplyScenePack(std::string_view packText, Scene& scene);

}  // namespace kes
