// kestrane-gfxrun as a program: the table scenarios of scenarios/ against their expected probe
// colours, the frame it writes, and its answers to bad scenarios.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

namespace kes {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// Runs the scenario program as a child process through the shell and judges it by its exit code,
// standard output and standard error. RunScenario writes inline JSON to a temporary file and
// passes it to RunTool, which quotes the arguments, redirects both streams to files and reads them
// back into a ToolRun; scenarios from the source tree go to RunTool directly. One parameterised
// suite takes its cases from a file list fixed at build time, the other from a table of faults.
// The single tests cover the frame file, device calls that fail without ending the run, and the
// usage text.
struct ToolRun {
  int exitCode = -1;
  std::string out;
  std::string err;
};

// Inside single quotes the shell interprets nothing, so spaces and dollar signs pass through. A
// quote in the text closes the string, adds an escaped quote and opens it again: a'b becomes
// 'a'\''b'. An empty string becomes '' and still counts as an argument.
std::string Quote(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

// Opened as binary so that the bytes of a BMP arrive unchanged, zeros included. A file that cannot
// be opened gives an empty string, not an error, so callers notice it through their own checks.
std::string ReadText(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

// Owns a fresh directory and deletes it with its contents on destruction. Paths made with
// operator/ are therefore good only while the object lives.
class TempDir {
 public:
  TempDir() {
    std::string templ = (fs::temp_directory_path() / "gfxrun-XXXXXX").string();
    // mkdtemp writes the chosen name over the XXXXXX in place, so it needs the writable buffer of
    // a local string.
    path_ = mkdtemp(templ.data());
  }
  ~TempDir() {
    // The error_code overload keeps a failed cleanup from throwing out of the destructor.
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  fs::path operator/(const std::string& name) const { return path_ / name; }

 private:
  fs::path path_;
};

ToolRun RunTool(const std::vector<std::string>& args) {
  TempDir io;
  std::string command = Quote(std::string(KES_BUILD_DIR) + "/kestrane-gfxrun");
  for (const std::string& a : args) command += " " + Quote(a);
  // The redirections stand outside the quotes so that the shell acts on them; only the file names
  // are quoted.
  command += " >" + Quote(io / "out") + " 2>" + Quote(io / "err");
  const int status = std::system(command.c_str());
  ToolRun run;
  // std::system returns a wait status, not an exit code. WEXITSTATUS has a meaning only after a
  // normal exit; otherwise the result is -1, which differs from the 0 and 2 the tests expect.
  run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  // Both files have to be read before io goes out of scope and takes them with it.
  run.out = ReadText(io / "out");
  run.err = ReadText(io / "err");
  return run;
}

// The scenario path comes first and the extra arguments follow it. The directory lives until
// RunTool has returned, so the file is there for the whole run.
ToolRun RunScenario(const std::string& text, std::vector<std::string> extra = {}) {
  TempDir dir;
  const fs::path file = dir / "scenario.json";
  // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
  // file before the program reads it.
  std::ofstream(file) << text;
  std::vector<std::string> args{file.string()};
  args.insert(args.end(), extra.begin(), extra.end());
  return RunTool(args);
}

// Compares two colours one 8-bit channel at a time, so that a difference cannot carry into the
// next channel. With a tolerance of 1, FF102030 and FF112131 match, while FF000100 and FF0000FF do
// not, although as numbers they differ by 1: their lowest channels are 0 and 255. The casts to int
// keep the subtraction from wrapping.
bool Near(uint32_t a, uint32_t b, int tol) {
  for (int sh = 0; sh < 32; sh += 8)
    if (std::abs(static_cast<int>((a >> sh) & 255) - static_cast<int>((b >> sh) & 255)) > tol) return false;
  return true;
}

fs::path ScenarioDir() { return fs::path(KES_SOURCE_DIR) / "tests/gfxrun/scenarios"; }

// ---- Table scenarios: each file lists its probes' expected colours under "expect". ----

class ScenarioTest : public ::testing::TestWithParam<std::string> {};

// Pairs the printed probe lines with the entries of "expect" by position, so the order of probes
// in the scenario matters. An entry holds x, y and the colour as hexadecimal text.
TEST_P(ScenarioTest, ProbesMatchExpectedColours) {
  const fs::path file = ScenarioDir() / GetParam();
  const json scenario = json::parse(ReadText(file));
  const ToolRun run = RunTool({file.string()});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  // A failed device call still exits with 0 and shows up only on standard error, so the exit code
  // alone would not catch it.
  EXPECT_EQ(run.err, "");
  std::istringstream lines(run.out);
  size_t i = 0;
  std::string line;
  const json& expect = scenario.at("expect");
  while (std::getline(lines, line)) {
    // Checked before expect[i] is read: a surplus line ends the test here instead of indexing past
    // the array.
    ASSERT_LT(i, expect.size()) << "extra probe line " << line;
    unsigned x = 0, y = 0, got = 0;
    ASSERT_EQ(std::sscanf(line.c_str(), "%u %u %8X", &x, &y, &got), 3) << line;
    const json& e = expect[i++];
    EXPECT_EQ(x, e[0].get<unsigned>());
    EXPECT_EQ(y, e[1].get<unsigned>());
    // Base 16 accepts the colour with or without a 0x prefix.
    const uint32_t want = static_cast<uint32_t>(std::stoul(e[2].get<std::string>(), nullptr, 16));
    EXPECT_TRUE(Near(got, want, 1)) << GetParam() << " at " << x << " " << y << ": got " << line.substr(line.rfind(' ') + 1)
                                    << ", want " << e[2].get<std::string>();
  }
  // The loop catches too many lines; this catches too few.
  EXPECT_EQ(i, expect.size());
}

// Every .json file of the folder, by name (listed by the build).
std::vector<std::string> ScenarioFiles() {
  std::vector<std::string> names;
  std::istringstream list(KES_GFXRUN_SCENARIOS);
  // Splits the list at its commas. Empty pieces, as between two commas in a row, are dropped,
  // since an empty name would point at the folder itself and make no valid test name.
  for (std::string name; std::getline(list, name, ',');)
    if (!name.empty()) names.push_back(name);
  return names;
}

INSTANTIATE_TEST_SUITE_P(Scenarios, ScenarioTest, ::testing::ValuesIn(ScenarioFiles()),
                         [](const ::testing::TestParamInfo<std::string>& p) {
                           // Test names may not contain a dot, so the name is cut at the first
                           // one: a.json runs as a. Two files with the same text before their
                           // first dot would clash.
                           return p.param.substr(0, p.param.find('.'));
                         });

// ---- Frame output ----

TEST(GfxRun, OutWritesBottomUpPaddedBmp) {
  // 3 x 2: the top row red, the bottom row blue; rows of 9 bytes padded to 12.
  TempDir dir;
  // The frame goes to a directory of this test's own, because the one RunScenario makes is gone
  // when it returns.
  const fs::path bmp = dir / "frame.bmp";
  const ToolRun run = RunScenario(R"({"width": 3, "height": 2, "steps": [
      {"op": "Clear", "color": "0xFF0000FF"},
      {"op": "Clear", "color": "0xFFFF0000", "rects": [[0, 0, 3, 1]]},
      {"op": "Present"}]})",
                                  {"--out", bmp.string()});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  const std::string b = ReadText(bmp);
  // 54 bytes are the file header of 14 and the info header of 40; 24 are two rows of 12. Being an
  // ASSERT, it also guards the byte and substring reads below.
  ASSERT_EQ(b.size(), 54u + 24u);
  EXPECT_EQ(b.substr(0, 2), "BM");
  // Bits per pixel stand at offset 14 of the info header, hence 14 + 14 = 28 in the file.
  EXPECT_EQ(static_cast<uint8_t>(b[28]), 24);
  // First stored row is the bottom one (blue, B G R order), then its padding.
  EXPECT_EQ(b.substr(54, 12), std::string("\xFF\0\0\xFF\0\0\xFF\0\0\0\0\0", 12));
  // The top row is stored last, and red in B G R order is 0 0 FF. The length is given because the
  // literal contains zeros: without it this string would end before its first character.
  EXPECT_EQ(b.substr(66, 12), std::string("\0\0\xFF\0\0\xFF\0\0\xFF\0\0\0", 12));
}

// ---- Faults ----

struct FaultCase {
  // Used unchanged as the test name, so it must be unique and made of letters, digits or
  // underscores.
  const char* name;
  const char* scenario;
  const char* message;  // part of the message on standard error
};

// GoogleTest finds this by argument-dependent lookup and prints the case name in place of the raw
// struct.
void PrintTo(const FaultCase& c, std::ostream* os) { *os << c.name; }

class FaultTest : public ::testing::TestWithParam<FaultCase> {};

// Exit code 2 marks a scenario the program refuses, in contrast to a device call that fails, which
// leaves the code at 0. The message is searched as a part, so text around it may vary.
TEST_P(FaultTest, NamesTheStepAndExitsWithTwo) {
  const ToolRun run = RunScenario(GetParam().scenario);
  EXPECT_EQ(run.exitCode, 2);
  EXPECT_NE(run.err.find(GetParam().message), std::string::npos) << run.err;
}

// Messages count steps from 1 but vertices and mip levels from 0, and faults of the whole
// scenario, such as a width of 0, name no step. The case with stage "0" shows that a number in a
// string is accepted: its first step passes and the error comes from step 2. In the level case,
// level 1 of a 2 x 2 texture is 1 x 1, so one texel is expected. 65536 is the first index that 16
// bits cannot hold.
const FaultCase kFaults[] = {
    {"UnknownOp", R"({"steps": [{"op": "BeginScene"}, {"op": "DrawSomething"}]})",
     "step 2 (DrawSomething): unknown op \"DrawSomething\""},
    {"UnknownRenderState", R"({"steps": [{"op": "SetRenderState", "state": "ALPHABLEND", "value": 1}]})",
     "step 1 (SetRenderState): unknown render state \"ALPHABLEND\""},
    {"ValueOfAnotherKind", R"({"steps": [{"op": "SetRenderState", "state": "SRCBLEND", "value": "MODULATE"}]})",
     "step 1 (SetRenderState): unknown blend \"MODULATE\" in \"value\""},
    {"NumberInAStringThenUnknownOp",
     R"({"steps": [{"op": "SetTextureStageState", "stage": "0", "state": "COLOROP", "value": "ADD"}, {"op": "x"}]})",
     "step 2 (x)"},
    {"StageWrongType",
     R"({"steps": [{"op": "SetTextureStageState", "stage": [0], "state": "COLOROP", "value": "ADD"}]})",
     "step 1 (SetTextureStageState): \"stage\" must be a whole number"},
    {"FloatStateGivenName", R"({"steps": [{"op": "SetRenderState", "state": "FOGSTART", "value": "NEAR"}]})",
     "step 1 (SetRenderState): \"value\" must be a number"},
    {"MissingArgument", R"({"steps": [{"op": "SetTexture", "stage": 0, "texture": "nothing"}]})",
     "step 1 (SetTexture): no texture \"nothing\""},
    {"OpNotAString", R"({"steps": [{"op": 3}]})", "step 1: \"op\" must be a string"},
    {"StepsNotArray", R"({"steps": {}})", "\"steps\" must be an array"},
    {"BadJson", R"({"steps": [)", "is not valid JSON"},
    {"WrongTexelCount",
     R"({"steps": [{"op": "CreateTexture", "id": "t", "width": 2, "height": 2, "format": "A8R8G8B8", "texels": [1]}]})",
     "step 1 (CreateTexture): \"texels\" must be an array of 4 ARGB numbers"},
    {"TexelByteTooLarge",
     R"({"steps": [{"op": "CreateTexture", "id": "t", "width": 1, "height": 1, "format": "L8", "texels": [256]}]})",
     "step 1 (CreateTexture): a texel byte must be 0 to 255"},
    {"VertexOfWrongLength",
     R"({"steps": [{"op": "DrawPrimitiveUP", "primitive": "TRIANGLELIST", "fvf": "XYZRHW|DIFFUSE",
                    "vertices": [[0, 0, 0, 1]]}]})",
     "step 1 (DrawPrimitiveUP): vertex 0 must be an array of 5 values"},
    {"UnknownFvfFlag",
     R"({"steps": [{"op": "DrawPrimitiveUP", "primitive": "TRIANGLELIST", "fvf": ["XYZ", "COLOUR"],
                    "vertices": [[0, 0, 0]]}]})",
     "unknown vertex format flag \"COLOUR\""},
    {"ProbeOutside", R"({"width": 8, "height": 8, "steps": [{"op": "probe", "x": 8, "y": 0}]})",
     "step 1 (probe): point 8 0 is outside the 8 x 8 target"},
    {"UnknownStateBlock", R"({"steps": [{"op": "ApplyStateBlock", "id": "sb"}]})",
     "step 1 (ApplyStateBlock): no state block \"sb\""},
    {"UnknownVertexShader", R"({"steps": [{"op": "SetVertexShader", "shader": "vs"}]})",
     "step 1 (SetVertexShader): no vertex shader \"vs\""},
    {"ConstantsNotInFours", R"({"steps": [{"op": "SetVertexShaderConstant", "register": 0, "values": [1, 2, 3]}]})",
     "step 1 (SetVertexShaderConstant): \"values\" must be an array of numbers, four a register"},
    {"BadSize", R"({"width": 0, "steps": []})", "\"width\" must be a whole number from 1 to 8192"},
    {"ShaderTextSyntax", R"({"steps": [{"op": "CreatePixelShader", "id": "ps", "text": "ps.1.1\nmov r0, q0"}]})",
     "step 1 (CreatePixelShader): shader text: line 2: unknown register in 'q0'"},
    {"ShaderTextNotText", R"({"steps": [{"op": "CreatePixelShader", "id": "ps", "text": 3}]})",
     "step 1 (CreatePixelShader): \"text\" must be a string or an array of lines"},
    {"UnknownVertexBuffer", R"({"steps": [{"op": "SetStreamSource", "stream": 0, "buffer": "vb"}]})",
     "step 1 (SetStreamSource): no vertex buffer \"vb\""},
    {"UnknownIndexBuffer", R"({"steps": [{"op": "SetIndices", "buffer": "ib"}]})",
     "step 1 (SetIndices): no index buffer \"ib\""},
    {"IndexTooLarge", R"({"steps": [{"op": "CreateIndexBuffer", "id": "ib", "indices": [65536]}]})",
     "step 1 (CreateIndexBuffer): an index does not fit INDEX16"},
    {"IndexBufferFormat", R"({"steps": [{"op": "CreateIndexBuffer", "id": "ib", "format": "A8", "indices": [0]}]})",
     "step 1 (CreateIndexBuffer): \"format\" must be INDEX16 or INDEX32"},
    {"DrawWithoutCount", R"({"steps": [{"op": "DrawPrimitive", "primitive": "TRIANGLELIST"}]})",
     "step 1 (DrawPrimitive): missing \"count\""},
    {"UnknownCubeFace",
     R"({"steps": [{"op": "CreateCubeTexture", "id": "c", "edge": 1, "format": "A8R8G8B8", "faces": {"UP": [0]}}]})",
     "step 1 (CreateCubeTexture): unknown cube face \"UP\""},
    {"CubeFaceTexels",
     R"({"steps": [{"op": "CreateCubeTexture", "id": "c", "edge": 1, "format": "A8R8G8B8",
                    "faces": {"NEGATIVEZ": [0, 1]}}]})",
     "step 1 (CreateCubeTexture): face NEGATIVEZ: \"texels\" must be an array of 1 ARGB numbers"},
    {"MoreLevelsThanTheTexture",
     R"({"steps": [{"op": "CreateTexture", "id": "t", "width": 1, "height": 1, "format": "A8R8G8B8",
                    "texels": [[0], [0]]}]})",
     "step 1 (CreateTexture): \"texels\" gives 2 levels; the texture has 1"},
    {"WrongTexelCountOfALevel",
     R"({"steps": [{"op": "CreateTexture", "id": "t", "width": 2, "height": 2, "levels": 2, "format": "A8R8G8B8",
                    "texels": [[0, 0, 0, 0], [0, 0]]}]})",
     "step 1 (CreateTexture): level 1: \"texels\" must be an array of 1 ARGB numbers"},
    {"ClipPlaneOfThree", R"({"steps": [{"op": "SetClipPlane", "index": 0, "plane": [1, 0, 0]}]})",
     "step 1 (SetClipPlane): \"plane\" must be an array of 4 numbers"},
};

INSTANTIATE_TEST_SUITE_P(Faults, FaultTest, ::testing::ValuesIn(kFaults),
                         [](const ::testing::TestParamInfo<FaultCase>& p) { return p.param.name; });

TEST(GfxRun, FailingDeviceCallIsReportedAndTheRunGoesOn) {
  // Stage 9 does not exist: the call fails, the run carries on to the probe.
  const ToolRun run = RunScenario(R"({"width": 4, "height": 4, "steps": [
      {"op": "SetTextureStageState", "stage": 9, "state": "COLOROP", "value": "ADD"},
      {"op": "Clear", "color": "0xFF112233"},
      {"op": "probe", "points": [[1, 2]]}]})");
  EXPECT_EQ(run.exitCode, 0);
  // Compared whole, so that a further message from the later steps would fail the test too.
  EXPECT_EQ(run.err, "step 1 (SetTextureStageState): D3DERR_INVALIDCALL\n");
  EXPECT_EQ(run.out, "1 2 FF112233\n");
}

TEST(GfxRun, MalformedShaderTokensFailTheCallOnly) {
  // A stream without its version token: the device refuses it and the run goes on.
  const ToolRun run = RunScenario(R"({"width": 4, "height": 4, "steps": [
      {"op": "CreateVertexShader", "id": "vs", "declaration": ["0x20000000", "0x40020000", "0xFFFFFFFF"],
       "function": [1, "0xC00F0000", "0x90E40000", "0x0000FFFF"]},
      {"op": "probe", "x": 0, "y": 0}]})");
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(run.err, "step 1 (CreateVertexShader): D3DERR_INVALIDCALL\n");
  // Nothing is cleared here, so just the length is checked: "0 0 " is 4 characters, the colour 8
  // and the newline 1, together 13.
  EXPECT_EQ(run.out.size(), 13u) << run.out;
}

TEST(GfxRun, UsageWithoutScenario) {
  const ToolRun run = RunTool({});
  // Wrong usage shares its exit code with a bad scenario, so the text below is what tells them
  // apart.
  EXPECT_EQ(run.exitCode, 2);
  EXPECT_NE(run.err.find("usage: kestrane-gfxrun SCENARIO.json [--out FRAME.bmp]"), std::string::npos);
}

}  // namespace
}  // namespace kes
