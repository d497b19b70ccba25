/*
 * Turns shader assembly text into token streams and token streams back into text, for vertex
 * shaders 1.0-1.1 and pixel shaders 1.0-1.4. Both directions share the name tables and take pixel
 * operand counts from PixelShaderParams, so they agree on how many words follow an opcode. The
 * version comes first either way, because it selects the table, the register names and the
 * spelling of some opcodes. Errors stop at the first problem, and the caller's output is replaced
 * only after the whole input has been converted. Checks cover syntax and encoding; register limits
 * and instruction order are not tested here.
 */
#include "gfx/ShaderAsm.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "gfx/Shader.h"

namespace kes::gfx {

namespace {

struct OpName {
  const char* name;
  uint32_t opcode;
  int params;  // vertex shaders: parameter tokens; pixel shaders: from PixelShaderParams
};

// The count includes the destination, so mad has 4 for one destination and three sources. The
// assembler compares it with the operands written and the disassembler steps over that many words,
// so a wrong count would put every later token of a stream out of step.
constexpr OpName kVsNames[] = {
    {"nop", SIO_NOP, 0},   {"mov", SIO_MOV, 2},   {"add", SIO_ADD, 3},   {"sub", SIO_SUB, 3},   {"mad", SIO_MAD, 4},
    {"mul", SIO_MUL, 3},   {"rcp", SIO_RCP, 2},   {"rsq", SIO_RSQ, 2},   {"dp3", SIO_DP3, 3},   {"dp4", SIO_DP4, 3},
    {"min", SIO_MIN, 3},   {"max", SIO_MAX, 3},   {"slt", SIO_SLT, 3},   {"sge", SIO_SGE, 3},   {"exp", SIO_EXP, 2},
    {"log", SIO_LOG, 2},   {"lit", SIO_LIT, 2},   {"dst", SIO_DST, 3},   {"lrp", SIO_LRP, 4},   {"frc", SIO_FRC, 2},
    {"m4x4", SIO_M4x4, 3}, {"m4x3", SIO_M4x3, 3}, {"m3x4", SIO_M3x4, 3}, {"m3x3", SIO_M3x3, 3}, {"m3x2", SIO_M3x2, 3},
    {"expp", SIO_EXPP, 2}, {"logp", SIO_LOGP, 2},
};

// Pixel shader names; tex/texcoord are texld/texcrd in ps.1.4.
constexpr OpName kPsNames[] = {
    {"nop", SIO_NOP, 0},
    {"mov", SIO_MOV, 0},
    {"add", SIO_ADD, 0},
    {"sub", SIO_SUB, 0},
    {"mad", SIO_MAD, 0},
    {"mul", SIO_MUL, 0},
    {"dp3", SIO_DP3, 0},
    {"dp4", SIO_DP4, 0},
    {"lrp", SIO_LRP, 0},
    {"cnd", SIO_CND, 0},
    {"cmp", SIO_CMP, 0},
    {"bem", SIO_BEM, 0},
    {"phase", SIO_PHASE, 0},
    {"def", SIO_DEF, 0},
    {"tex", SIO_TEX, 0},
    {"texcoord", SIO_TEXCOORD, 0},
    {"texkill", SIO_TEXKILL, 0},
    {"texdepth", SIO_TEXDEPTH, 0},
    {"texbem", SIO_TEXBEM, 0},
    {"texbeml", SIO_TEXBEML, 0},
    {"texreg2ar", SIO_TEXREG2AR, 0},
    {"texreg2gb", SIO_TEXREG2GB, 0},
    {"texreg2rgb", SIO_TEXREG2RGB, 0},
    {"texm3x2pad", SIO_TEXM3x2PAD, 0},
    {"texm3x2tex", SIO_TEXM3x2TEX, 0},
    {"texm3x2depth", SIO_TEXM3x2DEPTH, 0},
    {"texm3x3pad", SIO_TEXM3x3PAD, 0},
    {"texm3x3tex", SIO_TEXM3x3TEX, 0},
    {"texm3x3spec", SIO_TEXM3x3SPEC, 0},
    {"texm3x3vspec", SIO_TEXM3x3VSPEC, 0},
    {"texm3x3", SIO_TEXM3x3, 0},
    {"texdp3", SIO_TEXDP3, 0},
    {"texdp3tex", SIO_TEXDP3TEX, 0},
};

// Gives an opcode its spelling in the given minor version, or null when the table lacks it. A name
// does not mean that the version has the opcode; the caller also needs a non-negative
// PixelShaderParams.
const char* PsName(uint32_t opcode, uint32_t minor) {
  // These two tests must precede the table search, which would return the spellings used before
  // ps.1.4.
  if (minor >= 4 && opcode == SIO_TEX) return "texld";
  if (minor >= 4 && opcode == SIO_TEXCOORD) return "texcrd";
  for (const OpName& o : kPsNames)
    if (o.opcode == opcode) return o.name;
  return nullptr;
}

// The result points into the constant table and is null for an opcode without an entry.
const OpName* VsOp(uint32_t opcode) {
  for (const OpName& o : kVsNames)
    if (o.opcode == opcode) return &o;
  return nullptr;
}

std::string Lower(std::string_view s) {
  std::string r(s);
  // The cast matters because std::tolower is undefined for negative values, which a plain char can
  // hold for bytes above 127.
  for (char& c : r) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return r;
}

// The result is a view into the caller's characters, so it must not outlive them.
std::string_view Trim(std::string_view s) {
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
  return s;
}

// Reads a decimal number of up to 4 digits at s[pos]; -1 when there is none.
int ReadIndex(const std::string& s, size_t& pos) {
  // The four-digit cap keeps v at 9999 or less, so it cannot overflow. A fifth digit stays unread
  // at pos, and the caller then meets it as an unexpected character.
  const size_t start = pos;
  int v = 0;
  while (pos < s.size() && std::isdigit(static_cast<unsigned char>(s[pos])) && pos - start < 4)
    v = v * 10 + (s[pos++] - '0');
  return pos == start ? -1 : v;
}

// Both spellings give the same index, so .rgba and .xyzw assemble to the same bits in either kind
// of shader. The -1 for other characters is relied on by the mask and swizzle loops.
int ComponentIndex(char c) {
  switch (c) {
    case 'x': case 'r': return 0;
    case 'y': case 'g': return 1;
    case 'z': case 'b': return 2;
    case 'w': case 'a': return 3;
    default: return -1;
  }
}

// Holds the state of one assembly: Run feeds lines to Version and Instruction, which append to
// tokens_, and Instruction hands its operands to Destination and Source. Run moves tokens_ out at
// the end, so an object serves for one call.
class Assembler {
 public:
  explicit Assembler(std::string* error) : error_(error) {}

  // Splits the text into lines and expects the first one with content to be the version. On
  // failure *out keeps its old contents, although tokens_ may already hold part of the stream.
  bool Run(std::string_view text, std::vector<uint32_t>* out) {
    size_t pos = 0;
    bool haveVersion = false;
    // The <= lets a last line without a newline, or an empty text, pass through once. Because pos
    // becomes end + 1, it then exceeds the size and the loop ends.
    while (pos <= text.size()) {
      size_t end = text.find('\n', pos);
      if (end == std::string_view::npos) end = text.size();
      std::string_view line = text.substr(pos, end - pos);
      pos = end + 1;
      // Counted before blank and comment lines are skipped, so messages give the line as seen in
      // an editor, starting at 1.
      ++line_;
      const size_t semi = line.find(';'), slashes = line.find("//");
      // A marker that is absent gives npos, the largest value, so min picks whichever comes first
      // and keeps the whole line when there is neither.
      line = line.substr(0, std::min(semi, slashes));
      line = Trim(line);
      if (line.empty()) continue;
      if (!haveVersion) {
        if (!Version(Lower(line))) return false;
        haveVersion = true;
        continue;
      }
      if (!Instruction(line)) return false;
    }
    if (!haveVersion) {
      line_ = 1;  // the version belongs on the first line
      return Fail("no version line");
    }
    tokens_.push_back(SHADER_END_TOKEN);
    *out = std::move(tokens_);
    return true;
  }

 private:
  // Returns false so that callers can write return Fail(...). The message is dropped when the
  // caller passed no error string.
  bool Fail(const std::string& what) {
    if (error_) *error_ = "line " + std::to_string(line_) + ": " + what;
    return false;
  }

  // Takes lower-case text such as vs.1.1 or ps_1_4, with the same separator in both places. The
  // size test comes before the character tests, which is what makes indexes 2 to 5 valid.
  bool Version(const std::string& v) {
    const bool vs = v.rfind("vs", 0) == 0, ps = v.rfind("ps", 0) == 0;
    if ((!vs && !ps) || v.size() != 6 || (v[2] != '.' && v[2] != '_') || v[4] != v[2] || v[3] != '1' ||
        !std::isdigit(static_cast<unsigned char>(v[5])))
      return Fail("expected a version such as vs.1.1 or ps.1.4, found '" + v + "'");
    pixel_ = ps;
    minor_ = static_cast<uint32_t>(v[5] - '0');
    if (minor_ > (pixel_ ? 4u : 1u)) return Fail("unsupported version '" + v + "'");
    tokens_.push_back(pixel_ ? PS_VERSION_TOKEN(1, minor_) : VS_VERSION_TOKEN(1, minor_));
    return true;
  }

  // Register name at the start of s; advances pos.
  bool Register(const std::string& s, size_t& pos, uint32_t* type, uint32_t* index, bool* relative) {
    *relative = false;
    // The callers have lowered s already, so the prefixes are in lower case and oPos matches opos.
    auto starts = [&](const char* p) { return s.compare(pos, std::strlen(p), p) == 0; };
    // Skips the letters, then reads a number below limit. The limit of 2048 is the size of the
    // 11-bit index field that ShaderReg masks with 0x7FF; a larger index would silently wrap to
    // another register.
    auto indexed = [&](uint32_t t, size_t skip, int limit) {
      pos += skip;
      const int n = ReadIndex(s, pos);
      if (n < 0 || n >= limit) return Fail("bad register in '" + s + "'");
      *type = t;
      *index = static_cast<uint32_t>(n);
      return true;
    };
    // The kind decides what is recognised: t registers exist only for pixel shaders, while a0 and
    // the output registers exist only for vertex shaders. SRT_ADDR and SRT_TEXTURE share the value
    // 3, so the token alone cannot tell them apart.
    if (!pixel_) {
      if (starts("opos")) return pos += 4, *type = SRT_RASTOUT, *index = SRO_POSITION, true;
      if (starts("ofog")) return pos += 4, *type = SRT_RASTOUT, *index = SRO_FOG, true;
      if (starts("opts")) return pos += 4, *type = SRT_RASTOUT, *index = SRO_POINT_SIZE, true;
      if (starts("od")) return indexed(SRT_ATTROUT, 2, 2048);
      if (starts("ot")) return indexed(SRT_TEXCRDOUT, 2, 2048);
      if (starts("a0")) return pos += 2, *type = SRT_ADDR, *index = 0, true;
    } else if (starts("t")) {
      return indexed(SRT_TEXTURE, 1, 2048);
    }
    if (starts("r")) return indexed(SRT_TEMP, 1, 2048);
    if (starts("v")) return indexed(SRT_INPUT, 1, 2048);
    // Has to come before the plain c case, which would look for a digit and fail at the bracket.
    if (starts("c[")) {
      const size_t close = s.find(']', pos);
      if (close == std::string::npos) return Fail("missing ']' in '" + s + "'");
      std::string inner;
      // Dropping the spaces first lets the loop below compare fixed text: c[ a0.x + 5 ] becomes
      // a0.x+5.
      for (size_t k = pos + 2; k < close; ++k)
        if (!std::isspace(static_cast<unsigned char>(s[k]))) inner += s[k];
      pos = close + 1;
      *type = SRT_CONST;
      *index = 0;
      size_t p = 0;
      bool sawA0 = false, sawIndex = false;
      // Takes a0.x and a number in either order, each at most once. c[a0.x + 5] and c[5 + a0.x]
      // both give index 5 with relative set, c[a0.x] gives index 0 with relative set, and c[5] is
      // the same as c5. A second a0.x falls through to ReadIndex, which finds no digit and refuses
      // it.
      while (p < inner.size()) {
        if (inner.compare(p, 4, "a0.x") == 0 && !sawA0) {
          sawA0 = true;
          p += 4;
        } else {
          const int n = ReadIndex(inner, p);
          if (n < 0 || sawIndex || n >= 2048) return Fail("bad constant address '" + inner + "'");
          sawIndex = true;
          *index = static_cast<uint32_t>(n);
        }
        if (p < inner.size() && inner[p] == '+') ++p;
        else if (p < inner.size()) return Fail("bad constant address '" + inner + "'");
      }
      if (!sawA0 && !sawIndex) return Fail("empty constant address");
      *relative = sawA0;
      return true;
    }
    if (starts("c")) return indexed(SRT_CONST, 1, 2048);
    return Fail("unknown register in '" + s + "'");
  }

  // Builds a destination token from a register and an optional write mask. dstMods comes already
  // shifted into place, with saturate at bit 20 and the result shift at bits 24 to 27. Without a
  // mask all four components are written.
  bool Destination(std::string_view text, uint32_t dstMods, uint32_t* token) {
    const std::string s = Lower(Trim(text));
    size_t pos = 0;
    uint32_t type = 0, index = 0;
    bool relative = false;
    if (!Register(s, pos, &type, &index, &relative)) return false;
    uint32_t mask = 0xF;
    if (pos < s.size()) {
      if (s[pos] != '.' || pos + 1 == s.size()) return Fail("bad write mask in '" + s + "'");
      mask = 0;
      int last = -1;
      for (size_t k = pos + 1; k < s.size(); ++k) {
        const int c = ComponentIndex(s[k]);
        // One comparison refuses three things: a letter that is no component (-1), a repeated one
        // and one out of order. For .xz the indexes 0 and 2 give mask 5, while .zx stops at x
        // because 0 is below 2.
        if (c <= last) return Fail("bad write mask in '" + s + "'");
        mask |= 1u << c;
        last = c;
      }
    }
    *token = ShaderReg(type, index) | mask << 16 | dstMods | (relative ? SHADER_ADDR_RELATIVE : 0);
    return true;
  }

  // Builds a source token from an optional leading 1- or minus, a register, and at most one
  // modifier and one swizzle in either order. The sign is kept aside until the end, because it
  // merges with the modifier into a single 4-bit code.
  bool Source(std::string_view text, uint32_t* token) {
    std::string s = Lower(Trim(text));
    bool negate = false, complement = false;
    if (s.rfind("1-", 0) == 0) {
      complement = true;
      // Trim returns a view into the temporary made by substr, so the copy into a std::string has
      // to happen within this statement.
      s = std::string(Trim(s.substr(2)));
    } else if (!s.empty() && s[0] == '-') {
      negate = true;
      s = std::string(Trim(s.substr(1)));
    }
    size_t pos = 0;
    uint32_t type = 0, index = 0;
    bool relative = false;
    if (!Register(s, pos, &type, &index, &relative)) return false;
    uint32_t mod = SSM_NONE;
    uint32_t swizzle = 0xE4;
    bool haveMod = false, haveSwizzle = false;
    // Each pass consumes one suffix. A second modifier or a second swizzle reaches the last branch
    // and is refused, as is any other leftover text.
    while (pos < s.size()) {
      if (s[pos] == '_' && !haveMod) {
        size_t e = pos + 1;
        while (e < s.size() && std::isalnum(static_cast<unsigned char>(s[e]))) ++e;
        const std::string m = s.substr(pos + 1, e - pos - 1);
        pos = e;
        haveMod = true;
        if (m == "bias") mod = SSM_BIAS;
        else if (m == "bx2") mod = SSM_SIGN;
        else if (m == "x2") mod = SSM_X2;
        else if (m == "dz" || m == "db") mod = SSM_DZ;
        else if (m == "dw" || m == "da") mod = SSM_DW;
        else return Fail("unknown source modifier '_" + m + "'");
      } else if (s[pos] == '.' && !haveSwizzle) {
        haveSwizzle = true;
        int comps[4];
        int n = 0;
        for (++pos; pos < s.size() && ComponentIndex(s[pos]) >= 0; ++pos) {
          if (n == 4) return Fail("swizzle too long in '" + s + "'");
          comps[n++] = ComponentIndex(s[pos]);
        }
        if (n == 0) return Fail("bad swizzle in '" + s + "'");
        swizzle = 0;
        // The last component given is repeated to fill four 2-bit selectors, x in the lowest bits.
        // .xy becomes x, y, y, y, which is 0x54, and .x becomes 0x00.
        for (int k = 0; k < 4; ++k) swizzle |= static_cast<uint32_t>(comps[k < n ? k : n - 1]) << (2 * k);
      } else {
        return Fail("unexpected '" + s.substr(pos) + "' in source '" + s + "'");
      }
    }
    if (complement && (haveMod || negate)) return Fail("'1-' takes no other modifier");
    if (complement) mod = SSM_COMP;
    if (negate) {
      // Negation has no bit of its own, so each modifier needs a paired code: -r0_bx2 becomes
      // SSM_SIGNNEG. _dz and _dw have no such pair and are refused.
      switch (mod) {
        case SSM_NONE: mod = SSM_NEG; break;
        case SSM_BIAS: mod = SSM_BIASNEG; break;
        case SSM_SIGN: mod = SSM_SIGNNEG; break;
        case SSM_X2: mod = SSM_X2NEG; break;
        default: return Fail("modifier cannot be negated in '" + s + "'");
      }
    }
    *token = ShaderReg(type, index) | swizzle << 16 | mod << 24 | (relative ? SHADER_ADDR_RELATIVE : 0);
    return true;
  }

  // Converts one line that is trimmed and not empty, so line[0] exists. The opcode word is split
  // into a name and result modifiers, the name is looked up for the current version, then the
  // operands are cut apart and encoded.
  bool Instruction(std::string_view line) {
    uint32_t control = 0;
    if (line[0] == '+') {
      control |= SHADER_COISSUE;
      line = Trim(line.substr(1));
    }
    size_t sp = 0;
    while (sp < line.size() && !std::isspace(static_cast<unsigned char>(line[sp]))) ++sp;
    const std::string word = Lower(line.substr(0, sp));
    std::string_view rest = Trim(line.substr(sp));
    // Opcode name and result modifiers.
    std::string name = word;
    uint32_t dstMods = 0;
    // No name in the tables contains an underscore, so the first one starts the modifiers.
    // mul_x2_sat splits into mul, x2 and sat.
    const size_t us = word.find('_');
    if (us != std::string::npos) {
      name = word.substr(0, us);
      bool haveShift = false, haveSat = false;
      size_t p = us;
      while (p < word.size()) {
        size_t e = word.find('_', p + 1);
        if (e == std::string::npos) e = word.size();
        const std::string m = word.substr(p + 1, e - p - 1);
        p = e;
        // The position minus 3 is the shift as a power of two, so d8 gives -3 and x4 gives 2. The
        // empty entry holds the place of shift 0 and is skipped in the search, which makes a
        // trailing underscore an unknown modifier.
        static const char* const kShift[] = {"d8", "d4", "d2", "", "x2", "x4", "x8"};
        int shift = 0;
        for (int k = 0; k < 7; ++k)
          if (k != 3 && m == kShift[k]) shift = k - 3;
        if (shift && !haveShift) {
          haveShift = true;
          // A negative shift is stored as 4-bit two's complement: d2 is -1 and becomes 0xF.
          // Without the mask its sign bits would spill into the register type above.
          dstMods |= (static_cast<uint32_t>(shift) & 0xF) << 24;
        } else if (m == "sat" && !haveSat) {
          haveSat = true;
          dstMods |= SHADER_DSTMOD_SATURATE;
        } else {
          return Fail("unknown instruction modifier '_" + m + "'");
        }
      }
    }
    uint32_t opcode = 0;
    int params = -1;
    if (pixel_) {
      if (name == "texld" || name == "texcrd") {
        if (minor_ < 4) return Fail("'" + name + "' needs ps.1.4");
        // The table has only the older spellings, so the ps.1.4 names are mapped before the
        // search. The next branch refuses the older names in ps.1.4, which leaves one spelling per
        // version.
        name = name == "texld" ? "tex" : "texcoord";
      } else if ((name == "tex" || name == "texcoord") && minor_ >= 4) {
        return Fail("ps.1.4 names it '" + std::string(name == "tex" ? "texld" : "texcrd") + "'");
      }
      for (const OpName& o : kPsNames)
        if (name == o.name) {
          opcode = o.opcode;
          params = PixelShaderParams(o.opcode, minor_);
        }
    } else {
      for (const OpName& o : kVsNames)
        if (name == o.name) {
          opcode = o.opcode;
          params = o.params;
        }
    }
    // Reached both by a name that is not in the table and by a pixel opcode for which
    // PixelShaderParams returns -1 in this version.
    if (params < 0) return Fail("unknown instruction '" + name + "'");
    if (dstMods && params == 0) return Fail("'" + name + "' takes no modifiers");
    // Operands.
    std::vector<std::string_view> ops;
    if (!rest.empty()) {
      // Commas inside brackets do not separate operands, which is what depth tracks. A stray
      // closing bracket is ignored at depth 0, since decrementing the unsigned counter would wrap.
      size_t p = 0, depth = 0, start = 0;
      for (; p < rest.size(); ++p) {
        if (rest[p] == '[') ++depth;
        else if (rest[p] == ']' && depth) --depth;
        else if (rest[p] == ',' && !depth) {
          ops.push_back(Trim(rest.substr(start, p - start)));
          start = p + 1;
        }
      }
      // The text after the last comma is added even when it is empty, so a trailing comma is
      // reported as an empty operand.
      ops.push_back(Trim(rest.substr(start)));
    }
    for (std::string_view o : ops)
      if (o.empty()) return Fail("empty operand");
    tokens_.push_back(opcode | control);
    if (opcode == SIO_DEF) {
      if (ops.size() != 5) return Fail("def takes a register and four numbers");
      uint32_t d = 0;
      if (!Destination(ops[0], dstMods, &d)) return false;
      tokens_.push_back(d);
      for (size_t k = 1; k < 5; ++k) {
        const std::string num(ops[k]);
        char* end = nullptr;
        const float f = std::strtof(num.c_str(), &end);
        // strtof also reads hexadecimal numbers, infinities and NaNs; their spellings all contain
        // an x or an n, so the search refuses them. The test of *end refuses text left after the
        // number.
        if (end == num.c_str() || *end || num.find_first_of("xXnN") != std::string::npos)
          return Fail("bad number '" + num + "'");
        // A decimal number can still overflow: 1e40 is well formed but strtof returns infinity for
        // it.
        if (!std::isfinite(f)) return Fail("number beyond float range '" + num + "'");
        // The four values are raw float bits, not parameter tokens. 1.0 is 0x3F800000, with the
        // top bit clear, so a reader must count these words instead of testing SHADER_PARAM_BIT.
        uint32_t bits;
        std::memcpy(&bits, &f, 4);
        tokens_.push_back(bits);
      }
      return true;
    }
    if (ops.size() != static_cast<size_t>(params))
      return Fail("'" + name + "' takes " + std::to_string(params) + " operands, found " + std::to_string(ops.size()));
    for (size_t k = 0; k < ops.size(); ++k) {
      uint32_t t = 0;
      // The first operand is encoded as a destination for every opcode, even one that only tests
      // its register, such as texkill. The disassembler makes the same choice.
      if (!(k == 0 ? Destination(ops[k], dstMods, &t) : Source(ops[k], &t))) return false;
      tokens_.push_back(t);
    }
    return true;
  }

  std::string* error_;
  std::vector<uint32_t> tokens_;
  // Number of the line being read; zero until Run takes the first one.
  int line_ = 0;
  bool pixel_ = false;
  uint32_t minor_ = 0;
};

// Works in the other direction with the same layout: Run walks the words and uses Dst and Src for
// the operands, which share RegName. Error positions are word indexes from the start of the
// stream, with the version token at 0.
class Disassembler {
 public:
  explicit Disassembler(std::string* error) : error_(error) {}

  // Reads no word at or past maxWords: the count is checked before each instruction token and
  // again before its operands. *text is assigned only once the end token has been found.
  bool Run(const uint32_t* tokens, size_t maxWords, std::string* text) {
    if (!tokens || maxWords == 0) return Fail(0, "empty stream");
    const uint32_t v = tokens[0];
    // Anything that is not of the pixel kind is tried as a vertex version, so ReadShaderVersion is
    // what refuses tokens of neither kind.
    pixel_ = (v & SHADER_VERSION_KIND_MASK) == SHADER_KIND_PIXEL;
    uint32_t major = 0;
    if (!ReadShaderVersion(v, pixel_ ? SHADER_KIND_PIXEL : SHADER_KIND_VERTEX, &major, &minor_))
      return Fail(0, "not a vs.1.x or ps.1.x version token");
    std::string s = pixel_ ? "ps.1." : "vs.1.";
    // Works while the highest accepted minor version is a single digit.
    s += static_cast<char>('0' + minor_);
    s += '\n';
    size_t i = 1;
    while (true) {
      if (i >= maxWords) return Fail(i, "no end token");
      const size_t at = i;
      const uint32_t t = tokens[i++];
      // The end token has no parameter bit and its low half would read as an opcode, so it must be
      // recognised before the opcode is looked up.
      if (t == SHADER_END_TOKEN) break;
      if (t & SHADER_PARAM_BIT) return Fail(at, "parameter where an instruction belongs");
      const uint32_t opcode = t & SHADER_OPCODE_MASK;
      if (opcode == SHADER_COMMENT_OPCODE) {
        const size_t len = ShaderCommentWords(t);
        // i never exceeds maxWords here, so the subtraction cannot wrap.
        if (maxWords - i < len) return Fail(at, "comment runs past the end");
        i += len;
        // Only the length is kept, written as a comment that the assembler skips. Assembling the
        // text again therefore gives a stream without the comment words.
        s += "; " + std::to_string(len) + " comment words\n";
        continue;
      }
      // Bits 16 to 29 must be clear, and bit 30 may be set only in a pixel shader. There
      // 0x40000001 reads as +mov.
      if ((t & ~(0xFFFFu | SHADER_COISSUE)) || ((t & SHADER_COISSUE) && !pixel_))
        return Fail(at, "unknown instruction bits");
      const char* name = nullptr;
      int params = -1;
      if (pixel_) {
        name = PsName(opcode, minor_);
        params = PixelShaderParams(opcode, minor_);
      } else if (const OpName* o = VsOp(opcode)) {
        name = o->name;
        params = o->params;
      }
      if (!name || params < 0) return Fail(at, "unknown opcode " + std::to_string(opcode));
      // The check covers params words, so the def branch below, which reads five, depends on
      // PixelShaderParams counting all five for def.
      if (maxWords - i < static_cast<size_t>(params)) return Fail(at, "instruction runs past the end");
      std::string line = (t & SHADER_COISSUE) ? "+" : "";
      line += name;
      if (opcode == SIO_DEF) {
        std::string d;
        if (!(tokens[i] & SHADER_PARAM_BIT)) return Fail(i, "missing parameter");
        if (!Dst(tokens[i], i, &d, nullptr)) return false;
        line += " " + d;
        for (size_t k = 1; k < 5; ++k) {
          float f;
          std::memcpy(&f, &tokens[i + k], 4);
          // Infinity and NaN would print as text that the assembler refuses.
          if (!std::isfinite(f)) return Fail(i + k, "constant is not a finite number");
          // The shortest text that reads back to the same float.
          char b[32];
          // Nine significant digits are enough to identify any finite float, so the last pass
          // always leaves usable text in b. For the float nearest 0.1 the first pass already
          // prints 0.1 and stops.
          for (int digits = 1; digits <= 9; ++digits) {
            std::snprintf(b, sizeof b, "%.*g", digits, static_cast<double>(f));
            if (std::strtof(b, nullptr) == f) break;
          }
          line += ", ";
          line += b;
        }
        i += 5;
        s += line + "\n";
        continue;
      }
      for (int k = 0; k < params; ++k) {
        const uint32_t p = tokens[i + static_cast<size_t>(k)];
        if (!(p & SHADER_PARAM_BIT)) return Fail(i + static_cast<size_t>(k), "missing parameter");
        std::string param;
        if (k == 0) {
          std::string mods;
          if (!Dst(p, i, &param, &mods)) return false;
          line += mods;
          line += " " + param;
        } else {
          // Texture coordinates in ps.1.4 texld and texcrd are shown with xyzw selectors, other
          // pixel sources with rgba. Only the text differs, as the assembler reads both alike.
          const bool coords = pixel_ && minor_ >= 4 && (opcode == SIO_TEX || opcode == SIO_TEXCOORD);
          if (!Src(p, i + static_cast<size_t>(k), coords, &param)) return false;
          line += ", " + param;
        }
      }
      i += static_cast<size_t>(params);
      s += line + "\n";
    }
    *text = std::move(s);
    return true;
  }

 private:
  bool Fail(size_t at, const std::string& what) {
    if (error_) *error_ = "token " + std::to_string(at) + ": " + what;
    return false;
  }

  // Names the register of a destination or source token, and refuses types and indexes that have
  // no spelling for the shader's kind.
  bool RegName(uint32_t t, size_t at, std::string* out) {
    const uint32_t type = (t >> 28) & 7, index = t & 0x7FF;
    const bool relative = (t & SHADER_ADDR_RELATIVE) != 0;
    char b[40];
    const char* name = nullptr;
    if (relative && type != SRT_CONST) return Fail(at, "relative address on a register other than c");
    switch (type) {
      case SRT_TEMP: name = "r"; break;
      case SRT_INPUT: name = "v"; break;
      case SRT_CONST:
        // With index 0 the format has no placeholder; the surplus argument is then ignored, which
        // the printf family allows.
        if (relative) std::snprintf(b, sizeof b, index ? "c[a0.x + %u]" : "c[a0.x]", index);
        else std::snprintf(b, sizeof b, "c%u", index);
        *out = b;
        return true;
      // A plain number, because SRT_ADDR and SRT_TEXTURE are both 3 and only one case label may
      // carry the value. The shader kind picks the meaning.
      case 3:
        if (pixel_) {
          name = "t";
        } else {
          if (index != 0) return Fail(at, "address register other than a0");
          *out = "a0";
          return true;
        }
        break;
      case SRT_RASTOUT:
        if (pixel_ || index > 2) return Fail(at, "unknown register");
        *out = index == SRO_POSITION ? "oPos" : index == SRO_FOG ? "oFog" : "oPts";
        return true;
      case SRT_ATTROUT:
        if (pixel_) return Fail(at, "unknown register");
        name = "oD";
        break;
      case SRT_TEXCRDOUT:
        if (pixel_) return Fail(at, "unknown register");
        name = "oT";
        break;
      default: return Fail(at, "unknown register type");
    }
    std::snprintf(b, sizeof b, "%s%u", name, index);
    *out = b;
    return true;
  }

  // Reverses Destination. A null mods marks the register of a def, where a saturate or shift is an
  // error; otherwise mods receives the suffix that belongs after the opcode name, not after the
  // register.
  bool Dst(uint32_t t, size_t at, std::string* out, std::string* mods) {
    // Bits a destination may carry: register, relative flag, mask, saturate, shift.
    if (t & 0x0000D800u) return Fail(at, "unknown destination bits");
    const uint32_t mask = (t >> 16) & 0xF, mod = (t >> 20) & 0xF;
    // Extends the 4-bit field's sign: 0xF becomes -1 (_d2) and 0xD becomes -3 (_d8). Values
    // outside -3 to 3 have no suffix and are refused below, which also keeps the index into kShift
    // within its seven entries.
    const int shift = static_cast<int>((t >> 24) & 0xF) >= 8 ? static_cast<int>((t >> 24) & 0xF) - 16
                                                                : static_cast<int>((t >> 24) & 0xF);
    // The assembler has no way to write a mask without components, so such a token has no text
    // form.
    if (mask == 0) return Fail(at, "empty write mask");
    if (mod & ~1u) return Fail(at, "unknown result modifier");
    if (shift > 3 || shift < -3) return Fail(at, "result shift out of range");
    if (!mods && (mod || shift)) return Fail(at, "modifier on a def register");
    if (!RegName(t, at, out)) return false;
    if (mask != 0xF) {
      const char* comp = pixel_ ? "rgba" : "xyzw";
      *out += '.';
      for (int k = 0; k < 4; ++k)
        if (mask & (1u << k)) *out += comp[k];
    }
    if (mods) {
      static const char* const kShift[] = {"_d8", "_d4", "_d2", "", "_x2", "_x4", "_x8"};
      *mods = kShift[shift + 3];
      if (mod) *mods += "_sat";
    }
    return true;
  }

  bool Src(uint32_t t, size_t at, bool coords, std::string* out) {
    // The mask covers bits 11, 12, 14 and 15; bit 13 is left out because it is the relative
    // address flag.
    if (t & 0x0000D800u) return Fail(at, "unknown source bits");
    std::string reg;
    if (!RegName(t, at, &reg)) return false;
    const uint32_t mod = (t >> 24) & 0xF, sw = (t >> 16) & 0xFF;
    std::string swz;
    // 0xE4 selects x, y, z, w in order, the value the assembler uses when no swizzle is written.
    if (sw != 0xE4) {
      const char* comp = pixel_ && !coords ? "rgba" : "xyzw";
      int c[4];
      for (int k = 0; k < 4; ++k) c[k] = static_cast<int>((sw >> (2 * k)) & 3);
      // Drops trailing repeats of the last component, the reverse of the filling in Source. 0x54
      // is x, y, y, y and shrinks to .xy; four equal selectors shrink to one letter.
      int n = 4;
      while (n > 1 && c[n - 2] == c[3]) --n;
      swz = ".";
      for (int k = 0; k < n; ++k) swz += comp[c[k]];
    }
    std::string s;
    // The inverse of the modifier handling in Source. The aliases _db and _da come back as _dz and
    // _dw, since they share those codes.
    switch (mod) {
      case SSM_NONE: s = reg; break;
      case SSM_NEG: s = "-" + reg; break;
      case SSM_BIAS: s = reg + "_bias"; break;
      case SSM_BIASNEG: s = "-" + reg + "_bias"; break;
      case SSM_SIGN: s = reg + "_bx2"; break;
      case SSM_SIGNNEG: s = "-" + reg + "_bx2"; break;
      case SSM_COMP: s = "1-" + reg; break;
      case SSM_X2: s = reg + "_x2"; break;
      case SSM_X2NEG: s = "-" + reg + "_x2"; break;
      case SSM_DZ: s = reg + "_dz"; break;
      case SSM_DW: s = reg + "_dw"; break;
      default: return Fail(at, "unknown source modifier");
    }
    *out = s + swz;
    return true;
  }

  std::string* error_;
  bool pixel_ = false;
  uint32_t minor_ = 0;
};

}  // namespace

// Returns false without a message when tokens is null; error may be null. Each call uses a new
// Assembler, so nothing carries over, and *error is written only on failure.
bool AssembleShader(std::string_view text, std::vector<uint32_t>* tokens, std::string* error) {
  if (!tokens) return false;
  return Assembler(error).Run(text, tokens);
}

// Follows the same contract as AssembleShader: a null text fails without a message, and *text
// keeps its contents when the stream is refused.
bool DisassembleShader(const uint32_t* tokens, size_t maxWords, std::string* text, std::string* error) {
  if (!text) return false;
  return Disassembler(error).Run(tokens, maxWords, text);
}

}  // namespace kes::gfx
