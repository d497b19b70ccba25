/*
 * Checks vertex shader token streams and vertex declarations and turns a checked shader into GLSL
 * source. Both parsers walk 32-bit words up to a limit, reject what they do not know and fill the
 * caller's result only on success. DecodeShaderParam unpacks register words, and the ValidVs
 * functions enforce register ranges and modifiers. VertexShaderSource relies on those checks: it
 * indexes its arrays and names registers without testing most of them again, so it should be given
 * only what ParseVertexShader accepted. One pass over the code finds the registers in use, a
 * second writes the statements.
 */
#include "gfx/Shader.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "gfx/TextFormat.h"
#include "gfx/Uniforms.h"

namespace kes::gfx {

namespace {

// One accepted instruction; sources counts the operands after the destination, and -1 marks an
// instruction with no operands and no destination.
struct OpInfo {
  uint32_t opcode;
  const char* name;
  int sources;
};

// Also the list of what the parser accepts. An opcode added here needs a case in
// VertexShaderSource too, or its default branch drops the instruction without a word.
constexpr OpInfo kVsOps[] = {
    {SIO_NOP, "nop", -1}, {SIO_MOV, "mov", 1}, {SIO_ADD, "add", 2}, {SIO_MAD, "mad", 3},
    {SIO_MUL, "mul", 2},  {SIO_RCP, "rcp", 1}, {SIO_RSQ, "rsq", 1}, {SIO_DP3, "dp3", 2},
    {SIO_DP4, "dp4", 2},  {SIO_MIN, "min", 2}, {SIO_MAX, "max", 2}, {SIO_SLT, "slt", 2},
    {SIO_SGE, "sge", 2},  {SIO_EXP, "exp", 1}, {SIO_LOG, "log", 1}, {SIO_LIT, "lit", 1},
    {SIO_DST, "dst", 2},  {SIO_FRC, "frc", 1}, {SIO_M4x4, "m4x4", 2}, {SIO_M4x3, "m4x3", 2},
    {SIO_M3x4, "m3x4", 2}, {SIO_M3x3, "m3x3", 2}, {SIO_M3x2, "m3x2", 2}, {SIO_EXPP, "expp", 1},
    {SIO_LOGP, "logp", 1},
};

const OpInfo* FindVsOp(uint32_t opcode) {
  for (const OpInfo& o : kVsOps)
    if (o.opcode == opcode) return &o;
  return nullptr;
}

// Rows of constants a matrix macro reads.
int MatrixRows(uint32_t op) {
  // The default of 1 lets callers use the result for ordinary instructions as well, as a row count
  // and as the number of instruction slots.
  switch (op) {
    case SIO_M4x4: case SIO_M3x4: return 4;
    case SIO_M4x3: case SIO_M3x3: return 3;
    case SIO_M3x2: return 2;
    default: return 1;
  }
}

}  // namespace

// Source and destination words share the type in bits 28-30 and the index in bits 0-10, but differ
// in bits 16-27, so the caller must say which kind it has.
ShaderParam DecodeShaderParam(uint32_t t, bool dst) {
  ShaderParam p;
  p.type = (t >> 28) & 7;
  p.index = t & 0x7FF;
  p.relative = (t & SHADER_ADDR_RELATIVE) != 0;
  if (dst) {
    p.mask = (t >> 16) & 0xF;
    p.mod = (t >> 20) & 0xF;
    const int sh = static_cast<int>((t >> 24) & 0xF);
    // The shift is a signed 4-bit number: 1 stays 1, 15 becomes -1.
    p.shift = sh >= 8 ? sh - 16 : sh;
  } else {
    // Two bits per component, x lowest: 0xE4 in bits 16-23 gives 0, 1, 2, 3, the swizzle that
    // changes nothing.
    for (int i = 0; i < 4; ++i) p.swizzle[i] = static_cast<uint8_t>((t >> (16 + 2 * i)) & 3);
    p.mod = (t >> 24) & 0xF;
  }
  return p;
}

namespace {

// Destinations take no relative index, modifier or shift, and must write something. Fog, point
// size and the address register are scalars, so their mask must be x alone (1).
bool ValidVsDst(const ShaderParam& p) {
  if (p.relative || p.mod != 0 || p.shift != 0 || p.mask == 0) return false;
  switch (p.type) {
    case SRT_TEMP: return p.index < kVertexShaderTemps;
    case SRT_ADDR: return p.index == 0 && p.mask == 1;
    case SRT_RASTOUT:
      if (p.index == SRO_POSITION) return true;
      return (p.index == SRO_FOG || p.index == SRO_POINT_SIZE) && p.mask == 1;
    case SRT_ATTROUT: return p.index < 2;
    // VertexShaderSource indexes its array of eight texture outputs with this number, so the limit
    // here must match that array.
    case SRT_TEXCRDOUT: return p.index < 8;
    default: return false;
  }
}

// rows is above 1 for the matrix operand of a macro, which reads that many registers in a row, so
// the last one must exist too. Negation is the one modifier allowed, and relative addressing works
// on constants from minor version 1 on.
bool ValidVsSrc(const ShaderParam& p, uint32_t minor, int rows) {
  if (p.mod != SSM_NONE && p.mod != SSM_NEG) return false;
  if (p.relative && (p.type != SRT_CONST || minor < 1)) return false;
  switch (p.type) {
    case SRT_TEMP: return p.index < kVertexShaderTemps;
    case SRT_INPUT: return p.index + static_cast<uint32_t>(rows) <= kVertexShaderInputs;
    // A relative index is checked when the shader runs.
    case SRT_CONST: return p.relative || p.index + static_cast<uint32_t>(rows) <= kMaxVertexShaderConsts;
    default: return false;
  }
}

}  // namespace

// Bytes an element takes in its stream; 0 means an unknown type, which the declaration parser
// rejects.
uint32_t VsdTypeSize(uint32_t type) {
  switch (type) {
    case VSDT_FLOAT1: return 4;
    case VSDT_FLOAT2: return 8;
    case VSDT_FLOAT3: return 12;
    case VSDT_FLOAT4: return 16;
    case VSDT_D3DCOLOR: case VSDT_UBYTE4: case VSDT_SHORT2: return 4;
    case VSDT_SHORT4: return 8;
    default: return 0;
  }
}

// Elements of a stream follow one another, so its running stride is the offset of the next
// element. A FLOAT3 and then a D3DCOLOR in stream 0 get offsets 0 and 12 and leave a stride of 16.
// Results gather in a local declaration, so out is untouched on failure.
Result ParseVertexDeclaration(const uint32_t* tokens, size_t maxWords, VertexDeclaration* out) {
  if (!tokens || !out) return res::INVALIDCALL;
  VertexDeclaration d;
  int stream = -1;
  uint32_t used = 0;
  size_t i = 0;
  while (true) {
    if (i >= maxWords) return res::INVALIDCALL;
    const uint32_t t = tokens[i++];
    if (t == VSD_END_TOKEN) break;
    switch (t >> 29) {
      case VSD_NOP:
        if (t != 0) return res::INVALIDCALL;
        break;
      case VSD_STREAM:
        if (t & 0x1FFFFFF0u) return res::INVALIDCALL;  // tessellator streams, stray bits
        stream = static_cast<int>(t & 0xF);
        break;
      case VSD_STREAMDATA: {
        // Data needs a stream chosen before it.
        if (stream < 0) return res::INVALIDCALL;
        uint32_t& stride = d.strides[static_cast<size_t>(stream)];
        // Bit 28 marks a gap: it adds its count of 4-byte words to the stride and creates no
        // element, so a count of 2 skips 8 bytes.
        if (t & (1u << 28)) {
          stride += 4 * ((t >> 16) & 0xF);
          break;
        }
        const uint32_t type = (t >> 16) & 0xF, reg = t & 0x1F;
        const uint32_t size = VsdTypeSize(type);
        // The used bits span all streams, so an input register can be fed from one place only.
        if (size == 0 || reg >= kVertexShaderInputs || (used & (1u << reg))) return res::INVALIDCALL;
        used |= 1u << reg;
        // Must come before the stride grows, as the element starts where the previous one ended.
        d.elements.push_back({static_cast<uint32_t>(stream), reg, type, stride});
        stride += size;
        break;
      }
      case VSD_CONSTMEM: {
        const uint32_t count = (t >> 25) & 0xF, reg = t & 0x7F;
        if (count == 0 || reg + count > kMaxVertexShaderConsts) return res::INVALIDCALL;
        // The constants follow in the token array, four words per register. As i never passes
        // maxWords here, the subtraction cannot wrap.
        if (maxWords - i < 4 * count) return res::INVALIDCALL;
        for (uint32_t k = 0; k < count; ++k) {
          VertexDeclaration::ConstLoad c{reg + k, {}};
          // Copies the raw bits of four floats without converting them.
          std::memcpy(c.value.data(), tokens + i, 16);
          i += 4;
          d.constants.push_back(c);
        }
        break;
      }
      case VSD_EXT: {
        const uint32_t count = (t >> 24) & 0x1F;
        if (maxWords - i < count) return res::INVALIDCALL;
        // Extension data is stepped over unread, but must still fit in the array.
        i += count;
        break;
      }
      default:
        return res::INVALIDCALL;
    }
  }
  // Counts the end token too.
  d.tokenCount = i;
  *out = std::move(d);
  return res::OK;
}

// A low word of 0x0101 gives major 1 and minor 1. The outputs are written once the kind matches,
// even when the version is then refused.
bool ReadShaderVersion(uint32_t token, uint32_t kind, uint32_t* major, uint32_t* minor) {
  if ((token & SHADER_VERSION_KIND_MASK) != kind) return false;
  *major = (token >> 8) & 0xFF;
  *minor = token & 0xFF;
  return *major == 1 && *minor <= (kind == SHADER_KIND_PIXEL ? kPixelShaderMaxMinor : kVertexShaderMaxMinor);
}

Result ParseVertexShader(const uint32_t* tokens, size_t maxWords, ParsedShader* out) {
  // The shortest stream is a version word and an end token.
  if (!tokens || !out || maxWords < 2) return res::INVALIDCALL;
  ParsedShader sh;
  if (!ReadShaderVersion(tokens[0], SHADER_KIND_VERTEX, &sh.major, &sh.minor)) return res::INVALIDCALL;
  size_t i = 1;
  size_t slots = 0;
  while (true) {
    if (i >= maxWords) return res::INVALIDCALL;
    const uint32_t t = tokens[i++];
    if (t == SHADER_END_TOKEN) break;
    if (t & SHADER_PARAM_BIT) return res::INVALIDCALL;  // a parameter where an instruction belongs
    const uint32_t opcode = t & SHADER_OPCODE_MASK;
    if (opcode == SHADER_COMMENT_OPCODE) {
      // Comments come before the control bit test because they keep their length in those same
      // bits.
      if (!SkipShaderComment(t, maxWords, &i)) return res::INVALIDCALL;
      continue;
    }
    // Bits 16-30 (instruction controls, co-issue) do not exist in vertex shaders.
    constexpr uint32_t kControlBits = 0x7FFF0000u;
    if (t & kControlBits) return res::INVALIDCALL;
    const OpInfo* op = FindVsOp(opcode);
    if (!op) return res::INVALIDCALL;
    ShaderInstruction ins;
    ins.opcode = opcode;
    if (op->sources >= 0) {
      // The destination counts as well: mov takes two words, mad four.
      const size_t params = static_cast<size_t>(op->sources) + 1;
      if (maxWords - i < params) return res::INVALIDCALL;
      // Each operand word must have the parameter bit set, which catches an instruction that
      // starts too early.
      for (size_t k = 0; k < params; ++k)
        if (!(tokens[i + k] & SHADER_PARAM_BIT)) return res::INVALIDCALL;
      ins.hasDst = true;
      ins.dst = DecodeShaderParam(tokens[i], true);
      if (!ValidVsDst(ins.dst)) return res::INVALIDCALL;
      // The address register exists from minor version 1 on, and mov alone may write it.
      if (ins.dst.type == SRT_ADDR && (sh.minor < 1 || opcode != SIO_MOV)) return res::INVALIDCALL;
      int constRegs = 0;
      // An instruction may read one distinct constant register: mul r0, c1, c1 passes, add r0, c1,
      // c2 fails. The start value equals no real key, so the first constant counts as one.
      uint32_t constIndex = ~0u;
      for (int k = 0; k < op->sources; ++k) {
        const ShaderParam p = DecodeShaderParam(tokens[i + 1 + static_cast<size_t>(k)], false);
        // In a matrix macro the second source is the matrix; it counts as one constant here
        // although it spans several rows.
        const int rows = k == 1 ? MatrixRows(opcode) : 1;
        if (!ValidVsSrc(p, sh.minor, rows)) return res::INVALIDCALL;
        if (p.type == SRT_CONST) {
          // Indices end at 0x7FF, so the extra bit keeps a relative c3 apart from a plain c3.
          const uint32_t key = p.index | (p.relative ? 0x10000u : 0u);
          if (constIndex != key) ++constRegs;
          constIndex = key;
        }
        ins.src.push_back(p);
      }
      if (constRegs > 1) return res::INVALIDCALL;
      // Matrix macros write the rows they compute and must not read their own result.
      if (MatrixRows(opcode) > 1) {
        // The mask needs one bit per row: xy (3) for two rows, xyz (7) for three, xyzw (15) for
        // four.
        const uint32_t needed = opcode == SIO_M3x2 ? 3u : (opcode == SIO_M4x3 || opcode == SIO_M3x3) ? 7u : 15u;
        if (ins.dst.mask != needed) return res::INVALIDCALL;
        for (const ShaderParam& p : ins.src)
          if (p.type == ins.dst.type && p.index == ins.dst.index && p.type == SRT_TEMP) return res::INVALIDCALL;
      }
      i += params;
    }
    // A macro costs as many slots as it has rows, so 32 m4x4 instructions fill the limit of 128. A
    // nop costs one.
    slots += static_cast<size_t>(MatrixRows(opcode));
    if (slots > 128) return res::INVALIDCALL;
    sh.code.push_back(std::move(ins));
  }
  sh.tokenCount = i;
  *out = std::move(sh);
  return res::OK;
}

namespace {

// Gives the GLSL name of a register; these names must match the locals and uniforms that
// VertexShaderSource declares. rowOffset moves an input or constant on to a later row of a matrix.
std::string RegName(const ShaderParam& p, int rowOffset = 0) {
  char b[64];
  switch (p.type) {
    case SRT_TEMP: std::snprintf(b, sizeof b, "r%u", p.index); break;
    case SRT_INPUT: std::snprintf(b, sizeof b, "v%u", p.index + static_cast<uint32_t>(rowOffset)); break;
    case SRT_CONST:
      // A relative index is known only at run time, so it goes through the checked helper cr; a
      // fixed index was already checked by ValidVsSrc.
      if (p.relative)
        std::snprintf(b, sizeof b, "cr(a0 + %u)", p.index + static_cast<uint32_t>(rowOffset));
      else
        std::snprintf(b, sizeof b, "u_c[%u]", p.index + static_cast<uint32_t>(rowOffset));
      break;
    case SRT_RASTOUT:
      std::snprintf(b, sizeof b, "%s", p.index == SRO_POSITION ? "oPos" : p.index == SRO_FOG ? "oFog" : "oPts");
      break;
    case SRT_ATTROUT: std::snprintf(b, sizeof b, "oD%u", p.index); break;
    case SRT_TEXCRDOUT: std::snprintf(b, sizeof b, "oT%u", p.index); break;
    default: std::snprintf(b, sizeof b, "vec4(0.0)"); break;
  }
  return b;
}

// Swizzles first, then negates: c3 with swizzle xxxx and negation becomes (-(u_c[3]).xxxx). The
// outer brackets let callers join the text with other operators.
std::string Src(const ShaderParam& p, int rowOffset = 0) {
  static const char comp[] = "xyzw";
  std::string s = RegName(p, rowOffset);
  if (!(p.swizzle[0] == 0 && p.swizzle[1] == 1 && p.swizzle[2] == 2 && p.swizzle[3] == 3)) {
    s = "(" + s + ").";
    for (int k = 0; k < 4; ++k) s += comp[p.swizzle[k]];
  }
  if (p.mod == SSM_NEG) s = "(-" + s + ")";
  return s;
}

}  // namespace

// The parser's limits and the bounds written into cr hold only while the uniform arrays have these
// sizes.
static_assert(kUniforms[U_C].count == kMaxVertexShaderConsts && kUniforms[U_PC].count == kPixelShaderConsts);

// fog and flat change the outputs and must agree with the fragment shader the result is linked
// with. Code that writes no position still yields oPos (0, 0, 0, 1).
std::string VertexShaderSource(const ParsedShader& sh, bool fog, bool flat) {
  std::string s = "#version 330 core\n";
  bool inputUsed[kVertexShaderInputs] = {};
  bool texOut[8] = {};
  bool fogOut = false, ptsOut = false;
  // Collects inputs and outputs first, since GLSL needs the declarations ahead of main. A matrix
  // read from inputs marks each of its rows.
  for (const ShaderInstruction& ins : sh.code) {
    for (const ShaderParam& p : ins.src)
      if (p.type == SRT_INPUT)
        for (int r = 0; r < MatrixRows(ins.opcode); ++r)
          if (p.index + static_cast<uint32_t>(r) < kVertexShaderInputs) inputUsed[p.index + static_cast<uint32_t>(r)] = true;
    if (ins.hasDst && ins.dst.type == SRT_TEXCRDOUT) texOut[ins.dst.index] = true;
    if (ins.hasDst && ins.dst.type == SRT_RASTOUT) {
      fogOut = fogOut || ins.dst.index == SRO_FOG;
      ptsOut = ptsOut || ins.dst.index == SRO_POINT_SIZE;
    }
  }
  // The attribute location equals the register number, the same number a parsed declaration stores
  // for its elements.
  for (uint32_t r = 0; r < kVertexShaderInputs; ++r)
    if (inputUsed[r]) AppendFormat(s, "layout(location = %u) in vec4 v%u;\n", r, r);
  s += UniformDecl(U_C) + UniformDecl(U_VP);
  const char* interp = flat ? "flat " : "";
  AppendFormat(s, "%sout vec4 v_diffuse;\n%sout vec4 v_specular;\n", interp, interp);
  // All eight coordinates are declared whether written or not, so the interface to the fragment
  // shader does not vary with the code.
  for (int t = 0; t < 8; ++t) AppendFormat(s, "out vec4 v_tc%d;\n", t);
  if (fog) s += "out float v_fog;\n";
  // Constant reads past the file give zero.
  AppendFormat(s, "vec4 cr(int i) { return (i >= 0 && i < %u) ? u_c[clamp(i, 0, %u)] : vec4(0.0); }\n", kMaxVertexShaderConsts,
      kMaxVertexShaderConsts - 1);
  s += "void main() {\n";
  // GLSL locals start undefined, so the registers get a fixed value in case the shader reads one
  // before writing it.
  for (uint32_t r = 0; r < kVertexShaderTemps; ++r) AppendFormat(s, "  vec4 r%u = vec4(0.0);\n", r);
  s += "  int a0 = 0;\n  vec4 oPos = vec4(0.0, 0.0, 0.0, 1.0);\n  vec4 oD0 = vec4(0.0);\n  vec4 oD1 = vec4(0.0);\n";
  s += "  vec4 oFog = vec4(1.0);\n  vec4 oPts = vec4(1.0);\n";
  for (int t = 0; t < 8; ++t)
    if (texOut[t]) AppendFormat(s, "  vec4 oT%d = vec4(0.0);\n", t);
  s += "  vec4 t;\n";
  for (const ShaderInstruction& ins : sh.code) {
    if (!ins.hasDst) continue;
    const std::vector<ShaderParam>& p = ins.src;
    auto a = [&](int k) { return Src(p[static_cast<size_t>(k)]); };
    // Scalar operand: the w of the swizzled source (the replicated component).
    auto w = [&](int k) { return "(" + a(k) + ").w"; };
    std::string e;
    switch (ins.opcode) {
      case SIO_MOV: e = a(0); break;
      case SIO_ADD: e = a(0) + " + " + a(1); break;
      case SIO_MAD: e = a(0) + " * " + a(1) + " + " + a(2); break;
      case SIO_MUL: e = a(0) + " * " + a(1); break;
      // An input of exactly 1 must give exactly 1, which a driver's division or square root may
      // miss; rsq below does the same.
      case SIO_RCP: e = "vec4(" + w(0) + " == 1.0 ? 1.0 : 1.0 / " + w(0) + ")"; break;
      case SIO_RSQ: e = "vec4(abs(" + w(0) + ") == 1.0 ? 1.0 : inversesqrt(abs(" + w(0) + ")))"; break;
      case SIO_DP3: e = "vec4(dot(" + a(0) + ".xyz, " + a(1) + ".xyz))"; break;
      case SIO_DP4: e = "vec4(dot(" + a(0) + ", " + a(1) + "))"; break;
      case SIO_MIN: e = "min(" + a(0) + ", " + a(1) + ")"; break;
      case SIO_MAX: e = "max(" + a(0) + ", " + a(1) + ")"; break;
      // The constructor turns each true into 1.0 and each false into 0.0, component by component.
      case SIO_SLT: e = "vec4(lessThan(" + a(0) + ", " + a(1) + "))"; break;
      case SIO_SGE: e = "vec4(greaterThanEqual(" + a(0) + ", " + a(1) + "))"; break;
      case SIO_EXP: e = "vec4(exp2(" + w(0) + "))"; break;
      case SIO_LOG:
        // GLSL leaves log2(0) undefined, so zero gets the most negative float instead.
        e = "vec4(" + w(0) + " == 0.0 ? -3.402823466e38 : log2(abs(" + w(0) + ")))";
        break;
      case SIO_FRC: e = "fract(" + a(0) + ")"; break;
      case SIO_LIT:
        // The source goes into t first because the formula uses several of its components. An
        // input of (0.5, 0.5, 0, 2) gives (1, 0.5, 0.25, 1).
        AppendFormat(s, "  t = %s;\n", a(0).c_str());
        e = "vec4(1.0, max(t.x, 0.0), (t.x > 0.0 && t.y > 0.0) ? pow(t.y, clamp(t.w, -128.0, 128.0)) : 0.0, 1.0)";
        break;
      case SIO_DST:
        e = "vec4(1.0, " + a(0) + ".y * " + a(1) + ".y, " + a(0) + ".z, " + a(1) + ".w)";
        break;
      case SIO_EXPP:
        AppendFormat(s, "  t.x = %s;\n", w(0).c_str());
        // An input of 2.5 gives 4, 0.5, about 5.657 and 1: the whole power, the fraction, the full
        // power and one.
        e = "vec4(exp2(floor(t.x)), t.x - floor(t.x), exp2(t.x), 1.0)";
        break;
      case SIO_LOGP:
        // Exponent, mantissa in [1, 2), log2, one; zero gives the most negative float.
        AppendFormat(s, "  t.x = abs(%s);\n", w(0).c_str());
        // An input of 10 gives 3, 1.25, about 3.32 and 1, as 10 is 1.25 × 8.
        e = "t.x == 0.0 ? vec4(vec3(-3.402823466e38), 1.0) : vec4(floor(log2(t.x)), t.x / exp2(floor(log2(t.x))), "
            "log2(t.x), 1.0)";
        break;
      case SIO_M4x4: case SIO_M4x3: case SIO_M3x4: case SIO_M3x3: case SIO_M3x2: {
        const int rows = MatrixRows(ins.opcode);
        // The first digit of the macro's name picks a dot product of four or three components, the
        // second the number of rows. The 0.0 fillers are not stored, because the parser fixed the
        // mask to the rows computed.
        const bool four = ins.opcode == SIO_M4x4 || ins.opcode == SIO_M4x3;
        e = "vec4(";
        for (int r = 0; r < 4; ++r) {
          if (r) e += ", ";
          if (r < rows)
            e += four ? "dot(" + a(0) + ", " + Src(p[1], r) + ")"
                      : "dot(" + a(0) + ".xyz, " + Src(p[1], r) + ".xyz)";
          else
            e += "0.0";
        }
        e += ")";
        break;
      }
      default: continue;
    }
    static const char comp[] = "xyzw";
    // a0 is an int and cannot take the vector store below. The value is rounded to the nearest
    // whole number: 2.4 gives 2, 2.6 gives 3.
    if (ins.dst.type == SRT_ADDR) {
      AppendFormat(s, "  a0 = int(floor((%s).x + 0.5));\n", e.c_str());
      continue;
    }
    // The result is complete in t before the register changes, so an instruction can read the
    // register it writes. A mask of 5 then stores with .xz on both sides.
    AppendFormat(s, "  t = %s;\n", e.c_str());
    const std::string d = RegName(ins.dst);
    if (ins.dst.mask == 0xF) {
      AppendFormat(s, "  %s = t;\n", d.c_str());
    } else {
      std::string m;
      for (int k = 0; k < 4; ++k)
        if (ins.dst.mask & (1u << k)) m += comp[k];
      AppendFormat(s, "  %s.%s = t.%s;\n", d.c_str(), m.c_str(), m.c_str());
    }
  }
  // Has to follow the translated code, because only there does oPos get its final value.
  s += GlslClipToGL("oPos");
  s += "  v_diffuse = clamp(oD0, 0.0, 1.0);\n  v_specular = clamp(oD1, 0.0, 1.0);\n";
  for (int t = 0; t < 8; ++t) {
    if (texOut[t]) AppendFormat(s, "  v_tc%d = oT%d;\n", t, t);
    else AppendFormat(s, "  v_tc%d = vec4(0.0, 0.0, 0.0, 1.0);\n", t);
  }
  // Without a fog write the factor is 1.
  if (fog) s += fogOut ? "  v_fog = clamp(oFog.x, 0.0, 1.0);\n" : "  v_fog = 1.0;\n";
  // GL uses this size only while GL_PROGRAM_POINT_SIZE is enabled; sizes under one pixel are
  // raised to 1.
  if (ptsOut) s += "  gl_PointSize = max(oPts.x, 1.0);\n";
  s += "}\n";
  return s;
}

}  // namespace kes::gfx
