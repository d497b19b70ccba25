/*
 * Checks the reader of scene files and the packs that override its parameters. Most tests describe
 * a scene as SceneFileData, let WriteSceneFile turn it into bytes, sometimes damage those bytes,
 * and run LoadScene on them through the small helpers at the top. The loaded scene is then
 * compared with the description: materials, objects, links between objects, transforms and
 * hierarchy. LoadScene only registers geometry names, so the .geo files named here need not exist.
 * The last tests apply a formatted pack to a scene that is already loaded, which is the order
 * ApplyScenePack needs.
 */
#include "scene/SceneLoader.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <string>

#include "SceneTestSupport.h"
#include "gfx/Display.h"
#include "scene/GeometryList.h"
#include "scene/Scene.h"

namespace kes {
namespace {

using test::MakeCamera;
using test::MakeMaterial;
using test::MakeMesh;
using test::MakeObject;

constexpr const char* kFile = "s.scn";
// Start of the messages for files whose content breaks a rule. The id that follows is the index of
// the offending material or object, or -1 when the fault belongs to no single record. Reads past
// the end give a bare "Damaged data" without this prefix.
const std::string kDamaged = std::string("Scene \"") + kFile + "\" is damaged\r\n";

// Keeps the scene together with the geometry list it was loaded against. Tests must hold on to it
// while they use raw pointers from FindObject, since those objects belong to the scene.
struct Loaded {
  std::unique_ptr<Scene> scene = std::make_unique<Scene>();
  GeometryList geometries;
};

std::unique_ptr<Loaded> LoadBytes(std::vector<uint8_t> bytes, const std::string& group = "") {
  FileTable files;
  test::AddFile(files, kFile, std::move(bytes));
  auto loaded = std::make_unique<Loaded>();
  // LoadScene takes the name of the file to open from the scene's own params, so this has to be
  // set before the call and match the name in the table.
  loaded->scene->params.filename = kFile;
  LoadScene(*loaded->scene, files, loaded->geometries, group);
  return loaded;
}

std::unique_ptr<Loaded> Load(const SceneFileData& data) { return LoadBytes(WriteSceneFile(data)); }

// Returns the message of the exception, or an empty string when the bytes load. A damaged file
// that is accepted by mistake therefore fails the comparison with the expected message. Catching
// std::exception covers the errors of the loader and of the readers below it alike.
std::string LoadError(std::vector<uint8_t> bytes) {
  try {
    LoadBytes(std::move(bytes));
  } catch (const std::exception& e) {
    return e.what();
  }
  return "";
}

// One camera, nothing else.
SceneFileData CameraOnly() {
  // The camera is the least a scene needs, as a file without one is refused. Tests that add
  // objects to this start counting at index 1, because the camera holds 0.
  SceneFileData d;
  d.objects.push_back(MakeCamera());
  return d;
}

// Names come back in the order of the scene's list, so comparing them checks the material indices
// as well.
std::vector<std::string> MaterialNames(const Scene& s) {
  std::vector<std::string> names;
  for (const auto& m : s.materials) names.push_back(m->params.orig_name);
  return names;
}

// ---- Damaged files ----

struct DamagedCase {
  const char* what;
  std::function<std::vector<uint8_t>()> bytes;
  std::string message;
};
// Found by GoogleTest through the namespace of the argument. Without it a failing case would be
// printed as raw bytes instead of its description.
void PrintTo(const DamagedCase& c, std::ostream* os) { *os << c.what; }

class DamagedSceneTest : public testing::TestWithParam<DamagedCase> {};

TEST_P(DamagedSceneTest, FailsWithItsMessage) { EXPECT_EQ(LoadError(GetParam().bytes()), GetParam().message); }

// Applies one change to a scene that would load, so that the change is the sole reason for the
// failure.
std::vector<uint8_t> Written(std::function<void(SceneFileData&)> change) {
  SceneFileData d = CameraOnly();
  change(d);
  return WriteSceneFile(d);
}

INSTANTIATE_TEST_SUITE_P(
    Loader, DamagedSceneTest,
    testing::Values(
        DamagedCase{"magic",
                    [] {
                      auto b = WriteSceneFile(CameraOnly());
                      // Four bytes of 0xFF read as a signed 32-bit number give the -1 in the
                      // message. The version cases print their number in decimal too: 0x0241 is
                      // 577 and 0x0260 is 608.
                      b[0] = b[1] = b[2] = b[3] = 0xFF;
                      return b;
                    },
                    kDamaged + "Unrecognized scene file format (id -1)"},
        DamagedCase{"version 0x0241", [] { return Written([](SceneFileData& d) { d.version = 0x0241; }); },
                    kDamaged + "Unsupported scene file format version (id 577)"},
        DamagedCase{"version 0x0260", [] { return Written([](SceneFileData& d) { d.version = 0x0260; }); },
                    kDamaged + "Unsupported scene file format version (id 608)"},
        DamagedCase{"second material is not a material",
                    [] {
                      SceneFileData d = CameraOnly();
                      d.materials = {MakeMaterial("a"), MakeMaterial("b")};
                      auto b = WriteSceneFile(d);
                      // Skips the 14-byte header, the 4-byte size field and the record itself,
                      // because the stored size does not include its own field. Reading just the
                      // low byte of the size works as long as the first record is shorter than 256
                      // bytes.
                      const size_t first = 14 + 4 + b[14];  // size of the first record
                      // The type byte follows the size field. Materials have type 1, so 2 turns
                      // the second material into a mesh; its index 1 is the id in the message.
                      b[first + 4] = 2;
                      return b;
                    },
                    kDamaged + "Material expected, but unrecognized object found (id 1)"},
        DamagedCase{"material among the objects",
                    [] { return Written([](SceneFileData& d) { d.objects.push_back(MakeObject(1, "m")); }); },
                    kDamaged + "Object expected, but material found (id 1)"},
        DamagedCase{"object type 12",
                    [] { return Written([](SceneFileData& d) { d.objects.push_back(MakeObject(12, "x")); }); },
                    kDamaged + "Unrecognized object 0C (id 1)"},
        DamagedCase{"object type 255",
                    [] {
                      return Written([](SceneFileData& d) {
                        // Put in front of the camera, so the id is 0 here, while the type 12 case
                        // appends its object and reports 1.
                        d.objects.insert(d.objects.begin(), MakeObject(255, "x"));
                      });
                    },
                    kDamaged + "Unrecognized object FF (id 0)"},
        DamagedCase{"no camera", [] { return Written([](SceneFileData& d) { d.objects = {MakeObject(0, "g")}; }); },
                    kDamaged + "The scene has no cameras (id -1)"},
        DamagedCase{"parent past the objects",
                    [] { return Written([](SceneFileData& d) { d.objects.push_back(MakeObject(0, "g", 2)); }); },
                    kDamaged + "Object has an incorrect parent index (id 1)"},
        DamagedCase{"target past the objects",
                    [] { return Written([](SceneFileData& d) { d.objects[0].target = 7; }); },
                    kDamaged + "Object has an incorrect target index (id 0)"},
        DamagedCase{"every object has a parent",
                    [] {
                      return Written([](SceneFileData& d) {
                        // The camera and the group are each other's parent, which leaves no root
                        // at all. This is reported as a scene without visible objects, so the
                        // search for roots comes before a loop is blamed on one object.
                        d.objects[0].parent = 1;
                        d.objects.push_back(MakeObject(0, "g", 0));
                      });
                    },
                    kDamaged + "The scene has no visible objects (id -1)"},
        DamagedCase{"object is its own parent",
                    [] { return Written([](SceneFileData& d) { d.objects.push_back(MakeObject(0, "g", 1)); }); },
                    kDamaged + "Object has an incorrect parent index (id 1)"},
        DamagedCase{"two objects are each other's parent",
                    [] {
                      return Written([](SceneFileData& d) {
                        // Here the camera remains a root, so the loop between objects 1 and 2 gets
                        // its own message. The id names the second of the pair.
                        d.objects.push_back(MakeObject(0, "a", 2));
                        d.objects.push_back(MakeObject(0, "b", 1));
                      });
                    },
                    kDamaged + "Object has an incorrect parent index (id 2)"},
        DamagedCase{"bone past the objects",
                    [] {
                      return Written([](SceneFileData& d) {
                        SceneObjectRecord s = MakeObject(3, "skin");
                        s.geometry = "skin.geo";
                        // The scene holds the camera as 0 and the skin as 1, so 2 is the first
                        // index past the end. Bone 0 is valid and shows that later entries are
                        // checked too.
                        s.bones = {{0, {}}, {2, {}}};
                        d.objects.push_back(s);
                      });
                    },
                    "Damaged data"},
        DamagedCase{"particle link past the objects",
                    [] {
                      return Written([](SceneFileData& d) {
                        SceneObjectRecord p = MakeObject(11, "fire");
                        // Link 0 is the camera and valid; 9 is past the two objects. Links are
                        // read as counted data, so the message is the bare one without an id.
                        p.links = {0, 9};
                        d.objects.push_back(p);
                      });
                    },
                    "Damaged data"},
        DamagedCase{"invalid position controller",
                    [] {
                      // The offsets below add up to 14 + 4 + 1 + 4 + 2 + 80 + 2 + 8 = 115. The sum
                      // depends on the name "cam"; a longer name would move the flags and the
                      // write would hit another field.
                      auto b = WriteSceneFile(CameraOnly());
                      // The camera's record: size, type, name "cam", parent, 20 floats,
                      // target, field of view, far plane, then the position stream's flags.
                      b[14 + 4 + 1 + 4 + 2 + 80 + 2 + 8] = 0;
                      return b;
                    },
                    "Invalid 3D controller"},
        DamagedCase{"record size past the end before a read",
                    [] {
                      SceneFileData d = CameraOnly();
                      d.materials = {MakeMaterial("a")};
                      auto b = WriteSceneFile(d);
                      // The camera record still has to be read after this one, and the claimed
                      // size puts its start beyond the file. The same claim in the last record is
                      // harmless, as RecordSizesDecideWhereTheNextRecordStarts shows.
                      b[14] = 0xF0;  // the material record claims 240 bytes
                      return b;
                    },
                    "Damaged data"},
        DamagedCase{"header cut short", [] { return std::vector<uint8_t>{'S', 'C', 'N', 'E', 0x50, 0x02}; },
                    "Damaged data"}),
    test::CaseName<DamagedCase>);

TEST(SceneLoaderTest, MissingFile) {
  FileTable files;
  GeometryList geometries;
  Scene scene;
  scene.params.filename = "nothing.scn";
  try {
    LoadScene(scene, files, geometries, "");
    FAIL();
  } catch (const Error& e) {
    EXPECT_STREQ(e.what(), "Cannot open scene file \"nothing.scn\"");
  }
}

// Cuts the file at each possible length, including between two records, and expects the same
// message. The scene holds a material, a mesh and a linked particle system so that cuts fall into
// different record readers. The last record must carry no extra bytes, because the loader does not
// miss unread bytes at the end and such a cut would load.
TEST(SceneLoaderTest, EveryTruncationFailsCleanly) {
  SceneFileData d = CameraOnly();
  d.materials = {MakeMaterial("a")};
  d.objects.push_back(MakeMesh("m", "m.geo", 0, 0));
  SceneObjectRecord p = MakeObject(11, "p");
  p.links = {0};
  d.objects.push_back(p);
  const std::vector<uint8_t> full = WriteSceneFile(d);
  // The uncut file has to load, or the failures below would say nothing about the cuts.
  ASSERT_NO_THROW(LoadBytes(full));
  // Length 0 is included: an entry without bytes is a damaged file, not a missing one.
  for (size_t n = 0; n < full.size(); ++n) {
    const std::string message = LoadError(std::vector<uint8_t>(full.begin(), full.begin() + n));
    EXPECT_EQ(message, "Damaged data") << n;
  }
}

TEST(SceneLoaderTest, FileIsTakenOutOfTheTable) {
  FileTable files;
  test::AddFile(files, kFile, WriteSceneFile(CameraOnly()));
  GeometryList geometries;
  Scene scene;
  scene.params.filename = kFile;
  LoadScene(scene, files, geometries, "");
  std::vector<uint8_t> left;
  ASSERT_TRUE(files.Copy(kFile, left));
  EXPECT_TRUE(left.empty());
}

// ---- Header and records ----

TEST(SceneLoaderTest, PivotBlockOnlyInTheNewerVersion) {
  // Both versions load, but the pivot block is present in 0x0250 only. Finding "g" in the older
  // version shows that the loader does not try to read a block that is not there.
  for (uint16_t version : {uint16_t{0x0240}, uint16_t{0x0250}}) {
    SceneFileData d = CameraOnly();
    d.version = version;
    d.animationLength = 4000;
    SceneObjectRecord g = MakeObject(0, "g");
    g.pivot.position = {1, 2, 3};
    d.objects.push_back(g);
    auto l = Load(d);
    const Object* o = l->scene->FindObject("g");
    ASSERT_TRUE(o);
    EXPECT_EQ(o->tm.HasPivot(), version == 0x0250) << version;
    EXPECT_EQ(l->scene->animationLength, 4000);
  }
}

TEST(SceneLoaderTest, MaterialRecords) {
  SceneFileData d = CameraOnly();
  SceneMaterialRecord m = MakeMaterial("brick", "brick.png");
  m.diffuse = {0x10, 0x20, 0x30};
  m.ambient = {0x40, 0x50, 0x60};
  // Falls from 1 to 0 over 1000, so the value at 500 is 0.5. The controller blends between the
  // keys in spite of the helper's name.
  m.opacity = test::Steps({{0, 1.0f}, {1000, 0.0f}});
  m.extra = {1, 2, 3, 4, 5};  // skipped by the record size
  d.materials = {m, MakeMaterial("plain")};
  d.objects.push_back(MakeMesh("a", "a.geo", 0));
  d.objects.push_back(MakeMesh("b", "b.geo", 1));
  auto l = Load(d);
  const Scene& s = *l->scene;
  ASSERT_EQ(MaterialNames(s), (std::vector<std::string>{"brick", "plain"}));
  const Material& brick = *s.materials[0];
  EXPECT_EQ(brick.index, 0);
  EXPECT_EQ(brick.params.texture1, "brick.png");
  // Colours are packed as alpha, red, green, blue with alpha fixed at 0xFF, so the bytes 10, 20,
  // 30 become 0xFF102030.
  EXPECT_EQ(brick.params.diffuse, 0xFF102030u);
  EXPECT_EQ(brick.params.ambient, 0xFF405060u);
  EXPECT_EQ(brick.params.specular, 0xFF000000u);
  EXPECT_EQ(brick.params.emissive, 0xFF000000u);
  EXPECT_EQ(brick.params.power, 0.0f);
  EXPECT_EQ(brick.params.material_type, 0);
  // ValueAt is not a const method, while the scene is viewed through a const reference here. The
  // cast is legal because the material itself was not created const.
  EXPECT_FLOAT_EQ(const_cast<Controller1D&>(brick.opacity).ValueAt(500), 0.5f);
  EXPECT_FLOAT_EQ(const_cast<Controller1D&>(s.materials[1]->opacity).ValueAt(500), 1.0f);
  EXPECT_EQ(s.materials[1]->index, 1);
}

// ---- Built-in materials ----

struct BuiltInCase {
  const char* what;
  // With M file materials, index M means Volumetric Lights and M + 1 means Default; anything
  // higher, 0xFFFF included, falls back to Default. M is 2 in these cases, so 2 is Volumetric
  // Lights and 3, 4 and 0xFFFF are Default.
  std::vector<uint16_t> meshMaterials;  // material index of each mesh, with 2 file materials
  bool mappedLight;
  // Unused built-ins are dropped from the end only. Default goes when nothing uses it, but
  // Volumetric Lights stays in front of a used Default even without a user, since removing it
  // would shift Default away from its index. File materials stay whether used or not.
  std::vector<std::string> materials;
  std::vector<std::string> meshUses;
};
void PrintTo(const BuiltInCase& c, std::ostream* os) { *os << c.what; }

class BuiltInMaterialTest : public testing::TestWithParam<BuiltInCase> {};

TEST_P(BuiltInMaterialTest, KeepsTheBuiltInsThatAreUsed) {
  const BuiltInCase& c = GetParam();
  SceneFileData d = CameraOnly();
  d.materials = {MakeMaterial("a"), MakeMaterial("b")};
  // Meshes are named by position so that the expected material can be looked up for each. They
  // share one geometry name, which the loader permits.
  for (size_t i = 0; i < c.meshMaterials.size(); ++i)
    d.objects.push_back(MakeMesh("mesh" + std::to_string(i), "m.geo", c.meshMaterials[i]));
  if (c.mappedLight) d.objects.push_back(MakeObject(7, "light"));
  auto l = Load(d);
  EXPECT_EQ(MaterialNames(*l->scene), c.materials);
  for (size_t i = 0; i < c.meshUses.size(); ++i) {
    const auto* r = l->scene->FindObject("mesh" + std::to_string(i))->AsRenderable();
    ASSERT_TRUE(r->material);
    EXPECT_EQ(r->material->params.orig_name, c.meshUses[i]) << i;
    // The material is still one of the scene's.
    EXPECT_EQ(r->material, l->scene->materials[static_cast<size_t>(r->material->index)].get()) << i;
  }
  if (c.mappedLight) {
    EXPECT_EQ(l->scene->mappedLights.at(0)->material->params.orig_name, "<Volumetric Lights>");
  }
}

INSTANTIATE_TEST_SUITE_P(
    Loader, BuiltInMaterialTest,
    testing::Values(
        BuiltInCase{"file materials only", {0, 1}, false, {"a", "b"}, {"a", "b"}},
        BuiltInCase{"index 0xFFFF uses Default", {0xFFFF}, false, {"a", "b", "<Volumetric Lights>", "<Default>"},
                    {"<Default>"}},
        BuiltInCase{"index past the built-ins uses Default", {4}, false,
                    {"a", "b", "<Volumetric Lights>", "<Default>"}, {"<Default>"}},
        BuiltInCase{"index M is Volumetric, not a use of Default", {2}, false, {"a", "b", "<Volumetric Lights>"},
                    {"<Volumetric Lights>"}},
        BuiltInCase{"index M plus 1 keeps Default", {3}, false, {"a", "b", "<Volumetric Lights>", "<Default>"},
                    {"<Default>"}},
        BuiltInCase{"mapped light keeps Volumetric", {0}, true, {"a", "b", "<Volumetric Lights>"}, {"a"}},
        BuiltInCase{"Default and a mapped light", {0xFFFF}, true, {"a", "b", "<Volumetric Lights>", "<Default>"},
                    {"<Default>"}}),
    test::CaseName<BuiltInCase>);

TEST(SceneLoaderTest, BuiltInMaterialSettings) {
  SceneFileData d = CameraOnly();
  d.objects.push_back(MakeMesh("m", "m.geo"));
  auto l = Load(d);
  // Without file materials M is 0, so Volumetric Lights sits at 0 and Default at 1. The mesh names
  // no material, which keeps Default and with it the entry before it.
  ASSERT_EQ(l->scene->materials.size(), 2u);
  const MATERIALPARAMS& v = l->scene->materials[0]->params;
  EXPECT_EQ(v.texture1, "volumetric.png");
  EXPECT_EQ(v.diffuse, 0xFFFFFFFFu);
  EXPECT_EQ(v.ambient, 0xFFFFFFFFu);
  EXPECT_EQ(v.material_type, 1);
  EXPECT_EQ(v.surface_type, 2);
  EXPECT_EQ(v.translucency_type, 5);
  EXPECT_EQ(v.translucency_base, 1);
  const MATERIALPARAMS& def = l->scene->materials[1]->params;
  EXPECT_EQ(def.texture1, "default.png");
  EXPECT_EQ(def.diffuse, 0xFF7F7F7Fu);
  EXPECT_EQ(def.ambient, 0xFF7F7F7Fu);
  EXPECT_EQ(def.translucency_type, 0);
  EXPECT_EQ(l->scene->materials[1]->index, 1);
}

// ---- Objects ----

struct FlagCase {
  uint8_t type;
  uint8_t flags;
  uint32_t renderFlags;
};

TEST(SceneLoaderTest, RenderFlagsFromTheFlagsByte) {
  // Bit 0 of the flags gives 4 and bit 1 gives 2, with bit 0 winning when both are set: type 2
  // with flags 3 yields 0x80000004. With no bit set, type 2 gets neither, while types 4 and 11 get
  // 4. The top bit is set throughout.
  const FlagCase cases[] = {
      {2, 0, 0x80000000}, {2, 1, 0x80000004}, {2, 2, 0x80000002}, {2, 3, 0x80000004},
      {3, 1, 0x80000004}, {3, 2, 0x80000002}, {4, 0, 0x80000004}, {4, 2, 0x80000002},
      {4, 1, 0x80000004}, {11, 2, 0x80000002}, {11, 0, 0x80000004},
  };
  for (const FlagCase& c : cases) {
    SceneFileData d = CameraOnly();
    SceneObjectRecord o = MakeObject(c.type, "r");
    o.flags = c.flags;
    o.geometry = "r.geo";
    d.objects.push_back(o);
    auto l = Load(d);
    EXPECT_EQ(l->scene->FindObject("r")->AsRenderable()->renderFlags, c.renderFlags)
        << int(c.type) << " " << int(c.flags);
  }
}

TEST(SceneLoaderTest, ObjectsOfEveryType) {
  SceneFileData d;
  d.animationLength = 3000;
  d.materials = {MakeMaterial("m")};
  // The target is object 1, which comes later in the file, so the index can be resolved only after
  // that object has been created. The numbers at the line ends below are the indices used by
  // targets, links and bones.
  SceneObjectRecord cam = MakeCamera("cam", 1);
  cam.fieldOfView = 0.5f;
  cam.farPlane = 250;
  d.objects.push_back(cam);                                  // 0
  d.objects.push_back(MakeObject(0, "target"));              // 1
  SceneObjectRecord omni = MakeObject(6, "omni");            // 2
  omni.colour = {0.5f, 0.25f, 1};
  d.objects.push_back(omni);
  SceneObjectRecord mapped = MakeObject(7, "mapped");        // 3
  mapped.target = 1;
  mapped.coneAngle = 1.0f;
  d.objects.push_back(mapped);
  SceneObjectRecord spot = MakeObject(8, "spot");            // 4
  spot.target = 1;
  spot.theta = 0.3f;
  spot.phi = 0.6f;
  d.objects.push_back(spot);
  SceneObjectRecord dir = MakeObject(9, "dir");              // 5
  dir.target = 1;
  d.objects.push_back(dir);
  SceneObjectRecord wind = MakeObject(10, "wind");           // 6
  // Kind 0 makes a directional force and kind 3 a point force. The particle system sorts its
  // linked forces into two lists by this.
  wind.forceKind = 0;
  d.objects.push_back(wind);
  SceneObjectRecord pull = MakeObject(10, "pull");           // 7
  pull.forceKind = 3;
  d.objects.push_back(pull);
  SceneObjectRecord fire = MakeObject(11, "fire");           // 8
  fire.material = 0;
  fire.links = {1, 6, 7, 2};  // emitter, two forces, a light that is not a force
  d.objects.push_back(fire);
  SceneObjectRecord board = MakeObject(4, "board");          // 9
  board.width = 3;
  board.height = 5;
  d.objects.push_back(board);
  SceneObjectRecord skin = MakeObject(3, "skin");            // 10
  skin.geometry = "skin.geo";
  // The entries are object indices followed by an offset of position, axis, angle and scale. The
  // angle of the first is 0, so its matrix is just the scaling times the translation.
  skin.bones = {{1, {{1, 2, 3}, {0, 0, 1}, 0, {2, 2, 2}}}, {6, {}}, {7, {}}};
  d.objects.push_back(skin);
  d.objects.push_back(MakeCamera("cam2"));                  // 11
  auto l = Load(d);
  Scene& s = *l->scene;

  ASSERT_EQ(s.cameras.size(), 2u);
  EXPECT_EQ(s.cameras[0]->name, "cam");
  EXPECT_EQ(s.cameras[0]->farPlane, 250.0f);
  EXPECT_EQ(s.cameras[0]->target, s.FindObject("target"));
  EXPECT_EQ(s.cameras[1]->target, nullptr);
  EXPECT_FLOAT_EQ(s.cameras[0]->fieldOfViewController.ValueAt(0), 0.5f);

  // Omni, spot and directional lights share this list in file order. The mapped light stands
  // between them in the file but goes to mappedLights instead.
  ASSERT_EQ(s.lights.size(), 3u);
  EXPECT_EQ(s.lights[0]->name, "omni");
  EXPECT_EQ(s.lights[0]->light.type, LightRecord::kPoint);
  EXPECT_EQ(s.lights[0]->colour.ValueAt(0), (Vec3{0.5f, 0.25f, 1}));
  EXPECT_EQ(s.lights[1]->light.type, LightRecord::kSpot);
  EXPECT_EQ(s.lights[1]->light.theta, 0.3f);
  EXPECT_EQ(s.lights[1]->light.phi, 0.6f);
  EXPECT_EQ(s.lights[1]->light.falloff, 1.0f);
  EXPECT_EQ(static_cast<DirectionalLight*>(s.lights[2])->target, s.FindObject("target"));
  EXPECT_EQ(s.lights[2]->light.type, LightRecord::kDirectional);
  EXPECT_EQ(s.lights[2]->light.range, 1.8446743e19f);
  EXPECT_EQ(s.lights[2]->light.attenuation0, 1.0f);

  ASSERT_EQ(s.mappedLights.size(), 1u);
  MappedLight* ml = s.mappedLights[0];
  EXPECT_EQ(ml->params.angle, 1.0f);
  // The stored angle is the whole cone, so 1.0 gives the tangent of 0.5.
  EXPECT_FLOAT_EQ(ml->halfAngleTangent, std::tan(0.5f));
  // The bit is 32 shifted left by the light's position among the mapped lights, so the first has
  // 32 and the second 64.
  EXPECT_EQ(ml->lightBit, 32u);
  EXPECT_EQ(ml->target, s.FindObject("target"));
  EXPECT_EQ(ml->params.texture, "spot.dds");

  EXPECT_TRUE(static_cast<Force*>(s.FindObject("wind"))->isDirectional);
  EXPECT_FALSE(static_cast<Force*>(s.FindObject("pull"))->isDirectional);

  ASSERT_EQ(s.particleSystems.size(), 1u);
  Particles* p = s.particleSystems[0];
  EXPECT_EQ(p->loopLength, 3000);
  // The first link is the emitter, here object 1. Of the others, 6 and 7 go to the directional and
  // point lists, and 2 is left out because it is a light.
  EXPECT_EQ(p->emitter, s.FindObject("target"));
  EXPECT_EQ(p->directionalForces, (std::vector<Force*>{static_cast<Force*>(s.FindObject("wind"))}));
  EXPECT_EQ(p->pointForces, (std::vector<Force*>{static_cast<Force*>(s.FindObject("pull"))}));
  EXPECT_EQ(p->material->params.orig_name, "m");
  EXPECT_FALSE(p->isClone);

  const Billboard* b = static_cast<const Billboard*>(s.FindObject("board"));
  // The file stores full sizes and the object keeps halves: 3 becomes 1.5 and 5 becomes 2.5.
  EXPECT_EQ(b->halfWidth, 1.5f);
  EXPECT_EQ(b->halfHeight, 2.5f);

  const SkinnedObject* sk = static_cast<const SkinnedObject*>(s.FindObject("skin"));
  ASSERT_EQ(sk->bones.size(), 3u);
  EXPECT_EQ(sk->bones[0].bone, s.FindObject("target"));
  EXPECT_EQ(sk->bones[0].offset, Scaling(2, 2, 2) * Translation(1, 2, 3));
  EXPECT_EQ(s.maxBones, 3);
  EXPECT_EQ(sk->tm.Position(), nullptr);  // no transform block: placed by its bones only
  EXPECT_EQ(sk->geometryName, "skin.geo");
  EXPECT_NE(l->geometries.Geometries().count("skin.geo"), 0u);

  // Renderables wait for the sort in the opaque list, in file order.
  std::vector<std::string> opaque;
  for (auto* r : s.opaque) opaque.push_back(r->name);
  EXPECT_EQ(opaque, (std::vector<std::string>{"mapped", "fire", "board", "skin"}));
  // None of the 12 records names a parent, so all are roots. All 12 names differ too; a repeated
  // one would lower the second count.
  EXPECT_EQ(s.roots.size(), 12u);
  EXPECT_EQ(s.ListObjectNames().size(), 12u);
}

// The limits live in the global display info, so the test saves them, changes one at a time and
// restores them before trying the other. That way each limit is shown to be enough on its own.
TEST(SceneLoaderTest, MappedLightsNeedTwoTextureStages) {
  gfx::Caps& caps = gfx::Display().caps;
  const gfx::Caps saved = caps;
  SceneFileData d = CameraOnly();
  d.objects.push_back(MakeObject(7, "l0"));
  d.objects.push_back(MakeObject(7, "l1"));
  EXPECT_EQ(Load(d)->scene->mappedLights.at(1)->lightBit, 64u);
  caps.maxSimultaneousTextures = 1;
  auto l = Load(d);
  EXPECT_TRUE(l->scene->mappedLights.empty());
  // A light the device cannot draw as a mapped light is still an object of the scene and keeps its
  // built-in material; it is merely absent from mappedLights.
  EXPECT_EQ(l->scene->FindObject("l1")->AsRenderable()->material->params.orig_name, "<Volumetric Lights>");
  caps = saved;
  caps.maxTextureBlendStages = 1;
  EXPECT_TRUE(Load(d)->scene->mappedLights.empty());
  caps = saved;
}

TEST(SceneLoaderTest, TransformBlocks) {
  SceneFileData d = CameraOnly();
  SceneObjectRecord fixed = MakeObject(0, "fixed");
  // A quarter turn about z, given as axis and angle. It should carry the x axis onto the y axis,
  // which the check on x.y confirms.
  fixed.transform = {{1, 2, 3}, {0, 0, 1}, 1.5707964f, {1, 1, 1}};
  d.objects.push_back(fixed);
  SceneObjectRecord spun = MakeObject(0, "spun");
  spun.rotation = test::Linear({{0, {0, 0, 0}}, {1000, {0, 0, 1}}});
  // The Euler order travels in the upper bits of the rotation stream and must come back from
  // EulerOrder unchanged.
  spun.rotation.upperBits = 5;
  spun.transform.scale = {2, 2, 2};
  d.objects.push_back(spun);
  SceneObjectRecord grown = MakeObject(0, "grown");
  // The first key is (1, 1, 1), but an animated scale keeps its controller. Leaving the scale out
  // applies to a constant one alone.
  grown.scale = test::Linear({{0, {1, 1, 1}}, {1000, {2, 2, 2}}});
  d.objects.push_back(grown);
  SceneObjectRecord rolled = MakeCamera("rolled");
  // A roll track is what switches a camera to roll rotation. The plain camera from CameraOnly has
  // none and stays at constant rotation.
  rolled.roll = test::Steps({{0, 0.0f}, {1000, 1.0f}});
  d.objects.push_back(rolled);
  auto l = Load(d);
  Scene& s = *l->scene;

  const TMController& f = s.FindObject("fixed")->tm;
  EXPECT_EQ(f.GetRotationMode(), TMController::kConstantRotation);
  EXPECT_EQ(f.Rotation(), nullptr);
  EXPECT_EQ(f.Scale(), nullptr);  // constant (1, 1, 1): no scale
  EXPECT_FALSE(f.HasPivot());
  EXPECT_EQ(f.Position()->ValueAt(0), (Vec3{1, 2, 3}));
  const Vec3 x = TransformNormal({1, 0, 0}, f.ConstRotation());
  EXPECT_NEAR(x.y, 1.0f, 1e-6);

  const TMController& sp = s.FindObject("spun")->tm;
  EXPECT_EQ(sp.GetRotationMode(), TMController::kAnimatedRotation);
  EXPECT_NE(sp.Rotation(), nullptr);
  EXPECT_EQ(sp.EulerOrder(), 5);
  ASSERT_NE(sp.Scale(), nullptr);  // constant but not (1, 1, 1)
  EXPECT_EQ(sp.Scale()->ValueAt(0), (Vec3{2, 2, 2}));

  EXPECT_NE(s.FindObject("grown")->tm.Scale(), nullptr);
  EXPECT_EQ(s.FindObject("rolled")->tm.GetRotationMode(), TMController::kRollRotation);
  EXPECT_EQ(s.FindObject("cam")->tm.GetRotationMode(), TMController::kConstantRotation);
}

TEST(SceneLoaderTest, PivotIsStoredInverted) {
  SceneFileData d = CameraOnly();
  SceneObjectRecord g = MakeObject(0, "g");
  // This pivot doubles x and then adds 1, so 1 goes to 3. The stored matrix is the inverse and
  // must bring 3 back to 1.
  g.pivot = {{1, 0, 0}, {0, 0, 1}, 0, {2, 2, 2}};
  d.objects.push_back(g);
  SceneObjectRecord flat = MakeObject(0, "flat");
  flat.pivot.scale = {0, 1, 1};  // no inverse: left out
  d.objects.push_back(flat);
  auto l = Load(d);
  const TMController& tm = l->scene->FindObject("g")->tm;
  ASSERT_TRUE(tm.HasPivot());
  const Vec3 p = TransformCoord({3, 0, 0}, tm.Pivot());
  EXPECT_NEAR(p.x, 1.0f, 1e-6);
  EXPECT_FALSE(l->scene->FindObject("flat")->tm.HasPivot());
}

TEST(SceneLoaderTest, RecordSizesDecideWhereTheNextRecordStarts) {
  SceneFileData d = CameraOnly();
  // The filler is unknown to the camera reader. If the loader went on from where reading stopped
  // instead of using the record size, it would take these bytes for the next record.
  d.objects[0].extra = std::vector<uint8_t>(100, 0xEE);
  d.objects.push_back(MakeObject(0, "after"));
  auto l = Load(d);
  EXPECT_NE(l->scene->FindObject("after"), nullptr);

  // The last record may claim more bytes than the file has: nothing is read there.
  std::vector<uint8_t> b = WriteSceneFile(CameraOnly());
  b[14] = 0xFF;
  // Together with the byte before, the size now claims 65535 bytes. No record follows, so the
  // loader never has to go to that position.
  b[15] = 0xFF;
  EXPECT_NO_THROW(LoadBytes(b));
}

TEST(SceneLoaderTest, LaterNameWinsTheRegistry) {
  SceneFileData d = CameraOnly();
  d.objects.push_back(MakeObject(0, "twin"));
  d.objects.push_back(MakeObject(10, "twin"));
  auto l = Load(d);
  EXPECT_EQ(l->scene->FindObject("twin")->Kind(), ObjectKind::Force);
  // The registry keeps one entry per name, but the earlier twin is not lost: the camera and both
  // twins are still roots.
  EXPECT_EQ(l->scene->roots.size(), 3u);
}

TEST(SceneLoaderTest, HierarchyFromParentIndices) {
  SceneFileData d;
  d.objects.push_back(MakeObject(0, "root"));
  d.objects.push_back(MakeCamera("cam"));
  d.objects.back().parent = 0;
  // Parent 3 is "mid", which has not been read yet at this point, so the hierarchy can be linked
  // only once the objects exist. Children keep file order, which puts "cam" before "mid" under the
  // root.
  d.objects.push_back(MakeObject(0, "leaf", 3));  // a parent later in the file
  d.objects.push_back(MakeObject(0, "mid", 0));
  auto l = Load(d);
  Scene& s = *l->scene;
  ASSERT_EQ(s.roots.size(), 1u);
  Object* root = s.FindObject("root");
  ASSERT_EQ(root->children.size(), 2u);
  EXPECT_EQ(root->children[0]->name, "cam");
  EXPECT_EQ(root->children[1]->name, "mid");
  EXPECT_EQ(s.FindObject("leaf")->parent, s.FindObject("mid"));
}

TEST(SceneLoaderTest, MeshesRegisterTheirGeometryInTheGroup) {
  SceneFileData d = CameraOnly();
  d.objects.push_back(MakeMesh("a", "shared.geo"));
  d.objects.push_back(MakeMesh("b", "shared.geo"));
  auto l = LoadBytes(WriteSceneFile(d), "extra.dat");
  // Geometries are keyed by file name, so two meshes naming the same file share one entry. The
  // entry carries the group given to LoadScene, which lets a whole group be unloaded later.
  ASSERT_EQ(l->geometries.Geometries().size(), 1u);
  EXPECT_EQ(l->geometries.Geometries().at("shared.geo").group, "extra.dat");
}

// ---- Scene packs ----

TEST(ScenePackTest, OverwritesParametersByNameAndIndex) {
  SceneFileData d = CameraOnly();
  d.materials = {MakeMaterial("glass", "glass.png"), MakeMaterial("stone")};
  d.objects.push_back(MakeObject(7, "l0"));
  d.objects.push_back(MakeObject(7, "l1"));
  d.objects.push_back(MakeObject(11, "p0"));
  auto l = Load(d);
  Scene& s = *l->scene;

  ScenePackData pack;
  // The scene keeps the name it was loaded under; the other params come from the pack.
  pack.params.filename = "ignored.scn";
  pack.params.fog_percentage = 60;
  pack.params.bg_color = 0x102030;
  MATERIALPARAMS glass;
  glass.orig_name = "glass";
  glass.texture1 = "glass2.png";
  glass.translucency_type = 2;
  glass.power = 8;
  MATERIALPARAMS nobody;
  // No material of the scene has this name, so the entry is passed over. "stone" has no entry in
  // the pack and keeps its texture.
  nobody.orig_name = "nobody";
  pack.materials = {glass, nobody};
  MAPPEDLIGHTPARAMS light;
  light.texture = "cookie.dds";
  light.light_type = 2;
  // Lights are matched by position, so a shorter list leaves the remaining lights with the values
  // they got on loading.
  pack.mappedLights = {light};  // only the first light
  PARTICLESPARAMS particles;
  // Comes back as 12, because the fraction is cut off on the way through the pack and not rounded
  // up to 13.
  particles.birth_rate = 12.9f;
  particles.max_particles = 7;
  pack.particleSystems = {particles};
  ApplyScenePack(FormatScenePack(pack), s);

  EXPECT_EQ(s.params.filename, kFile);
  EXPECT_EQ(s.params.fog_percentage, 60);
  EXPECT_EQ(s.params.bg_color, 0x102030u);
  EXPECT_EQ(s.materials[0]->params.texture1, "glass2.png");
  EXPECT_EQ(s.materials[0]->params.translucency_type, 2);
  EXPECT_EQ(s.materials[0]->params.power, 8.0f);
  EXPECT_EQ(s.materials[1]->params.texture1, "t.png");
  EXPECT_EQ(s.mappedLights[0]->params.texture, "cookie.dds");
  EXPECT_EQ(s.mappedLights[0]->params.light_type, 2);
  EXPECT_EQ(s.mappedLights[1]->params.texture, "spot.dds");
  EXPECT_EQ(s.particleSystems[0]->params.birth_rate, 12.0f);
  EXPECT_EQ(s.particleSystems[0]->params.max_particles, 7);
}

TEST(ScenePackTest, OtherRecordTypesChangeNothing) {
  auto l = Load(CameraOnly());
  // The pack asks for a fog percentage of 5, so a scene still at its default of 100 shows that the
  // record was ignored.
  ScenePackData pack;
  pack.params.fog_percentage = 5;
  std::string text = FormatScenePack(pack);
  FieldMap m = ParseRecord(text);
  SetText(m, "Type", "Scene");
  ApplyScenePack(FormatRecord(m), *l->scene);
  EXPECT_EQ(l->scene->params.fog_percentage, 100);
  // Params of another type are ignored inside a good pack.
  FieldMap p = ParseRecord(text);
  // This is a copy of the nested record, so the changed type has to be written back with SetRecord
  // before the pack is formatted.
  FieldMap params = GetRecord(p, "Params");
  SetText(params, "Type", "Material");
  SetRecord(p, "Params", params);
  ApplyScenePack(FormatRecord(p), *l->scene);
  EXPECT_EQ(l->scene->params.fog_percentage, 100);
}

}  // namespace
}  // namespace kes
