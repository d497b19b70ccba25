/*
 * Builds a scene tree from a binary file in two passes. The first pass reads the materials, then
 * the object records, and creates each object while its parent, target, bone and link indexes wait
 * in a side table, because an index may name a record further on. The second pass turns those
 * indexes into pointers and moves ownership from a temporary array into the tree. The scene's
 * other object lists hold plain pointers, so they depend on that tree. Scene packs are applied
 * afterwards and pair their records with the loaded materials by name, and with mapped lights and
 * particle systems by position.
 */
#include "scene/SceneLoader.h"

#include <cmath>
#include <cstdio>
#include <memory>
#include <vector>

#include "archive/ByteReader.h"
#include "archive/Records.h"
#include "gfx/Display.h"
#include "math/Quaternion.h"
#include "platform/Error.h"
#include "scene/GeometryList.h"
#include "scene/Scene.h"

namespace kes {
namespace {

// Stands for no parent or no target. Object counts are 16-bit, so the highest real index is 65534
// and cannot collide with it.
constexpr uint16_t kNone = 0xFFFF;

struct RecordTransform {
  Vec3 position;
  Vec3 axis;
  float angle = 0;
  Vec3 scale{1, 1, 1};
};

struct BoneRecord {
  uint16_t index;
  RecordTransform transform;
};

// What the second pass needs of each object record.
struct LoadEntry {
  uint16_t parent = kNone;
  uint16_t target = kNone;
  Object* object = nullptr;
  RenderableObject* renderable = nullptr;
  SkinnedObject* skinned = nullptr;
  Particles* particles = nullptr;
  std::vector<BoneRecord> bones;
  std::vector<uint16_t> links;
};

class SceneReader {
 public:
  SceneReader(std::span<const uint8_t> bytes, const std::string& file) : r_(bytes), file_(file) {}

  [[noreturn]] void Damaged(const std::string& message, long long id) const {
    throw Error("Scene \"" + file_ + "\" is damaged\r\n" + message + " (id " + std::to_string(id) + ")");
  }

  uint8_t U8() { return r_.Get<uint8_t>(); }
  uint16_t U16() { return r_.Get<uint16_t>(); }
  uint32_t U32() { return r_.Get<uint32_t>(); }
  float F32() { return r_.Get<float>(); }
  Vec3 V3() {
    const float x = F32(), y = F32(), z = F32();
    return {x, y, z};
  }
  std::string Name() {
    const uint8_t n = U8();
    std::string s(n, '\0');
    r_.Read(s.data(), n);
    return s;
  }
  RecordTransform ReadTransform() {
    RecordTransform t;
    t.position = V3();
    t.axis = V3();
    t.angle = F32();
    t.scale = V3();
    return t;
  }
  ByteReader& Raw() { return r_; }

 private:
  ByteReader r_;
  const std::string& file_;
};

// The rotation by (sin(angle/2) × axis, cos(angle/2)), the axis taken as it is.
Mat4 AxisAngleMatrix(Vec3 axis, float angle) {
  const float s = std::sin(angle / 2), c = std::cos(angle / 2);
  return RotationQuaternion(Quat{axis.x * s, axis.y * s, axis.z * s, c});
}

Mat4 ScaleRotateTranslate(const RecordTransform& t) {
  return Scaling(t.scale) * AxisAngleMatrix(t.axis, t.angle) * Translation(t.position);
}

// Reads the streams in file order: position, roll or rotation, scale. Each must be read even if
// its controller is then dropped, because the next stream begins where it ends. The record's
// transform supplies the values handed to the position and scale streams, and the constant
// rotation.
void ReadTMBlock(SceneReader& in, TMController& tm, const RecordTransform& transform, const RecordTransform& pivot,
                 bool withRoll) {
  auto position = std::make_unique<Controller3D>();
  position->ReadStream(in.Raw(), transform.position);
  tm.SetPosition(std::move(position));
  tm.SetConstRotation(AxisAngleMatrix(transform.axis, transform.angle));
  if (withRoll) {
    tm.Roll().ReadStream(in.Raw(), 0.0f);
    if (tm.Roll().IsConstant()) {
      tm.SetRotation(nullptr);  // constant rotation, roll 0
    } else {
      tm.SetRotation(nullptr);
      tm.SetRotationMode(TMController::kRollRotation);
    }
  } else {
    auto rotation = std::make_unique<Controller3D>();
    // The Euler order matters only when the stream varies; a constant stream is dropped and the
    // rotation set from the record's axis and angle stays in force.
    const uint8_t order = rotation->ReadStream(in.Raw(), Vec3{});
    if (rotation->IsConstant()) {
      tm.SetRotation(nullptr);
    } else {
      tm.SetRotation(std::move(rotation));
      tm.SetEulerOrder(order);
    }
  }
  auto scale = std::make_unique<Controller3D>();
  scale->ReadStream(in.Raw(), transform.scale);
  // A constant scale of 1 is not stored. The value at time 0 is asked for only when the controller
  // is constant, so that one sample speaks for all times.
  if (!scale->IsConstant() || scale->ValueAt(0) != Vec3{1, 1, 1}) tm.SetScale(std::move(scale));
  // The axis is not tested, since with angle 0 it turns nothing. Files without pivots pass a
  // default RecordTransform, which meets none of the three conditions and so clears the pivot.
  if (pivot.position != Vec3{} || pivot.angle != 0 || pivot.scale != Vec3{1, 1, 1}) {
    // A pivot without an inverse (a zero scale) is left out.
    if (auto inverse = Inverse(ScaleRotateTranslate(pivot)))
      tm.SetPivot(*inverse);
    else
      tm.ClearPivot();
  } else {
    tm.ClearPivot();
  }
}

// Bit 0 wins over bit 1: flags 3 gives a receiver, 2 a caster and 0 neither.
uint32_t RenderFlagsOfMesh(uint8_t flags) {
  if (flags & 1) return RenderableObject::kShadowReceiver;
  if (flags & 2) return RenderableObject::kShadowCaster;
  return 0;
}

// Here bit 1 decides alone, unlike for meshes: flags 3 gives a caster, and 0 still gives a
// receiver.
uint32_t RenderFlagsOfSprite(uint8_t flags) {
  return (flags & 2) ? RenderableObject::kShadowCaster : RenderableObject::kShadowReceiver;
}

}  // namespace

// Fills the scene in numbered steps whose order matters: materials precede objects because
// renderables take pointers to them, and all objects exist before any link is resolved. A throw
// part way can leave the scene's lists pointing at destroyed objects, which is why LoadScene
// clears them.
static void LoadSceneFile(Scene& scene, FileTable& files, GeometryList& geometries, const std::string& group) {
  // 1. Start empty.
  scene.cameras.clear();
  scene.lights.clear();
  scene.mappedLights.clear();
  scene.opaque.clear();
  scene.translucent.clear();
  scene.particleSystems.clear();
  scene.cubeMapObjects.clear();
  scene.objectsByName.clear();
  scene.roots.clear();
  scene.ReleaseStates();
  scene.materials.clear();
  scene.statesDirty = true;

  // 2. The file's bytes.
  const std::string& file = scene.params.filename;
  std::vector<uint8_t> bytes;
  if (!files.Take(file, bytes)) throw Error("Cannot open scene file \"" + file + "\"");
  SceneReader in(bytes, file);

  // 3. Header.
  const uint32_t magic = in.U32();
  if (magic != kSceneMagic) in.Damaged("Unrecognized scene file format", static_cast<int32_t>(magic));
  const uint16_t version = in.U16();
  if (version != kSceneVersionNoPivot && version != kSceneVersion)
    in.Damaged("Unsupported scene file format version", version);
  const uint16_t materialCount = in.U16();
  const uint16_t objectCount = in.U16();
  scene.animationLength = static_cast<int32_t>(in.U32());

  // 4. Materials.
  for (uint16_t i = 0; i < materialCount; ++i) {
    const size_t start = in.Raw().Offset();
    const uint32_t size = in.U32();
    if (in.U8() != 1) in.Damaged("Material expected, but unrecognized object found", i);
    auto m = std::make_unique<Material>();
    m->index = i;
    m->params.orig_name = in.Name();
    uint8_t diffuse[3], ambient[3];
    for (uint8_t& b : diffuse) b = in.U8();
    for (uint8_t& b : ambient) b = in.U8();
    auto color = [](const uint8_t (&c)[3]) {
      // Packs opaque ARGB: bytes 255, 128, 0 become 0xFFFF8000.
      return 0xFF000000u | (static_cast<uint32_t>(c[0]) << 16) | (static_cast<uint32_t>(c[1]) << 8) | c[2];
    };
    m->params.diffuse = color(diffuse);
    m->params.ambient = color(ambient);
    m->params.specular = 0xFF000000u;
    m->params.emissive = 0xFF000000u;
    m->params.power = 0;
    m->params.texture1 = in.Name();
    m->opacity.ReadStream(in.Raw(), 1.0f);
    scene.materials.push_back(std::move(m));
    // The size counts the bytes after its own four: start 100 and size 60 put the next record at
    // 164, whatever was read in between.
    in.Raw().SetOffset(start + 4 + size);
  }

  // 5. Built-in materials.
  const size_t volumetricIndex = materialCount, defaultIndex = materialCount + 1u;
  // With 5 materials in the file these two take indexes 5 and 6, so volumetricIndex is 5 and
  // defaultIndex 6. Both exist before any object is read, since mapped lights and the fallback
  // refer to them.
  scene.materials.push_back(std::make_unique<Material>(MakeVolumetricLightsMaterial(materialCount)));
  scene.materials.push_back(std::make_unique<Material>(MakeDefaultMaterial(materialCount + 1)));

  // 6, 7.
  std::vector<LoadEntry> entries(objectCount);
  // Owns the objects until the second pass; one that is never attached to the tree is destroyed
  // with this array.
  std::vector<std::unique_ptr<Object>> created(objectCount);
  scene.maxBones = 0;
  size_t defaultUses = 0, volumetricUses = 0, mappedLightCount = 0;

  // 8. Objects.
  for (uint16_t k = 0; k < objectCount; ++k) {
    const size_t start = in.Raw().Offset();
    const uint32_t size = in.U32();
    const uint8_t type = in.U8();
    const std::string name = in.Name();
    LoadEntry& entry = entries[k];
    entry.parent = in.U16();
    const RecordTransform transform = in.ReadTransform();
    const RecordTransform pivot = version >= kSceneVersionFirstPivot ? in.ReadTransform() : RecordTransform{};
    if (type == 1) in.Damaged("Object expected, but material found", k);
    // The switch below has no default case, so a type above 11 must stop here. Two hex digits and
    // the terminator fill the buffer: type 12 prints as 0C.
    if (type > 11) {
      char hex[3];
      std::snprintf(hex, sizeof hex, "%02X", type);
      in.Damaged(std::string("Unrecognized object ") + hex, k);
    }

    // An index past the list falls back to the default material: with 3 file materials, 3 picks
    // the volumetric one, while 4 and 65535 both pick the default. The counts tell step 9 which
    // built-ins are in use.
    auto resolveMaterial = [&](RenderableObject& r, uint16_t index) {
      const size_t i = index < scene.materials.size() ? index : defaultIndex;
      if (i == defaultIndex) ++defaultUses;
      if (i == volumetricIndex) ++volumetricUses;
      r.material = scene.materials[i].get();
    };

    std::unique_ptr<Object> object;
    switch (static_cast<ObjectKind>(type)) {
      case ObjectKind::Group: {
        object = std::make_unique<Object>();
        ReadTMBlock(in, object->tm, transform, pivot, false);
        break;
      }
      case ObjectKind::Mesh: {
        auto o = std::make_unique<GeomObject>();
        o->renderFlags |= RenderFlagsOfMesh(in.U8());
        resolveMaterial(*o, in.U16());
        o->geometryName = in.Name();
        ReadTMBlock(in, o->tm, transform, pivot, false);
        // Passes on just the name and group; SceneList::LoadList loads the geometries after the
        // listed scenes are read and then binds them.
        geometries.RegisterGeometry(o->geometryName, group);
        entry.renderable = o.get();
        object = std::move(o);
        break;
      }
      case ObjectKind::Skinned: {
        auto o = std::make_unique<SkinnedObject>();
        o->renderFlags |= RenderFlagsOfMesh(in.U8());
        resolveMaterial(*o, in.U16());
        const uint8_t boneCount = in.U8();
        o->geometryName = in.Name();
        // The bones are kept in the entry because a bone may name an object that is not created
        // yet. No controller streams are read for a skinned record.
        entry.bones.resize(boneCount);
        for (BoneRecord& b : entry.bones) {
          b.index = in.U16();
          b.transform = in.ReadTransform();
        }
        geometries.RegisterGeometry(o->geometryName, group);
        scene.maxBones = std::max<int>(scene.maxBones, boneCount);
        entry.renderable = o.get();
        entry.skinned = o.get();
        object = std::move(o);
        break;
      }
      case ObjectKind::Billboard: {
        auto o = std::make_unique<Billboard>();
        o->renderFlags |= RenderFlagsOfSprite(in.U8());
        resolveMaterial(*o, in.U16());
        o->halfWidth = in.F32() / 2;
        o->halfHeight = in.F32() / 2;
        ReadTMBlock(in, o->tm, transform, pivot, false);
        entry.renderable = o.get();
        object = std::move(o);
        break;
      }
      case ObjectKind::Camera: {
        auto o = std::make_unique<Camera>();
        entry.target = in.U16();
        const float fov = in.F32();
        o->farPlane = in.F32();
        ReadTMBlock(in, o->tm, transform, pivot, true);
        o->fieldOfViewController.ReadStream(in.Raw(), fov);
        scene.cameras.push_back(o.get());
        object = std::move(o);
        break;
      }
      case ObjectKind::OmniLight: {
        auto o = std::make_unique<OmniLight>();
        const Vec3 colour = in.V3();
        ReadTMBlock(in, o->tm, transform, pivot, false);
        o->colour.ReadStream(in.Raw(), colour);
        scene.lights.push_back(o.get());
        object = std::move(o);
        break;
      }
      case ObjectKind::MappedLight: {
        auto o = std::make_unique<MappedLight>();
        const Vec3 colour = in.V3();
        entry.target = in.U16();
        o->params.angle = in.F32();
        ReadTMBlock(in, o->tm, transform, pivot, true);
        o->colour.ReadStream(in.Raw(), colour);
        scene.mappedLights.push_back(o.get());
        // The first light gets 32, the second 64 and the 27th 0x80000000. From the 28th on the bit
        // would not fit in 32 bits, so the light gets 0.
        const size_t shift = scene.mappedLights.size() - 1;
        o->lightBit = shift < 27 ? 32u << shift : 0u;
        o->halfAngleTangent = std::tan(o->params.angle / 2);
        // Set directly and so not counted in volumetricUses; mappedLightCount keeps this material
        // alive in step 9 instead.
        o->material = scene.materials[volumetricIndex].get();
        ++mappedLightCount;
        entry.renderable = o.get();
        object = std::move(o);
        break;
      }
      case ObjectKind::SpotLight:
      case ObjectKind::DirectionalLight: {
        const bool spot = type == static_cast<uint8_t>(ObjectKind::SpotLight);
        std::unique_ptr<DirectionalLight> o;
        if (spot)
          o = std::make_unique<SpotLight>();
        else
          o = std::make_unique<DirectionalLight>();
        const Vec3 colour = in.V3();
        entry.target = in.U16();
        if (spot) {
          o->light.theta = in.F32();
          o->light.phi = in.F32();
        }
        ReadTMBlock(in, o->tm, transform, pivot, true);
        o->colour.ReadStream(in.Raw(), colour);
        scene.lights.push_back(o.get());
        object = std::move(o);
        break;
      }
      case ObjectKind::Force: {
        auto o = std::make_unique<Force>();
        o->isDirectional = in.U8() == 0;
        ReadTMBlock(in, o->tm, transform, pivot, false);
        object = std::move(o);
        break;
      }
      case ObjectKind::Particles: {
        auto o = std::make_unique<Particles>();
        o->renderFlags |= RenderFlagsOfSprite(in.U8());
        resolveMaterial(*o, in.U16());
        entry.links.resize(in.U8());
        for (uint16_t& l : entry.links) l = in.U16();
        ReadTMBlock(in, o->tm, transform, pivot, false);
        o->loopLength = scene.animationLength;
        scene.particleSystems.push_back(o.get());
        entry.renderable = o.get();
        entry.particles = o.get();
        object = std::move(o);
        break;
      }
    }
    object->name = name;
    // With duplicate names the last object read is the one found by name; the earlier ones can
    // still join the tree.
    scene.objectsByName[name] = object.get();
    entry.object = object.get();
    created[k] = std::move(object);
    in.Raw().SetOffset(start + 4 + size);
  }

  // 9. Built-ins that nothing uses go; "<Volumetric Lights>" only after "<Default>".
  if (defaultUses == 0) {
    scene.materials.pop_back();
    if (mappedLightCount == 0 && volumetricUses == 0) scene.materials.pop_back();
  }

  // 10. Mapped lights need two texture stages.
  const gfx::Caps& caps = gfx::Display().caps;
  if (caps.maxTextureBlendStages < 2 || caps.maxSimultaneousTextures < 2) scene.mappedLights.clear();

  // 11.
  if (scene.cameras.empty()) in.Damaged("The scene has no cameras", -1);

  // 12. Links between objects. A parent that would close a loop is refused once the scene
  // is known to have roots at all.
  long long firstLoop = -1;
  for (uint16_t k = 0; k < objectCount; ++k) {
    LoadEntry& entry = entries[k];
    Object* object = entry.object;
    if (entry.parent == kNone) {
      scene.roots.push_back(std::move(created[k]));
    } else if (entry.parent < objectCount) {
      Object* parent = entries[entry.parent].object;
      // Example: object 0 has parent 1 and object 1 has parent 0. Object 0 goes under 1; then 1
      // finds its parent within itself, so firstLoop becomes 1 and object 1 stays in the temporary
      // array. If nothing else is a root, the missing-roots error is thrown before the loop error.
      if (parent->IsWithin(object)) {
        if (firstLoop < 0) firstLoop = k;
      } else {
        object->parent = parent;
        parent->children.push_back(std::move(created[k]));
      }
    } else {
      in.Damaged("Object has an incorrect parent index", k);
    }
    if (entry.target < objectCount)
      object->SetLookAtTarget(entries[entry.target].object);
    else if (entry.target != kNone)
      in.Damaged("Object has an incorrect target index", k);
    if (entry.skinned) {
      for (const BoneRecord& b : entry.bones) {
        if (b.index >= objectCount) throw Error("Damaged data");
        entry.skinned->bones.push_back({entries[b.index].object, ScaleRotateTranslate(b.transform)});
      }
    }
    if (entry.particles) {
      for (size_t i = 0; i < entry.links.size(); ++i) {
        const uint16_t l = entry.links[i];
        if (l >= objectCount) throw Error("Damaged data");
        Object* linked = entries[l].object;
        // The first link becomes the emitter whatever its kind. Later links that are not forces
        // are skipped, and the kind check is what permits the static_cast.
        if (i == 0) {
          entry.particles->emitter = linked;
        } else if (linked->Kind() == ObjectKind::Force) {
          Force* f = static_cast<Force*>(linked);
          (f->isDirectional ? entry.particles->directionalForces : entry.particles->pointForces).push_back(f);
        }
      }
    }
    // Every renderable starts in the opaque list, leaving translucent empty; SceneList::LoadList
    // sorts them after the scene pack has been applied.
    if (entry.renderable) scene.opaque.push_back(entry.renderable);
  }

  // 13.
  if (scene.roots.empty()) in.Damaged("The scene has no visible objects", -1);
  if (firstLoop >= 0) in.Damaged("Object has an incorrect parent index", firstLoop);
}

// The handler runs after unwinding has destroyed the temporary array, so plain pointers in these
// lists may dangle and are dropped before the error goes on unchanged. The roots and materials
// stay.
void LoadScene(Scene& scene, FileTable& files, GeometryList& geometries, const std::string& group) {
  try {
    LoadSceneFile(scene, files, geometries, group);
  } catch (...) {
    // Objects not yet attached are gone: keep only what the tree still owns reachable.
    scene.cameras.clear();
    scene.lights.clear();
    scene.mappedLights.clear();
    scene.opaque.clear();
    scene.translucent.clear();
    scene.particleSystems.clear();
    scene.objectsByName.clear();
    throw;
  }
}

void ApplyScenePack(std::string_view packText, Scene& scene) {
  const FieldMap pack = ParseRecord(packText);
  if (!IsRecordType(pack, "ScenePack")) return;
  scene.params.LoadText(GetText(pack, "Params"));
  // Each material of the given name takes the record, so duplicates all change; a name without a
  // match is ignored.
  const FieldMap materials = GetRecord(pack, "Materials");
  for (const auto& [name, record] : materials)
    for (auto& m : scene.materials)
      if (m->params.orig_name == name) m->params.LoadText(record);
  const FieldMap lights = GetRecord(pack, "MappedLights");
  for (size_t i = 0; i < scene.mappedLights.size(); ++i) {
    const std::string item = GetItem(lights, static_cast<int>(i));
    // An empty item ends the pairing: if item 1 is empty, light 0 is set and lights 1 onwards keep
    // their values.
    if (item.empty()) break;
    scene.mappedLights[i]->params.LoadText(item);
  }
  const FieldMap particles = GetRecord(pack, "ParticleSystems");
  for (size_t i = 0; i < scene.particleSystems.size(); ++i) {
    const std::string item = GetItem(particles, static_cast<int>(i));
    if (item.empty()) break;
    scene.particleSystems[i]->params.LoadText(item);
  }
}

}  // namespace kes
