// kestrane-scene: builds scene files, geometry files and "scenes.bin" from readable
// descriptions, and checks a folder of them by loading it the way the engine does.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "Import.h"
#include "Render.h"
#include "archive/FileTable.h"
#include "platform/DebugLog.h"
#include "platform/Error.h"
#include "scene/SceneDescription.h"
#include "scene/SceneList.h"
#include "../ToolFiles.h"

namespace fs = std::filesystem;

namespace {

// Covers build, check and import; the text for render is kept in kRenderUsage, and --help prints
// both.
constexpr const char* kUsage =
    "Usage:\n"
    "  kestrane-scene build DESCRIPTION... -o DIR [--no-list]\n"
    "      Writes every scene file, every geometry file and \"scenes.bin\" (unless --no-list)\n"
    "      described by the DESCRIPTION files into DIR. Names with '\\' or '/' go into folders.\n"
    "  kestrane-scene check DIR\n"
    "      Loads \"scenes.bin\" of DIR with every scene and geometry it names, as the engine does,\n"
    "      and prints what was loaded.\n"
    "  kestrane-scene import MODEL [--scale S] [--up Y|Z] [--name PREFIX] [--texture-list] -o DESCRIPTION\n"
    "      Writes a glTF 2.0 (.gltf, .glb) or OBJ model as a description with its geometries, and\n"
    "      its textures as PNG files beside it. --scale multiplies lengths, --up is the model's up\n"
    "      axis (default Y), --name prefixes object and material names and names the files,\n"
    "      --texture-list also writes \"textures.bin\" listing the textures.\n"
    "  kestrane-scene --help\n"
    "The description format is documented in docs/scene-format.md.\n"
    "Exit status: 0 on success, 1 on bad input or a failed operation, 2 on bad usage.\n";

// Thrown for a wrong command line, as opposed to kes::Error for bad input. It has no
// std::exception base, so main can tell the two apart and return 2 rather than 1.
struct UsageError {
  std::string message;
};

// Returns the content of a file, or throws with the path and the reason when the reader reports a
// non-empty error. Check uses it for binary files too, so the string may hold zero bytes.
std::string ReadText(const fs::path& path) {
  std::string text;
  if (const std::string error = kes::tools::ReadRegularFile(path.string(), text); !error.empty())
    throw kes::Error("Cannot read " + path.string() + ": " + error);
  return text;
}

// Content names may use '\' between folders, which is an ordinary character in file names on some
// platforms. With dir "out", "props\box.bin" becomes out/props/box.bin. The name is taken by
// value, so the caller's copy keeps its spelling.
fs::path OutputPath(const fs::path& dir, std::string name) {
  for (char& c : name)
    if (c == '\\') c = '/';
  return dir / fs::path(name);
}

// Merges all descriptions into one before building, so they form a single set of content. Nothing
// is written until parsing, building and checking have all succeeded, which means a bad
// description leaves the output folder untouched.
int Build(const std::vector<std::string>& args) {
  std::vector<std::string> inputs;
  std::string out;
  bool withList = true;
  for (size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "-o") {
      if (i + 1 >= args.size()) throw UsageError{"-o needs a value"};
      // The pre-increment skips the value, so it is not taken for a description. If -o is
      // repeated, the last one counts.
      out = args[++i];
    } else if (args[i] == "--no-list") {
      withList = false;
    } else if (!args[i].empty() && args[i][0] == '-') {
      throw UsageError{"unknown option " + args[i]};
    } else {
      inputs.push_back(args[i]);
    }
  }
  if (inputs.empty()) throw UsageError{"no description given"};
  if (out.empty()) throw UsageError{"no output folder given (-o DIR)"};

  kes::SceneDescription description;
  for (const std::string& input : inputs) kes::ParseSceneDescription(ReadText(input), input, description);
  std::vector<std::pair<std::string, std::vector<uint8_t>>> files;
  try {
    files = kes::BuildContent(description, withList);
    kes::CheckBuiltContent(description);
  } catch (const kes::Error& e) {
    // The merged description can't say which input an error came from, so the message lists them
    // all, as in "a.txt, b.txt: reason". Parse errors are raised outside this try and don't get
    // the list.
    std::string sources;
    for (const std::string& input : inputs) sources += (sources.empty() ? "" : ", ") + input;
    throw kes::Error(sources + ": " + e.what());
  }
  for (const auto& [name, bytes] : files) {
    const fs::path path = OutputPath(out, name);
    // Names may contain folders that don't exist yet; folders already there are no error.
    fs::create_directories(path.parent_path());
    // Existing files are replaced. A failure stops the loop, and files written before it stay in
    // place.
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!f) throw kes::Error("Cannot write " + path.string());
    std::printf("%8zu %s\n", bytes.size(), name.c_str());
  }
  return 0;
}

// There is no default case, so compilers that warn about unhandled enumerators can point here when
// a kind is added. A value outside the enum ends at "?".
const char* KindName(kes::ObjectKind k) {
  switch (k) {
    case kes::ObjectKind::Group: return "group";
    case kes::ObjectKind::Mesh: return "mesh";
    case kes::ObjectKind::Skinned: return "skinned";
    case kes::ObjectKind::Billboard: return "billboard";
    case kes::ObjectKind::Camera: return "camera";
    case kes::ObjectKind::OmniLight: return "omni";
    case kes::ObjectKind::MappedLight: return "mapped-light";
    case kes::ObjectKind::SpotLight: return "spot";
    case kes::ObjectKind::DirectionalLight: return "directional";
    case kes::ObjectKind::Force: return "force";
    case kes::ObjectKind::Particles: return "particles";
  }
  return "?";
}

// Reads the whole folder into memory as a file table, loads the scene list from that table, and
// prints what came out. Nothing in the folder is changed.
int Check(const std::vector<std::string>& args) {
  if (args.size() != 1) throw UsageError{"check takes one folder"};
  const fs::path dir = args[0];
  if (!fs::is_directory(dir)) throw kes::Error("Not a folder: " + dir.string());
  kes::FileTable files;
  for (const auto& entry : fs::recursive_directory_iterator(dir)) {
    if (!entry.is_regular_file()) continue;
    // The table key is the path below the folder, with '\' as separator and in lower case:
    // DIR/Props/Box.bin is stored as "props\box.bin". The key must not depend on the platform's
    // separator.
    std::string name = fs::relative(entry.path(), dir).generic_string();
    for (char& c : name)
      if (c == '/') c = '\\';
    const std::string text = ReadText(entry.path());
    files.Insert(kes::LowerCaseName(name)) = std::vector<uint8_t>(text.begin(), text.end());
  }
  // The table has to be complete before this call, since the list takes its scenes and geometries
  // from it.
  kes::SceneList list;
  list.LoadList(files);
  // An empty list is reported but is not an error; the geometry and buffer lines still follow and
  // the status is 0.
  if (list.Scenes().empty()) std::printf("no scenes (no \"scenes.bin\" of type SceneList)\n");
  for (const auto& [name, scene] : list.Scenes()) {
    std::printf("scene %s: %zu objects, %zu materials, %zu cameras, %zu lights, %zu mapped lights, "
                "%zu particle systems, %d ms\n",
                name.c_str(), scene->objectsByName.size(), scene->materials.size(), scene->cameras.size(),
                scene->lights.size(), scene->mappedLights.size(), scene->particleSystems.size(),
                scene->animationLength);
    for (const auto& [objectName, object] : scene->objectsByName) {
      // The column is 12 wide because "mapped-light", the longest kind name, has 12 characters.
      std::printf("  %-12s %s", KindName(object->Kind()), objectName.c_str());
      // AsRenderable gives null for objects that have no material to show, and the bracketed part
      // is then left out.
      if (auto* r = object->AsRenderable()) std::printf("  [%s]", r->material->params.orig_name.c_str());
      // The kind test is what makes the static_cast valid, as nothing is checked at run time. A
      // new kind based on GeomObject has to be added here to have its geometry listed.
      if (object->Kind() == kes::ObjectKind::Mesh || object->Kind() == kes::ObjectKind::Skinned) {
        auto* g = static_cast<kes::GeomObject*>(object);
        // The name is printed even when the geometry pointer is null, so the listing shows which
        // geometry an object asked for.
        std::printf("  %s%s", g->geometryName.c_str(), g->geometry ? "" : " (missing)");
      }
      std::printf("\n");
    }
  }
  const kes::GeometryList& geometries = list.Geometries();
  // Three indices make a triangle, so an indexCount of 36 is printed as 12 triangles.
  for (const auto& [name, g] : geometries.Geometries())
    std::printf("geometry %s: %u vertices, %u triangles, format %u, radius %g\n", name.c_str(), g.vertexCount,
                g.indexCount / 3, g.vertexFormat, g.radius);
  std::printf("%zu vertex buffers, %zu index buffers\n", geometries.VertexBufferCount(),
              geometries.IndexBufferCount());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  kes::SetLogToStderr(false);
  try {
    if (args.empty()) throw UsageError{"no command given"};
    const std::string command = args[0];
    // Each command expects only its own arguments, so the command word is removed first; Check,
    // for one, counts them.
    args.erase(args.begin());
    if (command == "--help" || command == "-h") {
      std::fputs(kUsage, stdout);
      std::fputs(kes::scenetool::kRenderUsage, stdout);
      return 0;
    }
    if (command == "build") return Build(args);
    if (command == "check") return Check(args);
    if (command == "import") return kes::scenetool::ImportCommand(args);
    // Import and Render report bad usage themselves and return 2, so that status passes straight
    // through here.
    if (command == "render") return kes::scenetool::Render(args);
    throw UsageError{"unknown command " + command};
  } catch (const UsageError& e) {
    // Usage errors from this file's commands, and a missing or unknown command, end here with the
    // usage text on stderr, leaving stdout free of it.
    std::fprintf(stderr, "kestrane-scene: %s\n%s", e.message.c_str(), kUsage);
    return 2;
  } catch (const std::exception& e) {
    std::string message = e.what();
    // Turns Windows line ends inside a message into plain newlines. Each pass shortens the text by
    // one character, so the loop must end.
    for (size_t p; (p = message.find("\r\n")) != std::string::npos;) message.replace(p, 2, "\n");
    std::fprintf(stderr, "kestrane-scene: %s\n", message.c_str());
    return 1;
  }
}
