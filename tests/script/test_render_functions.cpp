// The container and texture functions of kx: LoadContainer, EndLoadContainer,
// UnloadContainer, LoadTexture and UnloadTexture, over a headless device.
#include <unistd.h>

#include <cstring>
#include <filesystem>

#include "ScriptTesting.h"
#include "archive/ContainerWriter.h"
#include "gfx/Display.h"
#include "gfx/Shader.h"
#include "platform/Window.h"
#include "render/ShaderManager.h"
#include "render/TextureManager.h"
#include "scene/SceneList.h"
#include "scene/SceneWriter.h"

namespace kes::testing {
namespace {

// Builds a picture of one solid colour, since the tests look at sizes and not at pixels. The cast
// comes first so that w × h is multiplied as size_t instead of in 32 bits.
std::vector<uint8_t> Dds(uint32_t w, uint32_t h) {
  return MakeArgbDds(w, h, std::vector<uint32_t>(static_cast<size_t>(w) * h, 0xFF336699));
}

std::vector<uint8_t> Bytes(const std::string& s) { return {s.begin(), s.end()}; }

TEXTUREPARAMS Texture(const std::string& name, bool lazy = false) {
  TEXTUREPARAMS p;
  p.filename = name;
  p.compression = 0;
  p.explicitly_loadable = lazy ? 1 : 0;
  return p;
}

// The fixture owns the window, device, managers and scene list, and lends the script host plain
// pointers to them. A test calls StartAll for the full set, or Start alone for a host without
// managers, and may then write containers for the script to load.
class RenderFunctionsTest : public HostTest {
 protected:
  void SetUp() override {
    std::string error;
    ASSERT_TRUE(InitVideo(true, &error)) << error;
    window = std::make_unique<Window>("kx", 32, 32, false);
    gfx::PresentParams pp;
    pp.backBufferWidth = pp.backBufferHeight = 32;
    pp.backBufferFormat = gfx::Format::X8R8G8B8;
    pp.enableAutoDepthStencil = true;
    pp.autoDepthStencilFormat = gfx::Format::D24S8;
    ASSERT_EQ(gfx::CreateDevice(*window, pp, nullptr, &device), res::OK);
    gfx::DisplayInfo& d = gfx::Display();
    // The display record outlives a test, so it is reset before being filled; the caps are read
    // after that, or the reset would wipe them. It holds a plain pointer, and the device stays
    // owned by the fixture.
    d = gfx::DisplayInfo{};
    d.device = device.get();
    d.presentParams = pp;
    device->GetDeviceCaps(&d.caps);
  }
  // Order matters here. The base teardown runs while the managers and scenes lent to the host
  // still exist, the managers go before the device, the display record drops its pointer before
  // the device is destroyed, and the window goes last because the device was created on it.
  void TearDown() override {
    HostTest::TearDown();
    scenes.UnloadAll();
    shaders.reset();
    textures.reset();
    gfx::Display() = gfx::DisplayInfo{};
    device.reset();
    window.reset();
    for (const std::string& p : written) std::filesystem::remove(p);
  }

  // Textures "own.dds" and the explicitly loadable "lazy.dds" and "odd.dds" (8 × 4) from the
  // program's own archive; then the host with every service.
  void StartAll() {
    // The files go into the table before the managers are built over it. own.dds is 8 × 8 here and
    // 16 × 16 in the container, so its width tells which one is loaded.
    files.Insert("own.dds") = Dds(8, 8);
    files.Insert("lazy.dds") = Dds(8, 8);
    files.Insert("odd.dds") = Dds(8, 4);
    files.Insert("textures.bin") =
        Bytes(WriteTextureList({Texture("own.dds"), Texture("lazy.dds", true), Texture("odd.dds", true)}));
    textures = std::make_unique<TextureManager>(&files);
    shaders = std::make_unique<ShaderManager>(&files);
    ScriptServices services;
    services.textures = textures.get();
    services.shaders = shaders.get();
    services.scenes = &scenes;
    Start({}, std::move(services));
  }

  // A container file with a texture list, a shader list and a scene list.
  std::string WriteContainer(const std::vector<ArchiveFile>& extra = {}) {
    // A single mov from input register 0 to temporary register 0, framed by a first and a last
    // word. The five words are copied as raw bytes, 20 in all, because an archive entry holds
    // bytes.
    const std::vector<uint32_t> ps = {0xFFFF0101, gfx::SIO_MOV, gfx::ShaderDst(gfx::SRT_TEMP, 0),
                                      gfx::ShaderSrc(gfx::SRT_INPUT, 0), 0x0000FFFF};
    std::vector<uint8_t> psBytes(ps.size() * 4);
    std::memcpy(psBytes.data(), ps.data(), psBytes.size());
    SceneFileData level;
    SceneObjectRecord cam;
    cam.type = 5;
    cam.name = "cam";
    level.objects = {cam};
    std::vector<ArchiveFile> packed = {
        {"textures.bin", Bytes(WriteTextureList({Texture("extra.dds"), Texture("own.dds")}))},
        {"extra.dds", Dds(4, 4)},
        {"own.dds", Dds(16, 16)},
        {"shaders.bin", Bytes(WriteShaderList({{"extra.pso", true, {}}}))},
        {"extra.pso", psBytes},
        {"scenes.bin", Bytes(FormatSceneList({{"level.scn", ScenePackData{}}}))},
        {"level.scn", WriteSceneFile(level)},
    };
    // An extra file takes the place of a default one of the same name and is otherwise appended.
    // Passing a new textures.bin thus swaps the list while the pictures, shader and scene stay
    // packed.
    for (const ArchiveFile& f : extra) {
      bool replaced = false;
      for (ArchiveFile& p : packed)
        if (p.name == f.name) p = f, replaced = true;
      if (!replaced) packed.push_back(f);
    }
    // The process id keeps parallel runs apart, and the count of files written so far keeps one
    // test's containers apart: the first ends in -0.dat, the next in -1.dat. Recording the path
    // afterwards moves the count on and lets TearDown remove the file.
    const std::string path = (std::filesystem::temp_directory_path() /
                              ("kes-kx-render-" + std::to_string(::getpid()) + "-" +
                               std::to_string(written.size()) + ".dat"))
                                 .string();
    WriteContainerFile(path, "", WriteStoredArchive(packed));
    written.push_back(path);
    return path;
  }

  std::unique_ptr<Window> window;
  std::unique_ptr<gfx::Device> device;
  std::unique_ptr<TextureManager> textures;
  std::unique_ptr<ShaderManager> shaders;
  SceneList scenes;
  std::vector<std::string> written;
};

TEST_F(RenderFunctionsTest, ArgumentErrors) {
  StartAll();
  const struct {
    const char* call;
    const char* error;
  } cases[] = {
      {"kx.LoadContainer", "TypeError: LoadContainer() takes exactly 1 argument (0 given)"},
      {"kx.LoadContainer, 3", "TypeError: LoadContainer() argument 1 must be str, not int"},
      {"kx.EndLoadContainer, 'x'", "TypeError: EndLoadContainer() takes exactly 0 arguments (1 given)"},
      {"kx.UnloadContainer, None", "TypeError: UnloadContainer() argument 1 must be str, not None"},
      {"kx.LoadTexture", "TypeError: LoadTexture() takes exactly 1 argument (0 given)"},
      {"kx.UnloadTexture, b'lazy.dds'", "TypeError: UnloadTexture() argument 1 must be str, not bytes"},
  };
  for (const auto& c : cases) EXPECT_EQ(Py(std::string("kes_raises(") + c.call + ")"), c.error) << c.call;
}

TEST_F(RenderFunctionsTest, LoadAndUnloadTextures) {
  StartAll();
  TextureEntry* lazy = textures->FindTexture("lazy.dds");
  ASSERT_TRUE(lazy);
  EXPECT_FALSE(lazy->texture);
  // The loaded field describes lazy.dds after the step, whichever texture the statement names, so
  // it stays false for own.dds although that one is in memory. The steps build on each other: a
  // second load or unload finds nothing to do and logs nothing.
  const struct {
    const char* statement;
    const char* result;
    bool loaded;
    const char* logged;
  } steps[] = {
      {"kx.LoadTexture('lazy.dds')", "None", true, "Texture \"lazy.dds\" successfuly loaded to VRAM\n"},
      {"kx.LoadTexture('lazy.dds')", "None", true, ""},
      {"kx.UnloadTexture('lazy.dds')", "None", false, "Texture \"lazy.dds\" unloaded from VRAM\n"},
      {"kx.UnloadTexture('lazy.dds')", "None", false, ""},
      {"kx.LoadTexture('own.dds')", "None", false, ""},
      {"kx.UnloadTexture('own.dds')", "None", false, ""},
      {"kx.LoadTexture('nothing.dds')", "None", false, ""},
      {"kx.LoadTexture('<Target 1>')", "None", false, ""},
      {"kes_raises(kx.LoadTexture, 'odd.dds')",
       "RuntimeError: Texture \"odd.dds\" is neither square nor one-dimensional", false, ""},
  };
  for (const auto& s : steps) {
    log.text.clear();
    EXPECT_EQ(Py(s.statement), s.result) << s.statement;
    EXPECT_EQ(lazy->texture != nullptr, s.loaded) << s.statement;
    EXPECT_EQ(log.text, s.logged) << s.statement;
  }
  EXPECT_TRUE(textures->FindTexture("own.dds")->texture);
  EXPECT_FALSE(textures->FindTexture("odd.dds")->texture);
}

TEST_F(RenderFunctionsTest, ContainerLifeCycle) {
  StartAll();
  const std::string path = WriteContainer();
  EXPECT_EQ(Py("kx.LoadContainer(" + std::string("'") + path + "')"), "None") << log.text;
  // Everything of the container carries its path; a same-named texture is replaced.
  ASSERT_TRUE(textures->FindTexture("extra.dds"));
  EXPECT_EQ(textures->FindTexture("extra.dds")->container, path);
  // 16 is the width packed in the container; 8 would mean the program's own picture had been kept.
  EXPECT_EQ(textures->FindTexture("own.dds")->width, 16u);
  ASSERT_TRUE(shaders->FindShader("extra.pso"));
  EXPECT_EQ(shaders->FindShader("extra.pso")->container, path);
  ASSERT_TRUE(scenes.FindScene("level.scn"));
  EXPECT_EQ(files.ContainerName(), path);
  EXPECT_FALSE(files.Empty());

  // Ending the load empties the file table and its container name, but what was built from the
  // files stays, as the scene selection below shows.
  EXPECT_EQ(Py("kx.EndLoadContainer()"), "None");
  EXPECT_TRUE(files.Empty());
  EXPECT_EQ(files.ContainerName(), "");

  // Selecting the scene first gives the unload a selection to clear; otherwise the null check
  // below would prove nothing.
  EXPECT_EQ(Py("kx.SelectScene('level.scn')"), "1");
  EXPECT_EQ(Py("kx.UnloadContainer('" + path + "')"), "None");
  EXPECT_FALSE(textures->FindTexture("extra.dds"));
  EXPECT_FALSE(textures->FindTexture("own.dds"));  // the replacement came from the container
  EXPECT_TRUE(textures->FindTexture("lazy.dds"));
  EXPECT_FALSE(shaders->FindShader("extra.pso"));
  EXPECT_TRUE(scenes.Scenes().empty());
  EXPECT_EQ(scenes.SelectedScene(), nullptr);
  EXPECT_EQ(Py("kes_raises(kx.GetObjectNames)"), "RuntimeError: No scene has been selected");

  // The empty name is the program's own archive.
  EXPECT_EQ(Py("kx.UnloadContainer('')"), "None");
  // The textures read from files are gone, while the Target 1 entry, which was in no texture list,
  // survives.
  EXPECT_TRUE(textures->Files().empty());
  EXPECT_TRUE(textures->FindTexture("<Target 1>"));
}

TEST_F(RenderFunctionsTest, ContainerErrorsKeepWhatWasLoaded) {
  StartAll();
  const std::string missing = (std::filesystem::temp_directory_path() / "kes-no-such-container.dat").string();
  // A path with no file behind it gives the corrupt-file message, and the textures already loaded
  // stay.
  EXPECT_EQ(Py("kes_raises(kx.LoadContainer, '" + missing + "')"), "RuntimeError: Data file is corrupt");
  EXPECT_TRUE(textures->FindTexture("own.dds"));

  // A list naming a picture the archive lacks: the textures before it stay, and the
  // shader and scene lists are not reached.
  const std::string path = WriteContainer(
      {{"textures.bin", Bytes(WriteTextureList({Texture("extra.dds"), Texture("absent.dds")}))}});
  EXPECT_EQ(Py("kes_raises(kx.LoadContainer, '" + path + "')"),
            "RuntimeError: Cannot open texture file \"absent.dds\"");
  // extra.dds comes first in the list and is kept: a failed load is not rolled back.
  EXPECT_TRUE(textures->FindTexture("extra.dds"));
  EXPECT_FALSE(shaders->FindShader("extra.pso"));
  EXPECT_FALSE(scenes.FindScene("level.scn"));
}

TEST_F(RenderFunctionsTest, WithoutManagersOnlyTheFileTableChanges) {
  Start();
  const std::string path = WriteContainer();
  // Start without services leaves the managers out. The load still fills the file table, and the
  // other calls answer None instead of raising; EndLoadContainer is last in the loop so that the
  // check after it sees the table emptied.
  EXPECT_EQ(Py("kx.LoadContainer('" + path + "')"), "None");
  EXPECT_FALSE(files.Empty());
  for (const char* call : {"kx.UnloadContainer('')", "kx.LoadTexture('extra.dds')", "kx.UnloadTexture('extra.dds')",
                           "kx.EndLoadContainer()"})
    EXPECT_EQ(Py(call), "None") << call;
  EXPECT_TRUE(files.Empty());
}

}  // namespace
}  // namespace kes::testing
