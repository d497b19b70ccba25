// kestrane-shasm as a program: assembling to a token file, disassembling it back, and its
// answers to bad text, refused shaders, bad token files and bad arguments.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "gfx/Shader.h"
#include "render/ShaderManager.h"

namespace kes {
namespace {

namespace fs = std::filesystem;

struct ShasmRun {
  // Keeps -1 if the tool ended without a normal exit.
  int exitCode = -1;
  std::string out, err;
};

// Needed because the command line goes through a shell; paths and arguments with spaces or quotes
// arrive as single arguments.
std::string Quote(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

// Binary mode keeps the bytes as they are. A file that cannot be opened gives an empty string, not
// an error.
std::string Read(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

// Gives each test a folder of its own for inputs, results and the tool's captured output. The
// capture files are overwritten by the next run, so Tool reads them into its result before
// returning.
class ShasmTool : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string templ = (fs::temp_directory_path() / "shasm-XXXXXX").string();
    // mkdtemp replaces the X characters in place, so it needs a writable string and not a literal.
    dir_ = mkdtemp(templ.data());
  }
  void TearDown() override {
    std::error_code ec;
    // The error_code form does not throw, so a failed clean-up does not fail the test.
    fs::remove_all(dir_, ec);
  }
  fs::path Put(const std::string& name, const std::string& bytes) {
    // The temporary stream closes at the end of this statement, so the file is complete before its
    // path is handed to the tool.
    std::ofstream(dir_ / name, std::ios::binary) << bytes;
    return dir_ / name;
  }
  ShasmRun Tool(const std::vector<std::string>& args) {
    std::string command = Quote(std::string(KES_BUILD_DIR) + "/kestrane-shasm");
    for (const std::string& a : args) command += " " + Quote(a);
    command += " >" + Quote((dir_ / "stdout").string()) + " 2>" + Quote((dir_ / "stderr").string());
    const int status = std::system(command.c_str());
    ShasmRun r;
    r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    r.out = Read(dir_ / "stdout");
    r.err = Read(dir_ / "stderr");
    return r;
  }
  fs::path dir_;
};

TEST_F(ShasmTool, AssemblesAndDisassembles) {
  const std::string text = "ps.1.4\ntexld r0, t0\nphase\nmul_x2 r0, r0, v0\n";
  // The comment line is added to the input alone. It produces no token, so the disassembly has to
  // match the text without it.
  const fs::path in = Put("in.psh", "; a comment\n" + text);
  const fs::path bin = dir_ / "out.bin";
  ShasmRun r = Tool({in.string(), "-o", bin.string()});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const std::string bytes = Read(bin);
  std::vector<uint32_t> words(bytes.size() / 4);
  // Copies the bytes into words in the byte order of the machine running the test.
  std::memcpy(words.data(), bytes.data(), words.size() * 4);
  // Ten words: mul_x2 uses the plain multiply token and puts its doubling into the destination
  // word as a 1 shifted to bit 24.
  const std::vector<uint32_t> expect = {gfx::PS_VERSION_TOKEN(1, 4), gfx::SIO_TEX, gfx::ShaderDst(gfx::SRT_TEMP, 0),
                                        gfx::ShaderSrc(gfx::SRT_TEXTURE, 0), gfx::SIO_PHASE, gfx::SIO_MUL,
                                        gfx::ShaderDst(gfx::SRT_TEMP, 0) | 1u << 24, gfx::ShaderSrc(gfx::SRT_TEMP, 0),
                                        gfx::ShaderSrc(gfx::SRT_INPUT, 0), gfx::SHADER_END_TOKEN};
  EXPECT_EQ(words, expect);
  // The division above drops a remainder, so trailing bytes would go unnoticed without this check
  // of the exact size of 40 bytes.
  EXPECT_EQ(bytes.size(), expect.size() * 4);

  r = Tool({"--disassemble", bin.string()});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, text);
  const fs::path back = dir_ / "back.psh";
  r = Tool({"--disassemble", bin.string(), "-o", back.string()});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(Read(back), text);
}

TEST_F(ShasmTool, Faults) {
  struct Case {
    const char* what;
    std::vector<std::string> args;
    int exitCode;
    const char* message;
  };
  const std::string bad = Put("bad.vsh", "vs.1.1\nmov r0, r1\nmov oPos, w2\n").string();
  const std::string refused = Put("refused.psh", "ps.1.1\ncnd r0, r1.a, c0, c1\n").string();
  const std::string odd = Put("odd.bin", "abc").string();
  const std::string noEnd = Put("noend.bin", std::string("\x01\x01\xFF\xFF", 4)).string();
  const std::string out = (dir_ / "x.bin").string();
  const std::vector<Case> cases = {
      {"syntax", {bad, "-o", out}, 1, "bad.vsh: line 3: unknown register in 'w2'"},
      {"refused", {refused, "-o", out}, 1, "refused.psh: the device refuses this shader"},
      {"missing input", {(dir_ / "none.psh").string(), "-o", out}, 1, "cannot read"},
      {"folder input", {dir_.string(), "-o", out}, 1, "a folder, not a file"},
      {"folder to disassemble", {"--disassemble", dir_.string()}, 1, "a folder, not a file"},
      {"folder in a list", {"--list", out, dir_.string()}, 1, "a folder, not a file"},
      {"odd size", {"--disassemble", odd}, 1, "odd.bin: size is not a multiple of 4 bytes"},
      {"no end token", {"--disassemble", noEnd}, 1, "noend.bin: token 1: no end token"},
      {"no output", {refused}, 2, "usage: kestrane-shasm"},
      {"unknown option", {"--fast", refused, "-o", out}, 2, "usage: kestrane-shasm"},
      {"two inputs", {refused, bad, "-o", out}, 2, "usage: kestrane-shasm"},
  };
  for (const Case& c : cases) {
    const ShasmRun r = Tool(c.args);
    EXPECT_EQ(r.exitCode, c.exitCode) << c.what;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << c.what << ": " << r.err;
  }
  // A refused shader still assembles when asked not to check; nothing is written on failure.
  EXPECT_FALSE(fs::exists(out));
  EXPECT_EQ(Tool({refused, "-o", out, "--no-check"}).exitCode, 0);
  EXPECT_EQ(fs::file_size(out), 7u * 4);
}

TEST_F(ShasmTool, ListsTokenFilesByNameAndKind) {
  // The name has two dots, to show that the list keeps the full file name with its extension.
  const fs::path vs = dir_ / "skin.2.vso", ps = dir_ / "glow.pso";
  ASSERT_EQ(Tool({Put("skin.vsh", "vs.1.1\nmov oPos, v0\n").string(), "-o", vs.string()}).exitCode, 0);
  ASSERT_EQ(Tool({Put("glow.psh", "ps.1.1\nmov r0, v0\n").string(), "-o", ps.string()}).exitCode, 0);
  const fs::path list = dir_ / "shaders.bin";
  ShasmRun r = Tool({"--list", list.string(), vs.string(), ps.string()});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  // The entries follow the order of the arguments and hold the file name without its folder. The
  // flag is true for the pixel shader.
  EXPECT_EQ(Read(list), WriteShaderList({{"skin.2.vso", false, {}}, {"glow.pso", true, {}}}));

  const std::string text = Put("text.vsh", "vs.1.1\n").string();
  // The valid file comes first, yet the bad second one must keep the list from being written at
  // all.
  r = Tool({"--list", (dir_ / "x.bin").string(), vs.string(), text});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.err.find("text.vsh: not a shader token file"), std::string::npos) << r.err;
  EXPECT_FALSE(fs::exists(dir_ / "x.bin"));
  // A list without input files is a mistake in the arguments, hence 2.
  EXPECT_EQ(Tool({"--list", list.string()}).exitCode, 2);
}

}  // namespace
}  // namespace kes
