/*
 * Checks the path from a description text to content: parsing it, building files from it, loading
 * those into a SceneList, and doing the same through the command-line tool. One demo text feeds
 * the loading test, the geometry test and the tool's folder test, so its numbers and names are
 * tied to the expectations in all three. A table of faulty texts pins the parser's exact messages.
 * The tool tests run the built program through the shell, judge it by exit status, stderr and the
 * files it leaves, and work in folders of their own under the build directory.
 */
#include "scene/SceneDescription.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "SceneTestSupport.h"
#include "scene/SceneList.h"

namespace kes {
namespace {

// In this raw string a backslash stands for itself, while the lookups below have to double it.
// Order matters as well: "skin" names its material by number, and the tests index materials,
// lights and geometries in the order given here. "cam" targets "box" before it is described, which
// exercises a forward reference.
constexpr const char* kDemo = R"(# Everything a description can say, once.
scene "scenes\demo.scn" {
  length 4000
  fog_percentage 80
  bg_color 0x102030
  ambient_color 0x303030
  material "brick" {
    diffuse 200 80 60
    ambient 60 20 10
    texture "brick.png"
    opacity keys { key 0 linear 1  key 4000 linear 0.5 }
    translucency_type 2
    power 4.5
    ps_ctrl1 keys loop { key 0 hermite 0 1 1  key 100 step 2 }
  }
  material "glow" { texture "glow.png" opacity 0.25 material_type 5 }
  object "cam" camera {
    target "box"
    fov 0.8
    far 500
    position 0 2 -10
    animate roll keys loop { key 0 linear 0  key 4000 linear 6 }
  }
  object "root" group { position 1 0 0 }
  object "box" mesh {
    parent "root"
    material "brick"
    geometry "meshes\box.geo"
    flags 1
    rotation 0 0 1 1.5
    scale 2 2 2
    pivot { position 0 1 0 }
    animate rotation keys loop order 2 { key 0 linear 0 0 0  key 4000 linear 0 6 0 }
    animate position axes { x keys { key 0 linear 0  key 1000 linear 10 } y 3 }
  }
  object "skin" skinned {
    material 1
    geometry "meshes\skin.geo"
    bone "root" { position 1 2 3 }
    bone "box" { scale 2 2 2 }
  }
  object "sign" billboard { material volumetric size 4 2 flags 2 }
  object "lamp" omni { colour 1 0.5 0.25  animate colour keys { key 0 step 1 1 1 } }
  object "beam" mapped-light { target "box" cone 0.6 texture "cookie.dds" light_type 2 blending_type 1 }
  object "spot" spot { target "box" theta 0.2 phi 0.4 colour 0.5 0.5 0.5 }
  object "sun" directional { target "root" }
  object "wind" force { kind directional position 0 1 0 }
  object "pull" force { kind point }
  object "smoke" particles {
    material default
    emitter "wind"
    force "wind"
    force "pull"
    max_particles 50
    birth_rate 20
    rotation_speed 90
    fading_time 250
  }
}

geometry "meshes\box.geo" {
  box 2 2 2
  subdivide 1
}

geometry "meshes\skin.geo" {
  name "skinny"
  weights 2
  positions { 0 0 0  1 0 0  0 1 0 }
  weight-values { 1 0  0.5 0.5  0 1 }
  normals { 0 0 -1  0 0 -1  0 0 -1 }
  texcoords { 0 0  1 0  0 1 }
  colours { 255 0 0  0 255 0  0 0 255 }
  indices { 0 2 1 }
  short positions 2
  short normals
  short texcoords
}
)";

// Fills the caller's list and returns the same reference. The description and the file table are
// locals that end with this call, so the tests look only at what the list itself holds. The log is
// captured just for the load; parsing and building run before that.
SceneList& LoadDemo(SceneList& list) {
  SceneDescription d;
  ParseSceneDescription(kDemo, "demo.scene", d);
  FileTable files;
  for (auto& [name, bytes] : BuildContent(d, true)) test::AddFile(files, name, bytes);
  test::LogCapture quiet;
  list.LoadList(files);
  return list;
}

TEST(DescriptionTest, BuildsWhatTheEngineLoads) {
  SceneList list;
  LoadDemo(list);
  Scene* s = list.FindScene("scenes\\demo.scn");
  ASSERT_TRUE(s);
  EXPECT_EQ(s->animationLength, 4000);
  EXPECT_EQ(s->params.fog_percentage, 80);
  EXPECT_EQ(s->params.bg_color, 0x102030u);
  EXPECT_EQ(s->params.ambient_color, 0x303030u);
  // The demo gives no fog colour, so this is the default, white.
  EXPECT_EQ(s->params.fog_color, 0xFFFFFFu);

  ASSERT_EQ(s->materials.size(), 4u);  // both built-ins are used
  const Material& brick = *s->materials[0];
  // Colours are packed as alpha, red, green, blue with full alpha: 200 80 60 is C8 50 3C in hex,
  // giving 0xFFC8503C.
  EXPECT_EQ(brick.params.diffuse, 0xFFC8503Cu);
  EXPECT_EQ(brick.params.ambient, 0xFF3C140Au);
  EXPECT_EQ(brick.params.texture1, "brick.png");
  EXPECT_EQ(brick.params.translucency_type, 2);
  EXPECT_EQ(brick.params.power, 4.5f);
  // Halfway between key 0 (1) and key 4000 (0.5), linear interpolation gives 0.75. The cast is
  // there because brick is a const reference and ValueAt is called on a mutable controller.
  EXPECT_FLOAT_EQ(const_cast<Material&>(brick).opacity.ValueAt(2000), 0.75f);
  EXPECT_EQ(brick.params.ps_ctrl1.KeyCount(), 2u);
  EXPECT_TRUE(brick.params.ps_ctrl1.Loop() == false);  // the loop flag is not part of the record
  EXPECT_FLOAT_EQ(s->materials[1]->opacity.ValueAt(0), 0.25f);
  EXPECT_EQ(s->materials[1]->params.material_type, 5);

  Camera* cam = s->cameras.at(0);
  EXPECT_EQ(cam->target, s->FindObject("box"));
  EXPECT_EQ(cam->farPlane, 500.0f);
  EXPECT_FLOAT_EQ(cam->fieldOfViewController.ValueAt(0), 0.8f);
  // Animating roll is what puts the camera in roll mode; "box", which animates rotation, has an
  // Euler order instead.
  EXPECT_EQ(cam->tm.GetRotationMode(), TMController::kRollRotation);
  EXPECT_TRUE(cam->tm.Roll().Loop());

  // static_cast checks nothing, so the type here must match the object's kind in the demo.
  // Changing a kind there means changing the cast as well.
  auto* box = static_cast<GeomObject*>(s->FindObject("box"));
  EXPECT_EQ(box->parent, s->FindObject("root"));
  EXPECT_EQ(box->renderFlags, 0x80000004u);
  EXPECT_EQ(box->tm.EulerOrder(), 2);
  EXPECT_TRUE(box->tm.HasPivot());
  EXPECT_EQ(box->tm.Scale()->ValueAt(0), (Vec3{2, 2, 2}));
  // Separate axes: x animated, y constant 3, z from the transform (0).
  EXPECT_EQ(box->tm.Position()->ValueAt(500), (Vec3{5, 3, 0}));
  ASSERT_TRUE(box->geometry);
  // 96 fits six faces, each split once into four quads that have corners of their own: 6 × 4 × 4.
  EXPECT_EQ(box->geometry->vertexCount, 96u);

  auto* skin = static_cast<SkinnedObject*>(s->FindObject("skin"));
  // An assertion that stops the test, because the lines below index the bones.
  ASSERT_EQ(skin->bones.size(), 2u);
  EXPECT_EQ(skin->bones[0].bone, s->FindObject("root"));
  EXPECT_EQ(skin->bones[0].offset, Translation(1, 2, 3));
  // "material 1" is an index counted from 0 in the order of description, so it means "glow" and
  // not "brick".
  EXPECT_EQ(skin->material, s->materials[1].get());
  ASSERT_TRUE(skin->geometry);
  EXPECT_EQ(skin->geometry->vertexFormat, kSkinnedVertexFormat);

  auto* sign = static_cast<Billboard*>(s->FindObject("sign"));
  EXPECT_EQ(sign->material->params.orig_name, "<Volumetric Lights>");
  // The description gives the full size, 4 by 2, while the engine object keeps half of it.
  EXPECT_EQ(sign->halfWidth, 2.0f);
  EXPECT_EQ(sign->renderFlags, 0x80000002u);

  // The three are "lamp", "spot" and "sun", in that order. "beam" is a mapped light and goes to a
  // list of its own.
  EXPECT_EQ(s->lights.size(), 3u);
  // "lamp" has both a constant colour 1 0.5 0.25 and an animated one; the animation's step key
  // wins, hence white.
  EXPECT_EQ(s->lights[0]->colour.ValueAt(0), (Vec3{1, 1, 1}));
  EXPECT_EQ(s->lights[1]->light.phi, 0.4f);
  MappedLight* beam = s->mappedLights.at(0);
  EXPECT_EQ(beam->params.texture, "cookie.dds");
  EXPECT_EQ(beam->params.light_type, 2);
  EXPECT_EQ(beam->params.blending_type, 1);
  EXPECT_FLOAT_EQ(beam->params.angle, 0.6f);

  Particles* smoke = s->particleSystems.at(0);
  EXPECT_EQ(smoke->material->params.orig_name, "<Default>");
  // "wind" serves twice, as the emitter and as a force. Forces are sorted by kind: "wind" is
  // directional and "pull" is a point force, so each list gets one.
  EXPECT_EQ(smoke->emitter, s->FindObject("wind"));
  EXPECT_EQ(smoke->directionalForces.size(), 1u);
  EXPECT_EQ(smoke->pointForces.size(), 1u);
  EXPECT_EQ(smoke->params.max_particles, 50);
  EXPECT_EQ(smoke->params.birth_rate, 20.0f);
  EXPECT_EQ(smoke->params.rotation, 90.0f);
  EXPECT_EQ(smoke->params.fading_time, 250);
}

TEST(DescriptionTest, GeometryFields) {
  SceneDescription d;
  ParseSceneDescription(kDemo, "demo.scene", d);
  ASSERT_EQ(d.geometries.size(), 2u);
  // The first geometry gives no name, so it takes that of its file without folder and extension:
  // meshes\box.geo becomes "box". The second one overrides this with "skinny".
  EXPECT_EQ(d.geometries[0].second.name, "box");
  const GeometryFileData& g = d.geometries[1].second;
  EXPECT_EQ(g.name, "skinny");
  EXPECT_EQ(g.weightsPerVertex, 2);
  // With weights 2 the values are read in pairs, and the second pair is 0.5 0.5. The unused third
  // component stays 0.
  EXPECT_EQ(g.weights[1], (Vec3{0.5f, 0.5f, 0}));
  EXPECT_EQ(g.colours[2], (std::array<uint8_t, 3>{0, 0, 255}));
  EXPECT_TRUE(g.shortPositions && g.shortNormals && g.shortTexcoords);
  EXPECT_EQ(g.positionRange, 2.0f);
  const ParsedMesh m = ParseGeometry(WriteGeometryFile(g), false);
  // With range 2, the value 1 falls between two steps (1 / 2 × 32767 = 16383.5), so it cannot be
  // compared exactly; the tolerance is one step. The normal's 0 and -1 survive the packing
  // unchanged.
  EXPECT_NEAR(m.positions[1].x, 1.0f, 2.0f / 32767);  // 16-bit steps of the range
  EXPECT_EQ(m.normals[0], (Vec3{0, 0, -1}));
}

TEST(DescriptionTest, BoxFacesPointOutwardsAndRunClockwise) {
  SceneDescription d;
  ParseSceneDescription(R"(geometry "b.geo" { box 2 4 6 })", "b", d);
  ParsedMesh m = ParseGeometry(WriteGeometryFile(d.geometries[0].second), false);
  Triangulate(m);
  // Six faces of two triangles with three corners each make 36 indices.
  ASSERT_EQ(m.indices.size(), 36u);
  for (size_t t = 0; t < 36; t += 3) {
    const Vec3 a = m.positions[m.indices[t]], b = m.positions[m.indices[t + 1]], c = m.positions[m.indices[t + 2]];
    // The first corner's normal stands for the whole triangle.
    const Vec3 n = m.normals[m.indices[t]];
    // Seen from outside, clockwise in a left-handed space: (b − a) × (c − a) along the normal.
    EXPECT_GT(Dot(Cross(b - a, c - a), n), 0) << t;
    // This relies on the box being centred on the origin: a corner of an outward face then lies on
    // the positive side of its normal. For width 2, a corner at x = 1 with normal (1, 0, 0) gives
    // 1.
    EXPECT_GT(Dot(a, n), 0) << t;
  }
}

// The what text also becomes the test's name through CaseName, which keeps only letters and
// digits: "missing brace" turns into missingbrace. It must therefore stay unique after that and
// must not come out empty.
struct BadDescription {
  const char* what;
  const char* text;
  const char* message;
};
// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// BadDescription. It prints the short label in place of the struct's raw bytes.
void PrintTo(const BadDescription& c, std::ostream* os) { *os << c.what; }

class BadDescriptionTest : public testing::TestWithParam<BadDescription> {};

TEST_P(BadDescriptionTest, NamesTheLineAndTheFault) {
  SceneDescription d;
  try {
    ParseSceneDescription(GetParam().text, "x.scene", d);
    // Reached only if the parser accepts the text; without it such a case would pass unnoticed.
    FAIL();
  } catch (const Error& e) {
    // The whole message is compared, including file name and line, so rewording a parser message
    // means updating its row.
    EXPECT_STREQ(e.what(), GetParam().message);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Description, BadDescriptionTest,
    testing::Values(
        BadDescription{"unknown top level", "scenery \"a\" {}", "x.scene:1: expected scene or geometry, found scenery"},
        BadDescription{"missing brace", "scene \"a\" {\n  length 5\n", "x.scene:3: missing }"},
        BadDescription{"unterminated string", "scene \"a {\n}", "x.scene:1: unterminated string"},
        BadDescription{"unknown kind", "scene \"a\" {\n object \"o\" lamp {}\n}", "x.scene:2: unknown object kind lamp"},
        BadDescription{"unknown field", "scene \"a\" {\n object \"o\" group { colour 1 1 1 }\n}",
                       "x.scene:2: colour does not apply to this object"},
        BadDescription{"unknown parent", "scene \"a\" {\n\n object \"o\" group { parent \"p\" }\n}",
                       "x.scene:3: parent p is not an object of the scene"},
        BadDescription{"unknown material", "scene \"a\" {\n object \"o\" mesh { material \"m\" }\n}",
                       "x.scene:2: material m is not described"},
        BadDescription{"same object twice", "scene \"a\" {\n object \"o\" group {}\n object \"o\" group {}\n}",
                       "x.scene:3: object o is described twice"},
        BadDescription{"byte out of range", "scene \"a\" {\n material \"m\" { diffuse 1 2 300 }\n}",
                       "x.scene:2: 300 is out of range 0..255"},
        BadDescription{"fraction for an integer", "scene \"a\" {\n length 1.5\n}",
                       "x.scene:2: expected an integer, found 1.5"},
        BadDescription{"bad version", "scene \"a\" { version 0x0241 }", "x.scene:1: version must be 0x0240 or 0x0250"},
        BadDescription{"bad number", "scene \"a\" { length 12x }", "x.scene:1: bad number 12x"},
        BadDescription{"forces without emitter", "scene \"a\" {\n object \"f\" force {}\n object \"p\" particles { force \"f\" }\n}",
                       "x.scene:3: forces need an emitter first"},
        BadDescription{"roll on a group", "scene \"a\" { object \"o\" group { animate roll 1 } }",
                       "x.scene:1: only cameras and aimed lights roll"},
        BadDescription{"rotation on a camera", "scene \"a\" { object \"c\" camera { animate rotation 0 0 0 } }",
                       "x.scene:1: this object rolls: animate roll instead"},
        BadDescription{"unknown key type", "scene \"a\" { object \"c\" camera { animate fov keys { key 0 smooth 1 } } }",
                       "x.scene:1: unknown key type smooth"},
        BadDescription{"short list", "geometry \"g\" { positions { 0 0 0 1 } }",
                       "x.scene:1: a list of groups of 3 numbers ends early"},
        BadDescription{"no positions", "geometry \"g\" {\n faces 4\n}", "x.scene:1: geometry g has no positions"},
        BadDescription{"weight values first", "geometry \"g\" { weight-values { 1 } }",
                       "x.scene:1: give weights (1 to 3) before weight-values"},
        BadDescription{"triangles without indices", "geometry \"g\" {\n positions { 0 0 0 1 0 0 0 1 0 }\n}",
                       "x.scene:1: geometry g: triangles need indices (the engine draws none without)"},
        BadDescription{"face size", "geometry \"g\" { faces 5 }", "x.scene:1: 5 is out of range 3..4"},
        BadDescription{"stray character", "scene \"a\" { ; }", "x.scene:1: unexpected character ';'"},
        BadDescription{"scene name leaving the folder", "\nscene \"scenes\\\\..\\\\..\\\\x.scn\" {}",
                       "x.scene:2: scene name scenes\\..\\..\\x.scn leaves the output folder"},
        BadDescription{"absolute scene name", "scene \"/tmp/x.scn\" {}",
                       "x.scene:1: scene name /tmp/x.scn is an absolute path"},
        BadDescription{"geometry name leaving the folder", "geometry \"../g.geo\" { box 1 1 1 }",
                       "x.scene:1: geometry name ../g.geo leaves the output folder"},
        BadDescription{"beyond float range", "geometry \"g\" {\n positions { 0 0 1e39 }\n}",
                       "x.scene:2: 1e39 is beyond float range"}),
    test::CaseName<BadDescription>);

// ---- The tool ----

std::string Tool() { return std::string(KES_BUILD_DIR) + "/kestrane-scene"; }

// Returns the tool's exit status, or -1 if the shell did not exit normally. The status from
// system() is encoded, so it has to be unpacked before it can be compared with 0, 1 or 2. Both
// output streams are discarded.
int RunTool(const std::string& arguments) {
  const int status = std::system((Tool() + " " + arguments + " >/dev/null 2>&1").c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// What build writes, the engine loads: content the engine refuses is not written, and the message
// names the description.
TEST(SceneToolTest, BuildRefusesWhatTheEngineRefuses) {
  namespace fs = std::filesystem;
  const fs::path dir = fs::path(KES_BUILD_DIR) / "test-scene-tool-refused";
  // Clears what an interrupted run may have left; an old "out" folder would fail the check that
  // nothing was written.
  fs::remove_all(dir);
  fs::create_directories(dir);
  // These texts are well formed and their object names resolve; the trouble lies in the content
  // itself, such as index 7 in a mesh of three vertices. The expected text is therefore searched
  // for within the output instead of being compared whole.
  const struct {
    const char* what;
    const char* text;
    const char* message;
  } cases[] = {
      {"no camera", "scene \"a.scn\" { object \"g\" group {} }", "The scene has no cameras"},
      {"parent loop",
       "scene \"a.scn\" { object \"c\" camera {} object \"p\" group { parent \"q\" } object \"q\" group { parent \"p\" } }",
       "incorrect parent index"},
      {"index out of range",
       "scene \"a.scn\" { object \"c\" camera {} object \"m\" mesh { geometry \"g.geo\" } }\ngeometry \"g.geo\" { positions { 0 0 0 1 0 0 0 1 0 } indices { 0 1 7 } }",
       "g.geo"},
  };
  for (const auto& c : cases) {
    const fs::path description = dir / "bad.scene";
    // The temporary stream closes at the end of this statement, so the text is on disk before the
    // tool starts. Opening it also truncates the previous case's description.
    std::ofstream(description) << c.text;
    const fs::path out = dir / "out";
    const std::string err = (dir / "err").string();
    // Runs the command directly because RunTool throws stderr away, and here the message is what
    // gets checked.
    const int status = std::system((Tool() + " build " + description.string() + " -o " + out.string() + " >/dev/null 2>" + err).c_str());
    EXPECT_EQ(WIFEXITED(status) ? WEXITSTATUS(status) : -1, 1) << c.what;
    std::ifstream in(err);
    // The extra parentheses around the first argument keep this from being parsed as a function
    // declaration.
    const std::string message((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(message.find("kestrane-scene: " + description.string() + ": "), std::string::npos) << c.what << message;
    EXPECT_NE(message.find(c.message), std::string::npos) << c.what << message;
    // The cases share one output path, so this also ensures that the next case starts without it.
    EXPECT_FALSE(fs::exists(out)) << c.what;
  }
  // A description that is a folder is an error, not an abort.
  EXPECT_EQ(RunTool("build " + dir.string() + " -o " + (dir / "out").string()), 1);
  fs::remove_all(dir);
}

// Covers the three exit statuses: 0 for success and for help, 1 for bad input, 2 for bad usage.
TEST(SceneToolTest, BuildsAndChecksAFolder) {
  namespace fs = std::filesystem;
  const fs::path dir = fs::path(KES_BUILD_DIR) / "test-scene-tool";
  fs::remove_all(dir);
  fs::create_directories(dir);
  std::ofstream(dir / "demo.scene") << kDemo;
  EXPECT_EQ(RunTool("build " + (dir / "demo.scene").string() + " -o " + (dir / "out").string()), 0);
  // Backslashes in described names become folders on disk: scenes\demo.scn ends up as demo.scn
  // inside "scenes".
  EXPECT_TRUE(fs::exists(dir / "out" / "scenes" / "demo.scn"));
  EXPECT_TRUE(fs::exists(dir / "out" / "meshes" / "box.geo"));
  EXPECT_TRUE(fs::exists(dir / "out" / "scenes.bin"));
  EXPECT_EQ(RunTool("check " + (dir / "out").string()), 0);

  // Damaged content fails the check; bad usage is told apart from bad input.
  fs::resize_file(dir / "out" / "meshes" / "box.geo", 30);
  // The same folder passed the check above, so the box.geo cut to 30 bytes is what turns the
  // result from 0 to 1.
  EXPECT_EQ(RunTool("check " + (dir / "out").string()), 1);
  // "length" has no number after it, which makes this a fault in the input, not in the command
  // line.
  std::ofstream(dir / "bad.scene") << "scene \"a\" { length }";
  EXPECT_EQ(RunTool("build " + (dir / "bad.scene").string() + " -o " + (dir / "out2").string()), 1);
  // The description is good, but the -o option is left out, so this counts as bad usage.
  EXPECT_EQ(RunTool("build " + (dir / "demo.scene").string()), 2);
  EXPECT_EQ(RunTool("frobnicate"), 2);
  EXPECT_EQ(RunTool("--help"), 0);
  fs::remove_all(dir);
}

}  // namespace
}  // namespace kes
