/*
 * Turns a glTF or OBJ model into one text description of a scene, with its geometries written
 * inside it, and PNG files for its textures. ImportCommand parses the options and hands them to
 * ModelImporter, whose Run works in fixed stages: read and check the model, name its nodes, gather
 * materials, meshes and animation, then walk the node tree and look those results up by node name
 * or mesh number. Until the last stage everything stays in memory, so a model refused on the way
 * has written no file. Axes converts coordinates on the way in, and Text checks and formats
 * numbers on the way out.
 */
#include "Import.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <numbers>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <assimp/Importer.hpp>
#include <assimp/postprocess.h>
#include <assimp/scene.h>
#include <nlohmann/json.hpp>
#include <stb_image.h>
#include <stb_image_write.h>

#include "platform/Error.h"
#include "render/TextureManager.h"

namespace kes::scenetool {

namespace {

constexpr const char* kImportUsage =
    "Usage: kestrane-scene import MODEL [--scale S] [--up Y|Z] [--name PREFIX] [--texture-list] -o DESCRIPTION\n";

namespace fs = std::filesystem;
using json = nlohmann::json;

// Bounds the vertices and the triangles of one geometry alike. Vertex numbers in a part start at
// 0, so the highest is 65534.
constexpr size_t kMaxVertices = 65535;
// Width of each vertex's weight array. The fallback weights {1, 0, 0, 0} in Skin are spelled out
// for four, so the two must change together.
constexpr int kMaxBones = 4;

struct Options {
  fs::path model;
  fs::path output;
  // Multiplies lengths only: positions, translations, a camera's far plane and the default
  // camera's distance. Directions and scale factors are left alone.
  float scale = 1;
  bool zUp = false;
  // Put before object and material names as it stands. File names use a trimmed, lower-case form
  // of it, or of the model's file name when it is empty.
  std::string prefix;
  bool textureList = false;
};

// Serves for points, directions, scale factors and sets of three Euler angles, mostly after the
// axis change. The doubles keep scaling from adding float rounding before the numbers are printed.
struct V3 {
  double x = 0, y = 0, z = 0;
};

std::string ReadFile(const fs::path& path) {
  // Binary mode matters: translated line ends would change the byte count that ReadGltfJson
  // compares with the header of a binary glTF.
  std::ifstream in(path, std::ios::binary);
  if (!in) throw Error("Cannot read " + path.string());
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Library messages may span lines, and each refusal is meant to be a single line of output.
std::string OneLine(std::string s) {
  for (char& c : s)
    if (c == '\n' || c == '\r') c = ' ';
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

// A file name part of lower-case letters, digits, '_', '-' and '.'.
std::string FileWord(const std::string& s) {
  std::string out;
  // The loop variable is unsigned because isalnum and tolower are undefined for negative values,
  // which bytes above 127 would be as plain char. "Wood Grain.V2" gives "wood_grain.v2".
  for (unsigned char c : s) out += std::isalnum(c) || c == '-' || c == '.' ? static_cast<char>(std::tolower(c)) : '_';
  return out.empty() ? "unnamed" : out;
}

// name, or name-2, name-3, ... when taken.
std::string Unique(std::set<std::string>& taken, const std::string& name, const std::string& joiner = "-") {
  std::string candidate = name;
  // insert both tests and reserves the name, so the result is already taken when it is returned.
  // With "a" and "a-2" in the set, another "a" becomes "a-3".
  for (int n = 2; !taken.insert(candidate).second; ++n) candidate = name + joiner + std::to_string(n);
  return candidate;
}

std::string PercentDecoded(const std::string& s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    // A '%' without two hex digits after it is kept as an ordinary character. "my%20tex.png"
    // becomes "my tex.png", while "50%.png" stays as it is.
    if (s[i] == '%' && i + 2 < s.size() && std::isxdigit(static_cast<unsigned char>(s[i + 1])) &&
        std::isxdigit(static_cast<unsigned char>(s[i + 2]))) {
      out += static_cast<char>(std::stoi(s.substr(i + 1, 2), nullptr, 16));
      i += 2;
    } else {
      out += s[i];
    }
  }
  return out;
}

// path lies below folder, after links and ".." are resolved.
bool IsWithin(const fs::path& path, const fs::path& folder) {
  // weakly_canonical also accepts paths that do not exist, so a missing file can be reported as
  // missing by the caller. For folder /m, /m/tex/a.png gives "tex/a.png" and passes; /m/../a.png
  // gives "../a.png" and fails. An empty result means that no relative path exists, and "." is the
  // folder itself.
  const fs::path relative = fs::weakly_canonical(path).lexically_relative(fs::weakly_canonical(folder));
  return !relative.empty() && *relative.begin() != ".." && relative != ".";
}

// ---- Description text ----

std::string Quoted(const std::string& s) {
  std::string out = "\"";
  for (char c : s) {
    // A backslash is doubled, so the geometry name crate\wheel.geo appears in the description as
    // "crate\\wheel.geo". Line breaks become spaces to keep each string on its line.
    if (c == '"' || c == '\\') out += '\\';
    out += c == '\n' || c == '\r' ? ' ' : c;
  }
  return out + "\"";
}

// Collects the description and formats its numbers. Num and Vec only return text and append
// nothing, so callers can build a block apart and add it once it is complete.
class Text {
 public:
  explicit Text(std::string model) : model_(std::move(model)) {}
  Text& operator<<(const std::string& s) {
    out_ += s;
    return *this;
  }
  // A finite number, else the model is refused with what it is.
  std::string Num(double v, const std::string& what) const {
    // The limit lies just under the largest finite float, so a value that would not fit a float is
    // refused like an infinity. The model's name leads the message, which is why it is stored
    // here.
    if (!std::isfinite(v) || std::fabs(v) > 3.4e38) throw Error(model_ + ": " + what + " is not a number");
    // Also catches negative zero, which the z negation in Axes makes from every plain 0 and which
    // would otherwise print as "-0".
    if (v == 0) return "0";
    char buf[32];
    // Nine significant digits are enough to bring any float back exactly.
    std::snprintf(buf, sizeof buf, "%.9g", v);
    return buf;
  }
  std::string Vec(const V3& v, const std::string& what) const {
    return Num(v.x, what) + " " + Num(v.y, what) + " " + Num(v.z, what);
  }
  std::string& str() { return out_; }

 private:
  std::string model_;
  std::string out_;
};

// ---- Axes ----

// The model's right-handed axes to the engine's left-handed ones: z negated (Y up), or y and z
// exchanged (Z up); lengths scaled.
struct Axes {
  bool zUp = false;
  double scale = 1;

  V3 Point(const aiVector3D& v) const { return Scaled(Direction(v)); }
  // (1, 2, 3) becomes (1, 2, -3) with Y up and (1, 3, 2) with Z up. Both changes mirror space,
  // which is what turns right-handed into left-handed.
  V3 Direction(const aiVector3D& v) const { return zUp ? V3{v.x, v.z, v.y} : V3{v.x, v.y, -v.z}; }
  V3 Scaled(V3 v) const { return {v.x * scale, v.y * scale, v.z * scale}; }
  // No sign changes here: in C·S·C the negation of z is applied twice and cancels, so only the
  // exchange of y and z remains.
  V3 Scale(const aiVector3D& s) const { return zUp ? V3{s.x, s.z, s.y} : V3{s.x, s.y, s.z}; }
  // C·M·C with the translation scaled, C the axis change (its own inverse).
  aiMatrix4x4 Matrix(const aiMatrix4x4& m) const {
    aiMatrix4x4 c;
    if (zUp) {
      // Starting from the identity, this exchanges the second and third rows. The other branch
      // only flips the sign of z.
      c.b2 = 0, c.c3 = 0, c.b3 = 1, c.c2 = 1;
    } else {
      c.c3 = -1;
    }
    aiMatrix4x4 r = c * m * c;
    // Only the translation column holds lengths. Scaling the 3x3 part as well would enlarge every
    // child a second time.
    r.a4 *= static_cast<float>(scale);
    r.b4 *= static_cast<float>(scale);
    r.c4 *= static_cast<float>(scale);
    return r;
  }
  aiQuaternion Rotation(const aiQuaternion& q) const {
    // The change goes through a matrix because C mirrors and has no quaternion of its own. It
    // stands on both sides, so the two mirrorings cancel and the result is a proper rotation
    // again. The translation is zero, so the scale has no effect.
    aiMatrix4x4 m(q.GetMatrix());
    aiMatrix4x4 r = Matrix(m);
    return aiQuaternion(aiMatrix3x3(r));
  }
};

struct AxisAngle {
  V3 axis;
  double angle = 0;
};

AxisAngle ToAxisAngle(aiQuaternion q) {
  q.Normalize();
  // q and -q are the same rotation. Choosing the one with w >= 0 keeps the angle between 0 and pi,
  // the short way round.
  if (q.w < 0) q = aiQuaternion(-q.w, -q.x, -q.y, -q.z);
  const double s = std::sqrt(static_cast<double>(q.x) * q.x + static_cast<double>(q.y) * q.y + static_cast<double>(q.z) * q.z);
  // With almost no rotation the axis cannot be determined and the division would blow up, so axis
  // and angle are both zero. TransformFields takes angle 0 as a sign to write no rotation.
  if (s < 1e-7) return {};
  // s is the sine and w the cosine of half the angle. A quarter turn has both at 0.7071, so atan2
  // gives pi/4 and the angle is 1.5708.
  return {{q.x / s, q.y / s, q.z / s}, 2 * std::atan2(s, static_cast<double>(q.w))};
}

// Euler angles (x, y, z) of the engine's order 0: the vertex turns about x, then z, then y
// (R = Ry Rz Rx for column vectors). The middle axis is z, so turns about the up axis stay clear
// of the degenerate case.
V3 ToEuler(aiQuaternion q) {
  q.Normalize();
  const double x = q.x, y = q.y, z = q.z, w = q.w;
  // Only the matrix elements needed below are computed. In this order r10 is sin z, r00 and r20
  // are cos y and -sin y times cos z, and r11 and r12 are cos x and -sin x times cos z.
  const double r00 = 1 - 2 * (y * y + z * z), r02 = 2 * (x * z + y * w);
  const double r10 = 2 * (x * y + z * w), r11 = 1 - 2 * (x * x + z * z), r12 = 2 * (y * z - x * w);
  const double r20 = 2 * (x * z - y * w), r22 = 1 - 2 * (x * x + y * y);
  // This is |cos z|. Taking it as positive puts z between -pi/2 and pi/2; Animation tries the
  // second set of angles for the same rotation where that one lies nearer.
  const double cz = std::sqrt(r00 * r00 + r20 * r20);
  const double angleZ = std::atan2(r10, cz);
  // With z at a quarter turn, x and y turn about the same line and only their combination is
  // defined. x is set to 0 and y carries it all.
  if (cz < 1e-9) return {0, std::atan2(r02, r22), angleZ};
  return {std::atan2(-r12, r11), std::atan2(-r20, r00), angleZ};
}

// ---- The glTF document itself: what the library does not tell ----

struct GltfFacts {
  // Node name -> animated paths ("translation", "rotation", "scale") whose sampler steps.
  std::map<std::string, std::set<std::string>> steps;
  bool cubic = false;
  // Node name -> its perspective camera's vertical field of view.
  std::map<std::string, double> fieldsOfView;
};

json ReadGltfJson(const fs::path& model, const std::string& bytes) {
  const std::string name = model.string();
  std::string text = bytes;
  // The binary form is recognised by its first four bytes, not by the file extension, so either
  // form is read under either name.
  if (bytes.size() >= 4 && bytes.compare(0, 4, "glTF") == 0) {
    auto u32 = [&](size_t at) {
      uint32_t v = 0;
      // Builds a little-endian number from its highest byte down, whatever the machine's byte
      // order: bytes 10 02 00 00 (hex) give 0x210, or 528. The caller must know that four bytes
      // are there.
      for (int i = 3; i >= 0; --i) v = v << 8 | static_cast<unsigned char>(bytes[at + i]);
      return v;
    };
    // The size test comes first because the u32 calls after it read up to byte 19. The sum is done
    // in 64 bits, so a huge chunk length cannot wrap round and pass.
    if (bytes.size() < 20 || u32(8) != bytes.size() || u32(16) != 0x4E4F534Au || 20ull + u32(12) > bytes.size())
      throw Error(name + ": damaged glTF (the binary file is cut short or its header is wrong)");
    text = bytes.substr(20, u32(12));
  }
  try {
    return json::parse(text);
  } catch (const json::parse_error& e) {
    // The byte is counted within the JSON text. In a binary file that text begins 20 bytes into
    // the file.
    throw Error(name + ": damaged glTF (the JSON breaks off or is malformed at byte " + std::to_string(e.byte) + ")");
  }
}

// Checks that the files the document names lie in the model's folder and exist, and finds the
// samplers that step.
GltfFacts ScanGltf(const fs::path& model) {
  const std::string name = model.string();
  const json doc = ReadGltfJson(model, ReadFile(model));
  if (!doc.is_object()) throw Error(name + ": damaged glTF (not a JSON object)");
  // A bare file name has an empty parent path, which would not serve as a folder to resolve
  // against.
  const fs::path folder = model.parent_path().empty() ? fs::path(".") : model.parent_path();
  for (const char* list : {"buffers", "images"}) {
    if (!doc.contains(list) || !doc[list].is_array()) continue;
    for (const json& item : doc[list]) {
      // Items without a "uri" keep their bytes elsewhere in the document and name no file, so
      // there is nothing to check.
      if (!item.is_object() || !item.contains("uri") || !item["uri"].is_string()) continue;
      const std::string uri = item["uri"];
      // A data URI carries its content in the text itself.
      if (uri.rfind("data:", 0) == 0) continue;
      const std::string what = std::string(list) == "buffers" ? "buffer" : "texture";
      const fs::path path = folder / PercentDecoded(uri);
      // Joining an absolute path to a folder discards the folder, so absolute paths are refused by
      // themselves, even when they point into the model's folder.
      if (fs::path(PercentDecoded(uri)).is_absolute() || !IsWithin(path, folder))
        throw Error(name + ": " + what + " \"" + uri + "\" lies outside the model's folder");
      if (!fs::is_regular_file(path)) throw Error(name + ": " + what + " \"" + uri + "\" is missing");
    }
  }
  GltfFacts facts;
  // value() returns a copy, which the const reference keeps alive to the end of the function. A
  // missing list becomes an empty one, so the range tests below need no special case.
  const json& nodes = doc.value("nodes", json::array());
  const json& cameras = doc.value("cameras", json::array());
  for (const json& node : nodes) {
    // The name is the only link to the library's scene, so a camera on a nameless node is passed
    // over here and CameraFields falls back to the library's angle.
    if (!node.is_object() || !node.contains("name") || !node["name"].is_string() || !node.contains("camera") ||
        !node["camera"].is_number_unsigned() || node["camera"].get<size_t>() >= cameras.size())
      continue;
    const json& camera = cameras[node["camera"].get<size_t>()];
    if (camera.is_object() && camera.contains("perspective") && camera["perspective"].is_object() &&
        camera["perspective"].contains("yfov") && camera["perspective"]["yfov"].is_number())
      facts.fieldsOfView[node["name"]] = camera["perspective"]["yfov"].get<double>();
  }
  // Only the first animation is examined, the same one that Animation imports.
  if (!doc.contains("animations") || !doc["animations"].is_array() || doc["animations"].empty()) return facts;
  const json& animation = doc["animations"][0];
  const json& samplers = animation.value("samplers", json::array());
  for (const json& channel : animation.value("channels", json::array())) {
    if (!channel.is_object() || !channel.contains("target") || !channel.contains("sampler")) continue;
    const json& target = channel["target"];
    const json& sampler = channel["sampler"];
    if (!sampler.is_number_unsigned() || sampler.get<size_t>() >= samplers.size()) continue;
    const std::string interpolation = samplers[sampler.get<size_t>()].value("interpolation", "LINEAR");
    // Noted before the tests on the target, so a cubic sampler counts even if its channel names no
    // node.
    if (interpolation == "CUBICSPLINE") facts.cubic = true;
    if (interpolation != "STEP" || !target.contains("node") || !target["node"].is_number_unsigned()) continue;
    const size_t node = target["node"];
    // Keyed by node name and path, so that Animation can ask for each track separately whether it
    // steps.
    if (node < nodes.size() && nodes[node].is_object() && nodes[node].contains("name"))
      facts.steps[nodes[node]["name"].get<std::string>()].insert(target.value("path", ""));
  }
  return facts;
}

// ---- Meshes ----

struct MeshData {
  std::string name;
  // One normal per position. texcoords and weights either match positions in length or are empty,
  // and an empty list means that the mesh has none.
  std::vector<V3> positions, normals;
  std::vector<std::array<double, 2>> texcoords;
  std::vector<std::array<double, kMaxBones>> weights;  // per vertex, by bone
  std::vector<uint32_t> indices;
  // Bone k here, offsets[k] and column k of weights belong together; reordering one means
  // reordering all three.
  std::vector<std::string> bones;   // node names, at most kMaxBones
  std::vector<aiMatrix4x4> offsets;  // converted inverse bind matrices
};

struct Geometry {
  std::string file;  // geometry file name
  MeshData mesh;
};

// Splits a triangle mesh into parts of at most kMaxVertices vertices and as many triangles
// (a geometry file counts both in 16 bits), whole triangles each.
std::vector<MeshData> Split(const MeshData& mesh) {
  if (mesh.positions.size() <= kMaxVertices && mesh.indices.size() / 3 <= kMaxVertices) return {mesh};
  std::vector<MeshData> parts;
  // For each vertex of the whole mesh, its number in the current part, or UINT32_MAX while the
  // part lacks it.
  std::vector<uint32_t> remap;
  auto start = [&] {
    MeshData part;
    part.name = mesh.name;
    part.bones = mesh.bones;
    part.offsets = mesh.offsets;
    parts.push_back(std::move(part));
    // Numbers from the previous part mean nothing in the new one. A vertex used on both sides of a
    // cut is therefore copied into both parts.
    remap.assign(mesh.positions.size(), UINT32_MAX);
  };
  start();
  for (size_t t = 0; t + 2 < mesh.indices.size(); t += 3) {
    size_t fresh = 0;
    // Counts the corners the current part still lacks, before anything is added. With 65534
    // vertices present and 2 fresh corners the total would be 65536, so the whole triangle goes to
    // a new part.
    for (size_t k = 0; k < 3; ++k) fresh += remap[mesh.indices[t + k]] == UINT32_MAX;
    if (parts.back().positions.size() + fresh > kMaxVertices || parts.back().indices.size() / 3 >= kMaxVertices) start();
    // Fetched after the possible start(), which may move the vector's elements and leave an older
    // reference dangling.
    MeshData& part = parts.back();
    for (size_t k = 0; k < 3; ++k) {
      const uint32_t i = mesh.indices[t + k];
      if (remap[i] == UINT32_MAX) {
        remap[i] = static_cast<uint32_t>(part.positions.size());
        part.positions.push_back(mesh.positions[i]);
        if (!mesh.normals.empty()) part.normals.push_back(mesh.normals[i]);
        if (!mesh.texcoords.empty()) part.texcoords.push_back(mesh.texcoords[i]);
        if (!mesh.weights.empty()) part.weights.push_back(mesh.weights[i]);
      }
      part.indices.push_back(remap[i]);
    }
  }
  return parts;
}

// ---- Textures ----

std::vector<uint8_t> AsPng(const uint8_t* data, size_t size, const std::string& what) {
  static const uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  // Data that begins with the PNG signature is passed on byte for byte, without being decoded.
  if (size >= 8 && std::memcmp(data, kSignature, 8) == 0) return {data, data + size};
  int w = 0, h = 0, comp = 0;
  // The decoder takes an int length, so larger data counts as unreadable. Asking for 4 channels
  // makes the pixels RGBA whatever the source holds, as the row length w * 4 below expects.
  stbi_uc* pixels = size <= INT32_MAX ? stbi_load_from_memory(data, static_cast<int>(size), &w, &h, &comp, 4) : nullptr;
  if (!pixels) throw Error(what + " cannot be read as a picture");
  std::vector<uint8_t> png;
  // The writer hands over its output through a callback, which appends it to the vector passed as
  // context.
  stbi_write_png_to_func(
      [](void* context, void* bytes, int n) {
        auto* out = static_cast<std::vector<uint8_t>*>(context);
        out->insert(out->end(), static_cast<uint8_t*>(bytes), static_cast<uint8_t*>(bytes) + n);
      },
      &png, w, h, 4, pixels, w * 4);
  stbi_image_free(pixels);
  return png;
}

// ---- The importer ----

struct ObjectOut {
  std::string name;
  std::string kind;
  std::string parent;
  // Finished lines, already indented and including the parent line if there is one. Compose puts
  // only the braces round them.
  std::string body;  // fields
};

// Holds the state of a single import. Names, notes, textures and objects pile up in its members
// and are not reset, so Run is meant to be called once per instance.
class ModelImporter {
 public:
  explicit ModelImporter(const Options& options)
      : o_(options), name_(options.model.string()), text_(name_), axes_{options.zUp, options.scale} {}

  // The order matters. NameNodes comes before Meshes and Animation, which look nodes up by name;
  // Materials, Meshes and Animation come before Objects, which reads what they stored.
  // DefaultCamera needs the camera count from Objects, and Compose needs the final object list.
  void Run() {
    if (!fs::is_regular_file(o_.model)) throw Error(name_ + ": no such file");
    std::string extension = o_.model.extension().string();
    for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (extension == ".gltf" || extension == ".glb") {
      // Runs before the library opens the model, so a buffer or image that is missing or outside
      // the folder is reported in this tool's words. For an OBJ, gltf_ stays empty.
      gltf_ = ScanGltf(o_.model);
    } else if (extension != ".obj") {
      throw Error(name_ + ": not a glTF (.gltf, .glb) or OBJ (.obj) model");
    }
    Load();
    // The prefix names the files too, without the separator it may end in ("crate_").
    std::string base = o_.prefix.empty() ? o_.model.stem().string() : o_.prefix;
    while (base.size() > 1 && (base.back() == '_' || base.back() == '-' || base.back() == '.')) base.pop_back();
    base_ = FileWord(base);
    folder_ = o_.output.parent_path();
    NameNodes(scene_->mRootNode);
    Materials();
    Meshes();
    Animation();
    Objects(scene_->mRootNode, "", true);
    if (cameras_ == 0) DefaultCamera();
    Compose();
    Write();
  }

 private:
  // Notes are told once the model is known to be good, so that a refusal is one line.
  void Note(const std::string& message) { notes_.push_back("kestrane-scene: " + name_ + ": " + message + "\n"); }

  void Load() {
    // Takes effect in the aiProcess_SortByPType step, which then discards points and lines and
    // leaves triangle meshes.
    importer_.SetPropertyInteger(AI_CONFIG_PP_SBP_REMOVE, aiPrimitiveType_POINT | aiPrimitiveType_LINE);
    // In degrees: faces meeting at a sharper angle keep a hard edge when normals are computed.
    importer_.SetPropertyFloat(AI_CONFIG_PP_GSN_MAX_SMOOTHING_ANGLE, 80.0f);
    // Post-processing is held back so that the checks below see the faces and normals as the model
    // gives them; triangulated faces could no longer be counted as polygons.
    const aiScene* raw = importer_.ReadFile(o_.model.string(), aiProcess_ValidateDataStructure);
    if (!raw) throw Error(name_ + ": " + OneLine(importer_.GetErrorString()));
    // Before the library changes anything: what the model lacks, what it has too much of.
    for (unsigned m = 0; m < raw->mNumMeshes; ++m) {
      const aiMesh& mesh = *raw->mMeshes[m];
      const std::string label = "mesh \"" + std::string(mesh.mName.C_Str()) + "\"";
      for (unsigned v = 0; v < mesh.mNumVertices; ++v) {
        const aiVector3D& p = mesh.mVertices[v];
        if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(p.z))
          throw Error(name_ + ": " + label + ": position " + std::to_string(v) + " is not a number");
      }
      size_t polygons = 0;
      for (unsigned f = 0; f < mesh.mNumFaces; ++f) polygons += mesh.mFaces[f].mNumIndices > 3;
      if (polygons)
        Note(label + ": " + std::to_string(polygons) + (polygons == 1 ? " face" : " faces") +
             " of more than 3 corners triangulated");
      // Asked only of meshes with surfaces, since points and lines need no normals and are dropped
      // later.
      if (!mesh.mNormals && (mesh.mPrimitiveTypes & (aiPrimitiveType_TRIANGLE | aiPrimitiveType_POLYGON)))
        Note(label + ": no normals in the model, computed");
    }
    // Normals already in the model are kept; only missing ones are generated. FlipUVs turns v into
    // 1 - v, so 0.25 becomes 0.75.
    scene_ = importer_.ApplyPostProcessing(aiProcess_Triangulate | aiProcess_SortByPType | aiProcess_GenSmoothNormals |
                                           aiProcess_JoinIdenticalVertices | aiProcess_FlipUVs);
    if (!scene_ || !scene_->mRootNode) throw Error(name_ + ": " + OneLine(importer_.GetErrorString()));
  }

  // ---- Names ----
  std::string ObjectName(const std::string& wanted) {
    std::string n = o_.prefix + wanted;
    // The cut comes before Unique adds its suffix, so two long names that agree in their first 200
    // bytes still end up different.
    if (n.size() > 200) n.resize(200);
    return Unique(objectNames_, n, ".");
  }

  // Parents are named before their children, and all nodes before any object is derived from them.
  // Nodes therefore get first choice of names, and the added cameras, lights, targets and parts
  // take the suffixes.
  void NameNodes(const aiNode* node) {
    std::string n = node->mName.C_Str();
    if (n.empty()) n = "node";
    nodeObject_[node] = ObjectName(n);
    // emplace keeps the first entry, so a name shared by several nodes leads to the first one met
    // in this walk.
    byName_.emplace(node->mName.C_Str(), node);
    for (unsigned c = 0; c < node->mNumChildren; ++c) NameNodes(node->mChildren[c]);
  }

  // ---- Materials ----
  void Materials() {
    // Only what the meshes use (the OBJ reader adds a default material to every model).
    std::set<unsigned> used;
    for (unsigned i = 0; i < scene_->mNumMeshes; ++i) used.insert(scene_->mMeshes[i]->mMaterialIndex);
    std::set<std::string> names;
    for (unsigned i = 0; i < scene_->mNumMaterials; ++i) {
      // An entry is added for unused materials too, so both lists can be indexed with the
      // library's material number. An empty name marks an unused one, and Compose passes it over.
      materialNames_.emplace_back();
      materialBodies_.emplace_back();
      if (!used.count(i)) continue;
      const aiMaterial& m = *scene_->mMaterials[i];
      aiString aiName;
      m.Get(AI_MATKEY_NAME, aiName);
      std::string n = o_.prefix + (aiName.length ? aiName.C_Str() : "material");
      if (n.size() > 200) n.resize(200);
      n = Unique(names, n, ".");
      materialNames_.back() = n;
      // White stays in place when the material sets no diffuse colour.
      aiColor4D colour(1, 1, 1, 1);
      m.Get(AI_MATKEY_COLOR_DIFFUSE, colour);
      // Clamps to 0..1 and rounds to 0..255: 0.5 gives 127.5 and so 128. A value that is not
      // finite counts as 1, because lround has no defined result for it.
      auto byte = [&](float c) { return std::to_string(std::lround(std::clamp(std::isfinite(c) ? c : 1.0f, 0.0f, 1.0f) * 255)); };
      const std::string rgb = byte(colour.r) + " " + byte(colour.g) + " " + byte(colour.b);
      std::string body = "    diffuse " + rgb + "\n    ambient " + rgb + "\n";
      aiString path;
      if (m.GetTexture(aiTextureType_DIFFUSE, 0, &path) == AI_SUCCESS && path.length)
        body += "    texture " + Quoted(Texture(path.C_Str(), "material \"" + n + "\"")) + "\n";
      materialBodies_.back() = body;
    }
  }

  // The PNG name of a texture the model names, its bytes queued for writing.
  std::string Texture(const std::string& reference, const std::string& user) {
    // Materials that share a texture share one file; without this lookup each use would get its
    // own numbered copy.
    if (auto it = textureNames_.find(reference); it != textureNames_.end()) return it->second;
    std::vector<uint8_t> png;
    std::string stem;
    if (const aiTexture* embedded = scene_->GetEmbeddedTexture(reference.c_str())) {
      const std::string what = name_ + ": " + user + ": embedded texture";
      // Height 0 is the library's mark for a compressed picture, whose width then gives its size
      // in bytes. Otherwise the data is width times height plain texels.
      if (embedded->mHeight == 0) {
        png = AsPng(reinterpret_cast<const uint8_t*>(embedded->pcData), embedded->mWidth, what);
      } else {
        std::vector<uint8_t> rgba;
        for (size_t i = 0; i < size_t{embedded->mWidth} * embedded->mHeight; ++i) {
          const aiTexel& t = embedded->pcData[i];
          // Texels are stored blue first, so the channels are picked by name to give the RGBA
          // order the PNG writer needs.
          rgba.insert(rgba.end(), {t.r, t.g, t.b, t.a});
        }
        int w = static_cast<int>(embedded->mWidth), h = static_cast<int>(embedded->mHeight);
        stbi_write_png_to_func(
            [](void* context, void* bytes, int n) {
              auto* out = static_cast<std::vector<uint8_t>*>(context);
              out->insert(out->end(), static_cast<uint8_t*>(bytes), static_cast<uint8_t*>(bytes) + n);
            },
            &png, w, h, 4, rgba.data(), w * 4);
      }
      stem = embedded->mFilename.length ? fs::path(embedded->mFilename.C_Str()).stem().string() : "texture";
    } else {
      std::string relative = PercentDecoded(reference);
      std::replace(relative.begin(), relative.end(), '\\', '/');
      const fs::path folder = o_.model.parent_path().empty() ? fs::path(".") : o_.model.parent_path();
      const fs::path path = folder / relative;
      // ScanGltf checks only glTF documents. A texture named by an OBJ material meets the folder
      // rule here for the first time.
      if (fs::path(relative).is_absolute() || !IsWithin(path, folder))
        throw Error(name_ + ": texture \"" + reference + "\" lies outside the model's folder");
      if (!fs::is_regular_file(path)) throw Error(name_ + ": texture \"" + reference + "\" is missing");
      const std::string bytes = ReadFile(path);
      png = AsPng(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(),
                  name_ + ": texture \"" + reference + "\"");
      stem = path.stem().string();
    }
    // For model crate.glb, Wood.jpg becomes crate-wood.png, and another picture with the same stem
    // becomes crate-wood-2.png. The set holds names without the ending, so the number lands before
    // ".png".
    const std::string file = Unique(textureFiles_, base_ + "-" + FileWord(stem), "-") + ".png";
    textures_.push_back({file, std::move(png)});
    textureNames_[reference] = file;
    return file;
  }

  // ---- Meshes ----
  void Meshes() {
    std::set<std::string> files;
    for (unsigned m = 0; m < scene_->mNumMeshes; ++m) {
      const aiMesh& mesh = *scene_->mMeshes[m];
      MeshData d;
      d.name = mesh.mName.length ? mesh.mName.C_Str() : "mesh" + std::to_string(m);
      const std::string label = "mesh \"" + d.name + "\"";
      for (unsigned v = 0; v < mesh.mNumVertices; ++v) {
        d.positions.push_back(axes_.Point(mesh.mVertices[v]));
        // Normals take the axis change but not the scale, which would spoil their unit length. A
        // mesh without normals gets the up direction, so the list still matches positions.
        d.normals.push_back(mesh.mNormals ? axes_.Direction(mesh.mNormals[v]) : V3{0, 1, 0});
        if (mesh.HasTextureCoords(0)) d.texcoords.push_back({mesh.mTextureCoords[0][v].x, mesh.mTextureCoords[0][v].y});
      }
      // The axis change keeps the picture, so counter-clockwise faces stay counter-clockwise on
      // screen: the corners are reversed to make them the engine's clockwise front faces.
      for (unsigned f = 0; f < mesh.mNumFaces; ++f)
        if (const aiFace& face = mesh.mFaces[f]; face.mNumIndices == 3)
          d.indices.insert(d.indices.end(), {face.mIndices[0], face.mIndices[2], face.mIndices[1]});
      if (d.indices.empty()) {
        Note(label + ": no triangles, left out");
        // The empty entry keeps geometries_ in step with the library's mesh numbers, which Objects
        // uses as indices.
        geometries_.emplace_back();
        continue;
      }
      if (mesh.HasTextureCoords(1)) Note(label + ": only the first of its texture coordinate sets is kept");
      if (mesh.mNumBones) Skin(mesh, d, label);
      // Split comes after Skin so that each part receives the finished weights along with its
      // vertices.
      std::vector<MeshData> parts = Split(d);
      if (parts.size() > 1)
        Note(label + ": " + std::to_string(d.positions.size()) + " vertices and " + std::to_string(d.indices.size() / 3) +
             " triangles, a geometry holds " + std::to_string(kMaxVertices) + " of each: split into " +
             std::to_string(parts.size()) + " geometries");
      std::vector<Geometry> out;
      const std::string stem = FileWord(d.name);
      for (size_t p = 0; p < parts.size(); ++p) {
        // A split mesh "Wheel" of model crate gives crate\wheel-1.geo and crate\wheel-2.geo; an
        // unsplit one is simply crate\wheel.geo.
        const std::string wanted = base_ + "\\" + stem + (parts.size() > 1 ? "-" + std::to_string(p + 1) : "");
        out.push_back({Unique(files, wanted, "-") + ".geo", std::move(parts[p])});
      }
      geometries_.push_back(std::move(out));
    }
  }

  void Skin(const aiMesh& mesh, MeshData& d, const std::string& label) {
    std::vector<std::pair<double, unsigned>> totals;
    for (unsigned b = 0; b < mesh.mNumBones; ++b) {
      // The weights a bone has over the whole mesh measure its importance. The choice is made per
      // mesh, since all its vertices share one bone list.
      double total = 0;
      for (unsigned w = 0; w < mesh.mBones[b]->mNumWeights; ++w) total += mesh.mBones[b]->mWeights[w].mWeight;
      totals.push_back({total, b});
    }
    // A stable sort leaves bones of equal total in the model's order, so the same model gives the
    // same output each time.
    std::stable_sort(totals.begin(), totals.end(), [](auto& a, auto& b) { return a.first > b.first; });
    if (totals.size() > kMaxBones) {
      Note(label + ": " + std::to_string(totals.size()) + " bones, the engine draws " + std::to_string(kMaxBones) +
           ": kept the " + std::to_string(kMaxBones) + " with the largest weights, weights renormalised");
      totals.resize(kMaxBones);
    }
    d.weights.assign(d.positions.size(), {});
    for (size_t k = 0; k < totals.size(); ++k) {
      const aiBone& bone = *mesh.mBones[totals[k].second];
      // Refused here because Bone later looks the name up with at(), where a missing node would
      // give an exception that tells the user nothing.
      if (!byName_.count(bone.mName.C_Str()))
        throw Error(name_ + ": " + label + ": bone \"" + bone.mName.C_Str() + "\" is not a node of the model");
      d.bones.push_back(bone.mName.C_Str());
      d.offsets.push_back(axes_.Matrix(bone.mOffsetMatrix));
      for (unsigned w = 0; w < bone.mNumWeights; ++w) {
        const aiVertexWeight& vw = bone.mWeights[w];
        // Added rather than assigned, so several entries for the same vertex and bone accumulate.
        if (vw.mVertexId < d.weights.size()) d.weights[vw.mVertexId][k] += vw.mWeight;
      }
    }
    size_t orphans = 0, renormalised = 0;
    for (auto& w : d.weights) {
      double sum = 0;
      for (double x : w) sum += x;
      // Written as a negation so that a NaN sum lands here too. Such vertices, among them those
      // whose bones were all dropped, would otherwise be divided by almost nothing.
      if (!(sum > 1e-6)) {
        w = {1, 0, 0, 0};
        ++orphans;
      } else {
        if (std::fabs(sum - 1) > 1e-4) ++renormalised;
        // If a bone with weight 0.2 was dropped and 0.5 and 0.3 remain, the sum is 0.8 and they
        // become 0.625 and 0.375. WriteGeometry relies on the sum being 1.
        for (double& x : w) x /= sum;
      }
    }
    if (orphans)
      Note(label + ": " + std::to_string(orphans) + " vertices without weight on its bones follow bone \"" +
           d.bones[0] + "\"");
    // With more bones than the limit, the note about dropped bones has already mentioned the
    // renormalising.
    if (renormalised && mesh.mNumBones <= kMaxBones)
      Note(label + ": " + std::to_string(renormalised) + " vertices' weights renormalised to sum 1");
  }

  // ---- Animation ----
  struct Tracks {
    // Finished key lines for each property. An empty string means no keys, and TransformFields
    // then writes no animate block.
    std::string position, rotation, scale;
  };

  // 12 ticks at 24 per second are 0.5 s and give 500.
  int32_t Ms(double ticks, double perSecond) const { return static_cast<int32_t>(std::lround(ticks / perSecond * 1000)); }

  void Animation() {
    if (scene_->mNumAnimations == 0) return;
    if (scene_->mNumAnimations > 1)
      Note("only the first of its " + std::to_string(scene_->mNumAnimations) + " animations is imported");
    if (gltf_.cubic) Note("cubic spline keys are imported as linear keys");
    const aiAnimation& a = *scene_->mAnimations[0];
    // A rate of 0 means that the model states none; dividing by it would make every time infinite.
    const double perSecond = a.mTicksPerSecond > 0 ? a.mTicksPerSecond : 25.0;
    for (unsigned c = 0; c < a.mNumChannels; ++c) {
      const aiNodeAnim& ch = *a.mChannels[c];
      const std::string node = ch.mNodeName.C_Str();
      if (!byName_.count(node)) continue;
      const std::string what = "the animation of \"" + node + "\"";
      const std::set<std::string>& steps = gltf_.steps[node];
      auto type = [&](const char* path) { return steps.count(path) ? " step " : " linear "; };
      // Creates the entry even if no keys follow. Objects takes its presence as a sign that the
      // node is animated, and so keeps a top node it might otherwise leave out.
      Tracks& t = tracks_[node];
      // Key times in ms; a key that rounds onto its predecessor's time is dropped.
      int32_t last = -1;
      // Must be called once per key, in order, because it advances last. Accepted times rise
      // strictly: with keys at 10.2 and 10.4 ms, both round to 10 and the second is dropped.
      // length_ grows to the latest accepted time of all tracks.
      auto keep = [&](double time) {
        const int32_t ms = Ms(time, perSecond);
        if (ms <= last) return false;
        last = ms;
        length_ = std::max(length_, ms);
        return true;
      };
      auto vectorKeys = [&](const aiVectorKey* keys, unsigned count, const char* path, auto convert) {
        std::string out;
        // Starting at -1 lets a key at time 0 through. Each track needs its own start, or the end
        // of the previous one would suppress its keys.
        last = -1;
        for (unsigned k = 0; count > 1 && k < count; ++k)
          if (keep(keys[k].mTime))
            out += "      key " + std::to_string(last) + type(path) + text_.Vec(convert(keys[k].mValue), what) + "\n";
        return out;
      };
      t.position = vectorKeys(ch.mPositionKeys, ch.mNumPositionKeys, "translation",
                              [&](const aiVector3D& v) { return axes_.Point(v); });
      t.scale = vectorKeys(ch.mScalingKeys, ch.mNumScalingKeys, "scale", [&](const aiVector3D& v) { return axes_.Scale(v); });
      if (ch.mNumRotationKeys > 1) {
        last = -1;
        std::optional<V3> previous;
        for (unsigned k = 0; k < ch.mNumRotationKeys; ++k) {
          if (!keep(ch.mRotationKeys[k].mTime)) continue;
          V3 e = ToEuler(axes_.Rotation(ch.mRotationKeys[k].mValue));
          if (previous) {
            // Of the two angle sets of the rotation, each taken to the turn nearest the previous
            // key, the nearer one: linear angles then run the short way like the model's keys.
            constexpr double kPi = std::numbers::pi;
            // Shifts v by whole turns until it is within half a turn of p. In degrees, with v =
            // -170 and p = 170, one turn is added and the result is 190.
            auto near = [](double v, double p) { return v + 2 * kPi * std::round((p - v) / (2 * kPi)); };
            auto closest = [&](const V3& v) { return V3{near(v.x, previous->x), near(v.y, previous->y), near(v.z, previous->z)}; };
            auto distance = [&](const V3& v) {
              return std::fabs(v.x - previous->x) + std::fabs(v.y - previous->y) + std::fabs(v.z - previous->z);
            };
            // (x + pi, y + pi, pi - z) describes the same rotation as (x, y, z). For a turn about
            // z from 80 to 100 degrees, ToEuler gives (180, 180, 80) at the end, but the other set
            // comes to (0, 0, 100), only 20 from the previous key.
            const V3 one = closest(e), other = closest({e.x + kPi, e.y + kPi, kPi - e.z});
            // The small margin keeps the first set when both are equally near, so rounding noise
            // cannot decide between them.
            e = distance(other) < distance(one) - 1e-9 ? other : one;
          }
          previous = e;
          t.rotation += "      key " + std::to_string(last) + type("rotation") + text_.Vec(e, what) + "\n";
        }
      }
      // One key is the node's value for the whole animation.
      Static& s = statics_[node];
      if (ch.mNumPositionKeys == 1) s.position = ch.mPositionKeys[0].mValue;
      if (ch.mNumRotationKeys == 1) s.rotation = ch.mRotationKeys[0].mValue;
      if (ch.mNumScalingKeys == 1) s.scale = ch.mScalingKeys[0].mValue;
    }
  }

  // ---- Objects ----
  struct Static {
    // Values from channels with a single key, still in the model's axes. TransformFields puts them
    // in place of the node's own values before converting.
    std::optional<aiVector3D> position, scale;
    std::optional<aiQuaternion> rotation;
  };

  // Writes just the fields that differ from no transform at all, so an untouched node yields an
  // empty string. Tracks with several keys are added as animate blocks beside the node's resting
  // values.
  std::string TransformFields(const aiNode* node) {
    aiVector3D s, p;
    aiQuaternion r;
    node->mTransformation.Decompose(s, r, p);
    const std::string n = node->mName.C_Str();
    if (auto it = statics_.find(n); it != statics_.end()) {
      if (it->second.position) p = *it->second.position;
      if (it->second.rotation) r = *it->second.rotation;
      if (it->second.scale) s = *it->second.scale;
    }
    const std::string what = "the transform of \"" + n + "\"";
    std::string out;
    const V3 position = axes_.Point(p);
    if (position.x != 0 || position.y != 0 || position.z != 0) out += "    position " + text_.Vec(position, what) + "\n";
    const AxisAngle aa = ToAxisAngle(axes_.Rotation(r));
    if (aa.angle != 0) out += "    rotation " + text_.Vec(aa.axis, what) + " " + text_.Num(aa.angle, what) + "\n";
    V3 scale = axes_.Scale(s);
    // Decomposing a rotated matrix gives factors such as 0.9999999. Snapping them to 1 avoids a
    // scale line that means nothing.
    for (double* c : {&scale.x, &scale.y, &scale.z})
      if (std::fabs(*c - 1) < 1e-6) *c = 1;
    if (scale.x != 1 || scale.y != 1 || scale.z != 1) out += "    scale " + text_.Vec(scale, what) + "\n";
    if (auto it = tracks_.find(n); it != tracks_.end()) {
      const Tracks& t = it->second;
      if (!t.position.empty()) out += "    animate position keys {\n" + t.position + "    }\n";
      if (!t.rotation.empty()) out += "    animate rotation keys {\n" + t.rotation + "    }\n";
      if (!t.scale.empty()) out += "    animate scale keys {\n" + t.scale + "    }\n";
    }
    return out;
  }

  // The node's world matrix in engine axes (for the default camera's distance).
  aiMatrix4x4 World(const aiNode* node) const {
    // Each ancestor's matrix is multiplied on the left, so the root's acts last. The result stays
    // in the model's own axes and units, as only the library's matrices go in.
    aiMatrix4x4 m = node->mTransformation;
    for (const aiNode* p = node->mParent; p; p = p->mParent) m = p->mTransformation * m;
    return m;
  }

  // The library ties a camera to its node by equal names only. LightOf does the same for lights.
  const aiCamera* CameraOf(const aiNode* node) const {
    for (unsigned i = 0; i < scene_->mNumCameras; ++i)
      if (scene_->mCameras[i]->mName == node->mName) return scene_->mCameras[i];
    return nullptr;
  }
  const aiLight* LightOf(const aiNode* node) const {
    for (unsigned i = 0; i < scene_->mNumLights; ++i)
      if (scene_->mLights[i]->mName == node->mName) return scene_->mLights[i];
    return nullptr;
  }

  bool IsBone(const std::string& node) const {
    for (const auto& parts : geometries_)
      for (const Geometry& g : parts)
        if (std::find(g.mesh.bones.begin(), g.mesh.bones.end(), node) != g.mesh.bones.end()) return true;
    return false;
  }

  void Add(std::string name, std::string kind, std::string parent, std::string body) {
    objects_.push_back({std::move(name), std::move(kind), std::move(parent), std::move(body)});
  }

  // Writes one object for the node, extra child objects for whatever it cannot hold itself, and
  // then the children. An empty parent means that the object stands at the top of the scene.
  void Objects(const aiNode* node, const std::string& parent, bool root) {
    const std::string nodeName = node->mName.C_Str();
    const aiCamera* camera = CameraOf(node);
    const aiLight* light = LightOf(node);
    // The pointers lead into geometries_, which must not change once this walk has begun.
    std::vector<const Geometry*> parts;
    std::vector<unsigned> partMaterials;
    bool skinned = false;
    for (unsigned i = 0; i < node->mNumMeshes; ++i) {
      const unsigned m = node->mMeshes[i];
      for (const Geometry& g : geometries_[m]) {
        parts.push_back(&g);
        partMaterials.push_back(scene_->mMeshes[m]->mMaterialIndex);
        skinned |= !g.mesh.bones.empty();
      }
    }
    // An untransformed top node that only holds the others is left out.
    if (root && node->mTransformation.IsIdentity() && parts.empty() && !camera && !light && node->mNumChildren &&
        !tracks_.count(nodeName) && !IsBone(nodeName)) {
      // The children move to the top level. A top node that is animated or serves as a bone stays,
      // because its motion or name is still needed.
      for (unsigned c = 0; c < node->mNumChildren; ++c) Objects(node->mChildren[c], "", false);
      return;
    }
    const std::string self = nodeObject_.at(node);
    auto materialOf = [&](size_t p) {
      const unsigned m = partMaterials[p];
      return m < materialNames_.size() ? "    material " + Quoted(materialNames_[m]) + "\n" : std::string();
    };
    std::string kind = "group";
    std::string body = TransformFields(node);
    const bool pointLight = light && light->mType == aiLightSource_POINT;
    // A node with just one rigid geometry becomes the mesh itself. With several parts, a skin, a
    // camera or a light it stays a group, or an omni light, and the pieces hang below it.
    if (parts.size() == 1 && !skinned && !camera && !light) {
      kind = "mesh";
      body += materialOf(0) + "    geometry " + Quoted(parts[0]->file) + "\n";
      // Cleared so that the loop over the parts below does not write the same geometry again as a
      // child.
      parts.clear();
    } else if (pointLight && parts.empty()) {
      kind = "omni";
      body += LightColour(*light);
    }
    if (!parent.empty()) body = "    parent " + Quoted(parent) + "\n" + body;
    Add(self, kind, parent, body);

    for (size_t p = 0; p < parts.size(); ++p) {
      const Geometry& g = *parts[p];
      std::string part = "    parent " + Quoted(self) + "\n" + materialOf(p) + "    geometry " + Quoted(g.file) + "\n";
      if (!g.mesh.bones.empty()) {
        // Bones are listed in the order of the geometry's weight columns, which ties each weight
        // to its bone.
        for (size_t b = 0; b < g.mesh.bones.size(); ++b) part += Bone(g, b);
        Add(ObjectName(nodeName + "." + std::to_string(p)), "skinned", self, part);
      } else {
        Add(ObjectName(nodeName + "." + std::to_string(p)), "mesh", self, part);
      }
    }
    if (camera) Aimed(self, nodeName, "camera", CameraFields(*camera));
    // A point light that already became the node's own object is not written twice. One on a node
    // with meshes gets a child object instead.
    if (light && !(pointLight && kind == "omni")) {
      if (pointLight) {
        Add(ObjectName(nodeName + ".light"), "omni", self, "    parent " + Quoted(self) + "\n" + LightColour(*light));
      } else {
        // Any light that is neither point nor spot is written as directional.
        const bool spot = light->mType == aiLightSource_SPOT;
        std::string fields = LightColour(*light);
        // The library gives glTF's cone angles, measured from the axis; the engine's are whole cones.
        if (spot)
          fields += "    theta " + text_.Num(2.0 * light->mAngleInnerCone, "light") + "\n    phi " +
                    text_.Num(2.0 * light->mAngleOuterCone, "light") + "\n";
        Aimed(self, nodeName, spot ? "spot" : "directional", fields);
      }
    }
    for (unsigned c = 0; c < node->mNumChildren; ++c) Objects(node->mChildren[c], self, false);
  }

  std::string Bone(const Geometry& g, size_t b) {
    const std::string& node = g.mesh.bones[b];
    aiVector3D s, p;
    aiQuaternion r;
    // The offset matrix was converted and scaled in Skin, so its pieces are written as they are;
    // using axes_ here would convert them twice.
    g.mesh.offsets[b].Decompose(s, r, p);
    const std::string what = "the bind pose of bone \"" + node + "\"";
    const AxisAngle aa = ToAxisAngle(r);
    return "    bone " + Quoted(nodeObject_.at(byName_.at(node))) + " { position " +
           text_.Vec({p.x, p.y, p.z}, what) + " rotation " + text_.Vec(aa.axis, what) + " " +
           text_.Num(aa.angle, what) + " scale " + text_.Vec({s.x, s.y, s.z}, what) + " }\n";
  }

  std::string LightColour(const aiLight& light) {
    const aiColor3D& c = light.mColorDiffuse;
    return "    colour " + text_.Vec({c.r, c.g, c.b}, "the colour of light \"" + std::string(light.mName.C_Str()) + "\"") +
           "\n";
  }

  std::string CameraFields(const aiCamera& camera) {
    // The engine's field of view is vertical, as the glTF document gives it.
    auto it = gltf_.fieldsOfView.find(camera.mName.C_Str());
    // Without an entry from the glTF document, the library's own angle is used.
    const double fov = it != gltf_.fieldsOfView.end() ? it->second : camera.mHorizontalFOV;
    const std::string what = "camera \"" + std::string(camera.mName.C_Str()) + "\"";
    std::string out = "    fov " + text_.Num(fov, what) + "\n";
    // The far plane is a length and must grow with the model. If the camera gives none, the line
    // is left out.
    if (camera.mClipPlaneFar > 0) out += "    far " + text_.Num(camera.mClipPlaneFar * o_.scale, what) + "\n";
    return out;
  }

  // A camera or aimed light at the node's origin, looking along its -z axis (glTF's rule): it
  // turns with the node through its target, a child one unit ahead.
  void Aimed(const std::string& self, const std::string& nodeName, const std::string& kind, const std::string& fields) {
    const std::string object = ObjectName(nodeName + "." + (kind == "camera" ? "camera" : "light"));
    const std::string target = ObjectName(nodeName + ".target");
    Add(object, kind, self, "    parent " + Quoted(self) + "\n    target " + Quoted(target) + "\n" + fields);
    // The target lies at (0, 0, 1) with Y up and at (0, -1, 0) with Z up. Only its direction
    // counts, so it is not scaled.
    Add(target, "group", self,
        "    parent " + Quoted(self) + "\n    position " + text_.Vec(axes_.Direction(aiVector3D(0, 0, -1)), kind) + "\n");
    // Counted so that Run adds a default camera only to models without one.
    if (kind == "camera") ++cameras_;
  }

  void DefaultCamera() {
    // Becomes the distance from the world origin to the farthest vertex, with nodes in their
    // resting places and animation ignored.
    double radius = 0;
    std::function<void(const aiNode*)> walk = [&](const aiNode* node) {
      const aiMatrix4x4 world = World(node);
      for (unsigned i = 0; i < node->mNumMeshes; ++i) {
        const aiMesh& mesh = *scene_->mMeshes[node->mMeshes[i]];
        for (unsigned v = 0; v < mesh.mNumVertices; ++v) radius = std::max<double>(radius, (world * mesh.mVertices[v]).Length());
      }
      for (unsigned c = 0; c < node->mNumChildren; ++c) walk(node->mChildren[c]);
    };
    walk(scene_->mRootNode);
    // An axis change leaves lengths as they are, so the scale is all that separates this radius
    // from the engine's units.
    radius *= o_.scale;
    // A radius of 2 puts the camera 6 units back, with far at 1000; a radius of 50 gives 150 and
    // far 1500. The minimum of 1 keeps camera and target apart when the model is tiny or empty.
    const double distance = std::max(3 * radius, 1.0);
    const std::string camera = ObjectName("camera"), target = ObjectName("camera-target");
    Add(camera, "camera", "",
        "    position 0 0 " + text_.Num(-distance, "the camera") + "\n    target " + Quoted(target) + "\n    far " +
            text_.Num(std::max(1000.0, 10 * distance), "the camera") + "\n");
    Add(target, "group", "", "");
  }

  // ---- Output ----
  void Compose() {
    text_ << "# Imported by kestrane-scene from " + o_.model.filename().string() + "\n";
    for (const auto& parts : geometries_)
      for (const Geometry& g : parts) WriteGeometry(g);
    text_ << "scene " + Quoted(base_ + ".scn") + " {\n";
    if (length_ > 0) text_ << "  length " + std::to_string(length_) + "\n";
    for (size_t i = 0; i < materialNames_.size(); ++i)
      if (!materialNames_[i].empty()) text_ << "  material " + Quoted(materialNames_[i]) + " {\n" + materialBodies_[i] + "  }\n";
    // Cameras first: the first one is the scene's default camera.
    std::stable_partition(objects_.begin(), objects_.end(), [](const ObjectOut& o) { return o.kind == "camera"; });
    for (const ObjectOut& o : objects_) text_ << "  object " + Quoted(o.name) + " " + o.kind + " {\n" + o.body + "  }\n";
    text_ << "}\n";
  }

  void WriteGeometry(const Geometry& g) {
    const MeshData& m = g.mesh;
    const std::string what = "a vertex of mesh \"" + m.name + "\"";
    std::string s = "geometry " + Quoted(g.file) + " {\n  name " + Quoted(m.name) + "\n";
    // One weight fewer than bones is written, the last being what is missing to 1. Three bones
    // with 0.5, 0.3 and 0.2 give "0.5 0.3"; a single bone needs no list at all.
    const size_t weights = m.bones.empty() ? 0 : m.bones.size() - 1;
    if (!m.bones.empty()) s += "  weights " + std::to_string(weights) + "\n";
    auto list = [&](const char* field, size_t count, auto item) {
      s += std::string("  ") + field + " {\n";
      for (size_t i = 0; i < count; ++i) s += "    " + item(i) + "\n";
      s += "  }\n";
    };
    list("positions", m.positions.size(), [&](size_t i) { return text_.Vec(m.positions[i], what); });
    list("normals", m.normals.size(), [&](size_t i) { return text_.Vec(m.normals[i], what); });
    if (!m.texcoords.empty())
      list("texcoords", m.texcoords.size(),
           [&](size_t i) { return text_.Num(m.texcoords[i][0], what) + " " + text_.Num(m.texcoords[i][1], what); });
    if (weights)
      list("weight-values", m.weights.size(), [&](size_t i) {
        std::string w;
        for (size_t k = 0; k < weights; ++k) w += (k ? " " : "") + text_.Num(m.weights[i][k], what);
        return w;
      });
    s += "  indices {\n";
    // Indices come in threes: Meshes takes only triangles, and Split moves them whole.
    for (size_t t = 0; t < m.indices.size(); t += 3)
      s += "    " + std::to_string(m.indices[t]) + " " + std::to_string(m.indices[t + 1]) + " " +
           std::to_string(m.indices[t + 2]) + "\n";
    s += "  }\n}\n";
    text_ << s;
  }

  void Write() {
    for (const std::string& note : notes_) std::fputs(note.c_str(), stderr);
    // An output without a folder part leaves folder_ empty; there is then nothing to create, and
    // the files go to the current directory.
    if (!folder_.empty()) fs::create_directories(folder_);
    auto put = [](const fs::path& path, const char* data, size_t size) {
      std::ofstream f(path, std::ios::binary | std::ios::trunc);
      f.write(data, static_cast<std::streamsize>(size));
      if (!f) throw Error("Cannot write " + path.string());
      std::printf("%8zu %s\n", size, path.string().c_str());
    };
    std::vector<TEXTUREPARAMS> list;
    for (const auto& [file, png] : textures_) {
      put(folder_ / file, reinterpret_cast<const char*>(png.data()), png.size());
      // Full mip chain, uncompressed A8R8G8B8.
      TEXTUREPARAMS& t = list.emplace_back();
      t.filename = file;
      t.texture_format = 0;
      t.compression = 0;
    }
    if (o_.textureList) {
      const std::string text = WriteTextureList(list);
      put(folder_ / "textures.bin", text.data(), text.size());
    }
    // The description is written last, so a failure while writing the textures stops the import
    // before this file is touched.
    put(o_.output, text_.str().data(), text_.str().size());
  }

  Options o_;
  // Must stay declared before text_, which is initialised from it; members are initialised in
  // order of declaration.
  std::string name_;
  Text text_;
  Axes axes_;
  GltfFacts gltf_;
  // Owns the scene that scene_ and the node pointers in the maps refer to, so it has to live as
  // long as they are used.
  Assimp::Importer importer_;
  const aiScene* scene_ = nullptr;
  std::string base_;
  fs::path folder_;
  std::set<std::string> objectNames_;
  std::map<const aiNode*, std::string> nodeObject_;
  std::map<std::string, const aiNode*> byName_;
  std::vector<std::string> materialNames_, materialBodies_;
  std::map<std::string, std::string> textureNames_;
  std::set<std::string> textureFiles_;
  std::vector<std::pair<std::string, std::vector<uint8_t>>> textures_;
  std::vector<std::vector<Geometry>> geometries_;  // per model mesh: its parts
  std::map<std::string, Tracks> tracks_;
  std::map<std::string, Static> statics_;
  // In milliseconds. It stays 0 without animation keys after time 0, and Compose then writes no
  // length.
  int32_t length_ = 0;
  std::vector<ObjectOut> objects_;
  int cameras_ = 0;
  std::vector<std::string> notes_;
};

// Thrown for mistakes on the command line and caught in ImportCommand, apart from Error, which
// concerns the model or the files.
struct Usage {
  std::string message;
};

Options ParseOptions(const std::vector<std::string>& args) {
  Options o;
  // Moves i on to the value, so the main loop does not read it as an argument. A value may
  // therefore begin with '-'.
  auto value = [&](size_t& i) -> const std::string& {
    if (i + 1 >= args.size()) throw Usage{args[i] + " needs a value"};
    return args[++i];
  };
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "-o") {
      o.output = value(i);
    } else if (a == "--scale") {
      const std::string& v = value(i);
      char* end = nullptr;
      o.scale = std::strtof(v.c_str(), &end);
      // *end must be the terminator, so "2x" is refused as well as "x". Too large a number comes
      // back infinite and fails too, and zero or less would flatten or mirror the model.
      if (end == v.c_str() || *end || !std::isfinite(o.scale) || o.scale <= 0)
        throw Usage{"--scale needs a positive number, not " + v};
    } else if (a == "--up") {
      const std::string& v = value(i);
      if (v != "Y" && v != "Z" && v != "y" && v != "z") throw Usage{"--up takes Y or Z, not " + v};
      o.zUp = v == "Z" || v == "z";
    } else if (a == "--name") {
      o.prefix = value(i);
    } else if (a == "--texture-list") {
      o.textureList = true;
    } else if (!a.empty() && a[0] == '-') {
      throw Usage{"unknown option " + a};
    } else if (o.model.empty()) {
      o.model = a;
    } else {
      throw Usage{"import takes one model"};
    }
  }
  if (o.model.empty()) throw Usage{"no model given"};
  if (o.output.empty()) throw Usage{"no description given (-o DESCRIPTION)"};
  return o;
}

}  // namespace

int ImportCommand(const std::vector<std::string>& args) {
  Options options;
  try {
    options = ParseOptions(args);
  } catch (const Usage& u) {
    std::fprintf(stderr, "kestrane-scene: %s\n%s", u.message.c_str(), kImportUsage);
    return 2;
  }
  // An Error from here passes through to the caller; only wrong usage is turned into exit code 2.
  ModelImporter(options).Run();
  return 0;
}

}  // namespace kes::scenetool
