#pragma once
// The readable description from which kestrane-scene builds scene files, geometry files and
// "scenes.bin". The format is documented in docs/scene-format.md.
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "scene/GeometryWriter.h"
#include "scene/SceneWriter.h"

namespace kes {

struct SceneDescription {
  // Scene file name -> its records and its scene pack, in the order described.
  struct SceneEntry {
    std::string file;
    SceneFileData data;
    ScenePackData pack;
  };
  std::vector<SceneEntry> scenes;
  // Geometry file name -> mesh.
  std::vector<std::pair<std::string, GeometryFileData>> geometries;
};

// Parses one description text. Errors throw kes::Error "<source>:<line>: <what is wrong>".
// Several texts may be parsed into one description (later ones append).
void ParseSceneDescription(std::string_view text, const std::string& source, SceneDescription& out);

// The files of a description, each name as written (with '\' separators): every scene file,
// every geometry file and, when withList is set and there are scenes, "scenes.bin".
std::vector<std::pair<std::string, std::vector<uint8_t>>> BuildContent(const SceneDescription& description,
                                                                       bool withList);

// Loads the description's files (with their list) as the engine loads a container's scenes;
// throws the engine's error when it refuses them (no camera, a parent loop, an index out of range).
void CheckBuiltContent(const SceneDescription& description);

}  // namespace kes
