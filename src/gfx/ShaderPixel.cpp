// Pixel shader token streams ps.1.0 to ps.1.4: parser, validator and GLSL translation.
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "gfx/FixedFunction.h"
#include "gfx/Shader.h"
#include "gfx/TextFormat.h"
#include "gfx/Uniforms.h"
#include "gfx/Types.h"

namespace kes::gfx {

namespace {

// Two bits per component with the first in the low bits, as SwizzleBits packs them. 0xE4 is x, y,
// z, w (0, 1, 2, 3), 0xA4 repeats z in fourth place, 0xF4 reads x, y, w, w, and 0xFF and 0xAA
// repeat w and z four times.
constexpr uint32_t kSwizzleXyzw = 0xE4, kSwizzleXyz = 0xA4, kSwizzleXyw = 0xF4, kSwizzleAlpha = 0xFF,
                   kSwizzleBlue = 0xAA;

// The test is by numeric range, so it depends on the order of the opcode values. The opcodes
// between the two ranges, such as cnd and def, must stay outside them or the parser would send
// them to the texture checks.
bool IsTextureOp(uint32_t op) {
  return (op >= SIO_TEXCOORD && op <= SIO_TEXM3x3VSPEC) || (op >= SIO_TEXREG2RGB && op <= SIO_TEXDEPTH);
}

// Whether the opcode exists in ps.1.minor.
bool PsOpAllowed(uint32_t op, uint32_t minor) {
  switch (op) {
    case SIO_NOP: case SIO_MOV: case SIO_ADD: case SIO_SUB: case SIO_MAD: case SIO_MUL: case SIO_DP3: case SIO_LRP:
    case SIO_CND: case SIO_DEF: case SIO_TEX: case SIO_TEXCOORD: case SIO_TEXKILL:
      return true;
    case SIO_DP4: case SIO_CMP: return minor >= 2;
    case SIO_TEXBEM: case SIO_TEXBEML: case SIO_TEXREG2AR: case SIO_TEXREG2GB: case SIO_TEXM3x2PAD:
    case SIO_TEXM3x2TEX: case SIO_TEXM3x3PAD: case SIO_TEXM3x3TEX: case SIO_TEXM3x3SPEC: case SIO_TEXM3x3VSPEC:
      return minor <= 3;
    case SIO_TEXREG2RGB: case SIO_TEXDP3TEX: case SIO_TEXDP3: case SIO_TEXM3x3: return minor == 2 || minor == 3;
    case SIO_TEXM3x2DEPTH: return minor == 3;
    case SIO_TEXDEPTH: case SIO_BEM: case SIO_PHASE: return minor == 4;
    // Opcodes not listed are refused here, before the parser asks PixelShaderParams for their
    // length.
    default: return false;
  }
}

bool Identity(const ShaderParam& p) {
  return p.swizzle[0] == 0 && p.swizzle[1] == 1 && p.swizzle[2] == 2 && p.swizzle[3] == 3;
}
// Packs the decoded selectors back into one byte for comparison with the kSwizzle constants. For
// .b the selectors are 2, 2, 2, 2, giving 2 + 8 + 32 + 128 = 0xAA.
uint32_t SwizzleBits(const ShaderParam& p) {
  return p.swizzle[0] | p.swizzle[1] << 2 | p.swizzle[2] << 4 | static_cast<uint32_t>(p.swizzle[3]) << 6;
}

// Registers of ps.1.0-1.3 arithmetic sources.
bool ValidPs1Src(const ShaderParam& p) {
  // Relies on the order of the modifier values: those past SSM_COMP, such as _x2, _dz and _dw, are
  // not available to arithmetic before ps.1.4.
  if (p.relative || p.mod > SSM_COMP) return false;
  switch (p.type) {
    case SRT_TEMP: return p.index < 2;
    case SRT_INPUT: return p.index < 2;
    case SRT_CONST: return p.index < kPixelShaderConsts;
    case SRT_TEXTURE: return p.index < 4;
    default: return false;
  }
}

// ps.1.4 arithmetic sources; v registers are checked against the phase afterwards.
bool ValidPs14Src(const ShaderParam& p) {
  // The limit is one step higher than before ps.1.4, letting in SSM_X2 and SSM_X2NEG. _dz and _dw
  // stay out because they belong to texture coordinates and PsSrc has no form for them.
  if (p.relative || p.mod > SSM_X2NEG) return false;
  switch (p.type) {
    case SRT_TEMP: return p.index < 6;
    case SRT_INPUT: return p.index < 2;
    case SRT_CONST: return p.index < kPixelShaderConsts;
    default: return false;
  }
}

// Source selectors of ps.1.0-1.3 arithmetic: the whole register or its alpha replicated. From
// ps.1.1 on the alpha pipe can also take blue replicated, so .b is allowed only where the
// instruction writes alpha alone (an alpha-only write or the alpha half of a co-issued pair);
// a colour or colour-and-alpha write with .b is refused.
bool Ps1SwizzleAllowed(const ShaderParam& p, uint32_t minor, uint32_t dstMask) {
  // Compares the packed swizzle, so mixed orders such as .xyzz are refused along with .r and .g.
  const uint32_t sw = SwizzleBits(p);
  if (sw == kSwizzleXyzw || sw == kSwizzleAlpha) return true;
  return sw == kSwizzleBlue && minor >= 1 && dstMask == 8;
}

bool WholeRegisterDst(const ShaderParam& d) { return d.mask == 0xF && d.mod == 0 && d.shift == 0 && !d.relative; }

// Sequence state of the texm3x2 / texm3x3 matrix rows of ps.1.0-1.3.
struct PadState {
  uint32_t rows = 0;  // 2 or 3 while a sequence is open
  uint32_t done = 0;  // pad rows seen
  uint32_t next = 0;  // register the next row must write
  // The t register that each row of the open sequence has to read.
  uint32_t source = 0;
};

// Validates one ps.1.0-1.3 texture instruction; written: t registers readable afterwards,
// used: t registers written by any texture instruction.
bool CheckPs1Texture(const ShaderInstruction& ins, uint32_t& written, uint32_t& used, PadState& pad) {
  const uint32_t op = ins.opcode, m = ins.dst.index;
  if (ins.dst.type != SRT_TEXTURE || m >= 4 || !WholeRegisterDst(ins.dst)) return false;
  // Returns before the register is marked as used, so texkill on t0 does not stop a tex t0 in the
  // same shader. It may not interrupt an open matrix sequence.
  if (op == SIO_TEXKILL) return pad.rows == 0;
  // A t register can be the destination of one loading or matrix instruction per shader, since its
  // number also selects the sampler and the coordinate set.
  if (used & (1u << m)) return false;
  used |= 1u << m;
  if (op == SIO_TEX || op == SIO_TEXCOORD) {
    written |= 1u << m;
    return pad.rows == 0;
  }
  const ShaderParam& s = ins.src[0];
  // A source must be a lower-numbered t register that an earlier instruction loaded. Pad rows and
  // texm3x2depth never enter written, so their registers cannot feed another texture instruction.
  // The test against m also keeps the shift below 4.
  if (s.type != SRT_TEXTURE || s.index >= m || !(written & (1u << s.index)) || s.relative || !Identity(s)) return false;
  if (s.mod != SSM_NONE && s.mod != SSM_SIGN) return false;
  // This instruction has a second source, the constant that holds the eye vector; it must be read
  // plain.
  if (op == SIO_TEXM3x3SPEC) {
    const ShaderParam& c = ins.src[1];
    if (c.type != SRT_CONST || c.index >= kPixelShaderConsts || c.relative || c.mod != SSM_NONE || !Identity(c))
      return false;
  }
  switch (op) {
    case SIO_TEXM3x2PAD:
    case SIO_TEXM3x3PAD: {
      const uint32_t rows = op == SIO_TEXM3x2PAD ? 2 : 3;
      if (pad.rows == 0) {
        // The first row opens the sequence. For texm3x3pad t1, t0 the state becomes 3 rows, 1
        // done, t2 expected next, source t0.
        pad = {rows, 1, m + 1, s.index};
        return true;
      }
      // Only a three-row sequence has a second pad row. It must take the next register and the
      // same source as the first.
      if (pad.rows != rows || rows != 3 || pad.done != 1 || m != pad.next || s.index != pad.source) return false;
      pad.done = 2;
      pad.next = m + 1;
      return true;
    }
    case SIO_TEXM3x2TEX:
    case SIO_TEXM3x2DEPTH:
    case SIO_TEXM3x3TEX:
    case SIO_TEXM3x3SPEC:
    case SIO_TEXM3x3VSPEC:
    case SIO_TEXM3x3: {
      const uint32_t rows = (op == SIO_TEXM3x2TEX || op == SIO_TEXM3x2DEPTH) ? 2 : 3;
      // The closing row needs one pad row fewer than the matrix has rows. After texm3x3pad t1, t0
      // and texm3x3pad t2, t0, done is 2 and next is 3, so texm3x3tex t3, t0 is accepted while a
      // source of t1 is not.
      if (pad.rows != rows || pad.done != rows - 1 || m != pad.next || s.index != pad.source) return false;
      // Closes the sequence; without the reset the parser would refuse whatever arithmetic or
      // texture instruction comes next.
      pad = {};
      if (op != SIO_TEXM3x2DEPTH) written |= 1u << m;
      return true;
    }
    default:
      // The remaining instructions stand alone and may not fall between the rows of a matrix.
      if (pad.rows) return false;
      written |= 1u << m;
      return true;
  }
}

// Validates one ps.1.4 texture instruction (phase rules are checked afterwards).
bool CheckPs14Texture(const ShaderInstruction& ins, uint32_t& usedInPhase) {
  const ShaderParam& d = ins.dst;
  switch (ins.opcode) {
    case SIO_TEXKILL:
      return (d.type == SRT_TEXTURE || d.type == SRT_TEMP) && d.index < 6 && WholeRegisterDst(d);
    case SIO_TEXDEPTH:
      // Depth is taken from r5 alone, which is the register the generated code divides.
      return d.type == SRT_TEMP && d.index == 5 && WholeRegisterDst(d);
    case SIO_TEX:
    case SIO_TEXCOORD: {
      if (d.type != SRT_TEMP || d.index >= 6 || d.relative || d.mod != 0 || d.shift != 0) return false;
      // texld writes the whole register; texcrd may also write .xyz or .xy.
      if (ins.opcode == SIO_TEX ? d.mask != 0xF : (d.mask != 0xF && d.mask != 7 && d.mask != 3)) return false;
      // The parser clears this mask at the phase marker, so a register may be loaded once in each
      // phase.
      if (usedInPhase & (1u << d.index)) return false;
      usedInPhase |= 1u << d.index;
      const ShaderParam& s = ins.src[0];
      if (s.relative || s.index >= 6) return false;
      // texld may sample at an r register (a dependent read), but texcrd takes t registers alone.
      if (s.type != SRT_TEXTURE && !(s.type == SRT_TEMP && ins.opcode == SIO_TEX)) return false;
      const uint32_t sw = SwizzleBits(s);
      if (sw != kSwizzleXyzw && sw != kSwizzleXyz && sw != kSwizzleXyw) return false;
      if (s.mod != SSM_NONE && s.mod != SSM_DZ && s.mod != SSM_DW) return false;
      // The divide by z needs z; the divide by w reads w.
      return !(s.mod == SSM_DZ && sw == kSwizzleXyw);
    }
    default:
      return false;
  }
}

}  // namespace

// Number of parameter tokens after the opcode token, destination included; -1 for an unknown
// opcode. def has 5, its register and four raw floats. tex and texcoord grow from 1 to 2 in
// ps.1.4, where the coordinate source is written out instead of being implied by the destination.
int PixelShaderParams(uint32_t op, uint32_t minor) {
  switch (op) {
    case SIO_NOP: case SIO_PHASE: return 0;
    case SIO_MOV: return 2;
    case SIO_ADD: case SIO_SUB: case SIO_MUL: case SIO_DP3: case SIO_DP4: case SIO_BEM: return 3;
    case SIO_MAD: case SIO_LRP: case SIO_CND: case SIO_CMP: return 4;
    case SIO_DEF: return 5;
    case SIO_TEX: case SIO_TEXCOORD: return minor >= 4 ? 2 : 1;
    case SIO_TEXKILL: case SIO_TEXDEPTH: return 1;
    case SIO_TEXM3x3SPEC: return 3;
    case SIO_TEXBEM: case SIO_TEXBEML: case SIO_TEXREG2AR: case SIO_TEXREG2GB: case SIO_TEXM3x2PAD:
    case SIO_TEXM3x2TEX: case SIO_TEXM3x3PAD: case SIO_TEXM3x3TEX: case SIO_TEXM3x3VSPEC: case SIO_TEXREG2RGB:
    case SIO_TEXDP3TEX: case SIO_TEXM3x2DEPTH: case SIO_TEXDP3: case SIO_TEXM3x3:
      return 2;
    default: return -1;
  }
}

// Makes one pass over the tokens, checking each instruction as it is decoded, then a second pass
// over the decoded code for the ps.1.4 phase rules. *out is assigned only on success, so a failed
// parse leaves the caller's object as it was.
Result ParsePixelShader(const uint32_t* tokens, size_t maxWords, ParsedShader* out) {
  if (!tokens || !out || maxWords < 2) return res::INVALIDCALL;
  ParsedShader sh;
  sh.pixel = true;
  if (!ReadShaderVersion(tokens[0], SHADER_KIND_PIXEL, &sh.major, &sh.minor)) return res::INVALIDCALL;
  const bool v14 = sh.minor == 4;
  const uint32_t maxTexture = v14 ? 6 : 4;
  size_t i = 1;
  // Instruction counts of the current phase; the marker resets arithmetic and texture, so each
  // phase has its own limits.
  uint32_t arithmetic = 0, texture = 0, phases = 0;
  // ps.1.0-1.3 texture registers: written (readable by later texture instructions), used (by
  // any texture instruction) and readable by arithmetic. Arithmetic may read what a texture
  // instruction loaded, pad rows included; texkill loads nothing and the texm3x2depth register
  // is no longer available once the depth is taken.
  uint32_t written = 0, used = 0, readable = 0;
  PadState pad;
  while (true) {
    // Reaching the word limit before the end token is an error. The check also keeps i no greater
    // than maxWords after the increment, which the subtraction below depends on.
    if (i >= maxWords) return res::INVALIDCALL;
    const uint32_t t = tokens[i++];
    if (t == SHADER_END_TOKEN) break;
    if (t & SHADER_PARAM_BIT) return res::INVALIDCALL;
    const uint32_t opcode = t & SHADER_OPCODE_MASK;
    if (opcode == SHADER_COMMENT_OPCODE) {
      if (!SkipShaderComment(t, maxWords, &i)) return res::INVALIDCALL;
      continue;
    }
    // Of the control bits 16-30 pixel shaders have only co-issue.
    constexpr uint32_t kControlBitsButCoissue = 0x7FFF0000u & ~SHADER_COISSUE;
    if (t & kControlBitsButCoissue) return res::INVALIDCALL;
    if (!PsOpAllowed(opcode, sh.minor)) return res::INVALIDCALL;
    // PsOpAllowed has already refused the opcodes for which this returns -1, so the cast cannot
    // turn a negative count into a huge one.
    const size_t params = static_cast<size_t>(PixelShaderParams(opcode, sh.minor));
    // Compares with the words that remain instead of adding to i, so the test cannot overflow.
    if (maxWords - i < params) return res::INVALIDCALL;
    if (opcode == SIO_DEF) {
      // Only the register token is tested for the parameter bit. The next four words are raw float
      // bits, where bit 31 is the sign and may be either value.
      if (!(tokens[i] & SHADER_PARAM_BIT) || (t & SHADER_COISSUE)) return res::INVALIDCALL;
      const ShaderParam d = DecodeShaderParam(tokens[i], true);
      if (d.type != SRT_CONST || d.index >= kPixelShaderConsts || !WholeRegisterDst(d)) return res::INVALIDCALL;
      // Definitions are checked but not stored in the parsed code and take no instruction slot;
      // PixelShaderDefs reads their values from the tokens.
      i += 5;
      continue;
    }
    for (size_t k = 0; k < params; ++k)
      if (!(tokens[i + k] & SHADER_PARAM_BIT)) return res::INVALIDCALL;
    ShaderInstruction ins;
    ins.opcode = opcode;
    const bool tex = IsTextureOp(opcode);
    const bool coissue = (t & SHADER_COISSUE) != 0;
    // A co-issued instruction must directly follow an arithmetic one that writes exactly colour
    // (mask 7) and is not itself the second half of a pair. Hence three instructions can never
    // share a slot, and a pair cannot span the phase marker.
    if (coissue && (tex || opcode == SIO_PHASE || opcode == SIO_NOP || sh.code.empty() ||
                    IsTextureOp(sh.code.back().opcode) || !sh.code.back().hasDst || sh.code.back().dst.mask != 7 ||
                    (sh.code.back().dst.mod & SHADER_PARSED_COISSUE)))
      return res::INVALIDCALL;
    if (opcode == SIO_PHASE) {
      if (++phases > 1 || pad.rows) return res::INVALIDCALL;
      // Clearing arithmetic is what lets texture instructions appear again after the marker;
      // clearing used lets the second phase load the same r registers anew.
      arithmetic = texture = used = 0;
      // The marker stays in the code because the phase check below and PixelShaderSource both need
      // its position.
      sh.code.push_back(std::move(ins));
      continue;
    }
    if (params > 0) {
      ins.hasDst = true;
      ins.dst = DecodeShaderParam(tokens[i], true);
      for (size_t k = 1; k < params; ++k) ins.src.push_back(DecodeShaderParam(tokens[i + k], false));
      i += params;
    }
    if (tex) {
      // Within a phase, texture instructions must come before arithmetic.
      if (arithmetic) return res::INVALIDCALL;
      if (++texture > maxTexture) return res::INVALIDCALL;
      const bool ok = v14 ? CheckPs14Texture(ins, used) : CheckPs1Texture(ins, written, used, pad);
      if (!ok) return res::INVALIDCALL;
      if (!v14 && opcode != SIO_TEXKILL && opcode != SIO_TEXM3x2DEPTH) readable |= 1u << ins.dst.index;
    } else if (ins.hasDst) {
      ShaderParam& d = ins.dst;
      // Bit 0, saturate, is the sole destination modifier let through, which keeps the internal
      // co-issue flag from arriving in the token itself.
      if (pad.rows || d.relative || d.mask == 0 || (d.mod & ~1u)) return res::INVALIDCALL;
      // The shift is a power of two: -3 to 3 (_d8 to _x8) in ps.1.4, -1 to 2 (_d2 to _x4) before
      // it. PixelShaderSource indexes its scale table with this value, so the range must hold.
      if (v14 ? (d.shift > 3 || d.shift < -3) : (d.shift > 2 || d.shift < -1)) return res::INVALIDCALL;
      if (v14 ? (d.type != SRT_TEMP || d.index >= 6)
              : !((d.type == SRT_TEMP && d.index < 2) || (d.type == SRT_TEXTURE && d.index < 4)))
        return res::INVALIDCALL;
      // The first half of a pair wrote colour, so the second may write alpha alone.
      if (coissue && d.mask != 8) return res::INVALIDCALL;
      // Before ps.1.4 a result writes colour and alpha, colour or alpha.
      if (!v14 && d.mask != 0xF && d.mask != 7 && d.mask != 8) return res::INVALIDCALL;
      for (const ShaderParam& p : ins.src) {
        if (!(v14 ? ValidPs14Src(p) : ValidPs1Src(p))) return res::INVALIDCALL;
        if (!v14 && !Ps1SwizzleAllowed(p, sh.minor, d.mask)) return res::INVALIDCALL;
        if (!v14 && p.type == SRT_TEXTURE && !(readable & (1u << p.index))) return res::INVALIDCALL;
      }
      if (opcode == SIO_CND && !v14) {
        // Before ps.1.4 the condition of cnd can only be r0.a, without a modifier.
        const ShaderParam& c = ins.src[0];
        if (c.type != SRT_TEMP || c.index != 0 || SwizzleBits(c) != kSwizzleAlpha || c.mod != SSM_NONE)
          return res::INVALIDCALL;
      }
      // bem writes a pair of coordinates, so its mask must be .xy; colour inputs are not accepted
      // as sources.
      if (opcode == SIO_BEM) {
        if (d.mask != 3 || d.mod || d.shift || coissue) return res::INVALIDCALL;
        for (const ShaderParam& p : ins.src)
          if (p.type == SRT_INPUT) return res::INVALIDCALL;
      }
      // Set after the modifier check above, which would refuse it. The next instruction's pairing
      // test and PixelShaderSource both read it from here.
      if (coissue) d.mod |= SHADER_PARSED_COISSUE;
      if (!coissue && ++arithmetic > 8) return res::INVALIDCALL;  // a co-issued pair takes one slot
    }
    sh.code.push_back(std::move(ins));
  }
  // The end token must not leave a matrix sequence without its closing row.
  if (pad.rows) return res::INVALIDCALL;
  if (v14) {
    // Phase rules: the first phase (before the marker) reads no colour inputs and does no
    // dependent reads; a dependent read in the second phase samples at an r register the first
    // phase wrote; bem and texdepth belong to one phase each.
    bool first = phases > 0, bem = false;
    uint32_t firstWritten = 0;
    for (const ShaderInstruction& ins : sh.code) {
      if (ins.opcode == SIO_PHASE) {
        first = false;
        continue;
      }
      for (const ShaderParam& p : ins.src)
        if (first && p.type == SRT_INPUT) return res::INVALIDCALL;
      // The destination of texkill is a register it tests, not one it writes, so it does not count
      // as loaded.
      if (first && ins.hasDst && ins.opcode != SIO_TEXKILL && ins.dst.type == SRT_TEMP)
        firstWritten |= 1u << ins.dst.index;
      if (ins.opcode == SIO_TEX && ins.src[0].type == SRT_TEMP &&
          (first || phases == 0 || !(firstWritten & (1u << ins.src[0].index))))
        return res::INVALIDCALL;
      if (ins.opcode == SIO_TEXDEPTH && first) return res::INVALIDCALL;
      if (ins.opcode == SIO_BEM && (!first || bem)) return res::INVALIDCALL;
      bem = bem || ins.opcode == SIO_BEM;
    }
  }
  // Counts the version token, comments and the end token, since i already stands past the end.
  sh.tokenCount = i;
  *out = std::move(sh);
  return res::OK;
}

// Parses the stream first, so the walk below can trust lengths and positions without bounds
// checks. An invalid stream gives an empty list; definitions come back in stream order.
std::vector<PixelShaderDef> PixelShaderDefs(const uint32_t* tokens, size_t maxWords) {
  std::vector<PixelShaderDef> defs;
  ParsedShader sh;
  if (ParsePixelShader(tokens, maxWords, &sh) != res::OK) return defs;
  for (size_t i = 1; i < sh.tokenCount;) {
    const uint32_t t = tokens[i++];
    const uint32_t op = t & SHADER_OPCODE_MASK;
    if (t == SHADER_END_TOKEN) break;
    if (op == SHADER_COMMENT_OPCODE) {
      i += ShaderCommentWords(t);
    } else if (op == SIO_DEF) {
      // The register number is in the low 11 bits of the destination token, and the four floats
      // follow as raw bits.
      PixelShaderDef d{tokens[i] & 0x7FF, {}};
      std::memcpy(d.value.data(), tokens + i + 1, 16);
      defs.push_back(d);
      i += 5;
    } else {
      const int n = PixelShaderParams(op, sh.minor);
      i += n > 0 ? static_cast<size_t>(n) : 0;
    }
  }
  return defs;
}

// Returns a mask with one bit per texture coordinate set. In ps.1.4 the set comes from the source,
// so texld r0, t2 sets bit 2 (value 4).
uint32_t PixelShaderTexcoords(const ParsedShader& sh) {
  uint32_t sets = 0;
  for (const ShaderInstruction& ins : sh.code) {
    if (!IsTextureOp(ins.opcode) || !ins.hasDst) continue;
    if (sh.minor >= 4) {
      if (ins.opcode == SIO_TEXKILL && ins.dst.type == SRT_TEXTURE) sets |= 1u << ins.dst.index;
      if ((ins.opcode == SIO_TEX || ins.opcode == SIO_TEXCOORD) && ins.src[0].type == SRT_TEXTURE)
        sets |= 1u << ins.src[0].index;
    } else {
      // Before ps.1.4 the destination number is also the coordinate set. Instructions such as
      // texreg2ar are counted too, although their generated code does not read the set.
      sets |= 1u << ins.dst.index;
    }
  }
  return sets & 0x3F;
}

namespace {

// Modified sources come back in parentheses so they can be placed inside larger expressions. For
// example c1.a with SSM_COMP becomes (1.0 - c1.wwww).
std::string PsSrc(const ShaderParam& p) {
  static const char comp[] = "xyzw";
  char b[32];
  switch (p.type) {
    case SRT_TEMP: std::snprintf(b, sizeof b, "r%u", p.index); break;
    case SRT_INPUT: std::snprintf(b, sizeof b, "v%u", p.index); break;
    case SRT_CONST: std::snprintf(b, sizeof b, "c%u", p.index); break;
    default: std::snprintf(b, sizeof b, "t%u", p.index); break;
  }
  std::string s = b;
  if (!Identity(p)) {
    s += '.';
    for (int k = 0; k < 4; ++k) s += comp[p.swizzle[k]];
  }
  switch (p.mod) {
    case SSM_NEG: return "(-" + s + ")";
    case SSM_BIAS: return "(" + s + " - 0.5)";
    case SSM_BIASNEG: return "(0.5 - " + s + ")";
    case SSM_SIGN: return "(2.0 * " + s + " - 1.0)";
    case SSM_SIGNNEG: return "(1.0 - 2.0 * " + s + ")";
    case SSM_COMP: return "(1.0 - " + s + ")";
    case SSM_X2: return "(2.0 * " + s + ")";
    case SSM_X2NEG: return "(-2.0 * " + s + ")";
    default: return s;
  }
}

// Turns mask bits into a GLSL suffix in x, y, z, w order: 7 gives xyz, 8 gives w.
std::string Mask(uint32_t mask) {
  static const char comp[] = "xyzw";
  std::string m;
  for (int k = 0; k < 4; ++k)
    if (mask & (1u << k)) m += comp[k];
  return m;
}

// Texture coordinates of a ps.1.4 texld / texcrd source, projected by _dz / _dw.
std::string Ps14Coord(const ShaderParam& s) {
  // A t source reads the interpolated coordinates directly, as ps.1.4 code has no t variables; an
  // r source is a dependent read.
  std::string base = s.type == SRT_TEXTURE ? "v_tc" + std::to_string(s.index) : "r" + std::to_string(s.index);
  const uint32_t sw = SwizzleBits(s);
  // xyz (xyzz) and xyzw read the same three components; xyw puts w third.
  const std::string v = sw == kSwizzleXyw ? "vec3(" + base + ".xyw)" : base + ".xyz";
  if (s.mod == SSM_DZ || s.mod == SSM_DW) return "Project(" + v + ")";
  return v;
}

}  // namespace

// Emits a complete GLSL 3.30 fragment shader, one or more statements per instruction. It relies on
// the checks of ParsePixelShader and does not repeat them; options.samplers needs an entry for
// each of the 4 or 6 stages.
std::string PixelShaderSource(const ParsedShader& sh, const std::vector<PixelShaderDef>& defs,
                              const PixelShaderOptions& options) {
  const uint8_t* samplers = options.samplers;
  const uint8_t* projectBy = options.projectBy;
  const uint8_t alphaFunc = options.alphaFunc;
  // Table fog takes precedence, so vertex fog is left out when both are asked for.
  const bool fog = options.vertexFog && !options.tableFog;
  const bool v14 = sh.minor >= 4;
  const int stages = v14 ? 6 : 4;
  bool depth = false;
  for (const ShaderInstruction& ins : sh.code)
    depth = depth || ins.opcode == SIO_TEXDEPTH || ins.opcode == SIO_TEXM3x2DEPTH;
  std::string s = "#version 330 core\n";
  s += "in vec4 v_diffuse;\nin vec4 v_specular;\n";
  for (int t = 0; t < stages; ++t) {
    // Each stage gets a Sample function taking vec3, so the translation below need not know the
    // sampler type. The 2D form drops the third component, while the shadow form uses it as the
    // comparison depth and repeats the result.
    const uint8_t kind = samplers[t];
    const char* type = kind == SAMPLER_CUBE ? "samplerCube" : kind == SAMPLER_SHADOW ? "sampler2DShadow" : "sampler2D";
    AppendFormat(s, "in vec4 v_tc%d;\nuniform %s u_t%d;\n", t, type, t);
    if (kind == SAMPLER_CUBE) AppendFormat(s, "vec4 Sample%d(vec3 c) { return texture(u_t%d, c); }\n", t, t);
    else if (kind == SAMPLER_SHADOW) AppendFormat(s, "vec4 Sample%d(vec3 c) { return vec4(texture(u_t%d, c)); }\n", t, t);
    else AppendFormat(s, "vec4 Sample%d(vec3 c) { return texture(u_t%d, c.xy); }\n", t, t);
  }
  for (UniformId u : {U_PC, U_FOGCOLOR, U_BUMP, U_BUMPL}) s += UniformDecl(u);
  if (alphaFunc) s += UniformDecl(U_ALPHAREF);
  if (fog) s += "in float v_fog;\n";
  if (options.tableFog) {
    s += options.tableFogW ? "in float v_fogDepth;\n" : "noperspective in float v_fogDepth;\n";
    s += UniformDecl(U_FOG);
  }
  s += "out vec4 o_color;\n";
  // Projective divide of ps.1.4 coordinates (the third component is the divisor).
  s += "vec3 Project(vec3 c) { return c.z != 0.0 ? vec3(c.xy / c.z, 1.0) : vec3(0.0, 0.0, 1.0); }\n";
  // Reflection of the eye vector e about the normal n.
  s += "vec3 Reflect(vec3 n, vec3 e) { float nn = dot(n, n); return nn != 0.0 ? 2.0 * n * dot(n, e) / nn - e : -e; }\n";
  s += "void main() {\n";
  // Once a shader assigns gl_FragDepth anywhere, its value is undefined on paths that do not, so
  // it starts as the ordinary depth.
  if (depth) s += "  gl_FragDepth = gl_FragCoord.z;\n";
  s += "  vec4 v0 = v_diffuse;\n  vec4 v1 = v_specular;\n";
  for (int r = 0; r < (v14 ? 6 : 2); ++r) AppendFormat(s, "  vec4 r%d = vec4(0.0);\n", r);
  // Constants are limited to -1..1. A def takes the place of the uniform; nine significant digits
  // are enough to restore a float exactly.
  for (uint32_t c = 0; c < kPixelShaderConsts; ++c) {
    bool defined = false;
    for (const PixelShaderDef& d : defs)
      if (d.reg == c) {
        AppendFormat(s, "  vec4 c%u = clamp(vec4(%.9g, %.9g, %.9g, %.9g), -1.0, 1.0);\n", c, d.value[0], d.value[1], d.value[2],
            d.value[3]);
        defined = true;
        break;
      }
    if (!defined) AppendFormat(s, "  vec4 c%u = clamp(u_pc[%u], -1.0, 1.0);\n", c, c);
  }
  if (!v14) s += "  vec4 t0 = vec4(0.0), t1 = vec4(0.0), t2 = vec4(0.0), t3 = vec4(0.0);\n";
  // t and u hold results before they are written, and m gathers the rows of a matrix across
  // several instructions.
  s += "  vec4 t, u;\n  vec3 m = vec3(0.0);\n";
  // Both halves of a co-issued pair read their sources before either writes.
  std::string pending;
  for (size_t idx = 0; idx < sh.code.size(); ++idx) {
    const ShaderInstruction& ins = sh.code[idx];
    const bool pairedNext = idx + 1 < sh.code.size() && (sh.code[idx + 1].dst.mod & SHADER_PARSED_COISSUE);
    if (ins.opcode == SIO_PHASE) {
      // Alpha does not survive the phase marker, while the colour parts carry over.
      s += "  r0.w = 0.0; r1.w = 0.0; r2.w = 0.0; r3.w = 0.0; r4.w = 0.0; r5.w = 0.0;\n";
      continue;
    }
    if (!ins.hasDst) continue;
    const uint32_t n = ins.dst.index;
    const std::string src0 = ins.src.empty() ? std::string() : PsSrc(ins.src[0]);
    if (v14) {
      switch (ins.opcode) {
        case SIO_TEX: AppendFormat(s, "  r%u = Sample%u(%s);\n", n, n, Ps14Coord(ins.src[0]).c_str()); continue;
        case SIO_TEXCOORD: {
          const std::string mk = Mask(ins.dst.mask);
          // Going through t lets the mask choose the components: mask 3 gives r1.xy = t.xy and
          // leaves the rest of r1 alone.
          AppendFormat(s, "  t = vec4(%s, 1.0);\n  r%u.%s = t.%s;\n", Ps14Coord(ins.src[0]).c_str(), n, mk.c_str(), mk.c_str());
          continue;
        }
        case SIO_TEXKILL:
          AppendFormat(s, "  if (any(lessThan(%s%u.xyz, vec3(0.0)))) discard;\n", ins.dst.type == SRT_TEMP ? "r" : "v_tc", n);
          continue;
        // A zero divisor gives the far depth, 1.0.
        case SIO_TEXDEPTH: s += "  gl_FragDepth = r5.y != 0.0 ? clamp(r5.x / r5.y, 0.0, 1.0) : 1.0;\n"; continue;
        default: break;
      }
    } else {
      // Row m of a matrix sequence: the dot product of texture coordinates m with the source.
      const std::string row = "dot(v_tc" + std::to_string(n) + ".xyz, (" + src0 + ").xyz)";
      switch (ins.opcode) {
        case SIO_TEX: {
          // Values 2 to 4 name the component to divide by, so 3 picks z and 4 picks w; other
          // values mean no projection. A zero divisor leaves the coordinates undivided.
          const uint8_t by = n < 6 ? projectBy[n] : 0;
          if (by >= 2 && by <= 4)
            AppendFormat(s, "  t = v_tc%u;\n  t%u = Sample%u(t.%c != 0.0 ? t.xyz / t.%c : t.xyz);\n", n, n, n, "xyzw"[by - 1],
                "xyzw"[by - 1]);
          else
            AppendFormat(s, "  t%u = Sample%u(v_tc%u.xyz);\n", n, n, n);
          continue;
        }
        case SIO_TEXCOORD: AppendFormat(s, "  t%u = vec4(clamp(v_tc%u.xyz, 0.0, 1.0), 1.0);\n", n, n); continue;
        case SIO_TEXKILL: AppendFormat(s, "  if (any(lessThan(v_tc%u.xyz, vec3(0.0)))) discard;\n", n); continue;
        case SIO_TEXBEM:
        case SIO_TEXBEML:
          // The source is the offset pair, multiplied by the stage's 2x2 matrix. With t.xy = (0.5,
          // 0) and a matrix of (0.2, 0, 0, 0.2), the lookup moves by 0.1 in the first coordinate.
          AppendFormat(s, "  t = %s;\n", src0.c_str());
          AppendFormat(s, "  t%u = Sample%u(vec3(v_tc%u.xy + vec2(t.x * u_bump[%u].x + t.y * u_bump[%u].z, "
                 "t.x * u_bump[%u].y + t.y * u_bump[%u].w), v_tc%u.z));\n",
              n, n, n, n, n, n, n, n);
          // The third source component is scaled and offset as luminance, then multiplies the
          // whole sampled value, alpha included.
          if (ins.opcode == SIO_TEXBEML) AppendFormat(s, "  t%u *= t.z * u_bumpL[%u].x + u_bumpL[%u].y;\n", n, n, n);
          continue;
        case SIO_TEXREG2AR: AppendFormat(s, "  t = %s;\n  t%u = Sample%u(vec3(t.w, t.x, 0.0));\n", src0.c_str(), n, n); continue;
        case SIO_TEXREG2GB: AppendFormat(s, "  t = %s;\n  t%u = Sample%u(vec3(t.y, t.z, 0.0));\n", src0.c_str(), n, n); continue;
        case SIO_TEXREG2RGB: AppendFormat(s, "  t%u = Sample%u((%s).xyz);\n", n, n, src0.c_str()); continue;
        case SIO_TEXM3x2PAD: AppendFormat(s, "  m.x = %s;\n", row.c_str()); continue;
        case SIO_TEXM3x3PAD:
          AppendFormat(s, "  m.%c = %s;\n", idx > 0 && sh.code[idx - 1].opcode == SIO_TEXM3x3PAD ? 'y' : 'x', row.c_str());
          continue;
        case SIO_TEXM3x2TEX: AppendFormat(s, "  m.y = %s;\n  t%u = Sample%u(vec3(m.xy, 0.0));\n", row.c_str(), n, n); continue;
        case SIO_TEXM3x2DEPTH:
          AppendFormat(s, "  m.y = %s;\n  gl_FragDepth = m.y != 0.0 ? clamp(m.x / m.y, 0.0, 1.0) : 1.0;\n", row.c_str());
          continue;
        case SIO_TEXM3x3TEX: AppendFormat(s, "  m.z = %s;\n  t%u = Sample%u(m);\n", row.c_str(), n, n); continue;
        case SIO_TEXM3x3: AppendFormat(s, "  m.z = %s;\n  t%u = vec4(m, 1.0);\n", row.c_str(), n); continue;
        case SIO_TEXM3x3SPEC:
          AppendFormat(s, "  m.z = %s;\n  t%u = Sample%u(Reflect(m, (%s).xyz));\n", row.c_str(), n, n,
              PsSrc(ins.src[1]).c_str());
          continue;
        case SIO_TEXM3x3VSPEC:
          // The eye vector is spread over the w components of the three rows' coordinates. Two pad
          // rows always precede this one, so n - 2 cannot wrap below zero.
          AppendFormat(s, "  m.z = %s;\n  t%u = Sample%u(Reflect(m, vec3(v_tc%u.w, v_tc%u.w, v_tc%u.w)));\n", row.c_str(), n, n,
              n - 2, n - 1, n);
          continue;
        case SIO_TEXDP3TEX: AppendFormat(s, "  t%u = Sample%u(vec3(%s, 0.0, 0.0));\n", n, n, row.c_str()); continue;
        case SIO_TEXDP3: AppendFormat(s, "  t%u = vec4(%s);\n", n, row.c_str()); continue;
        default: break;
      }
    }
    auto a = [&](int k) { return PsSrc(ins.src[static_cast<size_t>(k)]); };
    std::string e;
    switch (ins.opcode) {
      case SIO_MOV: e = a(0); break;
      case SIO_ADD: e = a(0) + " + " + a(1); break;
      case SIO_SUB: e = a(0) + " - " + a(1); break;
      case SIO_MUL: e = a(0) + " * " + a(1); break;
      case SIO_MAD: e = a(0) + " * " + a(1) + " + " + a(2); break;
      case SIO_DP3: e = "vec4(dot((" + a(0) + ").xyz, (" + a(1) + ").xyz))"; break;
      case SIO_DP4: e = "vec4(dot(" + a(0) + ", " + a(1) + "))"; break;
      // GLSL mix takes the weight last, so the operands are reversed: weight 0.25, second source 1
      // and third source 0 give 0.25.
      case SIO_LRP: e = "mix(" + a(2) + ", " + a(1) + ", " + a(0) + ")"; break;
      case SIO_CND:
        // ps.1.4 compares per component; earlier versions compare r0.a.
        e = v14 ? "mix(" + a(2) + ", " + a(1) + ", vec4(greaterThan(" + a(0) + ", vec4(0.5))))"
                : "mix(" + a(2) + ", " + a(1) + ", vec4(greaterThan(vec4((" + a(0) + ").w), vec4(0.5))))";
        break;
      // The comparison yields 0 or 1 per component, so mix acts as a selection. Zero itself picks
      // the second source, whereas cnd at exactly 0.5 picks the third.
      case SIO_CMP: e = "mix(" + a(2) + ", " + a(1) + ", vec4(greaterThanEqual(" + a(0) + ", vec4(0.0))))"; break;
      // u is free as scratch here because bem is never part of a co-issued pair. The result is
      // left in t, and the .xy mask does the rest.
      case SIO_BEM:
        AppendFormat(s, "  u = %s;\n  t = %s;\n", a(1).c_str(), a(0).c_str());
        AppendFormat(s, "  t.xy += vec2(u.x * u_bump[%u].x + u.y * u_bump[%u].z, u.x * u_bump[%u].y + u.y * u_bump[%u].w);\n", n,
            n, n, n);
        e = "t";
        break;
      default: continue;
    }
    // The colour half of a pair is computed in u and the alpha half in t, so the second does not
    // overwrite the first before it is stored.
    const char v = pairedNext ? 'u' : 't';
    AppendFormat(s, "  %c = %s;\n", v, e.c_str());
    // Indexed by shift + 3: _d8 (-3) is entry 0 and _x4 (2) is entry 5. The empty entry belongs to
    // shift 0, which is skipped.
    static const char* const kShift[] = {"0.125", "0.25", "0.5", "", "2.0", "4.0", "8.0"};
    if (ins.dst.shift) AppendFormat(s, "  %c *= %s;\n", v, kShift[ins.dst.shift + 3]);
    // Limiting follows the scale: 0.3 with _x4_sat becomes 1.2, then 1.0. Without saturate the
    // result is held to -8..8.
    if (ins.dst.mod & 1) AppendFormat(s, "  %c = clamp(%c, 0.0, 1.0);\n", v, v);
    else AppendFormat(s, "  %c = clamp(%c, -8.0, 8.0);\n", v, v);
    const std::string m = Mask(ins.dst.mask);
    std::string write;
    AppendFormat(write, "  %c%u.%s = %c.%s;\n", ins.dst.type == SRT_TEMP ? 'r' : 't', n, m.c_str(), v, m.c_str());
    // The first half's write waits until the second half has been evaluated. If the colour half
    // changes r0 and the alpha half reads r0.b, the latter still sees the old value.
    if (pairedNext) {
      pending = write;
    } else {
      s += pending + write;
      pending.clear();
    }
  }
  s += pending;
  // r0 is the shader's output colour. It is clamped before fog is applied, and the alpha test
  // comes last.
  s += "  o_color = clamp(r0, 0.0, 1.0);\n";
  if (fog) s += GlslFog("o_color", "v_fog");
  if (options.tableFog) s += GlslFog("o_color", GlslFogFactor(options.tableFog, "v_fogDepth"));
  s += GlslAlphaTest(alphaFunc, "o_color");
  s += "}\n";
  return s;
}

}  // namespace kes::gfx
