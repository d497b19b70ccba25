// kestrane-scene import: models written here are imported, built and loaded through the engine's
// scene list; names, parents, world positions, geometry sizes and the answers to bad files.
#include <gtest/gtest.h>
#include <stb_image.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <numbers>
#include <set>

#include "ArchiveTestSupport.h"
#include "SceneTestSupport.h"
#include "ToolTestSupport.h"
#include "math/MatrixStack.h"
#include "scene/Geometry.h"
#include "scene/GeometryList.h"
#include "scene/SceneList.h"

namespace kes {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;
using test::TempDir;
constexpr double kPi = std::numbers::pi;

using test::ToolRun;

ToolRun RunScene(const std::vector<std::string>& args) { return test::RunTool("kestrane-scene", args); }

// Parent folders are made on demand, so callers may name a file in a folder that does not exist
// yet. The stream is a temporary: it is flushed and closed at the end of the statement, so the
// file is complete before the tool reads it. Binary mode keeps line ends as written.
void PutText(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

// ---- A glTF writer for the test models ----

class Gltf {
 public:
  // The document starts with scene 0 and an empty node list, because Node appends roots to that
  // list. The innermost braces make an object, and the pair around them makes the one-element
  // array that glTF wants for "scenes".
  Gltf() {
    doc_ = {{"asset", {{"version", "2.0"}}}, {"scene", 0}, {"scenes", {{{"nodes", json::array()}}}}};
  }

  // The element count comes from the type: 6 floats as "VEC3" give a count of 2. The number of
  // values must therefore be a multiple of the type's components, or the remainder is left out of
  // the count.
  int Floats(const std::vector<float>& values, const char* type) {
    return Accessor(values.data(), values.size() * 4, values.size() / Components(type), 5126, type);
  }
  // With bounds set, v must hold at least one point, as v[0] seeds the minimum and maximum. glTF
  // asks for both on POSITION accessors; normals do without them.
  int Vec3s(const std::vector<Vec3>& v, bool bounds = false) {
    std::vector<float> f;
    for (const Vec3& p : v) f.insert(f.end(), {p.x, p.y, p.z});
    const int a = Floats(f, "VEC3");
    if (bounds) {
      Vec3 lo = v[0], hi = v[0];
      // The loop body is a single expression: the comma operator joins the two assignments, so hi
      // is updated once per point just like lo.
      for (const Vec3& p : v) lo = {std::min(lo.x, p.x), std::min(lo.y, p.y), std::min(lo.z, p.z)},
                              hi = {std::max(hi.x, p.x), std::max(hi.y, p.y), std::max(hi.z, p.z)};
      doc_["accessors"][a]["min"] = {lo.x, lo.y, lo.z};
      doc_["accessors"][a]["max"] = {hi.x, hi.y, hi.z};
    }
    return a;
  }
  // 16-bit indices reach vertex 65 535 at most. The large grid test has more vertices than that
  // and goes through Indices32.
  int Indices(const std::vector<uint16_t>& i) { return Accessor(i.data(), i.size() * 2, i.size(), 5123, "SCALAR"); }
  int Indices32(const std::vector<uint32_t>& i) { return Accessor(i.data(), i.size() * 4, i.size(), 5125, "SCALAR"); }
  int Joints(const std::vector<std::array<uint8_t, 4>>& j) { return Accessor(j.data(), j.size() * 4, j.size(), 5121, "VEC4"); }

  // A node; roots join the scene.
  int Node(json node, int parent = -1) {
    json& nodes = doc_["nodes"];
    nodes.push_back(std::move(node));
    const int index = static_cast<int>(nodes.size()) - 1;
    if (parent < 0)
      doc_["scenes"][0]["nodes"].push_back(index);
    else
      nodes[parent]["children"].push_back(index);
    return index;
  }
  // Appends to a top-level list, creating it when absent, and returns the new item's index. glTF
  // objects refer to each other by these indices, so the order of the Add calls decides the
  // numbers that callers write by hand, such as {"source", 0}.
  int Add(const char* list, json item) {
    doc_[list].push_back(std::move(item));
    return static_cast<int>(doc_[list].size()) - 1;
  }
  // One animation channel with its own sampler.
  void Channel(int node, const char* path, const std::vector<float>& times, const std::vector<float>& values,
               const char* valueType, const char* interpolation = "LINEAR") {
    // Channels of a model share one animation, created by the first call. A model without any
    // Channel call gets no "animations" entry at all.
    if (!doc_.contains("animations")) doc_["animations"] = {{{"samplers", json::array()}, {"channels", json::array()}}};
    json& a = doc_["animations"][0];
    // Floats adds to other lists of doc_ while the reference a is held. That is fine because
    // members of a JSON object keep their place when their siblings grow.
    const int input = Floats(times, "SCALAR"), output = Floats(values, valueType);
    a["samplers"].push_back({{"input", input}, {"output", output}, {"interpolation", interpolation}});
    // The sampler was pushed just above, so size() - 1 is its index. Pushing the channel first
    // would point it at the sampler before it.
    a["channels"].push_back({{"sampler", a["samplers"].size() - 1}, {"target", {{"node", node}, {"path", path}}}});
  }
  json& Doc() { return doc_; }

  // An image stored in the buffer.
  int EmbeddedImage(const std::vector<uint8_t>& bytes, const char* mimeType) {
    while (buffer_.size() % 4) buffer_.push_back(0);
    // The view must be recorded before the bytes are appended, since the buffer's present size is
    // the image's offset.
    const int view = Add("bufferViews", {{"buffer", 0}, {"byteOffset", buffer_.size()}, {"byteLength", bytes.size()}});
    buffer_.insert(buffer_.end(), bytes.begin(), bytes.end());
    return Add("images", {{"bufferView", view}, {"mimeType", mimeType}});
  }

  // Writes NAME.glb: the document and the buffer in one file.
  fs::path WriteGlb(const fs::path& dir, const std::string& name) {
    fs::create_directories(dir);
    while (buffer_.size() % 4) buffer_.push_back(0);
    // A buffer without a "uri" is, in a .glb, the binary chunk that follows the JSON. The buffer
    // is padded beforehand so that byteLength and the chunk length agree.
    doc_["buffers"] = {{{"byteLength", buffer_.size()}}};
    // GLB chunks have lengths divisible by 4. The JSON is filled up with spaces, which a parser
    // skips, and the buffer with zeros.
    std::string text = doc_.dump();
    while (text.size() % 4) text += ' ';
    std::vector<uint8_t> glb;
    // Writes the low 32 bits with the lowest byte first, whatever the byte order of the machine:
    // 12 becomes 12, 0, 0, 0.
    auto u32 = [&](size_t v) {
      for (int i = 0; i < 4; ++i) glb.push_back(static_cast<uint8_t>(v >> (8 * i)));
    };
    glb.insert(glb.end(), {'g', 'l', 'T', 'F'});
    u32(2);
    // The total counts the 12-byte file header, an 8-byte header for each of the two chunks, and
    // both padded contents. It has to be computed after the padding, or a reader would see a file
    // of the wrong length.
    u32(12 + 8 + text.size() + 8 + buffer_.size());
    u32(text.size());
    glb.insert(glb.end(), {'J', 'S', 'O', 'N'});
    glb.insert(glb.end(), text.begin(), text.end());
    u32(buffer_.size());
    glb.insert(glb.end(), {'B', 'I', 'N', 0});
    glb.insert(glb.end(), buffer_.begin(), buffer_.end());
    test::WriteFileBytes((dir / (name + ".glb")).string(), glb);
    return dir / (name + ".glb");
  }

  // Writes NAME.gltf with the buffer in NAME.bin beside it; returns the model's path.
  fs::path Write(const fs::path& dir, const std::string& name) {
    fs::create_directories(dir);
    test::WriteFileBytes((dir / (name + ".bin")).string(), buffer_);
    // The uri is relative to the .gltf, so the two files have to stay in the same folder. The
    // "missing buffer" case deletes the .bin afterwards to get its error.
    doc_["buffers"] = {{{"byteLength", buffer_.size()}, {"uri", name + ".bin"}}};
    PutText(dir / (name + ".gltf"), doc_.dump(1));
    return dir / (name + ".gltf");
  }

 private:
  // The last branch serves "MAT4", the one type used here that is not named in the chain; the
  // skin's inverse bind matrices need it.
  static size_t Components(const std::string& type) { return type == "SCALAR" ? 1 : type == "VEC2" ? 2 : type == "VEC3" ? 3 : type == "VEC4" ? 4 : 16; }
  // Each accessor gets a view of its own that starts on a multiple of 4. Three 16-bit indices take
  // 6 bytes, so two zeros follow and the next view starts at 8; the padding is not part of
  // byteLength.
  int Accessor(const void* data, size_t bytes, size_t count, int component, const char* type) {
    while (buffer_.size() % 4) buffer_.push_back(0);
    const size_t offset = buffer_.size();
    buffer_.insert(buffer_.end(), static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + bytes);
    const int view = Add("bufferViews", {{"buffer", 0}, {"byteOffset", offset}, {"byteLength", bytes}});
    return Add("accessors", {{"bufferView", view}, {"componentType", component}, {"count", count}, {"type", type}});
  }

  json doc_;
  // Bytes are appended and never moved or removed, because the views in doc_ already hold offsets
  // into this buffer.
  std::vector<uint8_t> buffer_;
};

// Gives x, y, z, w, the order glTF stores. The axis must have length 1, which is why callers
// divide a diagonal axis by its length. A quarter turn about +y gives about (0, 0.7071, 0,
// 0.7071).
json Quat(Vec3 axis, double angle) {
  const double s = std::sin(angle / 2);
  return {axis.x * s, axis.y * s, axis.z * s, std::cos(angle / 2)};
}

// ---- Importing, building and loading ----

struct Imported {
  // Declared first, so it is destroyed last, after the scene that was loaded from files under it.
  // Tests also write their models into this folder before calling Load.
  TempDir dir;
  fs::path description;
  fs::path pack;
  ToolRun import;
  // Stands before list, so the device is built first and still exists while the list and its
  // scenes are destroyed.
  test::HeadlessDevice device;
  SceneList list;
  // Points into list, which owns the scene. It stays null until Load has run to its end, so the
  // helpers below must not be called after a failed Load.
  Scene* scene = nullptr;

  // Imports the model (with extra options), builds the description and loads the result.
  void Load(const fs::path& model, std::vector<std::string> options = {}) {
    description = dir.Path() / "out" / "model.scene";
    pack = dir.Path() / "pack";
    std::vector<std::string> args = {"import", model.string(), "-o", description.string()};
    args.insert(args.end(), options.begin(), options.end());
    import = RunScene(args);
    // A failed ASSERT leaves Load but not the test that called it. Callers therefore wrap the call
    // in ASSERT_NO_FATAL_FAILURE; without it they would go on with a null scene.
    ASSERT_EQ(import.exitCode, 0) << import.err;
    const ToolRun build = RunScene({"build", description.string(), "-o", pack.string()});
    ASSERT_EQ(build.exitCode, 0) << build.err;
    FileTable files;
    for (const auto& e : fs::recursive_directory_iterator(pack)) {
      if (!e.is_regular_file()) continue;
      std::string name = fs::relative(e.path(), pack).generic_string();
      // The file table is keyed by names relative to the pack with backslashes, the form geometry
      // names take in the scenes. MeshOf turns them back into slashes to reach the file on disk.
      std::replace(name.begin(), name.end(), '/', '\\');
      test::AddFile(files, name, test::ReadFileBytes(e.path().string()));
    }
    test::LogCapture quiet;
    list.LoadList(files);
    ASSERT_EQ(list.Scenes().size(), 1u);
    scene = list.Scenes().begin()->second.get();
  }

  // Throws instead of asserting, because the ASSERT macros return without a value and this method
  // must return a reference. GoogleTest reports the exception as a failure that carries the
  // missing name.
  Object& Find(const std::string& name) {
    Object* o = scene->FindObject(name);
    if (!o) throw std::runtime_error("no object " + name);
    return *o;
  }
  // Recomputes the world matrices of the whole scene for a time in milliseconds, walking down from
  // each root with a fresh stack. Tests call it before they read WorldPosition or a bone's world
  // matrix, and again for each new time.
  void At(int32_t time) {
    MatrixStack stack;
    for (auto& root : scene->roots) UpdateTransforms(*root, time, stack);
  }
  const Geometry& GeometryOf(const std::string& object) {
    // The cast is not checked at run time, so the name must belong to a mesh or a skinned object.
    // A group such as "box" must not be passed here.
    auto& g = static_cast<GeomObject&>(Find(object));
    if (!g.geometry) throw std::runtime_error(object + " has no geometry");
    return *g.geometry;
  }
  // Parses the built file again instead of using the loaded Geometry, since the tests need the
  // positions, normals, indices and weights themselves. The object must carry a geometry name, as
  // with GeometryOf.
  ParsedMesh MeshOf(const std::string& object) {
    std::string name = static_cast<GeomObject&>(Find(object)).geometryName;
    std::replace(name.begin(), name.end(), '\\', '/');
    return ParseGeometry(test::ReadFileBytes((pack / name).string()), false);
  }
};

void ExpectNear(Vec3 a, Vec3 b, const std::string& what, float tolerance = 1e-4f) {
  EXPECT_NEAR(a.x, b.x, tolerance) << what;
  EXPECT_NEAR(a.y, b.y, tolerance) << what;
  EXPECT_NEAR(a.z, b.z, tolerance) << what;
}

// The engine's radius of a mesh with the model's positions, z negated.
float MirroredRadius(std::vector<Vec3> positions) {
  // The positions are taken by value, so mirroring them leaves the caller's model untouched.
  // Measuring the mirrored points with the engine's own function lets the test compare radii to
  // within float rounding.
  ParsedMesh m;
  for (Vec3& p : positions) p.z = -p.z;
  m.positions = positions;
  return BoundingRadius(m);
}

// Every triangle's corners run clockwise seen from the side its normals face.
void ExpectFrontFacesOutward(const ParsedMesh& m, const std::string& what) {
  // With z pointing away from the viewer, the corners (0,0,0), (0,1,0), (1,0,0) run clockwise, and
  // the cross product of their edges is (0,0,-1), back towards the viewer. A flipped triangle
  // gives a negative product and a degenerate one gives 0; both fail. The first corner's normal
  // stands for the triangle.
  for (size_t t = 0; t + 2 < m.indices.size(); t += 3) {
    const Vec3 a = m.positions[m.indices[t]], b = m.positions[m.indices[t + 1]], c = m.positions[m.indices[t + 2]];
    EXPECT_GT(Dot(Cross(b - a, c - a), m.normals[m.indices[t]]), 0) << what << " triangle " << t / 3;
  }
}

// ---- The cube with two materials ----

// A 2 × 2 × 2 cube: four side faces (material 0), top and bottom (material 1), outward normals,
// counter-clockwise seen from outside as glTF wants.
struct CubeFaces {
  // The array index is the material's number: part 0 has 16 vertices and 24 indices, part 1 has 8
  // and 12. The import test expects the same numbering in the objects "box.0" and "box.1".
  std::vector<Vec3> positions[2], normals[2];
  std::vector<float> uvs[2];
  std::vector<uint16_t> indices[2];
  CubeFaces() {
    const Vec3 axes[3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    for (int a = 0; a < 3; ++a)
      for (float side : {1.0f, -1.0f}) {
        const int part = a == 1 ? 1 : 0;
        // u changes sign with the side while v does not, which keeps u × v equal to n on both
        // sides of an axis. For +x this is y × z = x, for -x it is -y × z = -x. Flipping both
        // would turn three faces inside out.
        const Vec3 n = axes[a] * side, u = axes[(a + 1) % 3] * side, v = axes[(a + 2) % 3];
        // Taken before the four corners are pushed, so it is the index of the face's first corner.
        // Faces share no vertices, because their normals differ at the cube's edges.
        const uint16_t base = static_cast<uint16_t>(positions[part].size());
        for (auto [cu, cv] : {std::pair{-1, -1}, {1, -1}, {1, 1}, {-1, 1}}) {
          // For the face +x and the corner (-1, -1) this is (1,0,0) - (0,1,0) - (0,0,1) =
          // (1,-1,-1).
          positions[part].push_back(n + u * float(cu) + v * float(cv));
          normals[part].push_back(n);
          uvs[part].insert(uvs[part].end(), {(cu + 1) * 0.5f, (cv + 1) * 0.5f});
        }
        for (int i : {0, 1, 2, 0, 2, 3}) indices[part].push_back(static_cast<uint16_t>(base + i));
      }
  }
};

// A 2 × 2 BMP (red, green / blue, white), bottom row first.
std::vector<uint8_t> Bmp2x2() {
  std::vector<uint8_t> b = {'B', 'M', 70, 0, 0, 0, 0, 0, 0, 0, 54, 0, 0, 0, 40, 0, 0, 0, 2, 0, 0, 0, 2, 0, 0, 0, 1, 0, 24, 0};
  // The list above holds 30 bytes; the rest of the 54 before the pixels are zeros. Two rows of 8
  // bytes then bring the file to 70 bytes.
  b.resize(54, 0);
  const uint8_t rows[2][8] = {{255, 0, 0, 255, 255, 255, 0, 0}, {0, 0, 255, 0, 255, 0, 0, 0}};  // BGR + pad
  for (const auto& row : rows) b.insert(b.end(), row, row + 8);
  return b;
}

// The cube as NAME.gltf with its picture in a folder beside it, or as NAME.glb holding it.
fs::path WriteCube(const fs::path& dir, bool binary) {
  const CubeFaces cube;
  Gltf g;
  if (binary) {
    // An embedded image has neither a file name nor a "name" here, which is why the test expects a
    // different texture name for the .glb than for the .gltf.
    g.EmbeddedImage(Bmp2x2(), "image/bmp");
  } else {
    fs::create_directories(dir / "tex");
    test::WriteFileBytes((dir / "tex" / "checker.bmp").string(), Bmp2x2());
    g.Add("images", {{"uri", "tex/checker.bmp"}, {"name", "checker"}});
  }
  // The picture was added first, so it is image 0. The materials follow in the order of CubeFaces'
  // parts, so that p serves as both the part and the material below.
  g.Add("textures", {{"source", 0}});
  g.Add("materials", {{"name", "red"}, {"pbrMetallicRoughness", {{"baseColorFactor", {1, 0, 0, 1}}}}});
  g.Add("materials", {{"name", "checker"},
                      {"pbrMetallicRoughness", {{"baseColorFactor", {0, 0, 1, 1}}, {"baseColorTexture", {{"index", 0}}}}}});
  json primitives = json::array();
  for (int p = 0; p < 2; ++p)
    primitives.push_back({{"attributes",
                           {{"POSITION", g.Vec3s(cube.positions[p], true)},
                            {"NORMAL", g.Vec3s(cube.normals[p])},
                            {"TEXCOORD_0", g.Floats(cube.uvs[p], "VEC2")}}},
                          {"indices", g.Indices(cube.indices[p])},
                          {"material", p}});
  g.Add("meshes", {{"name", "cube"}, {"primitives", primitives}});
  g.Node({{"name", "box"}, {"mesh", 0}, {"translation", {1, 2, 3}}, {"scale", {2, 2, 2}}});
  return binary ? g.WriteGlb(dir, "cube") : g.Write(dir, "cube");
}

class SceneImportCube : public testing::TestWithParam<bool> {};

TEST_P(SceneImportCube, TwoMaterialsAndATexture) {
  Imported m;
  ASSERT_NO_FATAL_FAILURE(m.Load(WriteCube(m.dir.Path() / "model", GetParam())));
  const CubeFaces cube;

  // One object per material under the node's group.
  EXPECT_EQ(m.Find("box").Kind(), ObjectKind::Group);
  for (const char* part : {"box.0", "box.1"}) {
    EXPECT_EQ(m.Find(part).Kind(), ObjectKind::Mesh) << part;
    EXPECT_EQ(m.Find(part).parent, &m.Find("box")) << part;
  }
  m.At(0);
  // The model's translation is (1, 2, 3); the import negates z. The part has no offset of its own,
  // so it stands where its group stands.
  ExpectNear(m.Find("box.1").WorldPosition(), {1, 2, -3}, "world position");
  EXPECT_EQ(m.Find("box").tm.Scale()->ValueAt(0), (Vec3{2, 2, 2}));

  const Material& red = *m.Find("box.0").AsRenderable()->material;
  const Material& checker = *m.Find("box.1").AsRenderable()->material;
  EXPECT_EQ(red.params.orig_name, "red");
  // Alpha is in the top byte, then red, green and blue: the factor (1, 0, 0, 1) becomes FF FF 00
  // 00. The textured material keeps its blue factor beside its texture.
  EXPECT_EQ(red.params.diffuse, 0xFFFF0000u);
  EXPECT_EQ(red.params.texture1, "");
  EXPECT_EQ(checker.params.diffuse, 0xFF0000FFu);
  const std::string texture = GetParam() ? "cube-texture.png" : "cube-checker.png";
  ASSERT_EQ(checker.params.texture1, texture);

  // The texture, converted to PNG beside the description, has the picture's pixels.
  int w = 0, h = 0, comp = 0;
  stbi_uc* pixels = stbi_load((m.description.parent_path() / texture).string().c_str(), &w, &h, &comp, 4);
  ASSERT_TRUE(pixels);
  // 2 × 2 pixels of 4 channels make 16 bytes. They are copied so that the library's memory can be
  // freed before any check runs.
  const std::vector<uint8_t> rgba(pixels, pixels + 16);
  stbi_image_free(pixels);
  // Here the rows run from the top: red, green, then blue, white. Bmp2x2 lists them from the
  // bottom and in BGR, so this order also shows that the picture was neither flipped nor had its
  // channels swapped.
  EXPECT_EQ(rgba, (std::vector<uint8_t>{255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 255}));

  for (int p = 0; p < 2; ++p) {
    const std::string part = "box." + std::to_string(p);
    const Geometry& geometry = m.GeometryOf(part);
    // Equal counts mean that the import neither merged nor doubled vertices of a mesh that already
    // brings its normals and texture coordinates.
    EXPECT_EQ(geometry.vertexCount, cube.positions[p].size()) << part;
    EXPECT_EQ(geometry.indexCount, cube.indices[p].size()) << part;
    EXPECT_FLOAT_EQ(geometry.radius, MirroredRadius(cube.positions[p])) << part;
    ExpectFrontFacesOutward(m.MeshOf(part), part);
  }
}

INSTANTIATE_TEST_SUITE_P(Files, SceneImportCube, testing::Values(false, true),
                         [](const testing::TestParamInfo<bool>& p) { return p.param ? "Glb" : "GltfAndPicture"; });

// ---- A hierarchy with a rotation track, a stepped track, a camera and lights ----

TEST(SceneImport, HierarchyFollowsTheModelsKeys) {
  Imported m;
  Gltf g;
  const int mesh = g.Add("meshes", {{"name", "tri"},
                                    {"primitives", {{{"attributes", {{"POSITION", g.Vec3s({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, true)}}},
                                                     {"indices", g.Indices({0, 1, 2})}}}}});
  const int root = g.Node({{"name", "root"}, {"translation", {0, 1, 0}}});
  const int arm = g.Node({{"name", "arm"}}, root);
  g.Node({{"name", "hand"}, {"translation", {2, 0, 0}}, {"mesh", mesh}}, arm);
  // Turns about +y (taking +x towards -z), a quarter per second; the root jumps up at 1 s.
  std::vector<float> turns;
  // Flattens three quaternions, at no turn, a quarter and a half, into 12 floats: one VEC4 for
  // each of the keys at 0, 1 and 2 seconds.
  for (double a : {0.0, kPi / 2, kPi})
    for (const auto& c : Quat({0, 1, 0}, a)) turns.push_back(c.get<float>());
  g.Channel(arm, "rotation", {0, 1, 2}, turns, "VEC4");
  // The track replaces the node's own translation. STEP holds y = 1 up to the key at 1 s and then
  // takes y = 3 at once, with nothing in between.
  g.Channel(root, "translation", {0, 1}, {0, 1, 0, 0, 3, 0}, "VEC3", "STEP");
  // A dial turning a quarter about +z, into the Euler angles' degenerate case, and stretching
  // to 3 along x meanwhile.
  const int dial = g.Node({{"name", "dial"}, {"translation", {0, -2, 0}}});
  // The tip has no keys itself. Standing one unit along the dial's x, it shows the dial's turn and
  // stretch together in a single position.
  g.Node({{"name", "tip"}, {"translation", {1, 0, 0}}}, dial);
  std::vector<float> quarter;
  for (double a : {0.0, kPi / 2})
    for (const auto& c : Quat({0, 0, 1}, a)) quarter.push_back(c.get<float>());
  g.Channel(dial, "rotation", {0, 1}, quarter, "VEC4");
  g.Channel(dial, "scale", {0, 1}, {1, 1, 1, 3, 1, 1}, "VEC3");
  // A camera at z = 5 looking down -z; a spot light turned to look along +x.
  g.Add("cameras", {{"type", "perspective"}, {"perspective", {{"yfov", 0.6}, {"aspectRatio", 1.5}, {"znear", 0.1}, {"zfar", 80}}}});
  g.Node({{"name", "eye"}, {"camera", 0}, {"translation", {0, 0, 5}}});
  g.Doc()["extensionsUsed"] = {"KHR_lights_punctual"};
  g.Doc()["extensions"]["KHR_lights_punctual"]["lights"] = {
      {{"type", "spot"}, {"color", {1, 0.5, 0.25}}, {"spot", {{"innerConeAngle", 0.2}, {"outerConeAngle", 0.4}}}},
      {{"type", "point"}, {"color", {0, 1, 0}}}};
  // A glTF light shines along its node's -z. A turn of -90 degrees about +y takes -z to +x, which
  // is unchanged by negating z.
  g.Node({{"name", "spot"}, {"translation", {0, 4, 0}}, {"rotation", Quat({0, 1, 0}, -kPi / 2)},
          {"extensions", {{"KHR_lights_punctual", {{"light", 0}}}}}});
  g.Node({{"name", "bulb"}, {"translation", {3, 0, 1}}, {"extensions", {{"KHR_lights_punctual", {{"light", 1}}}}}});
  ASSERT_NO_FATAL_FAILURE(m.Load(g.Write(m.dir.Path() / "model", "tree")));

  // In milliseconds, from the last key of the longest track, the arm's at 2 s.
  EXPECT_EQ(m.scene->animationLength, 2000);
  EXPECT_EQ(m.Find("hand").parent, &m.Find("arm"));
  EXPECT_EQ(m.Find("arm").parent, &m.Find("root"));
  EXPECT_EQ(m.Find("root").parent, nullptr);
  // The model's hand at angle a is root + (2 cos a, 0, -2 sin a); the engine's z is negated.
  struct Moment {
    int32_t time;
    double angle, height;
  };
  // 999 and 1000 sit on both sides of the root's jump. The height still has to be 1 just before
  // it, so a stepped track that was blended between its keys would fail at 500 and 999.
  for (const Moment& t : {Moment{0, 0, 1}, Moment{500, kPi / 4, 1}, Moment{999, kPi / 2 * 0.999, 1},
                          Moment{1000, kPi / 2, 3}, Moment{1500, 3 * kPi / 4, 3}, Moment{2000, kPi, 3}}) {
    m.At(t.time);
    ExpectNear(m.Find("hand").WorldPosition(),
               {float(2 * std::cos(t.angle)), float(t.height), float(2 * std::sin(t.angle))},
               "hand at " + std::to_string(t.time));
    // The dial's keys end at 1 s, so its turn stays at a quarter from then on. The stretch goes
    // from 1 to 3 over that turn: at 500 ms the turn is π/4, the stretch 2, and the tip is at
    // about (1.414, -0.586, 0).
    const double turn = std::min(t.angle, kPi / 2), stretch = 1 + 4 * turn / kPi;
    ExpectNear(m.Find("tip").WorldPosition(), {float(stretch * std::cos(turn)), float(stretch * std::sin(turn) - 2), 0},
               "tip at " + std::to_string(t.time));
  }

  m.At(0);
  Camera& eye = *m.scene->cameras.at(0);
  EXPECT_EQ(eye.name, "eye.camera");
  ExpectNear(eye.WorldPosition(), {0, 0, -5}, "camera");
  // The camera looks down -z in the model, which is +z in the engine, so a target one unit ahead
  // of z = -5 is at -4.
  ExpectNear(eye.target->WorldPosition(), {0, 0, -4}, "camera target");
  EXPECT_FLOAT_EQ(eye.fieldOfViewController.ValueAt(0), 0.6f);
  EXPECT_FLOAT_EQ(eye.farPlane, 80);

  ASSERT_EQ(m.scene->lights.size(), 2u);
  auto& spot = static_cast<SpotLight&>(m.Find("spot.light"));
  ExpectNear(spot.target->WorldPosition() - spot.WorldPosition(), {1, 0, 0}, "spot direction");
  // glTF gives cone angles from the axis to the edge, the engine keeps the full angle across the
  // cone: 0.2 becomes 0.4 and 0.4 becomes 0.8.
  EXPECT_FLOAT_EQ(spot.light.theta, 0.4f);
  EXPECT_FLOAT_EQ(spot.light.phi, 0.8f);
  EXPECT_EQ(spot.colour.ValueAt(0), (Vec3{1, 0.5f, 0.25f}));
  // The point light is found under the node's own name, while the spot light and the camera, which
  // have targets, carry a suffix.
  Object& bulb = m.Find("bulb");
  EXPECT_EQ(bulb.Kind(), ObjectKind::OmniLight);
  ExpectNear(bulb.WorldPosition(), {3, 0, -1}, "bulb");
}

// ---- A skinned strip ----

// A strip of vertex pairs at x = 0 .. bones along +x (one bone per unit), each vertex weighted
// between the bones at its x; the last bone turns about +y by a quarter at 1 s.
struct Strip {
  // Must be set before Write is called. Write appends to the vectors below, so a Strip is good for
  // one model; the test reads positions again afterwards to compare vertex counts.
  int bones;
  std::vector<Vec3> positions;
  std::vector<std::array<uint8_t, 4>> joints;
  std::vector<float> weights;  // 4 per vertex

  fs::path Write(const fs::path& dir, const std::vector<std::array<float, 5>>& vertexWeights) {
    Gltf g;
    std::vector<uint16_t> indices;
    for (size_t x = 0; x < vertexWeights.size(); ++x) {
      for (float y : {0.0f, 1.0f}) {
        // The vertices lie off the bones' axis at z = 0.5, so the turn about y shifts even those
        // directly above a joint, and a wrong sign of z shows.
        positions.push_back({float(x), y, 0.5f});
        std::vector<std::pair<float, uint8_t>> w;
        for (uint8_t b = 0; b < 5; ++b)
          if (vertexWeights[x][b] > 0) w.push_back({vertexWeights[x][b], b});
        std::array<uint8_t, 4> j{};
        // glTF's first joint set has four slots per vertex. Bones with weight are packed to the
        // front and free slots get joint 0 with weight 0. A row may therefore name at most four
        // bones; further ones would be dropped.
        for (size_t k = 0; k < 4; ++k) {
          j[k] = k < w.size() ? w[k].second : 0;
          weights.push_back(k < w.size() ? w[k].first : 0);
        }
        joints.push_back(j);
      }
      // The first pair has no left neighbour. From x = 1 on, the quad's corners are 0 and 1 (left,
      // bottom and top) and 2 and 3 (right), counter-clockwise seen from +z.
      if (x > 0)
        for (int i : {0, 2, 3, 0, 3, 1}) indices.push_back(static_cast<uint16_t>(2 * (x - 1) + i));
    }
    const int mesh = g.Add("meshes", {{"name", "strip"},
                                      {"primitives", {{{"attributes",
                                                        {{"POSITION", g.Vec3s(positions, true)},
                                                         {"JOINTS_0", g.Joints(joints)},
                                                         {"WEIGHTS_0", g.Floats(weights, "VEC4")}}},
                                                       {"indices", g.Indices(indices)}}}}});
    int parent = -1;
    std::vector<int> nodes;
    std::vector<float> inverse;
    for (int b = 0; b < bones; ++b) {
      parent = g.Node({{"name", "bone" + std::to_string(b)}, {"translation", {b == 0 ? 0 : 1, 0, 0}}}, parent);
      nodes.push_back(parent);
      // glTF matrices are stored by columns: these are the first three, and the fourth holds the
      // translation -b. Bone b stands at x = b in the rest pose, so its inverse bind matrix moves
      // it back to the origin and the unturned strip keeps its shape.
      for (float v : {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0}) inverse.push_back(v);
      inverse.insert(inverse.end(), {-float(b), 0, 0, 1});
    }
    g.Add("skins", {{"joints", nodes}, {"inverseBindMatrices", g.Floats(inverse, "MAT4")}});
    g.Node({{"name", "skin"}, {"mesh", mesh}, {"skin", 0}});
    std::vector<float> turns;
    for (double a : {0.0, kPi / 2})
      for (const auto& c : Quat({0, 1, 0}, a)) turns.push_back(c.get<float>());
    g.Channel(nodes.back(), "rotation", {0, 1}, turns, "VEC4");
    return g.Write(dir, "strip");
  }
};

// Where the model puts a vertex at 1 s: bone b's part is turned by a quarter about y about
// x = bones - 1 when b is the last bone. The engine's z is negated.
Vec3 ModelSkinned(Vec3 p, const std::array<float, 5>& w, int bones) {
  // Blends one position per bone by weight, so the weights must add up to 1. Bones before the last
  // do not move, which leaves their share at p.
  Vec3 out{};
  for (int b = 0; b < bones; ++b) {
    Vec3 q = p;
    if (b == bones - 1) {
      const Vec3 local = p - Vec3{float(b), 0, 0};
      // The vertex is turned about the joint, not the origin: one unit beyond the joint, (1,0,0)
      // becomes (0,0,-1).
      q = Vec3{local.z, local.y, -local.x} + Vec3{float(b), 0, 0};  // a quarter about +y
    }
    out = out + q * w[b];
  }
  return {out.x, out.y, -out.z};
}

TEST(SceneImport, SkinnedStripFollowsItsBones) {
  struct Case {
    const char* what;
    int bones;
    std::vector<std::array<float, 5>> weights;  // per vertex pair, by bone
    std::vector<std::array<float, 5>> kept;     // after the engine's limit
    const char* note;
  };
  // Over the pairs of the second case the bones carry 1.6, 1, 1.2, 0.4 and 0.8. With bone 3 gone,
  // the pair at x = 1 goes from 0.6 and 0.4 to bone 0 alone with 1. The kept rows still use the
  // model's bone numbers.
  const std::vector<Case> cases = {
      {"two bones", 2, {{1, 0}, {0.5f, 0.5f}, {0, 1}}, {{1, 0}, {0.5f, 0.5f}, {0, 1}}, nullptr},
      // Bone 3 carries the least weight and goes; its vertex keeps bone 0's share renormalised.
      {"five bones",
       5,
       {{1}, {0.6f, 0, 0, 0.4f}, {0, 1}, {0, 0, 1}, {0, 0, 0.2f, 0, 0.8f}},
       {{1}, {1}, {0, 1}, {0, 0, 1}, {0, 0, 0.2f, 0, 0.8f}},
       "5 bones, the engine draws 4"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Imported m;
    Strip strip;
    strip.bones = c.bones;
    ASSERT_NO_FATAL_FAILURE(m.Load(strip.Write(m.dir.Path() / "model", c.weights)));
    if (c.note) {
      EXPECT_NE(m.import.err.find(c.note), std::string::npos) << m.import.err;
      EXPECT_NE(m.import.err.find("mesh \"strip\""), std::string::npos) << m.import.err;
    }
    auto& skin = static_cast<SkinnedObject&>(m.Find("skin.0"));
    ASSERT_EQ(skin.Kind(), ObjectKind::Skinned);
    ASSERT_EQ(skin.bones.size(), std::min(c.bones, 4));
    EXPECT_EQ(m.GeometryOf("skin.0").vertexFormat, kSkinnedVertexFormat);
    EXPECT_EQ(m.GeometryOf("skin.0").vertexCount, strip.positions.size());

    // The engine's blend: the stored weights for the first bones, the rest for the last one.
    const ParsedMesh mesh = m.MeshOf("skin.0");
    // One weight fewer than bones is stored: 1 for two bones, 3 for four.
    ASSERT_EQ(mesh.weightsPerVertex, static_cast<int>(skin.bones.size()) - 1);
    for (int32_t time : {0, 1000}) {
      m.At(time);
      for (size_t v = 0; v < mesh.positions.size(); ++v) {
        Vec3 drawn{};
        float rest = 1;
        for (size_t b = 0; b < skin.bones.size(); ++b) {
          // The last bone gets what is left of 1. With two bones and a stored weight of 0.5 it
          // gets 0.5; with a stored weight of 1 it gets 0.
          const float w = b + 1 < skin.bones.size() ? mesh.weights[v][static_cast<int>(b)] : rest;
          rest -= w;
          // The offset takes the vertex into the bone's space and the bone's world matrix takes it
          // out again. Vectors stand on the left, so the offset is applied first.
          drawn = drawn + TransformCoord(mesh.positions[v], skin.bones[b].offset * skin.bones[b].bone->world) * w;
        }
        // The model's vertex at this position (z negated back).
        const Vec3 p{mesh.positions[v].x, mesh.positions[v].y, -mesh.positions[v].z};
        // The vertex is matched to its row by position, not by index, so the import may reorder
        // vertices. Each pair stands at a whole x, and rounding absorbs small errors.
        const auto& w = c.kept[static_cast<size_t>(std::lround(p.x))];
        // At time 0 the bones are in their rest pose, so the blend must give back the stored
        // position whatever the weights are.
        const Vec3 expected = time == 0 ? Vec3{p.x, p.y, -p.z} : ModelSkinned(p, w, c.bones);
        // Weights are stored as bytes.
        ExpectNear(drawn, expected, "vertex " + std::to_string(v) + " at " + std::to_string(time), 1.0f / 255);
      }
    }
  }
}

// ---- An OBJ with quads ----

TEST(SceneImport, ObjQuadsAreTriangulatedWithNormals) {
  // Two quads in a sloped strip, counter-clockwise seen from +z, no normals, no materials.
  const std::string obj =
      "v 0 0 0\nv 1 0 0\nv 2 0 0\nv 0 1 0.5\nv 1 1 0.5\nv 2 1 0.5\n"
      "f 1 2 5 4\nf 2 3 6 5\n";
  struct Case {
    const char* what;
    std::vector<std::string> options;
    Vec3 (*expected)(Vec3);
  };
  // The functions take a model point to engine axes. With y up, z is negated. With z up, y and z
  // change places and the scale applies: (1, 1, 0.5) becomes (2, 1, 2). Both mirror the model, so
  // the winding has to be reversed in either case.
  const Case cases[] = {
      {"y up", {}, [](Vec3 p) { return Vec3{p.x, p.y, -p.z}; }},
      {"z up, scaled", {"--up", "Z", "--scale", "2"}, [](Vec3 p) { return Vec3{2 * p.x, 2 * p.z, 2 * p.y}; }},
  };
  const std::vector<Vec3> model = {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {0, 1, 0.5f}, {1, 1, 0.5f}, {2, 1, 0.5f}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Imported m;
    PutText(m.dir.Path() / "model" / "strip.obj", obj);
    ASSERT_NO_FATAL_FAILURE(m.Load(m.dir.Path() / "model" / "strip.obj", c.options));
    EXPECT_NE(m.import.err.find("2 faces of more than 3 corners triangulated"), std::string::npos) << m.import.err;
    EXPECT_NE(m.import.err.find("no normals in the model, computed"), std::string::npos) << m.import.err;

    // The one mesh of the file is an object of its own; a camera was added to see it.
    const auto it = std::find_if(m.scene->objectsByName.begin(), m.scene->objectsByName.end(),
                                 [](const auto& o) { return o.second->Kind() == ObjectKind::Mesh; });
    // The object is found by its kind, since the OBJ gives the mesh no name the test could ask
    // for.
    ASSERT_NE(it, m.scene->objectsByName.end());
    EXPECT_EQ(m.scene->cameras.size(), 1u);
    const Geometry& geometry = m.GeometryOf(it->first);
    // The strip is flat, so the computed normals agree where the quads meet and the shared corners
    // stay single: 6 vertices. Two quads of two triangles each make 12 indices.
    EXPECT_EQ(geometry.vertexCount, 6u);
    EXPECT_EQ(geometry.indexCount, 12u);
    const ParsedMesh mesh = m.MeshOf(it->first);
    std::vector<Vec3> expected;
    for (Vec3 p : model) expected.push_back(c.expected(p));
    // Vertices may come in any order, so each one is looked up among the expected points.
    for (const Vec3& p : mesh.positions)
      EXPECT_NE(std::find_if(expected.begin(), expected.end(), [&](Vec3 e) { return Length(e - p) < 1e-5f; }),
                expected.end())
          << p.x << " " << p.y << " " << p.z;
    for (const Vec3& n : mesh.normals) EXPECT_NEAR(Length(n), 1, 1e-4);
    ExpectFrontFacesOutward(mesh, c.what);
  }
}

// ---- A mesh beyond 65 535 vertices ----

TEST(SceneImport, LargeMeshIsSplitIntoWholeTriangles) {
  Imported m;
  Gltf g;
  constexpr uint32_t kColumns = 257, kRows = 256;  // 65 792 vertices
  std::vector<Vec3> positions;
  for (uint32_t r = 0; r < kRows; ++r)
    for (uint32_t c = 0; c < kColumns; ++c) positions.push_back({float(c), float(r), 0});
  std::vector<uint32_t> indices;
  // 256 × 255 cells of two triangles make 130 560. Two geometries of 65 535 triangles hold up to
  // 131 070, so two are enough, while one is too small for both the vertices and the triangles.
  for (uint32_t r = 0; r + 1 < kRows; ++r)
    for (uint32_t c = 0; c + 1 < kColumns; ++c) {
      const uint32_t v = r * kColumns + c;
      indices.insert(indices.end(), {v, v + kColumns, v + 1, v + 1, v + kColumns, v + kColumns + 1});
    }
  const int mesh = g.Add("meshes", {{"name", "grid"},
                                    {"primitives", {{{"attributes", {{"POSITION", g.Vec3s(positions, true)}}},
                                                     {"indices", g.Indices32(indices)}}}}});
  g.Node({{"name", "grid"}, {"mesh", mesh}});
  ASSERT_NO_FATAL_FAILURE(m.Load(g.Write(m.dir.Path() / "model", "grid")));
  // 130 560 triangles: two parts by their count.
  EXPECT_NE(m.import.err.find("mesh \"grid\": 65792 vertices and 130560 triangles, a geometry holds 65535 of each: "
                              "split into 2 geometries"),
            std::string::npos)
      << m.import.err;
  size_t vertices = 0, triangleIndices = 0;
  for (const char* part : {"grid.0", "grid.1"}) {
    const Geometry& geometry = m.GeometryOf(part);
    EXPECT_LE(geometry.vertexCount, 65535u) << part;
    EXPECT_LE(geometry.indexCount, 3u * 65535) << part;
    vertices += geometry.vertexCount;
    triangleIndices += geometry.indexCount;
  }
  // The sum matches the model exactly, so no triangle was lost at the cut or drawn in both parts.
  EXPECT_EQ(triangleIndices, indices.size());
  EXPECT_GE(vertices, positions.size());  // the vertices on the cut are in both parts
  EXPECT_FALSE(m.scene->FindObject("grid.2"));
}

// ---- The preview of an imported cube ----

// The texture coordinates the description's box gives the corner p (engine axes) of its face
// with normal n.
std::vector<float> BoxTexcoord(Vec3 p, Vec3 n) {
  const Vec3 axes[3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
  // The first component that is not 0 picks the face's axis, so the normal must lie along an axis.
  const int a = n.x != 0 ? 0 : n.y != 0 ? 1 : 2;
  const float side = a == 0 ? n.x : a == 1 ? n.y : n.z;
  // The same u and v directions as in CubeFaces, taken in engine axes. For p = (1, 1, -1) on the
  // face +x, u = 1 and v = -1, which gives the coordinates (1, 1); v is turned over because
  // texture rows count downwards.
  const float u = Dot(p, axes[(a + 1) % 3] * side), v = Dot(p, axes[(a + 2) % 3]);
  return {(u + 1) * 0.5f, (1 - v) * 0.5f};
}

// The imported, textured cube's frame equals the frame of the same description with the cube's
// geometry written by hand as a box.
TEST(SceneImport, PreviewMatchesTheHandWrittenCube) {
  TempDir dir;
  const CubeFaces cube;
  Gltf g;
  fs::create_directories(dir.Path() / "model");
  test::WriteFileBytes((dir.Path() / "model" / "checker.bmp").string(), Bmp2x2());
  g.Add("images", {{"uri", "checker.bmp"}});
  g.Add("textures", {{"source", 0}});
  g.Add("materials", {{"name", "checker"}, {"pbrMetallicRoughness", {{"baseColorTexture", {{"index", 0}}}}}});
  std::vector<Vec3> positions, normals;
  std::vector<float> texcoords;
  std::vector<uint16_t> indices;
  for (int p = 0; p < 2; ++p) {
    // Both parts go into one mesh, so the second part's indices are moved up by the 16 vertices of
    // the first. This has to run before the part's own vertices are added below, or the offset
    // would be too large.
    for (uint16_t i : cube.indices[p]) indices.push_back(static_cast<uint16_t>(i + positions.size()));
    for (size_t v = 0; v < cube.positions[p].size(); ++v) {
      const Vec3 at = cube.positions[p][v], n = cube.normals[p][v];
      positions.push_back(at);
      normals.push_back(n);
      // BoxTexcoord works in engine axes, so z is negated for the call, while the position and the
      // normal are written in the model's axes.
      for (float t : BoxTexcoord({at.x, at.y, -at.z}, {n.x, n.y, -n.z})) texcoords.push_back(t);
    }
  }
  g.Add("meshes", {{"name", "cube"},
                   {"primitives", {{{"attributes",
                                     {{"POSITION", g.Vec3s(positions, true)},
                                      {"NORMAL", g.Vec3s(normals)},
                                      {"TEXCOORD_0", g.Floats(texcoords, "VEC2")}}},
                                    {"indices", g.Indices(indices)},
                                    {"material", 0}}}}});
  // Turned so that three faces show, lit from the upper left.
  g.Node({{"name", "box"}, {"mesh", 0}, {"rotation", Quat(Vec3{1, 1, 0} * float(1 / std::sqrt(2.0)), 0.7)}});
  g.Doc()["extensionsUsed"] = {"KHR_lights_punctual"};
  g.Doc()["extensions"]["KHR_lights_punctual"]["lights"] = {{{"type", "directional"}, {"color", {1, 1, 1}}}};
  g.Node({{"name", "sun"}, {"rotation", Quat(Vec3{1, 0.5f, 0} * float(1 / std::sqrt(1.25)), -0.9)},
          {"extensions", {{"KHR_lights_punctual", {{"light", 0}}}}}});
  const fs::path model = g.Write(dir.Path() / "model", "cube");
  const fs::path imported = dir.Path() / "imported" / "cube.scene";
  ASSERT_EQ(RunScene({"import", model.string(), "--texture-list", "-o", imported.string()}).exitCode, 0);

  std::string text = std::string((std::istreambuf_iterator<char>(std::ifstream(imported).rdbuf())), {});
  const size_t start = text.find("geometry \""), end = text.find("\n}\n", start);
  // This check covers the start as well: if no geometry is found, start is npos, and a search from
  // there finds nothing either.
  ASSERT_NE(end, std::string::npos);
  // Replaces the block up to and including its closing brace and line end. The rest of the text
  // stays the same, so a difference between the frames comes from the geometry alone.
  text.replace(start, end + 3 - start, "geometry \"cube\\cube.geo\" { name \"cube\" box 2 2 2 }\n");
  const fs::path hand = dir.Path() / "hand" / "cube.scene";
  PutText(hand, text);

  std::vector<std::vector<uint8_t>> frames;
  for (const fs::path& description : {imported, hand}) {
    const fs::path content = description.parent_path() / "content", frame = description.parent_path() / "frame.bmp";
    ASSERT_EQ(RunScene({"build", description.string(), "-o", content.string()}).exitCode, 0);
    // Both contents take the texture and its list from the import's folder, as the hand-written
    // description's folder holds nothing but the text. The build comes first and makes the content
    // folder.
    for (const char* file : {"cube-checker.png", "textures.bin"})
      fs::copy_file(imported.parent_path() / file, content / file);
    const ToolRun render = RunScene({"render", content.string(), "cube.scn", "--size", "64x48", "-o", frame.string()});
    ASSERT_EQ(render.exitCode, 0) << render.err;
    int w = 0, h = 0, n = 0;
    stbi_uc* rgb = stbi_load(frame.string().c_str(), &w, &h, &n, 3);
    ASSERT_TRUE(rgb);
    frames.emplace_back(rgb, rgb + 64 * 48 * 3);
    stbi_image_free(rgb);
  }
  // Compared byte for byte, with no tolerance. Two empty frames would be equal too, hence the
  // checks on colours below.
  EXPECT_EQ(frames[0], frames[1]);
  // The cube is there, lit and textured: many shades, some of them green.
  std::set<std::array<uint8_t, 3>> colours;
  bool green = false;
  for (size_t i = 0; i < frames[0].size(); i += 3) {
    const uint8_t r = frames[0][i], gr = frames[0][i + 1], b = frames[0][i + 2];
    colours.insert({r, gr, b});
    // The sums are computed as int, so adding 40 to a bright channel cannot wrap around. The pixel
    // must be clearly greener than it is red or blue, which grey shading does not satisfy.
    green |= gr > r + 40 && gr > b + 40;
  }
  EXPECT_GE(colours.size(), 8u);
  EXPECT_TRUE(green);
}

// ---- Bad files ----

struct BadModel {
  const char* what;
  // Relative to the test's folder; write must leave a file there, as the test passes this path to
  // the import.
  const char* file;
  // Writes the model (and what lies around it) into dir.
  void (*write)(const fs::path& dir);
  // A part of the expected line. The program's name and the model's path in front of it are
  // checked by the test itself.
  const char* message;
};

// A one-triangle model, with a texture when given its URI.
fs::path Triangle(const fs::path& dir, const std::string& name, std::vector<Vec3> positions = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}},
                  const std::string& texture = "") {
  // The positions are written without bounds, so the NaN of one case appears in the buffer alone
  // and not in the JSON. The texture is merely named here; the caller creates the file it wants.
  Gltf g;
  json primitive = {{"attributes", {{"POSITION", g.Vec3s(positions)}}}, {"indices", g.Indices({0, 1, 2})}};
  if (!texture.empty()) {
    g.Add("images", {{"uri", texture}});
    g.Add("textures", {{"source", 0}});
    g.Add("materials", {{"name", "m"}, {"pbrMetallicRoughness", {{"baseColorTexture", {{"index", 0}}}}}});
    primitive["material"] = 0;
  }
  g.Add("meshes", {{"name", "tri"}, {"primitives", {primitive}}});
  g.Node({{"name", "t"}, {"mesh", 0}});
  return g.Write(dir, name);
}

const BadModel kBadModels[] = {
    {"truncated glTF", "model/cut.gltf",
     [](const fs::path& dir) {
       const fs::path p = Triangle(dir / "model", "cut");
       const std::string text = std::string((std::istreambuf_iterator<char>(std::ifstream(p).rdbuf())), {});
       // The model is written whole and then cut to half its text, so the JSON breaks off while
       // its .bin stays complete.
       PutText(p, text.substr(0, text.size() / 2));
     },
     "damaged glTF"},
    {"truncated glb", "model/cut.glb",
     [](const fs::path& dir) {
       const fs::path p = WriteCube(dir / "model", true);
       auto bytes = test::ReadFileBytes(p.string());
       bytes.resize(bytes.size() - 100);
       test::WriteFileBytes(p.string(), bytes);
       fs::rename(p, dir / "model" / "cut.glb");
     },
     "damaged glTF (the binary file is cut short or its header is wrong)"},
    {"missing buffer", "model/lost.gltf",
     [](const fs::path& dir) { fs::remove(Triangle(dir / "model", "lost").replace_extension(".bin")); },
     "buffer \"lost.bin\" is missing"},
    {"texture outside the folder", "model/peek.gltf",
     [](const fs::path& dir) {
       // The picture really exists outside the folder, so the import has to refuse it for where it
       // lies and not because it cannot be found.
       test::WriteFileBytes((dir / "outside.png").string(), Bmp2x2());
       Triangle(dir / "model", "peek", {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, "../outside.png");
     },
     "texture \"../outside.png\" lies outside the model's folder"},
    {"texture linked from outside the folder", "model/link.gltf",
     [](const fs::path& dir) {
       test::WriteFileBytes((dir / "outside.png").string(), Bmp2x2());
       const fs::path model = Triangle(dir / "model", "link", {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, "inner.png");
       // The name "inner.png" looks like a file in the model's folder; where it leads shows only
       // once the link is resolved.
       fs::create_symlink(dir / "outside.png", model.parent_path() / "inner.png");
     },
     "texture \"inner.png\" lies outside the model's folder"},
    {"NaN position", "model/nan.gltf",
     [](const fs::path& dir) { Triangle(dir / "model", "nan", {{0, 0, 0}, {std::nanf(""), 0, 0}, {0, 1, 0}}); },
     "mesh \"tri\": position 1 is not a number"},
    {"OBJ texture outside the folder", "model/peek.obj",
     [](const fs::path& dir) {
       test::WriteFileBytes((dir / "outside.png").string(), Bmp2x2());
       // The path to the picture comes from the .mtl, one step further from the model than a glTF
       // image's uri.
       PutText(dir / "model" / "peek.obj", "mtllib peek.mtl\nv 0 0 0\nv 1 0 0\nv 0 1 0\nusemtl m\nf 1 2 3\n");
       PutText(dir / "model" / "peek.mtl", "newmtl m\nKd 1 1 1\nmap_Kd ../outside.png\n");
     },
     "texture \"../outside.png\" lies outside the model's folder"},
    {"not a model", "model/notes.txt", [](const fs::path& dir) { PutText(dir / "model" / "notes.txt", "hello\n"); },
     "not a glTF (.gltf, .glb) or OBJ (.obj) model"},
};

// GoogleTest finds this by its argument's type and prints the case's name instead of the struct's
// bytes.
void PrintTo(const BadModel& c, std::ostream* os) { *os << c.what; }

class SceneImportBadModel : public testing::TestWithParam<BadModel> {};

TEST_P(SceneImportBadModel, OneLineNamingTheFileAndNothingWritten) {
  const BadModel& c = GetParam();
  TempDir dir;
  c.write(dir.Path());
  std::set<fs::path> before;
  // Listed after the model is written and before the import runs, so a difference is the import's
  // doing. Folders are listed too: even an empty "out" left behind would fail the test.
  for (const auto& e : fs::recursive_directory_iterator(dir.Path())) before.insert(e.path());
  const fs::path model = dir.Path() / c.file;
  const ToolRun run = RunScene({"import", model.string(), "-o", (dir.Path() / "out" / "m.scene").string()});
  EXPECT_EQ(run.exitCode, 1);
  const std::string start = "kestrane-scene: " + model.string() + ": ";
  EXPECT_EQ(run.err.substr(0, start.size()), start) << run.err;
  EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
  // The first line end must be the last character, so the message is one complete line.
  EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << run.err;
  std::set<fs::path> after;
  for (const auto& e : fs::recursive_directory_iterator(dir.Path())) after.insert(e.path());
  EXPECT_EQ(after, before);
}

INSTANTIATE_TEST_SUITE_P(Files, SceneImportBadModel, testing::ValuesIn(kBadModels), test::CaseName<BadModel>);

TEST(SceneImport, BadUsage) {
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"import", "m.gltf"}, {"import", "-o", "x.scene"}, {"import", "m.gltf", "--up", "X", "-o", "x.scene"},
           {"import", "m.gltf", "--scale", "-1", "-o", "x.scene"}, {"import", "m.gltf", "--frob", "-o", "x.scene"}}) {
    const ToolRun run = RunScene(args);
    // Code 2 stands for bad usage, 1 for a bad model. The test never creates m.gltf, so the
    // arguments have to be rejected before the model is looked at.
    EXPECT_EQ(run.exitCode, 2) << args.back();
    EXPECT_NE(run.err.find("Usage: kestrane-scene import MODEL"), std::string::npos) << run.err;
  }
}

}  // namespace
}  // namespace kes
