// Shader assembly text: every instruction through assembler and disassembler both ways, the
// token encoding of registers and modifiers, and the answers to bad text and bad streams.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "gfx/Shader.h"
#include "gfx/ShaderAsm.h"

namespace kes::gfx {
namespace {

// A failed EXPECT_TRUE reports the assembler's message and the source text but does not stop the
// test, so on bad text the caller goes on with whatever tokens were written.
std::vector<uint32_t> Assemble(const std::string& text) {
  std::vector<uint32_t> tokens;
  std::string error;
  EXPECT_TRUE(AssembleShader(text, &tokens, &error)) << error << "\n" << text;
  return tokens;
}

std::string Disassemble(const std::vector<uint32_t>& tokens) {
  std::string text, error;
  EXPECT_TRUE(DisassembleShader(tokens.data(), tokens.size(), &text, &error)) << error;
  return text;
}

// Canonical texts: one line per instruction form, as the disassembler writes them.
const char* const kRoundTrips[] = {
    "vs.1.1\n"
    "mov oPos, v0\nadd r0, v1, c2\nsub r1.xy, r0, -c1\nmad oD0, v3.x, c[a0.x + 4], r2.wzyx\nmul r0.w, r1.xyz, c3\n"
    "rcp r1.x, r0.w\nrsq r1.y, v0.x\ndp3 r2.x, r0, c5\ndp4 oFog.x, v0, c[a0.x]\nmin r3, r0, r1\nmax r3, r0, r1\n"
    "slt r4, r0, -r1\nsge r4, r0, r1\nexp r5, v0.y\nlog r5, v0.z\nlit oD1, r5\ndst r6, r0, r1\nlrp r7, r0, r1, r2\n"
    "frc r8.xy, r0\nm4x4 oPos, v0, c0\nm4x3 r9.xyz, v0, c4\nm3x4 r9, v0, c8\nm3x3 r10.xyz, v3, c12\n"
    "m3x2 oT0.xy, v7, c16\nexpp r11, r0.w\nlogp r11, r0.w\nmov a0.x, r1.x\nmov oPts.x, c95.y\nmov oT7, v15\nnop\n",
    "vs.1.0\nmov oPos, v0\nm4x4 r0, v0, c94\n",
    "ps.1.0\ntex t0\ntexcoord t1\ntexkill t2\nmov r0, t0\n",
    "ps.1.1\ndef c7, 0.5, -1, 1e-05, 3.25\ntex t0\ntexbem t1, t0\ntexbeml t2, t1\ntexreg2ar t3, t2\n"
    "add_x2 r0, t0_bx2, -c7_bias\nsub_x4_sat r1.rgb, 1-r0, -t3_bx2\n+mul_d2 r1.a, v0.a, v1.b\n"
    "cnd r0, r0.a, r1, c0\nlrp_sat r0, c1, r1, -v0\nmad r0, r0, t1_bias, v1\ndp3_sat r1.rgb, r0, c2\nnop\n",
    "ps.1.1\ntex t0\ntexreg2gb t1, t0\ntexm3x2pad t2, t0_bx2\ntexm3x2tex t3, t0_bx2\nmov r0, t3\n",
    "ps.1.2\ntex t0\ntexm3x3pad t1, t0\ntexm3x3pad t2, t0\ntexm3x3spec t3, t0, c4\ndp4 r0, t3, c0\n"
    "cmp r0, r0, c1, c2\n",
    "ps.1.2\ntex t0\ntexm3x3pad t1, t0\ntexm3x3pad t2, t0\ntexm3x3vspec t3, t0\nmov r0, t3\n",
    "ps.1.2\ntex t0\ntexm3x3pad t1, t0\ntexm3x3pad t2, t0\ntexm3x3tex t3, t0\nmov r0, t3\n",
    "ps.1.3\ntex t0\ntexreg2rgb t1, t0\ntexdp3 t2, t1\ntexdp3tex t3, t0\nmov r0, t3\n",
    "ps.1.3\ntex t0\ntexm3x2pad t1, t0\ntexm3x2depth t2, t0\nmov r0, t0\n",
    "ps.1.3\ntex t0\ntexm3x3pad t1, t0\ntexm3x3pad t2, t0\ntexm3x3 t3, t0\nmov r0, t3\n",
    "ps.1.4\ndef c0, 1, 0.5, 0.25, 0\ntexld r0, t0\ntexcrd r1.rgb, t1_dw.xyw\ntexld r2, t2_dz.xyz\n"
    "bem r3.rg, r0, c0\nphase\ntexld r4, r3_dz\ntexkill t5\ntexkill r1\ntexdepth r5\nmul_x8 r0, r4_x2, -r1_x2\n"
    "add_d8_sat r1.rg, r0.b, v0.a\n+mov r1.a, r2.g\ncnd_d4 r2, r0, c1, -c2\ncmp r3, r1.r, r2, v1\n",
};

// The comparison is exact, so a text in the table has to use the disassembler's own spelling:
// lower case, numbers as it prints them (1e-05, not 0.00001) and a newline after the last
// instruction.
TEST(ShaderAsm, TextTokensTextAndBack) {
  for (const char* text : kRoundTrips) {
    const std::vector<uint32_t> tokens = Assemble(text);
    ASSERT_FALSE(tokens.empty());
    const std::string back = Disassemble(tokens);
    EXPECT_EQ(back, text);
    // When the text comparison above fails, this check tells a mere difference in spelling, where
    // the words still agree, from a loss of meaning in one of the two directions.
    EXPECT_EQ(Assemble(back), tokens) << text;
  }
}

// A round trip does not notice an encoding that both directions get wrong in the same way, so here
// the words are spelled out and compared with the assembler alone.
TEST(ShaderAsm, EncodingOfRegistersAndModifiers) {
  struct Case {
    const char* text;
    std::vector<uint32_t> tokens;
  };
  // Masks use one bit per component, x lowest: r1.xz is 1 + 4 = 5 and .a is 8. Swizzles use two
  // bits per component, x lowest: plain xyzw is 0xE4 and .y is repeated to 0x55. A short swizzle
  // repeats its last letter, so .XyZ becomes x, y, z, z = 0xA4 and .xyw becomes x, y, w, w = 0xF4.
  const std::vector<Case> cases = {
      {"vs.1.1\nmov oPos, v0",
       {VS_VERSION_TOKEN(1, 1), SIO_MOV, ShaderDst(SRT_RASTOUT, SRO_POSITION), ShaderSrc(SRT_INPUT, 0),
        SHADER_END_TOKEN}},
      {"vs.1.1\nmov r1.xz, c[a0.x + 7].y",
       {VS_VERSION_TOKEN(1, 1), SIO_MOV, ShaderDst(SRT_TEMP, 1, 5),
        ShaderSrc(SRT_CONST, 7, 0x55) | SHADER_ADDR_RELATIVE, SHADER_END_TOKEN}},
      {"vs.1.1\nmov r0, c[12 + a0.x]",
       {VS_VERSION_TOKEN(1, 1), SIO_MOV, ShaderDst(SRT_TEMP, 0), ShaderSrc(SRT_CONST, 12) | SHADER_ADDR_RELATIVE,
        SHADER_END_TOKEN}},
      {"VS_1_0\n  MOV oD1, -V2.XyZ   ; upper case",
       {VS_VERSION_TOKEN(1, 0), SIO_MOV, ShaderDst(SRT_ATTROUT, 1), ShaderSrc(SRT_INPUT, 2, 0xA4, SSM_NEG),
        SHADER_END_TOKEN}},
      {"ps.1.1\n// comment line\nmul_x4_sat r0.a, t1_bias, -r1_bx2.b",
       {PS_VERSION_TOKEN(1, 1), SIO_MUL, ShaderDst(SRT_TEMP, 0, 8) | 2u << 24 | SHADER_DSTMOD_SATURATE,
        ShaderSrc(SRT_TEXTURE, 1, 0xE4, SSM_BIAS), ShaderSrc(SRT_TEMP, 1, 0xAA, SSM_SIGNNEG), SHADER_END_TOKEN}},
      {"ps.1.1\n+add_d2 r0.a, 1-v0, -c1_bias",
       {PS_VERSION_TOKEN(1, 1), SIO_ADD | SHADER_COISSUE, ShaderDst(SRT_TEMP, 0, 8) | 0xFu << 24,
        ShaderSrc(SRT_INPUT, 0, 0xE4, SSM_COMP), ShaderSrc(SRT_CONST, 1, 0xE4, SSM_BIASNEG), SHADER_END_TOKEN}},
      {"ps.1.4\ntexld r1, t2_da.xyw\ntexcrd r0.rg, t0_db",
       {PS_VERSION_TOKEN(1, 4), SIO_TEX, ShaderDst(SRT_TEMP, 1), ShaderSrc(SRT_TEXTURE, 2, 0xF4, SSM_DW), SIO_TEXCOORD,
        ShaderDst(SRT_TEMP, 0, 3), ShaderSrc(SRT_TEXTURE, 0, 0xE4, SSM_DZ), SHADER_END_TOKEN}},
      {"ps.1.4\nmov_x8 r0, -c0_x2\nphase",
       {PS_VERSION_TOKEN(1, 4), SIO_MOV, ShaderDst(SRT_TEMP, 0) | 3u << 24, ShaderSrc(SRT_CONST, 0, 0xE4, SSM_X2NEG),
        SIO_PHASE, SHADER_END_TOKEN}},
      {"ps.1.0\ndef c3, 1.5, -2, 0, .25",
       {PS_VERSION_TOKEN(1, 0), SIO_DEF, ShaderDst(SRT_CONST, 3), 0x3FC00000u, 0xC0000000u, 0, 0x3E800000u,
        SHADER_END_TOKEN}},
  };
  // The result scale sits in four bits from bit 24 as a signed power of two: _x4 is 2, _x8 is 3
  // and _d2 is -1, written 0xF. Source suffixes _da and _dw mean the same modifier, and a0.x may
  // stand before or after the constant's number.
  for (const Case& c : cases) EXPECT_EQ(Assemble(c.text), c.tokens) << c.text;
}

TEST(ShaderAsm, BadTextNamesTheLine) {
  struct Case {
    const char* text;
    const char* error;
  };
  // The number cases fail for different reasons: nan is refused as a number, 1e39 reads as one but
  // exceeds the largest float, about 3.4e38, and -1e999 exceeds even a double. The operand -1-r1
  // would need negation and complement together and is refused as an unknown register.
  const std::vector<Case> cases = {
      {"", "line 1: no version line"},
      {"; only a comment\n\n", "line 1: no version line"},
      {"; only a comment\nps.1.5", "line 2: unsupported version"},
      {"ps.2.0", "line 1: expected a version"},
      {"vs.1.1\nfoo r0, r1", "line 2: unknown instruction 'foo'"},
      {"vs.1.1\nmov r0", "line 2: 'mov' takes 2 operands, found 1"},
      {"vs.1.1\n\nmov r0, q1", "line 3: unknown register"},
      {"vs.1.1\nmov r0.yx, r1", "line 2: bad write mask"},
      {"vs.1.1\nmov r0, r1.xyzwx", "line 2: swizzle too long"},
      {"vs.1.1\nmov r0, c[a0.y]", "line 2: bad constant address"},
      {"vs.1.1\nmov r0, c[a0.x", "line 2: missing ']'"},
      {"vs.1.1\nmov_x3 r0, r1", "line 2: unknown instruction modifier '_x3'"},
      {"ps.1.1\nmov r0, r1_foo", "line 2: unknown source modifier '_foo'"},
      {"ps.1.1\nmov r0, -1-r1", "line 2: unknown register"},
      {"ps.1.1\nmov r0, -r1_dz", "line 2: modifier cannot be negated"},
      {"ps.1.1\ntexld r0, t0", "line 2: 'texld' needs ps.1.4"},
      {"ps.1.4\ntex r0", "line 2: ps.1.4 names it 'texld'"},
      {"ps.1.1\ndef c0, 1, 2, 3", "line 2: def takes a register and four numbers"},
      {"ps.1.1\ndef c0, 1, 2, 3, nan", "line 2: bad number 'nan'"},
      {"ps.1.1\ndef c0, 1, 2, 3, 1e39", "line 2: number beyond float range '1e39'"},
      {"ps.1.1\ndef c0, -1e999, 2, 3, 4", "line 2: number beyond float range '-1e999'"},
      {"ps.1.1\nmov r0, ,", "line 2: empty operand"},
  };
  for (const Case& c : cases) {
    std::vector<uint32_t> tokens;
    std::string error;
    EXPECT_FALSE(AssembleShader(c.text, &tokens, &error)) << c.text;
    // With start position 0, rfind can match only at the very beginning, which makes this a prefix
    // test: the table fixes the line and the reason, and the assembler may add detail after them.
    EXPECT_EQ(error.rfind(c.error, 0), 0u) << c.text << " -> " << error;
  }
}

// Token indexes count from 0, the version being token 0. A fault in the opcode word or in the
// instruction's length names the opcode's index; a fault in an operand names that operand's, so in
// the first mov the destination is 2 and the source 3. A missing end token is reported one past
// the last word, here 4.
TEST(ShaderAsm, BadStreamsNameTheToken) {
  struct Case {
    const char* what;
    std::vector<uint32_t> tokens;
    const char* error;
  };
  const uint32_t ps = PS_VERSION_TOKEN(1, 1), vs = VS_VERSION_TOKEN(1, 1);
  // Parameters carry the top bit, which tells them from opcodes: a bare 5, or a def register
  // masked with 0x7FFFFFFF, counts as a missing parameter. The four numbers of def are raw float
  // bits, and 0x7F800000 is infinity. A comment keeps its length in words from bit 16 up; the bad
  // one claims 9 with 2 left.
  const std::vector<Case> cases = {
      {"version", {0x12345678u, SHADER_END_TOKEN}, "token 0: not a vs.1.x or ps.1.x version token"},
      {"no end", {ps, SIO_MOV, ShaderDst(SRT_TEMP, 0), ShaderSrc(SRT_TEMP, 1)}, "token 4: no end token"},
      {"truncated", {ps, SIO_MAD, ShaderDst(SRT_TEMP, 0)}, "token 1: instruction runs past the end"},
      {"opcode", {ps, 200, SHADER_END_TOKEN}, "token 1: unknown opcode 200"},
      {"vs opcode in ps", {ps, SIO_M4x4, ShaderDst(SRT_TEMP, 0), 0, 0, SHADER_END_TOKEN}, "token 1: unknown opcode 20"},
      {"mask 0",
       {ps, SIO_MOV, ShaderDst(SRT_TEMP, 0, 0), ShaderSrc(SRT_TEMP, 1), SHADER_END_TOKEN},
       "token 2: empty write mask"},
      {"shift 5",
       {ps, SIO_MOV, ShaderDst(SRT_TEMP, 0) | 5u << 24, ShaderSrc(SRT_TEMP, 1), SHADER_END_TOKEN},
       "token 2: result shift"},
      {"source mod 12",
       {ps, SIO_MOV, ShaderDst(SRT_TEMP, 0), ShaderSrc(SRT_TEMP, 1, 0xE4, 12), SHADER_END_TOKEN},
       "token 3: unknown source modifier"},
      {"reserved bit",
       {ps, SIO_MOV, ShaderDst(SRT_TEMP, 0) | 1u << 14, ShaderSrc(SRT_TEMP, 1), SHADER_END_TOKEN},
       "token 2: unknown destination bits"},
      {"missing parameter", {ps, SIO_MOV, ShaderDst(SRT_TEMP, 0), 5, SHADER_END_TOKEN}, "token 3: missing parameter"},
      {"ps register in vs",
       {vs, SIO_MOV, ShaderDst(SRT_ATTROUT, 0), ShaderSrc(7, 0), SHADER_END_TOKEN},
       "token 3: unknown register type"},
      {"rastout in ps",
       {ps, SIO_MOV, ShaderDst(SRT_RASTOUT, 0), ShaderSrc(SRT_TEMP, 0), SHADER_END_TOKEN},
       "token 2: unknown register"},
      {"co-issue in vs",
       {vs, SIO_MOV | SHADER_COISSUE, ShaderDst(SRT_TEMP, 0), ShaderSrc(SRT_TEMP, 0), SHADER_END_TOKEN},
       "token 1: unknown instruction bits"},
      {"comment too long",
       {ps, SHADER_COMMENT_OPCODE | 9u << 16, 0, SHADER_END_TOKEN},
       "token 1: comment runs past the end"},
      {"def register without its flag",
       {ps, SIO_DEF, ShaderDst(SRT_CONST, 0) & 0x7FFFFFFFu, 0, 0, 0, 0, SHADER_END_TOKEN},
       "token 2: missing parameter"},
      {"def infinity",
       {ps, SIO_DEF, ShaderDst(SRT_CONST, 0), 0x7F800000u, 0, 0, 0, SHADER_END_TOKEN},
       "token 3: constant is not a finite number"},
  };
  for (const Case& c : cases) {
    std::string text, error;
    EXPECT_FALSE(DisassembleShader(c.tokens.data(), c.tokens.size(), &text, &error)) << c.what;
    EXPECT_EQ(error.rfind(c.error, 0), 0u) << c.what << " -> " << error;
  }
  // Comments are shown and skipped.
  const std::vector<uint32_t> commented = {
      ps, SHADER_COMMENT_OPCODE | 2u << 16, 0x41414141u, 0, SIO_NOP, SHADER_END_TOKEN};
  // The length of 2 makes the reader step over 0x41414141 and 0 as comment data, so the nop after
  // them is decoded as the next instruction.
  EXPECT_EQ(Disassemble(commented), "ps.1.1\n; 2 comment words\nnop\n");
}

// Every stream the disassembler accepts assembles back to the same words.
TEST(ShaderAsm, RandomStreamsRoundTripOrAreRefused) {
  // A fixed seed, and raw generator output reduced with % instead of a standard distribution, give
  // the same streams on each run, so a failure can be repeated.
  std::mt19937 rng(5);
  // Purely random words would hardly ever form an instruction, so about three quarters of the
  // words come from this pool. The end token in it can close a shader early, and some entries do
  // not fit all versions: the co-issue bit is refused under vs.
  const uint32_t pool[] = {SIO_MOV,
                           SIO_ADD,
                           SIO_MAD,
                           SIO_TEX,
                           SIO_TEXM3x3PAD,
                           SIO_DEF,
                           SIO_PHASE,
                           SIO_CND | SHADER_COISSUE,
                           ShaderDst(SRT_TEMP, 0, 7) | 1u << 24,
                           ShaderSrc(SRT_TEXTURE, 1, 0x1B, SSM_SIGNNEG),
                           ShaderSrc(SRT_CONST, 3) | SHADER_ADDR_RELATIVE,
                           ShaderDst(SRT_RASTOUT, 1, 1),
                           SHADER_END_TOKEN};
  const uint32_t versions[] = {VS_VERSION_TOKEN(1, 1), PS_VERSION_TOKEN(1, 3), PS_VERSION_TOKEN(1, 4)};
  int accepted = 0;
  for (int n = 0; n < 20000; ++n) {
    std::vector<uint32_t> t(2 + rng() % 10);
    t[0] = versions[rng() % 3];
    for (size_t k = 1; k < t.size(); ++k)
      t[k] = rng() % 4 ? pool[rng() % std::size(pool)] : static_cast<uint32_t>(rng());
    t.back() = SHADER_END_TOKEN;
    std::string text, error;
    if (!DisassembleShader(t.data(), t.size(), &text, &error)) continue;
    if (text.find("comment words") != std::string::npos) continue;  // comments are not written back
    ++accepted;
    std::vector<uint32_t> back;
    ASSERT_TRUE(AssembleShader(text, &back, &error)) << error << "\n" << text;
    // Words after the end token are not part of the shader.
    ASSERT_LE(back.size(), t.size());
    // The length check above keeps the end iterator within t. If the reader meets an end token at
    // index 3 of an 8-word stream, back has 4 words and the comparison covers just those 4.
    EXPECT_EQ(back, std::vector<uint32_t>(t.begin(), t.begin() + static_cast<std::ptrdiff_t>(back.size()))) << text;
  }
  // Keeps the test from passing without testing: if the disassembler refused all the streams, the
  // loop would compare nothing.
  EXPECT_GT(accepted, 100);
}

}  // namespace
}  // namespace kes::gfx
