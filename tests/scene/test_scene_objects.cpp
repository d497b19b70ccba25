/*
 * Builds small scenes in memory, sends them through the scene loader, and checks what cloning,
 * adding, deleting, reparenting, material changes and destruction do to them. The LoadScene helper
 * turns a SceneFileData into a Scene, and Playground uses it to supply a shared set of named
 * objects. Tests then look objects up by name and compare the roots, opaque and translucent lists,
 * order included. The clone counter and the global random generator are static state that outlives
 * a test, so a test that expects an exact generated name sets them first.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <string>

#include "SceneTestSupport.h"
#include "math/MotherOfAll.h"
#include "scene/GeometryList.h"
#include "scene/Scene.h"
#include "scene/SceneLoader.h"

namespace kes {
namespace {

using test::MakeCamera;
using test::MakeMaterial;
using test::MakeMesh;
using test::MakeObject;

// Writes the data out as a scene file in an in-memory table and loads that, so the records pass
// through the file format as well as the loader. The table and the geometry list end with this
// call; the returned scene has to stand without them.
std::unique_ptr<Scene> LoadScene(const SceneFileData& data) {
  FileTable files;
  test::AddFile(files, "t.scn", WriteSceneFile(data));
  GeometryList geometries;
  auto scene = std::make_unique<Scene>();
  scene->params.filename = "t.scn";
  // The qualifier names the loader in kes, as opposed to the helper of the same name in this
  // unnamed namespace.
  kes::LoadScene(*scene, files, geometries, "");
  // Sorting goes by the material parameters as they are now. A test that edits them later has to
  // sort again.
  scene->SortRenderables();
  return scene;
}

// One overload takes the non-owning render lists, the other the owning roots and children lists.
// Both keep the list order, so comparing names also checks the order.
std::vector<std::string> Names(const std::vector<RenderableObject*>& list) {
  std::vector<std::string> out;
  for (auto* r : list) out.push_back(r->name);
  return out;
}
std::vector<std::string> Names(const std::vector<std::unique_ptr<Object>>& list) {
  std::vector<std::string> out;
  for (const auto& o : list) out.push_back(o->name);
  return out;
}

// camera; ball (mesh, opaque) with children arm (mesh) and hand (group, under arm);
// glass (mesh, translucent material); objects named for the clone-name cases.
std::unique_ptr<Scene> Playground(std::initializer_list<const char*> extraNames = {}) {
  // The numbers on the right are indices into d.objects, and parents are given by them: arm has
  // parent 1 (ball), hand has parent 2 (arm). Inserting a record in the middle shifts the indices
  // behind it.
  SceneFileData d;
  d.materials = {MakeMaterial("solid"), MakeMaterial("clear")};
  d.objects.push_back(MakeCamera());                     // 0
  d.objects.push_back(MakeMesh("ball", "ball.geo", 0));  // 1
  d.objects.push_back(MakeMesh("arm", "arm.geo", 0, 1)); // 2
  d.objects.push_back(MakeObject(0, "hand", 2));         // 3
  d.objects.push_back(MakeMesh("glass", "g.geo", 1));    // 4
  d.objects.push_back(MakeObject(6, "lamp"));            // 5
  d.objects.push_back(MakeObject(10, "wind"));           // 6
  SceneObjectRecord fire = MakeObject(11, "fire");       // 7
  // With a material, fire and skin join the opaque list, which is why tests expect four opaque
  // objects here: ball, arm, fire, skin.
  fire.material = 0;
  d.objects.push_back(fire);
  SceneObjectRecord skin = MakeObject(3, "skin");        // 8
  skin.geometry = "skin.geo";
  skin.material = 0;
  skin.bones = {{1, {}}};
  d.objects.push_back(skin);
  // Extra groups go last so that the indices above stay valid.
  for (const char* n : extraNames) d.objects.push_back(MakeObject(0, n));
  auto s = LoadScene(d);
  // Make "clear" translucent after loading, as a scene pack would.
  s->materials[1]->params.translucency_type = 2;
  // LoadScene has already sorted with the old parameters; without a second sort glass would stay
  // in the list it was given then.
  s->SortRenderables();
  return s;
}

// ---- Clones ----

struct FreeNameCase {
  const char* what;
  const char* candidate;
  std::vector<const char*> taken;
  const char* expected;
};
// GoogleTest finds this by argument-dependent lookup and prints the case's label in place of the
// raw bytes of the struct.
void PrintTo(const FreeNameCase& c, std::ostream* os) { *os << c.what; }

class FreeNameTest : public testing::TestWithParam<FreeNameCase> {};

TEST_P(FreeNameTest, TakesTheFirstFreeName) {
  const FreeNameCase& c = GetParam();
  SceneFileData d;
  d.objects.push_back(MakeCamera());
  for (const char* n : c.taken) d.objects.push_back(MakeObject(0, n));
  auto s = LoadScene(d);
  EXPECT_EQ(s->FreeName(c.candidate), c.expected);
}

// A free name is kept. If it is taken and ends in a dot and digits, the number is raised until the
// name is free; otherwise a new number is appended, starting at 0. An empty number after the dot
// counts as 0, so "a." gives "a.1". The last case has twenty nines, more than 64 bits hold, so the
// increment cannot go through a built-in integer.
INSTANTIATE_TEST_SUITE_P(
    Scene, FreeNameTest,
    testing::Values(FreeNameCase{"free", "ball.5", {"ball"}, "ball.5"},
                    FreeNameCase{"taken number counts up", "ball.5", {"ball.5"}, "ball.6"},
                    FreeNameCase{"several taken", "ball.5", {"ball.5", "ball.6"}, "ball.7"},
                    FreeNameCase{"not all digits", "a.b2", {"a.b2"}, "a.b2.0"},
                    FreeNameCase{"no dot", "plain", {"plain", "plain.0"}, "plain.1"},
                    FreeNameCase{"ends in a dot", "a.", {"a."}, "a.1"},
                    FreeNameCase{"leading zeros read as a number", "x.007", {"x.007"}, "x.8"},
                    FreeNameCase{"numbers past 64 bits", "n.99999999999999999999", {"n.99999999999999999999"},
                                 "n.100000000000000000000"}),
    test::CaseName<FreeNameCase>);

// A clone's name is the source name, a dot and the counter, moved on to a free name if taken. The
// source's own number is left alone: wall.7 with counter 3 gives wall.7.3. A taken "neg.-2" gets
// ".0" because "-2" is not all digits. The counter goes up by one per clone however many names
// were skipped: from 5, with 5 and 6 taken, the clone is ball.7 and the counter 6.
TEST(CloneTest, NamesFromTheCounter) {
  struct Case {
    const char* source;
    int counter;
    std::vector<const char*> taken;
    const char* expected;
  } cases[] = {
      {"ball", 5, {}, "ball.5"},
      {"ball", 5, {"ball.5"}, "ball.6"},
      {"ball", 5, {"ball.5", "ball.6"}, "ball.7"},
      {"wall.7", 3, {}, "wall.7.3"},
      {"neg", -2, {"neg.-2"}, "neg.-2.0"},
  };
  for (const Case& c : cases) {
    SceneFileData d;
    d.objects.push_back(MakeCamera());
    d.objects.push_back(MakeMesh(c.source, "m.geo"));
    for (const char* n : c.taken) d.objects.push_back(MakeObject(0, n));
    auto s = LoadScene(d);
    Scene::CloneCounter() = c.counter;
    Object* clone = s->CloneObject(s->FindObject(c.source), false);
    ASSERT_TRUE(clone) << c.expected;
    EXPECT_EQ(clone->name, c.expected);
    EXPECT_EQ(s->FindObject(c.expected), clone);
    EXPECT_EQ(Scene::CloneCounter(), c.counter + 1);
  }
  // At the largest int the counter has to wrap to the smallest. A plain signed increment would be
  // undefined behaviour here. The expected value is written as a subtraction because 2147483648
  // does not fit an int.
  Scene::CloneCounter() = 2147483647;
  auto s = LoadScene([] {
    SceneFileData d;
    d.objects.push_back(MakeCamera());
    d.objects.push_back(MakeMesh("m", "m.geo"));
    return d;
  }());
  EXPECT_EQ(s->CloneObject(s->FindObject("m"), false)->name, "m.2147483647");
  EXPECT_EQ(Scene::CloneCounter(), -2147483647 - 1);
  // The counter is static, so it is put back for tests that clone without setting it.
  Scene::CloneCounter() = 0;
}

// Cameras, lights, forces, loaded particle systems and plain groups give a null clone, as does a
// null source. The size of the name index shows that a refused clone leaves no name behind.
TEST(CloneTest, ObjectsWithoutACloneYieldNothing) {
  auto s = Playground();
  const size_t names = s->objectsByName.size();
  for (const char* n : {"cam", "lamp", "wind", "fire", "hand"})
    EXPECT_EQ(s->CloneObject(s->FindObject(n), false), nullptr) << n;
  EXPECT_EQ(s->CloneObject(nullptr, true), nullptr);
  EXPECT_EQ(s->objectsByName.size(), names);
}

// The clone keeps geometry, material and render flags but changes kind, so it must not be cast
// back to SkinnedObject.
TEST(CloneTest, SkinnedObjectCloneIsAPlainMesh) {
  auto s = Playground();
  auto* skin = static_cast<SkinnedObject*>(s->FindObject("skin"));
  Object* c = s->CloneObject(skin, false);
  ASSERT_TRUE(c);
  EXPECT_EQ(c->Kind(), ObjectKind::Mesh);
  auto* g = static_cast<GeomObject*>(c);
  EXPECT_EQ(g->geometryName, "skin.geo");
  EXPECT_EQ(g->material, skin->material);
  EXPECT_EQ(g->renderFlags, skin->renderFlags);
}

TEST(CloneTest, CopiesStateAndJoinsTheLists) {
  auto s = Playground();
  Scene::CloneCounter() = 0;
  Object* glass = s->FindObject("glass");
  // A translation differs from a default matrix, so the comparison below shows that the clone
  // takes over the source's current matrix without a transform update.
  glass->world = Translation(1, 2, 3);
  Object* c = s->CloneObject(glass, false);
  ASSERT_TRUE(c);
  EXPECT_TRUE(c->isClone);
  EXPECT_EQ(c->name, "glass.0");
  EXPECT_EQ(c->parent, nullptr);
  EXPECT_EQ(c->world, glass->world);
  EXPECT_NE(c->tm.Position(), glass->tm.Position());  // a deep copy
  EXPECT_EQ(Names(s->roots).back(), "glass.0");
  EXPECT_EQ(Names(s->translucent), (std::vector<std::string>{"glass", "glass.0"}));
  // A child is cloned next to its source, under the same parent.
  Object* arm = s->CloneObject(s->FindObject("arm"), false);
  EXPECT_EQ(arm->parent, s->FindObject("ball"));
  // The glass clone used up 0, so this one is arm.1.
  EXPECT_EQ(Names(s->FindObject("ball")->children), (std::vector<std::string>{"arm", "arm.1"}));
}

// Numbers are handed out parent first: ball takes 10, then arm takes 11.
TEST(CloneTest, RecursiveCloneCopiesTheSubtreeInOrder) {
  auto s = Playground();
  Scene::CloneCounter() = 10;
  Object* c = s->CloneObject(s->FindObject("ball"), true);
  ASSERT_TRUE(c);
  EXPECT_EQ(c->name, "ball.10");
  ASSERT_EQ(c->children.size(), 1u);
  Object* arm = c->children[0].get();
  EXPECT_EQ(arm->name, "arm.11");
  EXPECT_EQ(arm->parent, c);
  ASSERT_EQ(arm->children.size(), 0u);  // hand is a plain group: no clone
  // The cloned arm hangs under ball.10 only. When the top of the clone is arm itself, it goes
  // under the source's parent instead.
  EXPECT_EQ(s->FindObject("ball")->children.size(), 1u);
  EXPECT_EQ(s->FindObject("arm")->children.size(), 1u);
  EXPECT_EQ(Names(s->opaque).size(), 6u);  // ball, arm, fire, skin + two clones
}

TEST(CloneTest, MakeUniqueNameUsesTheSharedGenerator) {
  auto s = Playground();
  MotherOfAll::Global().Seed(77);
  // A second generator with the same seed predicts the draw. The value is printed as a signed
  // number, so a draw of 4294967295 would give "obj-1".
  MotherOfAll copy(77);
  const std::string name = s->MakeUniqueName();
  EXPECT_EQ(name, "obj" + std::to_string(static_cast<int32_t>(copy.NextRandom())));
  // The name is only proposed; nothing is registered under it until an object is added.
  EXPECT_EQ(s->FindObject(name), nullptr);
}

TEST(CloneTest, MakeUniqueNameSkipsTakenNames) {
  MotherOfAll probe(5);
  const std::string first = "obj" + std::to_string(static_cast<int32_t>(probe.NextRandom()));
  const std::string second = "obj" + std::to_string(static_cast<int32_t>(probe.NextRandom()));
  auto s = Playground({first.c_str()});
  // Seeded after the scene is built, so the first draw below is the one whose name is already
  // taken and the second has to be used.
  MotherOfAll::Global().Seed(5);
  EXPECT_EQ(s->MakeUniqueName(), second);
}

// ---- Adding and deleting ----

TEST(AddObjectTest, RunTimeObjectsBecomeRoots) {
  auto s = Playground();
  // The constructor flag decides whether AddObject accepts the object. The scene takes ownership,
  // and the returned raw pointer is good only while the object stays in the scene.
  auto p = std::make_unique<Particles>(true);
  p->name = "spark";
  p->material = s->materials[1].get();
  Object* added = s->AddObject(std::move(p));
  EXPECT_EQ(s->FindObject("spark"), added);
  EXPECT_EQ(Names(s->roots).back(), "spark");
  EXPECT_EQ(Names(s->translucent).back(), "spark");
  EXPECT_EQ(s->particleSystems.size(), 1u);  // only the file's systems

  // The name "x" is free, so only the flag can cause this refusal.
  auto loaded = std::make_unique<Particles>(false);
  loaded->name = "x";
  try {
    s->AddObject(std::move(loaded));
    FAIL();
  } catch (const Error& e) {
    EXPECT_STREQ(e.what(), "Invalid clone object added to scene");
  }
  // Here the flag is right and the name clashes with the spark added above.
  auto twin = std::make_unique<Particles>(true);
  twin->name = "spark";
  try {
    s->AddObject(std::move(twin));
    FAIL();
  } catch (const Error& e) {
    EXPECT_STREQ(e.what(), "Object with this name already exists");
  }
}

TEST(DeleteObjectTest, ErrorsLeaveTheSceneAlone) {
  auto s = Playground();
  const auto names = s->ListObjectNames();
  for (auto [name, message] : {std::pair{"nothing", "No such object"}, std::pair{"ball", "Only clones can be destroyed"}}) {
    try {
      s->DeleteObject(name);
      // ADD_FAILURE does not leave the test as FAIL would, so the remaining case still runs.
      ADD_FAILURE() << name;
    } catch (const Error& e) {
      EXPECT_STREQ(e.what(), message);
    }
  }
  EXPECT_EQ(s->ListObjectNames(), names);
}

TEST(DeleteObjectTest, DeletesACloneAndItsClonedSubtree) {
  auto s = Playground();
  Scene::CloneCounter() = 0;
  Object* c = s->CloneObject(s->FindObject("ball"), true);  // ball.0 with arm.1
  s->CloneObject(c->children[0].get(), false);               // arm.1.2, also under ball.0
  // Counted after cloning: ball.0 is a root and both arm clones lie below it, so deleting the
  // three objects removes one root.
  const size_t roots = s->roots.size();
  s->DeleteObject("ball.0");
  EXPECT_EQ(s->FindObject("ball.0"), nullptr);
  EXPECT_EQ(s->FindObject("arm.1"), nullptr);
  EXPECT_EQ(s->roots.size(), roots - 1);
  EXPECT_EQ(Names(s->opaque), (std::vector<std::string>{"ball", "arm", "fire", "skin"}));
}

// Deletion works through the children in order before the object itself, and is not undone on
// failure. glass.1 goes, the loaded lamp throws, and glass.0 stays with lamp still attached.
TEST(DeleteObjectTest, StopsAtAChildThatIsNotAClone) {
  auto s = Playground();
  Scene::CloneCounter() = 0;
  Object* c = s->CloneObject(s->FindObject("glass"), false);  // glass.0
  s->CloneObject(s->FindObject("glass"), false);             // glass.1
  ASSERT_TRUE(s->SetParentByName("glass.0", "glass.1"));
  ASSERT_TRUE(s->SetParentByName("glass.0", "lamp"));
  try {
    s->DeleteObject("glass.0");
    FAIL();
  } catch (const Error& e) {
    EXPECT_STREQ(e.what(), "Only clones can be destroyed");
  }
  EXPECT_EQ(s->FindObject("glass.1"), nullptr);  // deleted before the lamp was met
  EXPECT_EQ(s->FindObject("glass.0"), c);
  EXPECT_EQ(s->FindObject("lamp")->parent, c);
}

TEST(DeleteObjectTest, DeleteCopiesRemovesEveryClone) {
  auto s = Playground();
  const auto names = s->ListObjectNames();
  s->CloneObject(s->FindObject("ball"), true);
  s->CloneObject(s->FindObject("glass"), false);
  // This clone sits under the loaded ball, so DeleteCopies has to find clones below objects that
  // it keeps.
  s->CloneObject(s->FindObject("arm"), false);
  auto p = std::make_unique<Particles>(true);
  p->name = s->MakeUniqueName();
  s->AddObject(std::move(p));
  s->DeleteCopies();
  EXPECT_EQ(s->ListObjectNames(), names);
  EXPECT_EQ(Names(s->opaque), (std::vector<std::string>{"ball", "arm", "fire", "skin"}));
  EXPECT_EQ(Names(s->translucent), (std::vector<std::string>{"glass"}));
}

// ---- Parents ----

TEST(SetParentTest, MovesBetweenParentsAndRoots) {
  auto s = Playground();
  Object* ball = s->FindObject("ball");
  Object* arm = s->FindObject("arm");
  // An empty parent name moves the object to the end of the roots.
  EXPECT_TRUE(s->SetParentByName("", "arm"));
  EXPECT_EQ(arm->parent, nullptr);
  EXPECT_EQ(Names(s->roots).back(), "arm");
  EXPECT_TRUE(ball->children.empty());
  EXPECT_TRUE(s->SetParentByName("lamp", "arm"));
  EXPECT_EQ(arm->parent, s->FindObject("lamp"));
  // Children travel along with a moved object.
  EXPECT_EQ(s->FindObject("hand")->parent, arm);
  EXPECT_FALSE(s->SetParentByName("lamp", "nobody"));
  EXPECT_FALSE(s->SetParentByName("nobody", "arm"));
  EXPECT_EQ(arm->parent, s->FindObject("lamp"));
  EXPECT_FALSE(s->SetParent(nullptr, ball));
  Particles loose;
  EXPECT_FALSE(s->SetParent(&loose, ball));  // attached nowhere
}

TEST(SetParentTest, RefusesLoops) {
  auto s = Playground();
  Object* ball = s->FindObject("ball");
  // The root names are compared afterwards because a refused move must not take ball out of its
  // list and put it back elsewhere.
  const auto roots = Names(s->roots);
  EXPECT_FALSE(s->SetParent(ball, ball));
  EXPECT_FALSE(s->SetParentByName("hand", "ball"));  // hand lies below ball
  EXPECT_FALSE(s->SetParentByName("arm", "ball"));
  EXPECT_EQ(ball->parent, nullptr);
  EXPECT_EQ(Names(s->roots), roots);
  EXPECT_TRUE(s->SetParentByName("ball", "hand"));  // downwards is fine
}

// ---- Materials ----

TEST(SetMaterialTest, ErrorsInOrder) {
  auto s = Playground();
  // The first and third cases also name a missing material, which pins the order of the checks:
  // null object, then renderable, then material.
  struct Case {
    Object* object;
    const char* material;
    const char* message;
  } cases[] = {
      {nullptr, "nothing", "Object does not exist"},
      {s->FindObject("lamp"), "solid", "Object is not renderable"},
      {s->FindObject("cam"), "nothing", "Object is not renderable"},
      {s->FindObject("ball"), "nothing", "Material does not exist"},
  };
  for (const Case& c : cases) {
    try {
      s->SetMaterial(c.object, c.material);
      ADD_FAILURE() << c.message;
    } catch (const Error& e) {
      EXPECT_STREQ(e.what(), c.message);
    }
  }
}

TEST(SetMaterialTest, MovesObjectsBetweenListsAndDropsRecordedStates) {
  // Declared before the scene, so it is destroyed after it.
  test::HeadlessDevice device;
  auto s = Playground();
  s->statesDirty = false;
  const uint32_t sceneBlock = device.RecordBlock(), materialBlock = device.RecordBlock();
  // One block belongs to the scene and one to "solid", the material that ball is leaving. Both
  // must be released on the device and marked invalid.
  s->stateBlocks[0] = {sceneBlock, true};
  s->materials[0]->stateBlock = {materialBlock, true};
  s->SetMaterial(s->FindObject("ball"), "clear");
  EXPECT_EQ(Names(s->opaque), (std::vector<std::string>{"arm", "fire", "skin"}));
  EXPECT_EQ(Names(s->translucent), (std::vector<std::string>{"glass", "ball"}));
  EXPECT_TRUE(s->statesDirty);
  EXPECT_FALSE(device.BlockExists(sceneBlock));
  EXPECT_FALSE(device.BlockExists(materialBlock));
  EXPECT_FALSE(s->stateBlocks[0].valid);
  EXPECT_FALSE(s->materials[0]->stateBlock.valid);
  // Modulate (6) draws with the opaque objects.
  s->materials[1]->params.translucency_type = 6;
  // Sorting keeps the present order and does not return to file order: the three opaque objects
  // come first, then the former translucent ones, so ball ends up last.
  s->SortRenderables();
  EXPECT_EQ(Names(s->opaque), (std::vector<std::string>{"arm", "fire", "skin", "glass", "ball"}));
  EXPECT_TRUE(s->translucent.empty());
}

TEST(SceneTest, FindMaterialByOriginalName) {
  auto s = Playground();
  EXPECT_EQ(s->FindMaterial("solid"), 0);
  EXPECT_EQ(s->FindMaterial("clear"), 1);
  EXPECT_EQ(s->FindMaterial("<Default>"), -1);  // nothing used it
  EXPECT_EQ(s->FindMaterial("Solid"), -1);
}

// Plain byte comparison puts digits before capitals, capitals before the underscore, and the
// underscore before small letters.
TEST(SceneTest, NamesInByteOrder) {
  auto s = Playground({"Zed", "alpha", "_x", "10"});
  EXPECT_EQ(s->ListObjectNames(),
            (std::vector<std::string>{"10", "Zed", "_x", "alpha", "arm", "ball", "cam", "fire", "glass", "hand",
                                      "lamp", "skin", "wind"}));
}

// ---- Destruction ----

class CountingDetector : public ObjectDetector {
 public:
  // Keeps the names in call order, so the test can compare the sequence and not just the count.
  void ForgetObject(const std::string& name) override { forgotten.push_back(name); }
  std::vector<std::string> forgotten;
};

TEST(SceneTest, DestructionTellsDetectorsChildrenFirst) {
  auto detector = std::make_shared<CountingDetector>();
  {
    auto s = Playground();
    for (const char* n : {"ball", "arm", "hand"}) s->FindObject(n)->detector = detector;
    // The detector now has five owners: three objects, the scene and this test. A final count of 1
    // proves that the other four let go.
    s->collisionDetector = detector;
  }
  EXPECT_EQ(detector->forgotten, (std::vector<std::string>{"hand", "arm", "ball"}));
  EXPECT_EQ(detector.use_count(), 1);
}

TEST(SceneTest, DeepTreesNeitherUpdateNorDieRecursively) {
  // A chain far deeper than a call stack would allow for recursive updates or destruction.
  Scene s;
  auto root = std::make_unique<Object>();
  Object* tail = root.get();
  for (int i = 0; i < 100000; ++i) {
    auto child = std::make_unique<Object>();
    // The chain is built without the loader, so the parent link has to be set by hand along with
    // the child's place in the list.
    child->parent = tail;
    child->tm.SetPosition(std::make_unique<Controller3D>(Vec3{1, 0, 0}));
    Object* next = child.get();
    tail->children.push_back(std::move(child));
    tail = next;
  }
  s.roots.push_back(std::move(root));
  s.UpdateAllTransforms(0);
  // Each of the 100000 links adds 1 along x while the root stays at the origin. Whole numbers of
  // this size are exact in a float, so exact comparison works.
  EXPECT_EQ(tail->WorldPosition(), (Vec3{100000, 0, 0}));
  // Computing a single object has to walk the whole parent chain, and must do so in a loop too.
  // Destruction is tested when s goes out of scope.
  ComputeWorldMatrix(*tail, 0);
  EXPECT_EQ(tail->WorldPosition(), (Vec3{100000, 0, 0}));
}

}  // namespace
}  // namespace kes
