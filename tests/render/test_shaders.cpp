// Shaders of "shaders.bin": declarations, the skinning-name rule, vertex-processing usages and
// unloading by container.
#include <cstring>
#include <filesystem>

#include "RenderTest.h"
#include "archive/ContainerWriter.h"
#include "archive/FileTable.h"
#include "gfx/Shader.h"
#include "render/ShaderManager.h"

namespace kes::testing {
namespace {

using namespace kes::gfx;

// Shader code is kept in the file table as plain bytes, so the 32-bit tokens are copied in the
// machine's own byte order, four bytes each.
std::vector<uint8_t> Words(const std::vector<uint32_t>& w) {
  std::vector<uint8_t> b(w.size() * 4);
  std::memcpy(b.data(), w.data(), b.size());
  return b;
}

// vs.1.1: mov oPos, v0; mov oT0, v7.
const std::vector<uint32_t> kVertexCode = {VS_VERSION_TOKEN(1, 1), SIO_MOV, ShaderDst(SRT_RASTOUT, SRO_POSITION),
                                           ShaderSrc(SRT_INPUT, 0),  SIO_MOV, ShaderDst(SRT_TEXCRDOUT, 0),
                                           ShaderSrc(SRT_INPUT, 7),  0x0000FFFF};
// ps.1.1: mov r0, v0.
const std::vector<uint32_t> kPixelCode = {0xFFFF0101, SIO_MOV, ShaderDst(SRT_TEMP, 0), ShaderSrc(SRT_INPUT, 0),
                                          0x0000FFFF};

// A live device is needed because the manager creates real shader handles. Every test gets its own
// `files`, so names put there do not carry over to the next one.
class ShaderTest : public RenderTest {
 protected:
  void SetUp() override {
    RenderTest::SetUp();
    Create(16, 16);
  }
  // The list is stored under the name the manager looks for. It has to be in `files` before a
  // `ShaderManager` is built on the table, since the tests expect the shaders right after
  // construction.
  void PutList(const std::vector<ShaderListItem>& items) {
    const std::string rec = WriteShaderList(items);
    files.Insert("shaders.bin").assign(rec.begin(), rec.end());
  }
  FileTable files;
};

TEST(ShaderNames, SkinningRule) {
  // The cases fit a rule that counts from the end: the fifth character from the end is a digit
  // from 1 to 4, a dot stands before it, and at least one character before that. So "a.2xvso"
  // passes although no dot follows the digit, while ".2.vso" fails for lack of a name. The
  // extension itself is not looked at.
  const struct {
    const char* name;
    bool skinning;
  } cases[] = {{"body.2.vso", true}, {"x.1.vso", true},  {"x.4.vso", true},    {"x.3.vso", true},
               {"x.5.vso", false},   {"x.0.vso", false}, {".2.vso", false},    {"body.vso", false},
               {"a.2xvso", true},    {"a22.vso", false}, {"body.2.pso", true}, {"", false}};
  for (const auto& c : cases) EXPECT_EQ(IsSkinningShaderName(c.name), c.skinning) << c.name;
}

TEST(ShaderNames, StreamDeclarations) {
  // Three floats for register 0, three for register 3 and two for register 7 make a vertex of 32
  // bytes. The vertex code used in these tests reads registers 0 and 7, which both declarations
  // supply.
  EXPECT_EQ(StreamDeclaration(false), (std::vector<uint32_t>{VsdStream(0), VsdReg(0, VSDT_FLOAT3),
                                                             VsdReg(3, VSDT_FLOAT3), VsdReg(7, VSDT_FLOAT2),
                                                             VSD_END_TOKEN}));
  // Skinning inserts three more floats for register 1 directly after register 0. The order is the
  // memory layout of the vertex, so everything behind moves by 12 bytes and the size becomes 44.
  EXPECT_EQ(StreamDeclaration(true),
            (std::vector<uint32_t>{VsdStream(0), VsdReg(0, VSDT_FLOAT3), VsdReg(1, VSDT_FLOAT3),
                                   VsdReg(3, VSDT_FLOAT3), VsdReg(7, VSDT_FLOAT2), VSD_END_TOKEN}));
}

TEST_F(ShaderTest, LoadsTheListAndSkipsWhatFails) {
  // One token announces a single constant, register 4, and the four words after it are its value
  // as floats: 1, 0, 0, 1.
  const std::vector<uint32_t> constants = {VsdConst(4, 1), 0x3F800000, 0, 0, 0x3F800000};
  files.Insert("plain.vso") = Words(kVertexCode);
  files.Insert("skin.3.vso") = Words(kVertexCode);
  files.Insert("colour.pso") = Words(kPixelCode);
  // Three bytes do not even make one token, and the next entry has a whole first token that is no
  // shader version. Together with the name missing from the table, that is three different ways to
  // fail.
  files.Insert("short.vso") = {1, 2, 3};
  files.Insert("garbage.vso") = Words({0x12345678, 0x0000FFFF});
  // The failing entries stand behind the good ones, and the three good ones must still be there
  // afterwards.
  PutList({{"plain.vso", false, constants},
           {"skin.3.vso", false, {}},
           {"colour.pso", true, {}},
           {"missing.vso", false, {}},
           {"short.vso", false, {}},
           {"garbage.vso", false, {}}});
  log.clear();
  ShaderManager sm(&files);
  EXPECT_EQ(log, "") << "failures are silent";
  EXPECT_EQ(sm.Shaders().size(), 3u);
  const ShaderEntry* plain = sm.FindShader("plain.vso");
  ASSERT_TRUE(plain);
  EXPECT_FALSE(plain->isPixel);
  // The entry keeps the tokens from the list, not the stream declaration that goes before them.
  EXPECT_EQ(plain->declarationTokens, constants);
  EXPECT_EQ(plain->container, "");
  ASSERT_TRUE(sm.FindShader("skin.3.vso"));
  ASSERT_TRUE(sm.FindShader("colour.pso"));
  EXPECT_TRUE(sm.FindShader("colour.pso")->isPixel);
  EXPECT_TRUE(sm.FindShader("colour.pso")->declarationTokens.empty());
  EXPECT_FALSE(sm.FindShader("missing.vso"));
  EXPECT_FALSE(sm.FindShader("short.vso"));
  EXPECT_FALSE(sm.FindShader("garbage.vso"));
  // Names are compared with their case.
  EXPECT_FALSE(sm.FindShader("PLAIN.VSO"));
  // The handles work on the device.
  EXPECT_EQ(dev()->SetVertexShader(plain->handle), res::OK);
  EXPECT_EQ(dev()->SetPixelShader(sm.FindShader("colour.pso")->handle), res::OK);
  // Both shaders are unbound while the manager still exists. Zero selects no pixel shader, and a
  // vertex format code in place of a handle selects fixed-function processing.
  dev()->SetPixelShader(0);
  dev()->SetVertexShader(FVF_XYZ);
}

TEST_F(ShaderTest, CreateShaderResults) {
  // Without a table the manager starts empty, so each entry below comes from a direct
  // `CreateShader` call.
  ShaderManager sm(nullptr);
  files.Insert("a.vso") = Words(kVertexCode);
  files.Insert("tiny.vso") = {0, 0};
  EXPECT_EQ(sm.CreateShader(files, "nothing.vso", false, {}), res::MOREDATA);
  EXPECT_EQ(sm.CreateShader(files, "tiny.vso", false, {}), res::MOREDATA);
  EXPECT_EQ(sm.CreateShader(files, "a.vso", false, {}), res::OK);
  // The handle is copied out now, because creating the same name again replaces the entry it is
  // read from.
  const uint32_t first = sm.FindShader("a.vso")->handle;
  // The same name again replaces the entry.
  files.Insert("a.vso") = Words(kVertexCode);
  EXPECT_EQ(sm.CreateShader(files, "a.vso", false, {VsdConst(0, 1), 0, 0, 0, 0}), res::OK);
  EXPECT_NE(sm.FindShader("a.vso")->handle, first);
  EXPECT_EQ(sm.FindShader("a.vso")->declarationTokens.size(), 5u);
  // The two failed calls left no entry, and the second "a.vso" took the place of the first.
  EXPECT_EQ(sm.Shaders().size(), 1u);
}

TEST_F(ShaderTest, SoftwareShaderProcessingMarksTheGeometryUsages) {
  const uint32_t sw = USAGE_SOFTWAREPROCESSING;
  // The usage goes to a different field depending on the name: a rigid shader marks `vpUsage`, a
  // skinning one marks `vp2Usage` and `vp4Usage`. With no software processing for shaders nothing
  // is marked.
  const struct {
    uint32_t shaderUsage;
    const char* name;
    uint32_t vp, vp2, vp4;
  } cases[] = {
      {sw, "rigid.vso", sw, 0, 0},
      {sw, "bones.2.vso", 0, sw, sw},
      {0, "bones.2.vso", 0, 0, 0},
      {0, "rigid.vso", 0, 0, 0},
  };
  for (const auto& c : cases) {
    DisplayInfo& d = Display();
    // `Display()` is shared, so marks from the previous row must be cleared before the next shader
    // is created.
    d.vpUsage = d.vp2Usage = d.vp4Usage = 0;
    d.shaderVpUsage = c.shaderUsage;
    ShaderManager sm(nullptr);
    files.Insert(c.name) = Words(kVertexCode);
    EXPECT_EQ(sm.CreateShader(files, c.name, false, {}), res::OK) << c.name;
    EXPECT_EQ(d.vpUsage, c.vp) << c.name;
    EXPECT_EQ(d.vp2Usage, c.vp2) << c.name;
    EXPECT_EQ(d.vp4Usage, c.vp4) << c.name;
  }
}

TEST_F(ShaderTest, UnloadContainer) {
  files.Insert("own.vso") = Words(kVertexCode);
  PutList({{"own.vso", false, {}}});
  ShaderManager sm(&files);

  const std::string list = WriteShaderList({{"extra.pso", true, {}}});
  std::vector<ArchiveFile> packed = {{"shaders.bin", std::vector<uint8_t>(list.begin(), list.end())},
                                     {"extra.pso", Words(kPixelCode)}};
  // The process id in the name keeps test runs that go on at the same time from writing the same
  // file.
  const std::string path =
      (std::filesystem::temp_directory_path() / ("kes-shaders-" + std::to_string(::getpid()) + ".dat")).string();
  WriteContainerFile(path, "", WriteStoredArchive(packed));
  FileTable other;
  other.Load(path, path);
  // The file is gone before the shader list is read, so the table must be able to serve its
  // entries without it.
  std::filesystem::remove(path);
  sm.LoadShaderList(other);
  ASSERT_TRUE(sm.FindShader("extra.pso"));
  EXPECT_EQ(sm.FindShader("extra.pso")->container, path);
  // The entry disappears with the container, so the handle is kept to ask the device about it
  // afterwards.
  const uint32_t handle = sm.FindShader("extra.pso")->handle;

  sm.UnloadContainer("elsewhere");
  EXPECT_EQ(sm.Shaders().size(), 2u);
  sm.UnloadContainer(path);
  EXPECT_FALSE(sm.FindShader("extra.pso"));
  EXPECT_TRUE(sm.FindShader("own.vso"));
  // Removing the entry is not enough: the device has to refuse the old handle too.
  EXPECT_NE(dev()->SetPixelShader(handle), res::OK) << "deleted from the device";
  sm.UnloadContainer("");
  EXPECT_TRUE(sm.Shaders().empty());
}

}  // namespace
}  // namespace kes::testing
