#pragma once
// Writers of scene files and of the "scenes.bin" list: the exact byte forms the loaders read.
// Used by the content tool and by tests.
#include <array>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "anim/Keys.h"
#include "math/Vector.h"
#include "scene/Params.h"

namespace kes {

// A scalar controller stream. Without keys the reader takes its default value.
struct ScalarTrack {
  bool loop = false;
  std::vector<TimedKey1D> keys;
};

struct TimedKey3D {
  int32_t time = 0;
  Key3D key;
};

// A three-component controller stream: one joint track, or three scalar tracks. upperBits
// go into the flag byte's top four bits (the Euler order of rotation tracks).
struct VectorTrack {
  bool separate = false;
  bool loop = false;
  uint8_t upperBits = 0;
  std::vector<TimedKey3D> keys;
  ScalarTrack axes[3];
};

void WriteScalarStream(std::vector<uint8_t>& out, const ScalarTrack& track);
void WriteVectorStream(std::vector<uint8_t>& out, const VectorTrack& track);

struct SceneTransform {
  Vec3 position;
  Vec3 axis;
  float angle = 0;
  Vec3 scale{1, 1, 1};
};

struct SceneMaterialRecord {
  std::string name;
  std::array<uint8_t, 3> diffuse{255, 255, 255};
  std::array<uint8_t, 3> ambient{255, 255, 255};
  std::string texture;
  ScalarTrack opacity;
  std::vector<uint8_t> extra;  // bytes after the fields, inside the record
};

struct SceneBoneRecord {
  uint16_t object = 0;
  SceneTransform transform;
};

// One object record; which fields are written depends on type (the file's object types).
struct SceneObjectRecord {
  uint8_t type = 0;
  std::string name;
  uint16_t parent = 0xFFFF;
  SceneTransform transform;
  SceneTransform pivot;  // written for version 0x0250 only
  // Renderables.
  uint8_t flags = 0;
  uint16_t material = 0xFFFF;
  std::string geometry;                 // meshes and skinned meshes
  std::vector<SceneBoneRecord> bones;   // skinned meshes
  float width = 1, height = 1;          // billboards
  std::vector<uint16_t> links;          // particle systems: emitter, then forces
  // Cameras and lights.
  uint16_t target = 0xFFFF;
  float fieldOfView = 0.7853982f, farPlane = 1000;
  Vec3 colour{1, 1, 1};
  float coneAngle = 0.7853982f;
  float theta = 0, phi = 0;
  // Forces: 0 directional, other point.
  uint8_t forceKind = 0;
  // Controllers of the transform block and of the type.
  VectorTrack position, rotation, scale, colourTrack;
  ScalarTrack roll, fieldOfViewTrack;
  std::vector<uint8_t> extra;  // bytes after the fields, inside the record
};

struct SceneFileData {
  uint16_t version = 0x0250;
  uint32_t animationLength = 0;
  std::vector<SceneMaterialRecord> materials;
  std::vector<SceneObjectRecord> objects;
};

// Throws "Too many materials" or "Too many objects" beyond 65535 records, "Name too long"
// for names of more than 255 bytes.
std::vector<uint8_t> WriteSceneFile(const SceneFileData& scene);

// The editable parameters of one scene in "scenes.bin".
struct ScenePackData {
  SCENEPARAMS params;
  std::vector<MATERIALPARAMS> materials;  // keyed by orig_name
  std::vector<MAPPEDLIGHTPARAMS> mappedLights;
  std::vector<PARTICLESPARAMS> particleSystems;
};

// A "ScenePack" record.
std::string FormatScenePack(const ScenePackData& pack);
// The "SceneList" record: scene file name -> scene pack.
std::string FormatSceneList(const std::vector<std::pair<std::string, ScenePackData>>& scenes);

}  // namespace kes
