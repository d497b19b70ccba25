/*
 * Checks how SceneList turns an in-memory FileTable into loaded scenes and bound geometries, and
 * how it later replaces or unloads them. The fixture writes scene, geometry and list files into a
 * table, LoadList reads them starting from scenes.bin, and the tests look the results up by name
 * through FindScene and FindObject. Scene pointers belong to the list, so a later load or unload
 * may end them. The display info and the progress hook outlive a test, which is why the fixture
 * puts both back.
 */
#include "scene/SceneList.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "SceneTestSupport.h"
#include "archive/Progress.h"
#include "gfx/Display.h"

namespace kes {
namespace {

using test::MakeCamera;
using test::MakeMaterial;
using test::MakeMesh;
using test::MakeObject;

class SceneListTest : public testing::Test {
 protected:
  void SetUp() override { saved_ = gfx::Display(); }
  void TearDown() override {
    gfx::Display() = saved_;
    // The hook in the first test captures a local vector by reference. That vector is gone when
    // the test body returns, so a hook left in place would make the next load write into dead
    // memory.
    SetLoadingProgressHook(nullptr);
  }

  // level.scn: camera, a rigid mesh with a translucent-to-be material, a skinned mesh with
  // two bones, a mapped light and a particle system; menu.scn: camera and one mesh.
  // A file named skip is left out.
  void AddContent(FileTable& files, const std::string& skip = "") {
    // The full set is built first and then copied without the skipped name. The files that refer
    // to the missing one stay unchanged, so the loader still meets the reference and fails on the
    // file itself.
    FileTable all;
    AddAll(all);
    for (const auto& [name, bytes] : all.AllFiles())
      if (name != skip) test::AddFile(files, name, bytes);
  }

  void AddAll(FileTable& files, const std::string& suffix = "") {
    SceneFileData level;
    level.materials = {MakeMaterial("glass"), MakeMaterial("stone")};
    level.objects.push_back(MakeCamera());
    level.objects.push_back(MakeMesh("window", "window.geo", 0));
    SceneObjectRecord skin = MakeObject(3, "skin");
    skin.geometry = "skin.geo";
    skin.material = 1;
    // Bone numbers are positions in level.objects, where materials do not count: 0 is the camera
    // and 1 the window mesh. Inserting an object before these would silently move the bones to
    // other objects.
    skin.bones = {{0, {}}, {1, {}}};
    level.objects.push_back(skin);
    level.objects.push_back(MakeObject(7, "beam"));
    SceneObjectRecord smoke = MakeObject(11, "smoke");
    smoke.material = 1;
    level.objects.push_back(smoke);
    test::AddFile(files, "level.scn", WriteSceneFile(level));

    SceneFileData menu;
    menu.objects.push_back(MakeCamera("menu cam"));
    menu.objects.push_back(MakeMesh("logo" + suffix, "logo" + suffix + ".geo"));
    test::AddFile(files, "menu.scn", WriteSceneFile(menu));

    test::AddFile(files, "window.geo", WriteGeometryFile(test::QuadMesh("window")));
    test::AddFile(files, "skin.geo", WriteGeometryFile(test::StripMesh("skin", 4, 2)));
    test::AddFile(files, "logo" + suffix + ".geo", WriteGeometryFile(test::StripMesh("logo", 3)));

    ScenePackData levelPack;
    levelPack.params.fog_percentage = 75;
    MATERIALPARAMS glass;
    // Pack materials find their target by orig_name, so this must equal the name of the first
    // material in level.scn. The lights and particle systems below carry no name and are matched
    // by position.
    glass.orig_name = "glass";
    glass.texture1 = "glass.png";
    glass.translucency_type = 2;
    levelPack.materials = {glass};
    MAPPEDLIGHTPARAMS beam;
    beam.light_type = 3;
    levelPack.mappedLights = {beam};
    PARTICLESPARAMS smokeParams;
    smokeParams.max_particles = 20;
    levelPack.particleSystems = {smokeParams};
    test::AddFile(files, "scenes.bin", FormatSceneList({{"level.scn", levelPack}, {"menu.scn", ScenePackData{}}}));
  }

  test::LogCapture log;
  gfx::DisplayInfo saved_;
};

TEST_F(SceneListTest, LoadsEveryListedSceneWithItsPackAndGeometry) {
  FileTable files;
  AddContent(files);
  // The list has three keys, so after each key the bar stands at 40 * 1 / 3 = 13, 40 * 2 / 3 = 26
  // and 40, with fractions cut off.
  std::vector<int> progress;
  SetLoadingProgressHook([&](int p) { progress.push_back(p); });
  SceneList list;
  list.LoadList(files);

  ASSERT_EQ(list.Scenes().size(), 2u);
  Scene* level = list.FindScene("level.scn");
  ASSERT_TRUE(level);
  EXPECT_EQ(level->params.filename, "level.scn");
  EXPECT_EQ(level->params.fog_percentage, 75);
  EXPECT_EQ(level->materials[0]->params.texture1, "glass.png");
  EXPECT_EQ(level->mappedLights[0]->params.light_type, 3);
  EXPECT_EQ(level->particleSystems[0]->params.max_particles, 20);
  // Sorted by the pack's translucency; the beam draws with the translucent built-in.
  ASSERT_EQ(level->translucent.size(), 2u);
  EXPECT_EQ(level->translucent[0]->name, "window");
  EXPECT_EQ(level->translucent[1]->name, "beam");
  // The skin and the smoke, which both use stone, stay opaque. The window left this list because
  // the pack gave glass translucency type 2.
  EXPECT_EQ(level->opaque.size(), 2u);
  EXPECT_EQ(list.FindScene("menu.scn")->params.fog_percentage, 100);

  // Geometries are bound and mark their materials.
  auto* window = static_cast<GeomObject*>(level->FindObject("window"));
  ASSERT_TRUE(window->geometry);
  EXPECT_EQ(window->geometry->indexCount, 6u);
  EXPECT_EQ(window->geometry, list.Geometries().FindGeometry("window.geo"));
  // The mask has bit n set for meshes with n bones: the rigid window gives 1 << 0 = 1, and the
  // two-bone skin gives 1 << 2 = 4 to stone.
  EXPECT_EQ(level->materials[0]->meshKindMask, 1u);
  EXPECT_EQ(level->materials[1]->meshKindMask, 1u | 4u);  // rigid and two bones
  EXPECT_EQ(level->maxBones, 2);
  EXPECT_EQ(log.text, "Kestrane: VP HW, VP2 HW, VP4 HW, ShaderVP HW, MaxBones 2, BlendedVP HW\r\n");
  // Scenes report 40 % of the bar between them ("Type" counts among the keys), the
  // geometries the remaining 60 %.
  EXPECT_EQ(progress, (std::vector<int>{13, 26, 40}));
  // Every file read was taken out of the table.
  std::vector<uint8_t> left;
  for (const char* f : {"scenes.bin", "level.scn", "window.geo"}) {
    // Copy still succeeds because the name stays in the table; what was taken is the bytes.
    ASSERT_TRUE(files.Copy(f, left));
    EXPECT_TRUE(left.empty()) << f;
  }
}

TEST_F(SceneListTest, NoListOrAnotherTypeLoadsNothing) {
  SceneList list;
  FileTable empty;
  list.LoadList(empty);
  EXPECT_TRUE(list.Scenes().empty());
  FileTable files;
  AddContent(files);
  // Everything but Type is kept from a list that loads, so a rejected load can be blamed on the
  // type alone. Adding the file under the same name replaces the old bytes.
  FieldMap m = ParseRecord(std::span<const uint8_t>(files.AllFiles().at("scenes.bin")));
  SetText(m, "Type", "ScenePack");
  test::AddFile(files, "scenes.bin", FormatRecord(m));
  list.LoadList(files);
  EXPECT_TRUE(list.Scenes().empty());
  EXPECT_EQ(log.text, "");
}

TEST_F(SceneListTest, ALaterContainerReplacesScenesOfTheSameName) {
  SceneList list;
  FileTable first;
  AddContent(first);
  list.LoadList(first);
  Scene* oldMenu = list.FindScene("menu.scn");
  // Selecting the scene that is about to be replaced shows that the list clears its selection,
  // which would otherwise point to a destroyed scene.
  list.SelectScene(oldMenu);

  FileTable extra;
  SceneFileData menu;
  menu.objects.push_back(MakeCamera("cam"));
  menu.objects.push_back(MakeMesh("logo2", "logo2.geo"));
  test::AddFile(extra, "menu.scn", WriteSceneFile(menu));
  test::AddFile(extra, "logo2.geo", WriteGeometryFile(test::StripMesh("logo2", 3)));
  test::AddFile(extra, "scenes.bin", FormatSceneList({{"menu.scn", ScenePackData{}}}));
  list.LoadList(extra);
  EXPECT_EQ(list.Scenes().size(), 2u);
  EXPECT_NE(list.FindScene("menu.scn")->FindObject("logo2"), nullptr);
  EXPECT_EQ(list.SelectedScene(), nullptr);
  EXPECT_NE(list.FindScene("level.scn"), nullptr);
  EXPECT_EQ(list.Geometries().VertexBufferCount(), 3u);
}

TEST_F(SceneListTest, UnloadingAndStates) {
  SceneList list;
  FileTable files;
  AddContent(files);
  list.LoadList(files);
  test::HeadlessDevice device;
  Scene* level = list.FindScene("level.scn");
  // Cleared first, so that finding it set afterwards proves that ReleaseDeviceStates did it. The
  // flag makes the states due for rebuilding once their blocks are gone.
  level->statesDirty = false;
  const uint32_t sceneBlock = device.RecordBlock(), materialBlock = device.RecordBlock();
  level->stateBlocks[1] = {sceneBlock, true};
  level->materials[0]->stateBlock = {materialBlock, true};
  list.ReleaseDeviceStates();
  EXPECT_FALSE(device.BlockExists(sceneBlock));
  EXPECT_FALSE(device.BlockExists(materialBlock));
  EXPECT_TRUE(level->statesDirty);
  EXPECT_FALSE(level->materials[0]->stateBlock.valid);

  list.SelectScene(level);
  // Nothing was loaded under this group name, yet all scenes and the selection go. Geometries are
  // filtered by group, so they wait for the unload of the empty group they were loaded in.
  list.UnloadGroup("other.dat");
  EXPECT_TRUE(list.Scenes().empty());
  EXPECT_EQ(list.SelectedScene(), nullptr);
  EXPECT_EQ(list.Geometries().Geometries().size(), 3u);  // another group's geometries stay
  list.UnloadGroup("");
  EXPECT_TRUE(list.Geometries().Geometries().empty());
  EXPECT_EQ(list.Geometries().VertexBufferCount(), 0u);
}

TEST_F(SceneListTest, ErrorsOfScenesAndGeometries) {
  struct Case {
    const char* what;
    const char* remove;
    std::string message;
  } cases[] = {
      {"scene file missing", "menu.scn", "Cannot open scene file \"menu.scn\""},
      {"geometry file missing", "skin.geo", "Cannot load geometry file \"skin.geo\""},
  };
  for (const Case& c : cases) {
    FileTable files;
    AddContent(files, c.remove);
    SceneList list;
    try {
      list.LoadList(files);
      // ADD_FAILURE records the miss without leaving the test, so the remaining cases still run.
      ADD_FAILURE() << c.what;
    } catch (const Error& e) {
      EXPECT_EQ(e.what(), c.message) << c.what;
    }
  }
}

}  // namespace
}  // namespace kes
