#pragma once
// Shader token streams: vertex shader declarations (stream layouts, constant loads), a
// parser and validator of vs.1.0/vs.1.1 token streams, and their translation to GLSL 3.30
// with the interface of the generated fixed-function programs.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "gfx/FixedFunction.h"
#include "platform/Result.h"

namespace kes::gfx {

// Token encodings.
constexpr uint32_t VS_VERSION_TOKEN(uint32_t major, uint32_t minor) { return 0xFFFE0000u | major << 8 | minor; }
constexpr uint32_t PS_VERSION_TOKEN(uint32_t major, uint32_t minor) { return 0xFFFF0000u | major << 8 | minor; }
constexpr uint32_t SHADER_END_TOKEN = 0x0000FFFFu;
constexpr uint32_t SHADER_COMMENT_OPCODE = 0xFFFEu;
// A version token has its kind in the high half and the major and minor version in the two
// low bytes; the translator takes vs.1.0-1.1 and ps.1.0-1.4.
constexpr uint32_t SHADER_VERSION_KIND_MASK = 0xFFFF0000u;
constexpr uint32_t SHADER_KIND_VERTEX = VS_VERSION_TOKEN(0, 0), SHADER_KIND_PIXEL = PS_VERSION_TOKEN(0, 0);
constexpr uint32_t kVertexShaderMaxMinor = 1, kPixelShaderMaxMinor = 4;
// Major and minor of a version token of kind (SHADER_KIND_*); false for another kind or a
// version the translator does not take.
bool ReadShaderVersion(uint32_t token, uint32_t kind, uint32_t* major, uint32_t* minor);
// Instruction tokens hold the opcode in the low half (a comment: its length in words above
// it); parameter tokens have the top bit set.
constexpr uint32_t SHADER_PARAM_BIT = 0x80000000u;
constexpr uint32_t SHADER_OPCODE_MASK = 0xFFFFu;
constexpr size_t ShaderCommentWords(uint32_t token) { return (token >> 16) & 0x7FFF; }
// Steps *i over the words of the comment whose token is t; false when they run past maxWords.
inline bool SkipShaderComment(uint32_t t, size_t maxWords, size_t* i) {
  const size_t len = ShaderCommentWords(t);
  if (maxWords - *i < len) return false;
  *i += len;
  return true;
}

enum ShaderOpcode : uint32_t {
  SIO_NOP = 0, SIO_MOV, SIO_ADD, SIO_SUB, SIO_MAD, SIO_MUL, SIO_RCP, SIO_RSQ, SIO_DP3, SIO_DP4,
  SIO_MIN, SIO_MAX, SIO_SLT, SIO_SGE, SIO_EXP, SIO_LOG, SIO_LIT, SIO_DST, SIO_LRP, SIO_FRC,
  SIO_M4x4, SIO_M4x3, SIO_M3x4, SIO_M3x3, SIO_M3x2,
  SIO_EXPP = 78, SIO_LOGP = 79,
};

enum ShaderRegType : uint32_t {
  SRT_TEMP = 0, SRT_INPUT = 1, SRT_CONST = 2, SRT_ADDR = 3, SRT_TEXTURE = 3,
  SRT_RASTOUT = 4, SRT_ATTROUT = 5, SRT_TEXCRDOUT = 6,
};
enum ShaderRastOut : uint32_t { SRO_POSITION = 0, SRO_FOG = 1, SRO_POINT_SIZE = 2 };

enum ShaderSrcMod : uint32_t {
  SSM_NONE = 0, SSM_NEG, SSM_BIAS, SSM_BIASNEG, SSM_SIGN, SSM_SIGNNEG, SSM_COMP, SSM_X2, SSM_X2NEG,
  SSM_DZ, SSM_DW,
};

// Parameter tokens.
constexpr uint32_t SHADER_WRITEMASK_ALL = 0xFu << 16;
constexpr uint32_t SHADER_NOSWIZZLE = 0xE4u << 16;
constexpr uint32_t SHADER_ADDR_RELATIVE = 1u << 13;
constexpr uint32_t SHADER_DSTMOD_SATURATE = 1u << 20;
constexpr uint32_t ShaderReg(uint32_t type, uint32_t index) { return 0x80000000u | (type & 7) << 28 | (index & 0x7FF); }
constexpr uint32_t ShaderDst(uint32_t type, uint32_t index, uint32_t mask = 0xF) {
  return ShaderReg(type, index) | (mask & 0xF) << 16;
}
// swizzle: four 2-bit component selectors, x first (0xE4 = xyzw).
constexpr uint32_t ShaderSrc(uint32_t type, uint32_t index, uint32_t swizzle = 0xE4, uint32_t mod = SSM_NONE) {
  return ShaderReg(type, index) | (swizzle & 0xFF) << 16 | (mod & 0xF) << 24;
}

// Vertex shader declaration tokens.
enum VsdTokenType : uint32_t {
  VSD_NOP = 0, VSD_STREAM = 1, VSD_STREAMDATA = 2, VSD_TESSELLATOR = 3, VSD_CONSTMEM = 4, VSD_EXT = 5,
  VSD_END = 7,
};
enum VsdDataType : uint32_t {
  VSDT_FLOAT1 = 0, VSDT_FLOAT2, VSDT_FLOAT3, VSDT_FLOAT4, VSDT_D3DCOLOR, VSDT_UBYTE4, VSDT_SHORT2,
  VSDT_SHORT4,
};
constexpr uint32_t VSD_END_TOKEN = 0xFFFFFFFFu;
constexpr uint32_t VsdStream(uint32_t stream) { return VSD_STREAM << 29 | (stream & 0xF); }
constexpr uint32_t VsdReg(uint32_t reg, uint32_t type) { return VSD_STREAMDATA << 29 | (type & 0xF) << 16 | (reg & 0x1F); }
constexpr uint32_t VsdSkip(uint32_t dwords) { return VSD_STREAMDATA << 29 | 1u << 28 | (dwords & 0xF) << 16; }
// Followed by count × 4 float words.
constexpr uint32_t VsdConst(uint32_t reg, uint32_t count) { return VSD_CONSTMEM << 29 | (count & 0xF) << 25 | (reg & 0x7F); }

constexpr uint32_t kMaxVertexShaderConsts = 96;
constexpr uint32_t kVertexShaderInputs = 16;
constexpr uint32_t kVertexShaderTemps = 12;

struct VertexElement {
  uint32_t stream = 0;
  uint32_t reg = 0;     // input register v0..v15
  uint32_t type = 0;    // VsdDataType
  uint32_t offset = 0;  // bytes from the vertex start in its stream
};

struct VertexDeclaration {
  std::vector<VertexElement> elements;
  std::array<uint32_t, 16> strides{};  // bytes per vertex of each stream
  struct ConstLoad {
    uint32_t reg;
    std::array<float, 4> value;
  };
  std::vector<ConstLoad> constants;
  size_t tokenCount = 0;  // words including the end token
};

// Bytes of one element of a declaration data type (0 when unknown).
uint32_t VsdTypeSize(uint32_t type);

// Parses a declaration of at most maxWords words. INVALIDCALL when it is malformed: no end
// token, unknown token or data type, register out of range, a register declared twice,
// stream data before any stream, tessellator tokens.
Result ParseVertexDeclaration(const uint32_t* tokens, size_t maxWords, VertexDeclaration* out);

struct ShaderParam {
  uint32_t type = 0, index = 0;
  uint32_t mask = 0xF;        // destination write mask
  uint8_t swizzle[4] = {0, 1, 2, 3};
  uint32_t mod = 0;           // source modifier, or destination modifier bits
  int shift = 0;              // destination result shift
  bool relative = false;      // constant index + a0.x
};

struct ShaderInstruction {
  uint32_t opcode = 0;
  ShaderParam dst;
  bool hasDst = false;
  std::vector<ShaderParam> src;
};

struct ParsedShader {
  bool pixel = false;
  uint32_t major = 0, minor = 0;
  std::vector<ShaderInstruction> code;
  size_t tokenCount = 0;  // words including the end token
};

// Parses and validates a vertex shader of at most maxWords words. INVALIDCALL for a wrong
// version, unknown opcodes, register types or indices the version does not have, writes
// to inputs, reads of outputs, more than one constant register per instruction, relative
// addressing outside vs.1.1 constants, a missing end token or more than 128 instructions.
Result ParseVertexShader(const uint32_t* tokens, size_t maxWords, ParsedShader* out);

// GLSL 3.30 vertex source of a parsed vertex shader. Input register N is read from attribute
// location N; constants come from `uniform vec4 u_c[96]`, viewport from `u_vp` (like the
// fixed-function program). Writes v_tc0..7 (oT, or 0,0,0,1 when unwritten); fog: v_fog from
// oFog; flat: flat-shaded colours.
std::string VertexShaderSource(const ParsedShader& shader, bool fog, bool flat = false);

enum ShaderPixelOpcode : uint32_t {
  SIO_TEXCOORD = 64, SIO_TEXKILL = 65, SIO_TEX = 66, SIO_TEXBEM = 67, SIO_TEXBEML = 68, SIO_TEXREG2AR = 69,
  SIO_TEXREG2GB = 70, SIO_TEXM3x2PAD = 71, SIO_TEXM3x2TEX = 72, SIO_TEXM3x3PAD = 73, SIO_TEXM3x3TEX = 74,
  SIO_TEXM3x3SPEC = 76, SIO_TEXM3x3VSPEC = 77, SIO_CND = 80, SIO_DEF = 81, SIO_TEXREG2RGB = 82,
  SIO_TEXDP3TEX = 83, SIO_TEXM3x2DEPTH = 84, SIO_TEXDP3 = 85, SIO_TEXM3x3 = 86, SIO_TEXDEPTH = 87, SIO_CMP = 88,
  SIO_BEM = 89, SIO_PHASE = 0xFFFD,
};
constexpr uint32_t SHADER_COISSUE = 1u << 30;
constexpr uint32_t kPixelShaderConsts = 8;
// Marks a co-issued instruction in ShaderParam::mod of its destination.
constexpr uint32_t SHADER_PARSED_COISSUE = 0x100;

// Decodes one parameter token (destination or source).
ShaderParam DecodeShaderParam(uint32_t token, bool dst);

// Parameter tokens after an instruction token of a pixel shader of the given minor version
// (the destination included); -1 for an unknown opcode.
int PixelShaderParams(uint32_t opcode, uint32_t minor);

// Parses and validates a ps.1.0 to ps.1.4 pixel shader of at most maxWords words. Refused
// with INVALIDCALL: a missing end token, opcodes or registers the version does not have,
// texture instructions after arithmetic (per phase in ps.1.4) or out of order (a texture
// register read before it is written, a matrix row sequence broken), more than 8
// arithmetic or 4 (ps.1.4: 6) texture instructions, co-issue other than a colour/alpha
// pair, write masks other than rgba, rgb and a (ps.1.0-1.3), cnd whose condition is not r0.a
// (ps.1.0-1.3), bem outside the first ps.1.4 phase.
Result ParsePixelShader(const uint32_t* tokens, size_t maxWords, ParsedShader* out);
// Constants defined by def instructions, in order.
struct PixelShaderDef {
  uint32_t reg;
  std::array<float, 4> value;
};
std::vector<PixelShaderDef> PixelShaderDefs(const uint32_t* tokens, size_t maxWords);

// What the pixel shader's program takes from the device states around it.
struct PixelShaderOptions {
  bool vertexFog = false;  // mix u_fogColor by the interpolated factor v_fog
  uint8_t tableFog = 0;    // FOG_EXP / FOG_EXP2 / FOG_LINEAR: factor of v_fogDepth and u_fog (start, end, density)
  bool tableFogW = false;  // v_fogDepth is w, interpolated with perspective
  uint8_t alphaFunc = 0;   // Cmp of the alpha test against u_alphaRef (0-255); 0: no test
  uint8_t samplers[6] = {SAMPLER_2D, SAMPLER_2D, SAMPLER_2D, SAMPLER_2D, SAMPLER_2D, SAMPLER_2D};
  // ps.1.0-1.3 tex divides its coordinates by component projectBy - 1 (2 to 4; else no divide).
  uint8_t projectBy[6] = {};
};

// GLSL 3.30 fragment source: constants from `uniform vec4 u_pc[8]` (clamped to [-1, 1]),
// textures u_t0..5 of the options' kinds, v_diffuse/v_specular/v_tc0..5 in, bump matrices
// u_bump[8] (00, 01, 10, 11) and luminance u_bumpL[8] (scale, offset) of the texture stages,
// o_color out (r0), then fog and the alpha test. texdepth and texm3x2depth write
// gl_FragDepth. The ps.1.4 phase marker keeps the colour of the temporary registers and
// clears their alpha.
std::string PixelShaderSource(const ParsedShader& shader, const std::vector<PixelShaderDef>& defs,
                              const PixelShaderOptions& options);
inline std::string PixelShaderSource(const ParsedShader& shader, const std::vector<PixelShaderDef>& defs, bool fog) {
  PixelShaderOptions o;
  o.vertexFog = fog;
  return PixelShaderSource(shader, defs, o);
}

// Texture coordinate sets (bit per v_tcN) a parsed pixel shader reads.
uint32_t PixelShaderTexcoords(const ParsedShader& shader);

}  // namespace kes::gfx
