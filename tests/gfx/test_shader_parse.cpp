// Vertex shader declarations and token streams: what is accepted, what is refused, and that
// every vs.1.x instruction translates to GLSL the driver compiles.
#include <gtest/gtest.h>

#include <epoxy/gl.h>

#include <cstring>
#include <random>
#include <vector>

#include "GfxTest.h"
#include "gfx/Shader.h"
#include "gfx/ShaderAsm.h"

namespace kes::gfx {
namespace {

// Gives the bit pattern of a float as a token word, for example 0x3F800000 for 1. The bytes are
// copied because reading the float through a uint32_t pointer would break the aliasing rules.
uint32_t F(float f) {
  uint32_t u;
  std::memcpy(&u, &f, 4);
  return u;
}

constexpr uint32_t kVs11 = VS_VERSION_TOKEN(1, 1);
const uint32_t kPos = ShaderDst(SRT_RASTOUT, SRO_POSITION);
// Builds a destination word, so it belongs in the first parameter place of an instruction. The
// mask bits are x=1, y=2, z=4, w=8, and the default writes all four.
uint32_t R(uint32_t i, uint32_t mask = 0xF) { return ShaderDst(SRT_TEMP, i, mask); }
// The source form of the same register; it is not interchangeable with R, since a source word
// carries a swizzle and a modifier where a destination has its mask. 0xE4 reads xyzw in order,
// 0x1B reads wzyx and 0x55 repeats y.
uint32_t Rs(uint32_t i, uint32_t sw = 0xE4, uint32_t mod = SSM_NONE) { return ShaderSrc(SRT_TEMP, i, sw, mod); }
uint32_t V(uint32_t i) { return ShaderSrc(SRT_INPUT, i); }
// Source form with an optional swizzle and no modifier. Relative addressing is added by the
// caller, by setting the flag on the returned word.
uint32_t C(uint32_t i, uint32_t sw = 0xE4) { return ShaderSrc(SRT_CONST, i, sw); }

TEST(VertexDeclaration, StreamLayoutAndConstants) {
  // The constant load names c4 and a count of 2, so the eight floats after it fill c4 with 1 to 4
  // and c5 with 5 to 8. Stream words switch where the following registers read from, so v5 belongs
  // to stream 1.
  const uint32_t tokens[] = {VsdConst(4, 2), F(1), F(2), F(3), F(4), F(5), F(6), F(7), F(8),
                             VsdStream(0),   VsdReg(0, VSDT_FLOAT3), VsdReg(1, VSDT_FLOAT3),
                             VsdReg(3, VSDT_FLOAT3), VsdSkip(1), VsdReg(7, VSDT_FLOAT2),
                             VsdStream(1), VsdReg(5, VSDT_D3DCOLOR), VSD_END_TOKEN};
  VertexDeclaration d;
  ASSERT_EQ(ParseVertexDeclaration(tokens, std::size(tokens), &d), res::OK);
  // The count includes the end token.
  EXPECT_EQ(d.tokenCount, std::size(tokens));
  // Fatal, because the loop below indexes five elements.
  ASSERT_EQ(d.elements.size(), 5u);
  // Each float3 takes 12 bytes, so the first three registers start at 0, 12 and 24 and end at 36.
  // The skip adds one 4-byte word, which puts v7 at 40. A new stream starts again at 0.
  const uint32_t offsets[] = {0, 12, 24, 40, 0};
  const uint32_t regs[] = {0, 1, 3, 7, 5};
  for (size_t i = 0; i < 5; ++i) {
    EXPECT_EQ(d.elements[i].reg, regs[i]);
    EXPECT_EQ(d.elements[i].offset, offsets[i]) << i;
  }
  EXPECT_EQ(d.elements[4].stream, 1u);
  // The stride is where the last element ends: 40 plus 8 bytes of float2 gives 48. The colour in
  // stream 1 is one packed word, hence 4.
  EXPECT_EQ(d.strides[0], 48u);
  EXPECT_EQ(d.strides[1], 4u);
  ASSERT_EQ(d.constants.size(), 2u);
  EXPECT_EQ(d.constants[1].reg, 5u);
  // The last float of the load, which shows that the second register takes words 5 to 8 and does
  // not repeat the first four.
  EXPECT_EQ(d.constants[1].value[3], 8.0f);
}

TEST(VertexDeclaration, MalformedRefused) {
  // The top three bits of a word give its kind. The two cases that shift by 29 hold a tessellator
  // word and a word of kind 6, and both must be refused. The constant load from c94 with count 3
  // would reach c96 and also lacks most of its twelve floats.
  const std::vector<std::vector<uint32_t>> cases = {
      {VsdStream(0), VsdReg(0, VSDT_FLOAT3)},                              // no end
      {VsdReg(0, VSDT_FLOAT3), VSD_END_TOKEN},                             // data before a stream
      {VsdStream(0), VsdReg(0, 9), VSD_END_TOKEN},                         // unknown type
      {VsdStream(0), VsdReg(0, VSDT_FLOAT3), VsdReg(0, VSDT_FLOAT2), VSD_END_TOKEN},  // twice
      {VsdConst(94, 3), F(0), F(0), F(0), F(0), VSD_END_TOKEN},            // past c95, short
      {VsdConst(0, 1), F(0), F(0)},                                        // truncated load
      {VSD_TESSELLATOR << 29, VSD_END_TOKEN},
      {6u << 29, VSD_END_TOKEN},
      {},
  };
  for (size_t i = 0; i < cases.size(); ++i) {
    VertexDeclaration d;
    // An empty vector may return a null pointer from data(). The dummy keeps the pointer valid, so
    // the empty case tests a count of zero and nothing else.
    const uint32_t dummy = 0;
    EXPECT_EQ(ParseVertexDeclaration(cases[i].empty() ? &dummy : cases[i].data(), cases[i].size(), &d),
              res::INVALIDCALL)
        << "case " << i;
  }
}

TEST(VertexShaderParse, AcceptsCommentsAndMacros) {
  // The comment claims two payload words, which must not be taken for instructions. a0.x is loaded
  // from c8.x before the last mov uses it as an offset to c10.
  const uint32_t tokens[] = {kVs11, SHADER_COMMENT_OPCODE | 2u << 16, 0x12345678, 0x9ABCDEF0,
                             SIO_M4x4, kPos, V(0), C(0),
                             SIO_MOV, ShaderDst(SRT_ADDR, 0, 1), C(8, 0),
                             SIO_MOV, ShaderDst(SRT_ATTROUT, 0), ShaderSrc(SRT_CONST, 10) | SHADER_ADDR_RELATIVE,
                             SHADER_END_TOKEN};
  ParsedShader sh;
  ASSERT_EQ(ParseVertexShader(tokens, std::size(tokens), &sh), res::OK);
  // Three entries: the comment leaves none, and the m4x4 macro stays a single instruction instead
  // of being expanded into its four rows.
  EXPECT_EQ(sh.code.size(), 3u);
  EXPECT_TRUE(sh.code[2].src[0].relative);
  // The word count does include what the code list leaves out: the version, the comment with its
  // payload, and the end token.
  EXPECT_EQ(sh.tokenCount, std::size(tokens));
}

TEST(VertexShaderParse, MalformedRefused) {
  struct Case {
    const char* what;
    // Apart from the rule named by the case, a stream should be valid. Otherwise it could be
    // refused for another reason, and the test would go on passing after the rule was lost.
    std::vector<uint32_t> tokens;
  };
  // Limits are tested at the first value outside them: r12, v16, c96 and oT8. A matrix reads one
  // constant per row, so m4x4 from c93 needs c93 to c96 and fails on the last. The assembler and
  // disassembler accept lrp in a vertex shader, but the parser refuses it, so text that assembles
  // is not thereby a valid program.
  const std::vector<Case> cases = {
      {"empty", {}},
      {"pixel version", {PS_VERSION_TOKEN(1, 1), SHADER_END_TOKEN}},
      {"vs.2.0", {VS_VERSION_TOKEN(2, 0), SHADER_END_TOKEN}},
      {"no end", {kVs11, SIO_MOV, kPos, V(0)}},
      {"truncated parameters", {kVs11, SIO_MAD, kPos, V(0)}},
      {"unknown opcode", {kVs11, 60, kPos, V(0), SHADER_END_TOKEN}},
      {"pixel opcode", {kVs11, SIO_LRP, kPos, V(0), V(0), V(0), SHADER_END_TOKEN}},
      {"parameter for opcode", {kVs11, kPos, SHADER_END_TOKEN}},
      {"opcode for parameter", {kVs11, SIO_MOV, kPos, SIO_MOV, SHADER_END_TOKEN}},
      {"write an input", {kVs11, SIO_MOV, ShaderDst(SRT_INPUT, 0), V(0), SHADER_END_TOKEN}},
      {"read an output", {kVs11, SIO_MOV, kPos, ShaderSrc(SRT_ATTROUT, 0), SHADER_END_TOKEN}},
      {"temp r12", {kVs11, SIO_MOV, R(12), V(0), SHADER_END_TOKEN}},
      {"input v16", {kVs11, SIO_MOV, R(0), V(16), SHADER_END_TOKEN}},
      {"const c96", {kVs11, SIO_MOV, R(0), C(96), SHADER_END_TOKEN}},
      {"m4x4 rows past c95", {kVs11, SIO_M4x4, kPos, V(0), C(93), SHADER_END_TOKEN}},
      {"two constants", {kVs11, SIO_ADD, R(0), C(0), C(1), SHADER_END_TOKEN}},
      {"oT8", {kVs11, SIO_MOV, ShaderDst(SRT_TEXCRDOUT, 8), V(0), SHADER_END_TOKEN}},
      {"fog beyond x", {kVs11, SIO_MOV, ShaderDst(SRT_RASTOUT, SRO_FOG, 3), V(0), SHADER_END_TOKEN}},
      {"a0 in vs.1.0", {VS_VERSION_TOKEN(1, 0), SIO_MOV, ShaderDst(SRT_ADDR, 0, 1), V(0), SHADER_END_TOKEN}},
      {"a0 by add", {kVs11, SIO_ADD, ShaderDst(SRT_ADDR, 0, 1), V(0), V(1), SHADER_END_TOKEN}},
      {"relative temp", {kVs11, SIO_MOV, R(0), Rs(1) | SHADER_ADDR_RELATIVE, SHADER_END_TOKEN}},
      {"relative in vs.1.0",
       {VS_VERSION_TOKEN(1, 0), SIO_MOV, R(0), C(0) | SHADER_ADDR_RELATIVE, SHADER_END_TOKEN}},
      {"pixel modifier", {kVs11, SIO_MOV, R(0), Rs(1, 0xE4, SSM_BIAS), SHADER_END_TOKEN}},
      {"saturate", {kVs11, SIO_MOV, R(0) | SHADER_DSTMOD_SATURATE, V(0), SHADER_END_TOKEN}},
      {"empty mask", {kVs11, SIO_MOV, R(0, 0), V(0), SHADER_END_TOKEN}},
      {"co-issue", {kVs11, SIO_MOV | 0x40000000u, R(0), V(0), SHADER_END_TOKEN}},
      {"matrix reads its result", {kVs11, SIO_M4x4, R(0), Rs(0), C(0), SHADER_END_TOKEN}},
      {"long comment", {kVs11, SHADER_COMMENT_OPCODE | 9u << 16, 0, SHADER_END_TOKEN}},
  };
  for (const Case& c : cases) {
    // A new result for each case, so that nothing parsed from one stream can influence the next.
    ParsedShader sh;
    // Stands in for the possibly null pointer of the empty stream, as the count alone should cause
    // the refusal.
    const uint32_t dummy = 0;
    EXPECT_EQ(ParseVertexShader(c.tokens.empty() ? &dummy : c.tokens.data(), c.tokens.size(), &sh),
              res::INVALIDCALL)
        << c.what;
  }
}

// A matrix macro is charged for its rows and not as one instruction. With four slots each, 33 of
// them need 132, over the vs.1.1 limit of 128, while 32 need exactly 128 and must pass.
TEST(VertexShaderParse, TooManyInstructions) {
  std::vector<uint32_t> t = {kVs11};
  for (int i = 0; i < 33; ++i) t.insert(t.end(), {SIO_M4x4, R(1), V(0), C(0)});
  t.push_back(SHADER_END_TOKEN);
  ParsedShader sh;
  EXPECT_EQ(ParseVertexShader(t.data(), t.size(), &sh), res::INVALIDCALL);
  // Removes the last m4x4, which is four words long, and leaves the end token behind it in place.
  t.erase(t.end() - 5, t.end() - 1);
  EXPECT_EQ(ParseVertexShader(t.data(), t.size(), &sh), res::OK);
}

TEST(VertexShaderParse, RandomStreamsNeverCrash) {
  // The fixed seed makes a crash repeatable. Return values are not checked in this test: its
  // purpose is to run the parsers and the GLSL writer over odd input, best with a memory checker.
  std::mt19937 rng(7);
  // Includes a comment that claims three words, which often runs past a stream of at most twelve,
  // and words with all bits set or none.
  const uint32_t pool[] = {kVs11, SIO_MOV, SIO_M4x4, SIO_LIT, kPos, V(0), C(3), R(2), SHADER_END_TOKEN,
                           SHADER_COMMENT_OPCODE | 3u << 16, 0xFFFFFFFFu, 0};
  for (int n = 0; n < 20000; ++n) {
    // At least one word, so the assignment to t[0] below is valid. No end token is forced, which
    // makes the parser rely on the count to stop.
    std::vector<uint32_t> t(1 + rng() % 12);
    for (uint32_t& w : t) w = rng() % 3 ? pool[rng() % std::size(pool)] : static_cast<uint32_t>(rng());
    // Half of the streams get a valid version; without it nearly all would be refused at the first
    // word and the instruction checks would hardly run.
    if (rng() % 2) t[0] = kVs11;
    ParsedShader sh;
    // Source is generated for accepted programs alone, since a refused one may leave the parsed
    // result incomplete.
    if (ParseVertexShader(t.data(), t.size(), &sh) == res::OK) (void)VertexShaderSource(sh, true);
    // The same words are also read as a declaration, which has its own token kinds and lengths and
    // so its own ways to run past the end.
    VertexDeclaration d;
    (void)ParseVertexDeclaration(t.data(), t.size(), &d);
  }
}

// Every instruction, with swizzles, negation, write masks and relative addressing, compiles.
class VertexShaderGlsl : public testing::GfxTest {};

// Uses the fixture because the GL calls below need a current context. Compiling is as far as it
// goes: the test shows that the generated GLSL is valid, not that it computes the right values.
TEST_F(VertexShaderGlsl, EveryInstructionCompiles) {
  // The program has to pass the parser before anything compiles, so it keeps the vs.1.1 rules. No
  // instruction reads two different constants, a0.x is written before m4x3 uses it, and the masks
  // fit the rows: 7 for the three of m4x3 and m3x3, 3 for the two of m3x2. frc also writes just x
  // and y.
  const uint32_t tokens[] = {
      kVs11,
      SIO_NOP,
      SIO_MOV, R(0), V(0),
      SIO_ADD, R(1, 3), Rs(0, 0x1B, SSM_NEG), C(1),
      SIO_MAD, R(2), Rs(0), Rs(1), C(2),
      SIO_MUL, R(3), Rs(2), V(1),
      SIO_RCP, R(4, 1), Rs(3, 0x55),
      SIO_RSQ, R(4, 2), Rs(3),
      SIO_DP3, R(5, 4), Rs(0), Rs(1),
      SIO_DP4, R(5, 8), Rs(0), C(3),
      SIO_MIN, R(6), Rs(0), Rs(1),
      SIO_MAX, R(6), Rs(6), V(2),
      SIO_SLT, R(7), Rs(6), Rs(5),
      SIO_SGE, R(7), Rs(7), C(0),
      SIO_EXP, R(8), Rs(7, 0x00),
      SIO_LOG, R(8), Rs(8),
      SIO_LIT, R(9), Rs(8),
      SIO_DST, R(10), Rs(9), Rs(8),
      SIO_FRC, R(11, 3), Rs(10),
      SIO_EXPP, R(11), Rs(11),
      SIO_LOGP, R(11), Rs(11),
      SIO_MOV, ShaderDst(SRT_ADDR, 0, 1), Rs(11, 0x00),
      SIO_M4x4, kPos, V(0), C(4),
      SIO_M4x3, ShaderDst(SRT_TEXCRDOUT, 0, 7), V(0), ShaderSrc(SRT_CONST, 8) | SHADER_ADDR_RELATIVE,
      SIO_M3x4, ShaderDst(SRT_TEXCRDOUT, 1), V(3), C(12),
      SIO_M3x3, R(1, 7), V(3), C(16),
      SIO_M3x2, ShaderDst(SRT_TEXCRDOUT, 7, 3), Rs(1), C(20),
      SIO_MOV, ShaderDst(SRT_ATTROUT, 0), Rs(9),
      SIO_MOV, ShaderDst(SRT_ATTROUT, 1), Rs(10),
      SIO_MOV, ShaderDst(SRT_RASTOUT, SRO_FOG, 1), Rs(11),
      SIO_MOV, ShaderDst(SRT_RASTOUT, SRO_POINT_SIZE, 1), Rs(11),
      SHADER_END_TOKEN,
  };
  ParsedShader sh;
  // Fatal, as the loop would otherwise generate source from a refused program and report confusing
  // compile errors.
  ASSERT_EQ(ParseVertexShader(tokens, std::size(tokens), &sh), res::OK);
  // The flag changes the generated source, so both forms are compiled from the same parsed
  // program.
  for (bool fog : {false, true}) {
    const std::string src = VertexShaderSource(sh, fog);
    const GLuint s = glCreateShader(GL_VERTEX_SHADER);
    // Points into src, which must stay alive and unchanged until glShaderSource has copied the
    // text. The null length array tells GL that the string ends at its zero byte.
    const char* p = src.c_str();
    glShaderSource(s, 1, &p, nullptr);
    glCompileShader(s);
    // Starts as failure, so a status query that writes nothing cannot pass for a successful
    // compile.
    GLint ok = 0;
    glGetShaderiv(s, GL_COMPILE_STATUS, &ok);
    // Cleared first so that it is a valid empty string even if GL returns no log. Longer logs are
    // cut to fit the buffer.
    char log[2048] = {};
    glGetShaderInfoLog(s, sizeof log, nullptr, log);
    // Status and log have been copied out by now, so the shader can be deleted before the check,
    // whether or not it passes.
    glDeleteShader(s);
    EXPECT_TRUE(ok) << log << "\n" << src;
  }
}


constexpr uint32_t kPs11 = PS_VERSION_TOKEN(1, 1);
// The destination form of a texture register. Where an instruction reads one, the tests build the
// word with ShaderSrc, because the two layouts differ.
uint32_t T(uint32_t i) { return ShaderDst(SRT_TEXTURE, i); }

TEST(PixelShaderParse, MalformedOrUnsupportedRefused) {
  struct Case {
    const char* what;
    std::vector<uint32_t> tokens;
  };
  // ps.1.1 has r0 and r1, c0 to c7 and eight arithmetic slots, so r2, c8 and a ninth mov are the
  // first values refused. In the colour pair both halves write rgb, mask 7, whereas a co-issued
  // pair needs one colour and one alpha half. The def cut short holds two of its four numbers and
  // no end token.
  const std::vector<Case> cases = {
      {"vertex version", {kVs11, SHADER_END_TOKEN}},
      {"ps.1.5", {PS_VERSION_TOKEN(1, 5), SHADER_END_TOKEN}},
      {"no end", {kPs11, SIO_MOV, R(0), ShaderSrc(SRT_INPUT, 0)}},
      {"vertex opcode", {kPs11, SIO_M4x4, R(0), ShaderSrc(SRT_INPUT, 0), C(0), SHADER_END_TOKEN}},
      {"texbem of an unread register", {kPs11, SIO_TEXBEM, T(1), ShaderSrc(SRT_TEXTURE, 0), SHADER_END_TOKEN}},
      {"r2", {kPs11, SIO_MOV, R(2), C(0), SHADER_END_TOKEN}},
      {"c8", {kPs11, SIO_MOV, R(0), C(8), SHADER_END_TOKEN}},
      {"dp4 in 1.1", {kPs11, SIO_DP4, R(0), C(0), C(1), SHADER_END_TOKEN}},
      {"tex after arithmetic", {kPs11, SIO_MOV, R(0), C(0), SIO_TEX, T(0), SHADER_END_TOKEN}},
      {"co-issue first", {kPs11, SIO_MOV | SHADER_COISSUE, R(0, 8), C(0), SHADER_END_TOKEN}},
      {"co-issue colour pair", {kPs11, SIO_MOV, R(0, 7), C(0), SIO_MOV | SHADER_COISSUE, R(1, 7), C(1), SHADER_END_TOKEN}},
      {"def truncated", {kPs11, SIO_DEF, ShaderDst(SRT_CONST, 0), 0, 0}},
      {"def into a temp", {kPs11, SIO_DEF, R(0), 0, 0, 0, 0, SHADER_END_TOKEN}},
      {"shift x8", {kPs11, SIO_MOV, R(0) | 3u << 24, C(0), SHADER_END_TOKEN}},
      {"relative", {kPs11, SIO_MOV, R(0), C(0) | SHADER_ADDR_RELATIVE, SHADER_END_TOKEN}},
      {"nine instructions", {kPs11, SIO_MOV, R(0), C(0), SIO_MOV, R(0), C(0), SIO_MOV, R(0), C(0), SIO_MOV, R(0), C(0),
                             SIO_MOV, R(0), C(0), SIO_MOV, R(0), C(0), SIO_MOV, R(0), C(0), SIO_MOV, R(0), C(0),
                             SIO_MOV, R(0), C(0), SHADER_END_TOKEN}},
  };
  for (const Case& c : cases) {
    ParsedShader sh;
    // Unlike the vertex table, this one has no empty stream, so data() can be passed as it is.
    EXPECT_EQ(ParsePixelShader(c.tokens.data(), c.tokens.size(), &sh), res::INVALIDCALL) << c.what;
  }
}

// The rules of each pixel shader version, in assembly text.
TEST(PixelShaderParse, VersionRules) {
  struct Case {
    const char* text;
    // True expects OK and false expects INVALIDCALL; the parser gives no reason, so a refused case
    // should break one rule and be close to a case that is accepted.
    bool accepted;
  };
  // The texm3x2 cases show the pattern. After a pad in t1 that reads t0, the closing instruction
  // must write t2 and read t0 too: going to t3, reading t1, leaving out the pad or leaving the
  // sequence open are all refused. The arithmetic cases rest on a list of loaded t registers,
  // which texkill does not add to. For ps.1.4, the r registers written before the phase marker
  // decide which dependent reads are allowed after it.
  const std::vector<Case> cases = {
      // Texture instructions of ps.1.0-1.3 and their order.
      {"ps.1.1\ntex t0\ntexbem t1, t0\nmov r0, t1", true},
      {"ps.1.1\ntex t0\ntexbeml t1, t0_bx2\nmov r0, t1", true},
      {"ps.1.1\ntex t1\ntexbem t0, t1\nmov r0, t0", false},           // source after destination
      {"ps.1.1\ntex t0\ntex t0\nmov r0, t0", false},                   // one write per register
      {"ps.1.1\ntex t0\ntexbem t1, t0.a\nmov r0, t1", false},          // no swizzle
      {"ps.1.1\ntex t0\ntexbem t1, -t0\nmov r0, t1", false},           // no negation
      {"ps.1.1\ntex t0\ntexbem t1, r0\nmov r0, t1", false},            // texture registers only
      {"ps.1.1\ntex t0\ntexreg2ar t1, t0\ntexreg2gb t2, t0\nmov r0, t2", true},
      {"ps.1.1\ntex t0\ntexreg2rgb t1, t0\nmov r0, t1", false},        // ps.1.2 on
      {"ps.1.2\ntex t0\ntexreg2rgb t1, t0\ntexdp3 t2, t0\ntexdp3tex t3, t0\nmov r0, t1", true},
      {"ps.1.2\ntex t0\ntexm3x2pad t1, t0\ntexm3x2depth t2, t0\nmov r0, t0", false},  // ps.1.3
      {"ps.1.3\ntex t0\ntexm3x2pad t1, t0\ntexm3x2depth t2, t0\nmov r0, t0", true},
      {"ps.1.3\ntex t0\ntexm3x2pad t1, t0\ntexm3x2depth t2, t0\nmov r0, t2", false},  // used up by the depth
      {"ps.1.1\ntex t0\ntexm3x2pad t1, t0\ntexm3x2tex t2, t0\nmov r0, t2", true},
      {"ps.1.1\ntex t0\ntexm3x2tex t2, t0\nmov r0, t2", false},        // no pad
      {"ps.1.1\ntex t0\ntexm3x2pad t1, t0\nmov r0, t0", false},         // sequence left open
      {"ps.1.1\ntex t0\ntexm3x2pad t1, t0\ntexm3x2tex t3, t0\nmov r0, t3", false},  // not the next register
      {"ps.1.1\ntex t0\ntex t1\ntexm3x2pad t2, t0\ntexm3x2tex t3, t1\nmov r0, t3", false},  // other source
      {"ps.1.1\ntex t0\ntexm3x2pad t1, t0\ntexm3x2pad t2, t0\nmov r0, t0", false},
      {"ps.1.1\ntex t0\ntexm3x3pad t1, t0\ntexm3x3pad t2, t0\ntexm3x3tex t3, t0\nmov r0, t3", true},
      {"ps.1.1\ntex t0\ntexm3x3pad t1, t0\ntexm3x3tex t2, t0\nmov r0, t2", false},  // one pad short
      {"ps.1.1\ntex t0\ntexm3x3pad t1, t0\ntexm3x3pad t2, t0\ntexm3x3spec t3, t0, c0\nmov r0, t3", true},
      {"ps.1.1\ntex t0\ntexm3x3pad t1, t0\ntexm3x3pad t2, t0\ntexm3x3spec t3, t0, r0\nmov r0, t3", false},
      {"ps.1.1\ntex t0\ntexm3x3pad t1, t0\ntexm3x3pad t2, t0\ntexm3x3spec t3, t0, c0.a\nmov r0, t3", false},
      {"ps.1.1\ntex t0\ntexm3x3pad t1, t0\ntexm3x3pad t2, t0\ntexm3x3vspec t3, t0\nmov r0, t3", true},
      {"ps.1.1\ntex t0\ntexm3x3pad t1, t0\ntexm3x3pad t2, t0\ntexm3x3 t3, t0\nmov r0, t3", false},  // ps.1.2 on
      {"ps.1.1\ntex t0\ntexm3x3pad t1, t0\nmov r0, t0\ntexm3x3pad t2, t0", false},
      {"ps.1.1\ntexcoord t0\ntexkill t0\nmov r0, t0", true},
      {"ps.1.1\ntex t0\ntexbem_x2 t1, t0\nmov r0, t1", false},
      {"ps.1.1\ntex t0.rgb", false},
      // Arithmetic reads only t registers a texture instruction loaded.
      {"ps.1.1\nmov r0, t0", false},
      {"ps.1.1\ntex t1\nmov r0, t0", false},
      {"ps.1.1\ntex t0\nadd r0, v0, t1", false},
      {"ps.1.0\ntex t0\ntexcoord t1\nmad r0, t0, t1, t2", false},
      {"ps.1.1\ntex t0\nmov r0.rgb, t0\n+mov r0.a, t1", false},    // in the co-issued half
      {"ps.1.1\ntexkill t0\nmov r0, t0", false},                      // texkill loads nothing
      {"ps.1.1\ntex t0\nmov t1, t0\nmov r0, t1", false},             // an arithmetic write declares nothing
      {"ps.1.1\ntexcoord t3\nmov r0, t3", true},
      {"ps.1.1\ntex t0\ntexm3x2pad t1, t0\ntexm3x2tex t2, t0\nmul r0, t2, t1", true},
      {"ps.1.1\ntex t0\ntexbem t1, t0\nmov r0, t0\nmov t1.a, t0\nmul r0, r0, t1", true},
      // Source selectors before ps.1.4: whole register, .a, and .b in the alpha pipe from ps.1.1.
      {"ps.1.0\nmov r0, c0.a", true},
      {"ps.1.1\nmov r0.a, c0.b", true},
      {"ps.1.3\nmul r0.a, v0, c0.b", true},
      {"ps.1.2\nmov r0.rgb, c0\n+mov r0.a, c1.b", true},
      {"ps.1.1\ntex t0\nmov r0.rgb, t0\n+mov r0.a, t0.b", true},
      {"ps.1.0\nmov r0.a, c0.b", false},
      {"ps.1.1\nmov r0, c0.b", false},
      {"ps.1.3\nmov r0.rgb, c0.b", false},
      {"ps.1.2\nmov r0.rgb, c0.b\n+mov r0.a, c1", false},
      {"ps.1.1\nmov r0, c0.r", false},
      {"ps.1.2\nmov r0.a, c0.g", false},
      {"ps.1.3\nadd r0, c0, v0.rgb", false},
      {"ps.1.1\nmov r0, c0.wzyx", false},
      {"ps.1.1\nmov r0, r1.abgr", false},
      {"ps.1.4\nmov r0, c0.r\nmov r1, c0.wzyx", true},
      // Write masks.
      {"ps.1.1\nmov r0.rgb, c0\nmov r0.a, c1\nmov r1, c2", true},
      {"ps.1.1\nmov r0.rg, c0", false},
      {"ps.1.3\nmov r0.b, c0", false},
      {"ps.1.4\nmov r0.rg, c0\nmov r0.ba, c1\nmov r1.g, c2", true},
      // cnd of ps.1.0-1.3 decides on r0.a only.
      {"ps.1.1\ncnd r0, r0.a, c0, c1", true},
      {"ps.1.1\ncnd r0, r1.a, c0, c1", false},
      {"ps.1.1\ncnd r0, r0, c0, c1", false},
      {"ps.1.1\ncnd r0, -r0.a, c0, c1", false},
      {"ps.1.4\ncnd r0, r1, c0, c1", true},
      // ps.1.4 registers and phases.
      {"ps.1.4\ntexld r0, t0\ntexcrd r1.rgb, t1\nmul r0, r0, r1", true},
      {"ps.1.4\ntexld r0, t0\nphase\ntexld r1, r0\nmul r0, r1, v0", true},
      {"ps.1.4\ntexld r0, t0\ntexld r1, r0\nmov r0, r1", false},         // dependent read without phase
      {"ps.1.4\ntexld r0, t0\nmov r1, v0\nphase\nmov r0, r1", false},    // v0 in the first phase
      {"ps.1.4\ntexld r0, t0\nphase\nphase\nmov r0, r0", false},
      {"ps.1.4\ntexld r0, t0\ntexld r0, t1\nmov r0, r0", false},         // one sample per register and phase
      {"ps.1.4\ntexld r0, t0\nphase\ntexld r0, r0\nmov r0, r0", true},
      // A dependent read samples at an r register the first phase wrote.
      {"ps.1.4\nmov r3, c0\nphase\ntexld r1, r3\nmov r0, r1", true},
      {"ps.1.4\ntexcrd r2.rg, t0\nphase\ntexld r1, r2_dz\nmov r0, r1", true},
      {"ps.1.4\ntexld r0, t0\nphase\ntexld r1, r2\nmov r0, r1", false},
      {"ps.1.4\nmov r0, c0\nphase\ntexld r1, r0\ntexld r2, r5\nmov r0, r2", false},
      {"ps.1.4\ntexld r0, t0\nphase\ntexld r1, r0\ntexld r2, r1\nmov r0, r2", false},  // written in this phase
      {"ps.1.4\nmov r0, c0\nphase\nmov r4, c1\ntexld r1, r4\nmov r0, r1", false},
      {"ps.1.4\ntexkill r2\nmov r0, c0\nphase\ntexld r1, r2\nmov r0, r1", false},       // texkill writes nothing
      {"ps.1.4\nmov r0, c0\ntexld r1, t0", false},                         // texture after arithmetic
      {"ps.1.4\nmov r0, c0\nphase\ntexld r1, t0\nmul r0, r0, r1", true},
      {"ps.1.4\ntexld r6, t0", false},
      {"ps.1.4\ntexld r0, t6", false},
      {"ps.1.4\ntexld r0, t0.xy", false},
      {"ps.1.4\ntexld r0, t0_dw.xyw\ntexld r1, t1_dz\nmov r0, r1", true},
      {"ps.1.4\ntexld r0, t0_dz.xyw", false},
      {"ps.1.4\ntexld r0, t0_bx2", false},
      {"ps.1.4\nmov r0, t0", false},                                       // texture coordinates only in texld/texcrd
      {"ps.1.4\ntexcrd r0.a, t0", false},
      {"ps.1.4\ntexcrd r0, r1", false},
      {"ps.1.4\nmov r0, r1_dz", false},
      {"ps.1.4\nmov_x8 r5, c0_x2\nmov_d8 r0, -r5_x2", true},
      {"ps.1.1\nmov_x8 r0, c0", false},
      {"ps.1.1\nmov r0, c0_x2", false},
      {"ps.1.4\ntexld r0, t0\nbem r1.rg, r0, c0\nphase\ntexld r2, r1\nmov r0, r2", true},
      {"ps.1.4\ntexld r0, t0\nbem r1.rgb, r0, c0\nphase\nmov r0, r1", false},
      {"ps.1.4\ntexld r0, t0\nbem r1.rg, r0, c0", false},                  // bem needs a second phase
      {"ps.1.4\nphase\nbem r1.rg, r0, c0", false},
      {"ps.1.4\nbem r1.rg, r0, c0\nbem r2.rg, r0, c0\nphase\nmov r0, r1", false},
      {"ps.1.4\nmov r5, c0\nphase\ntexdepth r5\nmov r0, c0", true},      // texture first again after the marker
      {"ps.1.4\ntexcrd r5.rgb, t0\ntexdepth r5\nmov r0, c0", true},       // a single phase is the last one
      {"ps.1.4\ntexdepth r5\nphase\nmov r0, c0", false},
      {"ps.1.4\nmov r5, c0\nphase\ntexkill r5\nmov r0, c0", true},
      {"ps.1.4\ntexcrd r5.rgb, t0\nphase\ntexdepth r5\nmov r0, c0", true},
      {"ps.1.4\nphase\ntexdepth r4", false},
      {"ps.1.4\ntexld r0, t0\ntexld r1, t1\ntexld r2, t2\ntexld r3, t3\ntexld r4, t4\ntexld r5, t5\nmov r0, r5", true},
      {"ps.1.4\nmul r0.rgb, c0, c1\n+mov r0.a, c2\nphase\nmul r1.rgb, r0, v0\n+mov r1.a, v1", true},
      {"ps.1.4\ntexcrd r0.rgb, t0\n+mov r0.a, c2", false},                 // co-issue with a texture instruction
      {"ps.1.3\nphase", false},
      {"ps.1.3\ntexdepth r0", false},
      {"ps.1.4\ntexbem t1, t0", false},
  };
  for (const Case& c : cases) {
    std::vector<uint32_t> tokens;
    std::string error;
    // Refused programs must assemble as well, because the assembler checks spelling and the parser
    // checks the rules. A text the assembler itself rejects, such as texld in ps.1.1, belongs in
    // its own tests. This check is fatal and ends the whole table at the first bad text.
    ASSERT_TRUE(AssembleShader(c.text, &tokens, &error)) << error << "\n" << c.text;
    ParsedShader sh;
    // The whole stream is judged first. The loop after it then passes the same buffer with each
    // shorter count from 0 on, which leaves out at least the end token, so even accepted programs
    // must be refused. The words beyond the count are still in memory, so a parser that read on
    // would find a complete program and give itself away by returning OK.
    EXPECT_EQ(ParsePixelShader(tokens.data(), tokens.size(), &sh), c.accepted ? res::OK : res::INVALIDCALL) << c.text;
    // No word past the count is read.
    for (size_t n = 0; n + 1 < tokens.size(); ++n)
      EXPECT_EQ(ParsePixelShader(tokens.data(), n, &sh), res::INVALIDCALL) << c.text << " cut to " << n;
  }
}

TEST(PixelShaderParse, RandomStreamsNeverCrash) {
  // Its own fixed seed, so the streams repeat from run to run.
  std::mt19937 rng(11);
  // Has def, whose four raw numbers can make the parser step over several words at once, and a
  // co-issued add that may turn up without a first half.
  const uint32_t pool[] = {kPs11, SIO_MOV, SIO_TEX, SIO_DEF, SIO_CND, R(0), C(3), T(1), SHADER_END_TOKEN,
                           SHADER_COISSUE | SIO_ADD, 0xFFFFFFFFu, 0};
  for (int n = 0; n < 20000; ++n) {
    // One to twelve words. As the last one is random too, many streams have no end token and must
    // be stopped by the count.
    std::vector<uint32_t> t(1 + rng() % 12);
    for (uint32_t& w : t) w = rng() % 3 ? pool[rng() % std::size(pool)] : static_cast<uint32_t>(rng());
    if (rng() % 2) t[0] = kPs11;
    ParsedShader sh;
    // The def values are not taken from the parsed result: PixelShaderDefs walks the raw words
    // again. It is therefore called after a successful parse, when the lengths of the instructions
    // have been checked.
    if (ParsePixelShader(t.data(), t.size(), &sh) == res::OK)
      (void)PixelShaderSource(sh, PixelShaderDefs(t.data(), t.size()), true);
  }
}

// Shares the vertex tests' fixture for its GL context, in spite of the name. The program is built
// from words rather than text, so a fault in the assembler cannot affect this result.
TEST_F(VertexShaderGlsl, PixelInstructionsCompile) {
  // Texture instructions come first because the parser refuses them after arithmetic. There are
  // nine arithmetic instructions besides the nop, yet they fit the eight slots, because dp3 with
  // mask 7 and the co-issued mul with mask 8 form one pair. cnd reads r0 through 0xFF, the w
  // component, as it must before ps.1.4.
  const uint32_t tokens[] = {
      PS_VERSION_TOKEN(1, 3),
      SIO_DEF, ShaderDst(SRT_CONST, 2), F(0.5f), F(2.0f), F(-3.0f), F(1.0f),
      SIO_TEX, T(0), SIO_TEXCOORD, T(1), SIO_TEXKILL, T(2),
      SIO_ADD, R(0) | 1u << 24, ShaderSrc(SRT_TEXTURE, 0, 0xE4, SSM_SIGN), C(2, 0xFF),
      SIO_SUB, R(1) | SHADER_DSTMOD_SATURATE, Rs(0, 0xE4, SSM_COMP), ShaderSrc(SRT_INPUT, 1, 0xE4, SSM_NEG),
      SIO_MAD, R(1) | 0xFu << 24, Rs(1), Rs(0, 0xE4, SSM_BIASNEG), Rs(0, 0xE4, SSM_BIAS),
      SIO_DP3, R(0, 7), Rs(1, 0xE4, SSM_SIGNNEG), C(0),
      SIO_MUL | SHADER_COISSUE, R(0, 8), Rs(1), ShaderSrc(SRT_INPUT, 0),
      SIO_DP4, R(1), Rs(0), ShaderSrc(SRT_TEXTURE, 1),
      SIO_LRP, R(0), Rs(1), Rs(0), C(3),
      SIO_CND, R(0), Rs(0, 0xFF), Rs(1), C(4),
      SIO_CMP, R(0), Rs(0), Rs(1), C(5),
      SIO_NOP,
      SHADER_END_TOKEN,
  };
  ParsedShader sh;
  ASSERT_EQ(ParsePixelShader(tokens, std::size(tokens), &sh), res::OK);
  const std::vector<PixelShaderDef> defs = PixelShaderDefs(tokens, std::size(tokens));
  // Fatal, since defs[0] is read next.
  ASSERT_EQ(defs.size(), 1u);
  EXPECT_EQ(defs[0].reg, 2u);
  // The extracted value is still -3. Limiting it to the constant range happens later, in the
  // generated source.
  EXPECT_EQ(defs[0].value[2], -3.0f);
  for (bool fog : {false, true}) {
    const std::string src = PixelShaderSource(sh, defs, fog);
    // The def must appear in the source as a literal in place of a uniform for c2, with the limits
    // of ps.1.x constants around it: 2 becomes 1 and -3 becomes -1 when the shader runs. The
    // comparison is textual, so the way numbers are printed and the spacing matter here.
    EXPECT_NE(src.find("clamp(vec4(0.5, 2, -3, 1), -1.0, 1.0)"), std::string::npos) << src;
    const GLuint s = glCreateShader(GL_FRAGMENT_SHADER);
    const char* p = src.c_str();
    glShaderSource(s, 1, &p, nullptr);
    glCompileShader(s);
    // Zero counts as failure, so an unanswered status query fails the test.
    GLint ok = 0;
    glGetShaderiv(s, GL_COMPILE_STATUS, &ok);
    char log[2048] = {};
    glGetShaderInfoLog(s, sizeof log, nullptr, log);
    glDeleteShader(s);
    EXPECT_TRUE(ok) << log << "\n" << src;
  }
}

}  // namespace
}  // namespace kes::gfx

namespace kes::gfx {
namespace {

// Every pixel shader instruction translates to GLSL the driver compiles, whatever kind of
// texture each stage holds and whichever fog and alpha test follow.
TEST_F(VertexShaderGlsl, EveryPixelShaderFormCompiles) {
  // Nine programs from ps.1.1 to ps.1.4. Each must obey the rules of its version, for instance
  // closing every pad sequence, because a refusal by the parser ends the test before anything
  // compiles.
  const char* const texts[] = {
      "ps.1.1\ntex t0\ntexbem t1, t0\ntexbeml t2, t0_bx2\ntexreg2ar t3, t2\nadd_x2 r0.rgb, t3, -t1_bias\n"
      "+mul_sat r0.a, 1-t0.a, v1.b\ncnd_d2 r1, r0.a, c0, v0",
      "ps.1.1\ntex t0\ntexreg2gb t1, t0\ntexm3x2pad t2, t0_bx2\ntexm3x2tex t3, t0_bx2\nmad r0, t3, t1, -c7",
      "ps.1.2\ntex t0\ntexm3x3pad t1, t0\ntexm3x3pad t2, t0\ntexm3x3spec t3, t0, c4\ndp4 r0, t3, c0\ncmp r0, r0, c1, "
      "t3",
      "ps.1.2\ntex t0\ntexm3x3pad t1, t0\ntexm3x3pad t2, t0\ntexm3x3vspec t3, t0\nlrp r0, c0, t3, t0",
      "ps.1.2\ntex t0\ntexm3x3pad t1, t0\ntexm3x3pad t2, t0\ntexm3x3tex t3, t0\nmov r0, t3",
      "ps.1.3\ntex t0\ntexreg2rgb t1, t0\ntexdp3 t2, t1\ntexdp3tex t3, t0\nsub r0, t3, t2",
      "ps.1.3\ntexcoord t0\ntexm3x2pad t1, t0\ntexm3x2depth t2, t0\ntexkill t3\nmov r0, t0",
      "ps.1.3\ntex t0\ntexm3x3pad t1, t0\ntexm3x3pad t2, t0\ntexm3x3 t3, t0\nmov r0, t3",
      "ps.1.4\ndef c0, 1, 0.5, 0.25, 0\ntexld r0, t0\ntexcrd r1.rgb, t1_dw.xyw\ntexld r2, t2_dz.xyz\n"
      "bem r3.rg, r0, c0\nphase\ntexld r4, r3_dz\ntexld r1, r1\ntexkill t5\ntexkill r2\ntexdepth r5\n"
      "mul_x8 r0, r4_x2, -r1_x2\nadd_d8_sat r0.rgb, r0.b, v0.a\n+mov r0.a, r2.g\ncnd_d4 r2, r0, c1, -c2\n"
      "cmp r0, r1.r, r2, v1",
  };
  for (const char* text : texts) {
    std::vector<uint32_t> tokens;
    std::string error;
    ASSERT_TRUE(AssembleShader(text, &tokens, &error)) << error;
    ParsedShader sh;
    // Fatal like the assembly check above it: options and source generation make sense for a valid
    // program alone.
    ASSERT_EQ(ParsePixelShader(tokens.data(), tokens.size(), &sh), res::OK) << text;
    // All stages get the same kind in one pass, so a program is tried with each kind but not with
    // a mixture. With three kinds and three variants, the nine programs give 81 compiles.
    for (uint8_t kind : {SAMPLER_2D, SAMPLER_CUBE, SAMPLER_SHADOW})
      for (int variant = 0; variant < 3; ++variant) {
        // Built anew for each combination, so that a setting of one variant cannot leak into the
        // next.
        PixelShaderOptions o;
        // Six stages, as many as ps.1.4 has texture registers, t0 to t5. Earlier versions use the
        // first four at most.
        for (int s = 0; s < 6; ++s) {
          o.samplers[s] = kind;
          // Variant 1 gives the stages 2, 3, 4, 2, 3, 4 in turn, so the different values occur
          // within one program; the other variants leave it at 0.
          o.projectBy[s] = static_cast<uint8_t>(variant == 1 ? 2 + s % 3 : 0);
        }
        // The variants split the options so that a compile error points to one group: 0 has the
        // alpha test without fog, 1 has vertex fog together with projection, and 2 has table fog
        // taken from w.
        o.vertexFog = variant == 1;
        // Both branches are made uint8_t so that the result has the type of the field and no enum
        // is mixed with an integer.
        o.tableFog = variant == 2 ? static_cast<uint8_t>(FOG_EXP2) : uint8_t{0};
        o.tableFogW = variant == 2;
        o.alphaFunc = variant == 0 ? static_cast<uint8_t>(CMP_GREATER) : uint8_t{0};
        // Passes the full options where the earlier tests pass a plain fog flag. The defs are read
        // again from the words, since the parsed shader is handed over separately from them.
        const std::string src = PixelShaderSource(sh, PixelShaderDefs(tokens.data(), tokens.size()), o);
        const GLuint s = glCreateShader(GL_FRAGMENT_SHADER);
        const char* p = src.c_str();
        glShaderSource(s, 1, &p, nullptr);
        glCompileShader(s);
        GLint ok = 0;
        glGetShaderiv(s, GL_COMPILE_STATUS, &ok);
        char log[2048] = {};
        glGetShaderInfoLog(s, sizeof log, nullptr, log);
        glDeleteShader(s);
        // Not fatal, so the remaining combinations are still compiled. The source is printed with
        // the log because the line numbers in a driver's message refer to it.
        EXPECT_TRUE(ok) << log << "\n" << src;
      }
  }
}

}  // namespace
}  // namespace kes::gfx
