/*
 * Turns scene data held in memory into the bytes of a scene file and into the record strings of
 * scene packs and scene lists. WriteSceneFile emits a header, then the materials, then the
 * objects, and builds each record in its own buffer because the record's size stands in front of
 * it. The Put helpers append to a byte vector and keep no state, so the order of the calls is the
 * file layout. A name or count too large for its length field throws instead of being cut.
 * FormatSceneList builds on FormatScenePack and shares nothing with the binary half.
 */
#include "scene/SceneWriter.h"

#include <cstring>

#include "archive/Records.h"
#include "platform/Error.h"
#include "scene/SceneLoader.h"

namespace kes {
namespace {

// Copies the value's memory as it is, in the host's byte order, so T must be trivially copyable.
// The width in the file is sizeof(T): passing a uint32_t where a uint16_t was written shifts
// everything after it.
template <typename T>
void Put(std::vector<uint8_t>& out, T value) {
  uint8_t raw[sizeof(T)];
  std::memcpy(raw, &value, sizeof(T));
  out.insert(out.end(), raw, raw + sizeof(T));
}

void PutVec(std::vector<uint8_t>& out, Vec3 v) {
  Put(out, v.x);
  Put(out, v.y);
  Put(out, v.z);
}

// One length byte, then the characters without a terminator: "ab" becomes 2, 'a', 'b', and an
// empty name a single 0. The length is tested before the cast, which would turn 256 into 0.
void PutName(std::vector<uint8_t>& out, const std::string& name) {
  if (name.size() > 255) throw Error("Name too long: " + name);
  Put(out, static_cast<uint8_t>(name.size()));
  out.insert(out.end(), name.begin(), name.end());
}

void PutTransform(std::vector<uint8_t>& out, const SceneTransform& t) {
  PutVec(out, t.position);
  PutVec(out, t.axis);
  Put(out, t.angle);
  PutVec(out, t.scale);
}

// Tested before the cast, since 65536 keys would otherwise be stored as a count of 0.
void PutCount(std::vector<uint8_t>& out, size_t n) {
  if (n > 0xFFFF) throw Error("Too many controller keys");
  Put(out, static_cast<uint16_t>(n));
}

// Appends a record: size, then the body.
void PutRecord(std::vector<uint8_t>& out, const std::vector<uint8_t>& body) {
  // The size leaves out its own four bytes: a body of 10 bytes takes 14 in the file.
  Put(out, static_cast<uint32_t>(body.size()));
  out.insert(out.end(), body.begin(), body.end());
}

// Types whose transform block holds a scalar roll stream in place of the rotation stream. They are
// the same types for which WriteSceneFile writes a target, so the two places have to agree.
bool HasRoll(uint8_t type) { return type == 5 || type == 7 || type == 8 || type == 9; }

void PutTMBlock(std::vector<uint8_t>& out, const SceneObjectRecord& o) {
  WriteVectorStream(out, o.position);
  if (HasRoll(o.type))
    WriteScalarStream(out, o.roll);
  else
    WriteVectorStream(out, o.rotation);
  WriteVectorStream(out, o.scale);
}

}  // namespace

// Flag byte, 16-bit count, all the times, then all the key bodies. Times and keys are matched by
// position, so both loops must walk the track in the same order. A track without keys comes to
// three bytes.
void WriteScalarStream(std::vector<uint8_t>& out, const ScalarTrack& track) {
  Put(out, static_cast<uint8_t>(track.loop ? 4 : 0));
  PutCount(out, track.keys.size());
  for (const TimedKey1D& k : track.keys) Put(out, k.time);
  for (const TimedKey1D& k : track.keys) {
    Put(out, k.key.type);
    Put(out, k.key.value);
    Put(out, k.key.value1);
    Put(out, k.key.value2);
  }
}

void WriteVectorStream(std::vector<uint8_t>& out, const VectorTrack& track) {
  // The cast keeps the low four bits of upperBits. A value of 3 gives 0x30, so a looping joint
  // track starts with 0x35 and a separate one with 0x32.
  const uint8_t high = static_cast<uint8_t>(track.upperBits << 4);
  if (track.separate) {
    Put(out, static_cast<uint8_t>(2 | high));
    // Each axis brings its own loop flag, count and keys; the vector track's own loop and keys are
    // not written in this form.
    for (const ScalarTrack& axis : track.axes) WriteScalarStream(out, axis);
    return;
  }
  Put(out, static_cast<uint8_t>(1 | (track.loop ? 4 : 0) | high));
  PutCount(out, track.keys.size());
  for (const TimedKey3D& k : track.keys) Put(out, k.time);
  for (const TimedKey3D& k : track.keys) {
    Put(out, k.key.type);
    PutVec(out, k.key.value);
    PutVec(out, k.key.value1);
    PutVec(out, k.key.value2);
  }
}

std::vector<uint8_t> WriteSceneFile(const SceneFileData& scene) {
  if (scene.materials.size() > 0xFFFF) throw Error("Too many materials");
  if (scene.objects.size() > 0xFFFF) throw Error("Too many objects");
  std::vector<uint8_t> out;
  Put(out, kSceneMagic);
  Put(out, scene.version);
  Put(out, static_cast<uint16_t>(scene.materials.size()));
  Put(out, static_cast<uint16_t>(scene.objects.size()));
  Put(out, scene.animationLength);

  for (const SceneMaterialRecord& m : scene.materials) {
    std::vector<uint8_t> body;
    Put(body, uint8_t{1});
    PutName(body, m.name);
    body.insert(body.end(), m.diffuse.begin(), m.diffuse.end());
    body.insert(body.end(), m.ambient.begin(), m.ambient.end());
    PutName(body, m.texture);
    WriteScalarStream(body, m.opacity);
    body.insert(body.end(), m.extra.begin(), m.extra.end());
    PutRecord(out, body);
  }

  for (const SceneObjectRecord& o : scene.objects) {
    std::vector<uint8_t> body;
    Put(body, o.type);
    PutName(body, o.name);
    Put(body, o.parent);
    PutTransform(body, o.transform);
    // The file's version settles this for all objects alike; in an older version a pivot that was
    // set is left out without an error.
    if (scene.version >= kSceneVersionFirstPivot) PutTransform(body, o.pivot);
    switch (o.type) {
      case 0:
        PutTMBlock(body, o);
        break;
      case 2:
        Put(body, o.flags);
        Put(body, o.material);
        PutName(body, o.geometry);
        PutTMBlock(body, o);
        break;
      // This type has no transform block, so its position, rotation and scale tracks are not
      // written. The bone count goes before the geometry name, the bones themselves after it.
      case 3:
        if (o.bones.size() > 255) throw Error("Too many bones: " + o.name);
        Put(body, o.flags);
        Put(body, o.material);
        Put(body, static_cast<uint8_t>(o.bones.size()));
        PutName(body, o.geometry);
        for (const SceneBoneRecord& b : o.bones) {
          Put(body, b.object);
          PutTransform(body, b.transform);
        }
        break;
      case 4:
        Put(body, o.flags);
        Put(body, o.material);
        Put(body, o.width);
        Put(body, o.height);
        PutTMBlock(body, o);
        break;
      case 5:
        Put(body, o.target);
        Put(body, o.fieldOfView);
        Put(body, o.farPlane);
        PutTMBlock(body, o);
        WriteScalarStream(body, o.fieldOfViewTrack);
        break;
      case 6:
        PutVec(body, o.colour);
        PutTMBlock(body, o);
        WriteVectorStream(body, o.colourTrack);
        break;
      case 7:
        PutVec(body, o.colour);
        Put(body, o.target);
        Put(body, o.coneAngle);
        PutTMBlock(body, o);
        WriteVectorStream(body, o.colourTrack);
        break;
      case 8:
      case 9:
        PutVec(body, o.colour);
        Put(body, o.target);
        // The two types differ in these two values alone; the rest of their layout is shared.
        if (o.type == 8) {
          Put(body, o.theta);
          Put(body, o.phi);
        }
        PutTMBlock(body, o);
        WriteVectorStream(body, o.colourTrack);
        break;
      case 10:
        Put(body, o.forceKind);
        PutTMBlock(body, o);
        break;
      case 11:
        if (o.links.size() > 255) throw Error("Too many links: " + o.name);
        Put(body, o.flags);
        Put(body, o.material);
        Put(body, static_cast<uint8_t>(o.links.size()));
        for (uint16_t l : o.links) Put(body, l);
        PutTMBlock(body, o);
        break;
      default:
        break;  // other types carry only the common part
    }
    // Appended for unknown types too, and before PutRecord, so that the record size covers these
    // bytes.
    body.insert(body.end(), o.extra.begin(), o.extra.end());
    PutRecord(out, body);
  }
  return out;
}

std::string FormatScenePack(const ScenePackData& pack) {
  FieldMap m = NewRecord("ScenePack");
  SetRecord(m, "Params", pack.params);
  FieldMap materials;
  for (const MATERIALPARAMS& p : pack.materials) SetText(materials, p.orig_name, p.SaveText());
  SetRecord(m, "Materials", materials);
  // Lights and particle systems are keyed by their index in the vector, so reordering a vector
  // changes the keys.
  FieldMap lights;
  for (size_t i = 0; i < pack.mappedLights.size(); ++i) SetItem(lights, static_cast<int>(i), pack.mappedLights[i]);
  SetRecord(m, "MappedLights", lights);
  FieldMap particles;
  for (size_t i = 0; i < pack.particleSystems.size(); ++i)
    SetItem(particles, static_cast<int>(i), pack.particleSystems[i]);
  SetRecord(m, "ParticleSystems", particles);
  return FormatRecord(m);
}

std::string FormatSceneList(const std::vector<std::pair<std::string, ScenePackData>>& scenes) {
  FieldMap m = NewRecord("SceneList");
  for (const auto& [name, pack] : scenes) {
    // A copy, so that the stored filename agrees with the list key while the caller's pack stays
    // unchanged.
    ScenePackData copy = pack;
    copy.params.filename = name;
    SetText(m, name, FormatScenePack(copy));
  }
  return FormatRecord(m);
}

}  // namespace kes
